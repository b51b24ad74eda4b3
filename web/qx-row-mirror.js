// The console's rows as text, for a screen reader and, after the show, for
// scrolling back, selecting and copying (qx-scroll-back.js): one element a
// row of the terminal model (qx-terminal-model.js), the scrolled-back ones
// first, each holding the row's text as the model gives it. The canvases
// that show the rows are hidden from the accessibility tree; this is what
// it holds in their place.
//
// sync() brings the elements up to the model. Rows scrolled off the screen
// no longer change, so only the screen's rows are looked at again: the page
// calls it as the title and prompt are written, now and then during the
// show (a screen reader's user reads the rows, rather than hear each
// character of the clicks), and at the end.
'use strict';

class RowMirror {
  constructor(container, model) {
    this.model = model;
    this.element = document.createElement('div');
    this.element.className = 'mirror unseen';
    this.element.setAttribute('role', 'region');
    this.element.setAttribute('aria-label', 'Console');
    container.appendChild(this.element);
    // The rows before this one are as they will stay.
    this.settled = 0;
  }

  sync() {
    const model = this.model;
    const lines = model.lines;
    const rows = this.element.children;
    for (let i = this.settled; i < lines.length; ++i) {
      const text = model.rowText(lines[i]);
      if (i < rows.length) {
        if (rows[i].textContent !== text)
          rows[i].textContent = text;
      } else {
        const row = document.createElement('div');
        row.textContent = text;
        this.element.appendChild(row);
      }
    }
    this.settled = model.top;
  }
}
