// The page's console drawn: each row of the screen on a 2D canvas of its
// own, in whole device pixels, so that the text is crisp at any
// devicePixelRatio, and the font's cells measured for a font size.
//
// paint() paints only what changed in the terminal model (qx-terminal-model.js)
// since it last ran (the cells written, the rows scrolled in and the cursor)
// and scrolls by moving the canvases, not their pixels. Nothing is painted
// between calls: the page calls it once a frame while text is coming.
'use strict';

class RowCanvases {
  constructor(container, model, colours) {
    this.model = model;
    this.colours = colours;
    // Each row of the screen is a canvas of its own, and one more lies
    // below them, hidden, to scroll in: a scroll scrolls the screen and puts
    // the canvas scrolled out below, rather than copying pixels. The page
    // then hands the browser only the rows that changed each frame.
    this.screen = document.createElement('div');
    this.screen.className = 'screen';
    container.appendChild(this.screen);
    this.strips = [];
    this.contexts = [];
    for (let i = 0; i <= model.rows; ++i) {
      const strip = document.createElement('canvas');
      this.screen.appendChild(strip);
      this.strips.push(strip);
      // A desynchronized canvas (where the browser has one) is shown as it
      // is drawn, without waiting for the page's next frame.
      this.contexts.push(strip.getContext('2d', { alpha: false, desynchronized: true }));
    }
    this.measuring = document.createElement('canvas').getContext('2d');
    const attributes = this.contexts[0].getContextAttributes ? this.contexts[0].getContextAttributes() : {};
    this.desynchronized = Boolean(attributes.desynchronized);
    this.firstStrip = 0; // the strip of the screen's top row
    this.stripLines = new Array(model.rows + 1).fill(-1); // the row of the model's lines each strip is laid at
    this.laidRowHeight = 0;
    // Where the cursor was painted (a row of the model's lines, and a
    // column), and whether the whole screen is to be painted afresh.
    this.paintedCursor = null;
    this.wholeScreen = true;

    this.fontSize = 0;
    this.pixelRatio = 1;
    this.cellWidth = 0; // device pixels
    this.cellHeight = 0;
    this.baseline = 0;
  }

  // ---- The size ----

  // The console's size in CSS pixels at a font size, drawn at a
  // devicePixelRatio (the window's present one unless given).
  sizeAt(fontSize, ratio = window.devicePixelRatio || 1) {
    const cell = this.cellMetrics(fontSize, ratio);
    return { width: this.model.columns * cell.width / cell.ratio, height: this.model.rows * cell.height / cell.ratio };
  }

  // A cell's size in whole device pixels, and where the text's baseline lies
  // in it, for a font size in CSS pixels.
  cellMetrics(fontSize, ratio) {
    const context = this.measuring;
    context.font = `${fontSize * ratio}px monospace`;
    const measured = context.measureText('M');
    const ascent = measured.fontBoundingBoxAscent || fontSize * ratio * 0.95;
    const descent = measured.fontBoundingBoxDescent || fontSize * ratio * 0.25;
    return { ratio, exactWidth: measured.width, width: Math.max(1, Math.round(measured.width)),
             height: Math.ceil(ascent + descent), baseline: Math.round(ascent) };
  }

  // Sizes the canvases for a font size in CSS pixels, at the window's
  // present devicePixelRatio; the next paint paints them whole.
  setFontSize(fontSize) {
    const cell = this.cellMetrics(fontSize, window.devicePixelRatio || 1);
    this.fontSize = fontSize;
    this.pixelRatio = cell.ratio;
    this.cellWidth = cell.width;
    this.cellHeight = cell.height;
    this.baseline = cell.baseline;
    const width = this.model.columns * cell.width;
    for (let i = 0; i < this.strips.length; ++i) {
      const strip = this.strips[i];
      strip.width = width;
      strip.height = cell.height;
      strip.style.width = `${width / cell.ratio}px`;
      strip.style.height = `${cell.height / cell.ratio}px`;
      // A new size empties a canvas, and resets its font.
      this.contexts[i].font = `${fontSize * cell.ratio}px monospace`;
    }
    this.screen.style.width = `${width / cell.ratio}px`;
    this.screen.style.height = `${this.model.rows * cell.height / cell.ratio}px`;
    this.wholeScreen = true;
  }

