// The page's console: the terminal model (qx-terminal-model.js), its rows on
// canvases (qx-row-canvases.js) and as text (qx-row-mirror.js) and, after
// the show, the view that scrolls back through it (qx-scroll-back.js), put
// together for the page.
'use strict';

class PageConsole {
  constructor(container, columns, rows, colours) {
    this.model = new TerminalModel(columns, rows);
    this.container = container;
    this.canvases = new RowCanvases(container, this.model, colours);
    // The canvases are pictures of the rows' text, which the mirror holds.
    this.canvases.screen.setAttribute('aria-hidden', 'true');
    this.mirror = new RowMirror(container, this.model);
    this.scrolledBack = null;
  }

  // The show's text; none once scrolled back.
  write(text) {
    this.model.write(text);
  }

  // Paints what changed since the last call: the screen, or once scrolled
  // back, the rows in view.
  paint() {
    if (this.scrolledBack)
      this.scrolledBack.paint();
    else
      this.canvases.paint();
  }

  text() {
    return this.model.text();
  }

  // Brings the rows' text up to what has been written.
  mirrorRows() {
    this.mirror.sync();
  }

  // Paints the console anew in other colours.
  setColours(colours) {
    this.canvases.setColours(colours);
    this.paint();
  }

  // The console's size in CSS pixels at a font size, drawn at a
  // devicePixelRatio (the window's present one unless given).
  sizeAt(fontSize, ratio) {
    return this.canvases.sizeAt(fontSize, ratio);
  }

  // Paints the console at a font size in CSS pixels, for the window's
  // present devicePixelRatio, its box as large as its rows.
  setFontSize(fontSize) {
    this.canvases.setFontSize(fontSize);
    this.container.style.width = this.canvases.screen.style.width;
    this.container.style.height = this.canvases.screen.style.height;
    if (this.scrolledBack)
      this.scrolledBack.lay();
    this.paint();
  }

  get fontSize() {
    return this.canvases.fontSize;
  }

  get pixelRatio() {
    return this.canvases.pixelRatio;
  }

  get cellWidth() {
    return this.canvases.cellWidth;
  }

  get cellHeight() {
    return this.canvases.cellHeight;
  }

  // Whether the canvases are shown as soon as they are painted.
  get desynchronized() {
    return this.canvases.desynchronized;
  }

  // From now on the whole show can be scrolled back and its text selected
  // and copied; the console takes no more text.
  scrollBack() {
    this.scrolledBack = new ScrollBackView(this.model, this.canvases, this.mirror);
  }
}