  // The next paint paints the screen whole in these colours.
  setColours(colours) {
    this.colours = colours;
    this.wholeScreen = true;
  }

  // ---- Painting the screen ----

  // The canvas of a screen row.
  stripOf(row) {
    return (this.firstStrip + row) % this.strips.length;
  }

  // Lays each strip at its row's place in the screen's own scrolled area,
  // the row `first` of the model's lines and those after it, and scrolls the
  // screen to show from that row on, `offset` device pixels further down. A
  // browser moves what it has already drawn when an element scrolls, so a
  // scroll costs it little more than the row scrolled in.
  placeStrips(first, offset) {
    const count = this.strips.length;
    const rowHeight = this.cellHeight / this.pixelRatio;
    for (let i = 0; i < count; ++i) {
      const line = first + (i - this.firstStrip + count) % count;
      if (this.stripLines[i] !== line || this.laidRowHeight !== rowHeight) {
        this.stripLines[i] = line;
        this.strips[i].style.top = `${line * rowHeight}px`;
      }
    }
    this.laidRowHeight = rowHeight;
    this.screen.scrollTop = first * rowHeight + offset / this.pixelRatio;
  }

  // Paints what changed in the model since the last call.
  paint() {
    const model = this.model;
    const top = model.top;
    const cursorColumn = model.cursorColumn;
    const cursor = this.paintedCursor;
    const cursorMoved = !cursor || cursor.line !== top + model.y || cursor.column !== cursorColumn;
    if (!model.anyChanged && !this.wholeScreen && !cursorMoved)
      return;
    if (this.wholeScreen || model.scrolled > 0) {
      if (this.wholeScreen || model.scrolled === model.rows)
        model.changedAll();
      this.firstStrip = (this.firstStrip + model.scrolled) % this.strips.length;
      this.placeStrips(top, 0);
    }
    // The cursor off where it was painted, in its row's strip.
    if (cursorMoved && cursor && cursor.line >= top)
      model.changed(cursor.line - top, cursor.column, cursor.column + 1);
    for (let row = 0; row < model.rows; ++row) {
      const from = model.changedFrom[row];
      const to = model.changedTo[row];
      if (from < to)
        this.paintCells(this.contexts[this.stripOf(row)], model.lines[top + row].cells, from, to);
    }
    this.paintCursor(this.contexts[this.stripOf(model.y)], cursorColumn);
    this.paintedCursor = { line: top + model.y, column: cursorColumn };
    this.wholeScreen = false;
    model.painted();
  }

  // Paints the model's lines from `first` on, whole, the screen scrolled
  // `offset` device pixels into the first: as a view scrolled back shows
  // them.
  paintFrom(first, offset) {
    const model = this.model;
    const height = this.cellHeight;
    const cursorLine = model.top + model.y;
    this.firstStrip = 0;
    for (let i = 0; i < this.strips.length; ++i) {
      const context = this.contexts[i];
      const line = model.lines[first + i];
      context.fillStyle = this.colours.background;
      context.fillRect(0, 0, this.strips[i].width, height);
      if (!line)
        continue;
      this.paintCells(context, line.cells, 0, model.columns);
      if (first + i === cursorLine)
        this.paintCursor(context, model.cursorColumn);
    }
    this.placeStrips(first, offset);
  }

  // Cells [from, to) of a row, on its canvas.
  paintCells(context, cells, from, to) {
    const width = this.cellWidth;
    context.fillStyle = this.colours.background;
    context.fillRect(from * width, 0, (to - from) * width, this.cellHeight);
    context.fillStyle = this.colours.foreground;
    for (let column = from; column < to; ++column) {
      const character = cells[column];
      // A picture wider than the font's cells (one from another font) is
      // narrowed into its cell.
      if (character && character !== ' ')
        context.fillText(character, column * width, this.baseline, width);
    }
  }

  paintCursor(context, column) {
    const thickness = Math.max(1, Math.round(this.cellHeight / 8));
    context.fillStyle = this.colours.foreground;
    context.fillRect(column * this.cellWidth, this.cellHeight - thickness, this.cellWidth, thickness);
  }
}
