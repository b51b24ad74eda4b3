// The page's console: the show's text in a grid of cells, drawn on 2D
// canvases, one per row.
//
// What it acts on: the show's program sends every byte but five as a
// printable character (a control byte as its code page 437 picture), so the
// console acts only on those five:
// - bell: nothing;
// - backspace: one cell back, not past the row's start; from just past the
//   last column, to the column before the last;
// - tab: to the next multiple of 8, at most the last column; just past the
//   last column it stays;
// - carriage return: to the row's start;
// - line feed: to the start of the next row, scrolling the screen up at the
//   bottom.
// Any other character takes the cell under the cursor, which then moves one
// to the right. A character in the last column leaves the cursor just past
// it; only the next character wraps, onto the next row, which then
// continues the row before it.
//
// How it draws: each row on a canvas of its own; draw() paints only what
// changed since it last ran (the cells written, the rows scrolled in and the
// cursor) and scrolls by moving the canvases, not their pixels; in whole
// device pixels, so that the text is crisp at any devicePixelRatio. Nothing
// is drawn between calls: the page calls it once a frame while text is
// coming.
//
// After the show, scrollBack() lets the whole of it be scrolled back (the
// wheel, a touch, PageUp and PageDown, Home and End) and its text selected
// and copied: the rows are laid, transparent, over the canvases, which draw
// whatever part of them is scrolled into view.
'use strict';

class PageConsole {
  constructor(container, columns, rows, colours) {
    this.columns = columns;
    this.rows = rows;
    this.colours = colours;
    // Every row shown so far, the scrolled-back ones first; the screen is the
    // last `rows` of them. A cell never written holds ''.
    this.lines = [];
    for (let i = 0; i < rows; ++i)
      this.lines.push(this.blankRow(false));
    // The cursor on the screen; x === columns: just past the last column.
    this.x = 0;
    this.y = 0;

    // Each row of the screen is a canvas of its own, and one more lies
    // below them, hidden, to scroll in: a scroll scrolls the screen and puts
    // the canvas scrolled out below, rather than copying pixels. The page
    // then hands the browser only the rows that changed each frame.
    this.container = container;
    this.screen = document.createElement('div');
    this.screen.className = 'screen';
    container.appendChild(this.screen);
    this.strips = [];
    this.contexts = [];
    for (let i = 0; i <= rows; ++i) {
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
    this.stripLines = new Array(rows + 1).fill(-1); // the row of `lines` each strip is laid at
    this.laidRowHeight = 0;

    // What is on the canvases: per screen row, the columns [from, to) that
    // changed since the last draw; the rows scrolled since then; where the
    // cursor was drawn (a row of `lines`, and a column).
    this.changedFrom = new Int32Array(rows);
    this.changedTo = new Int32Array(rows);
    this.scrolled = 0;
    this.drawnCursor = null;
    this.wholeScreen = true;
    this.anyChanged = false;

    this.history = null; // the rows laid over the canvases, once scrolled back
    this.fontSize = 0;
    this.pixelRatio = 1;
    this.cellWidth = 0; // device pixels
    this.cellHeight = 0;
    this.baseline = 0;
  }

  blankRow(continued) {
    return { cells: new Array(this.columns).fill(''), continued };
  }

  get top() {
    return this.lines.length - this.rows;
  }

  // ---- The text ----

  write(text) {
    for (const character of text) {
      switch (character) {
      case '\x07':
        break;
      case '\r':
        this.x = 0;
        break;
      case '\n':
        this.nextRow(false);
        break;
      case '\b':
        this.x = Math.min(this.x, this.columns - 1);
        if (this.x > 0)
          --this.x;
        break;
      case '\t':
        if (this.x < this.columns)
          this.x = Math.min((Math.floor(this.x / 8) + 1) * 8, this.columns - 1);
        break;
      default:
        if (this.x === this.columns)
          this.nextRow(true);
        this.lines[this.top + this.y].cells[this.x] = character;
        this.changed(this.y, this.x, this.x + 1);
        ++this.x;
      }
    }
  }

  nextRow(continued) {
    this.x = 0;
    if (this.y < this.rows - 1) {
      ++this.y;
      this.lines[this.top + this.y].continued = continued;
      return;
    }
    this.lines.push(this.blankRow(continued));
    // The rows drawn move up with the screen's, their changes with them.
    this.scrolled = Math.min(this.scrolled + 1, this.rows);
    this.changedFrom.copyWithin(0, 1);
    this.changedTo.copyWithin(0, 1);
    this.changedFrom[this.rows - 1] = 0;
    this.changedTo[this.rows - 1] = this.columns;
    this.anyChanged = true;
  }

  changed(row, from, to) {
    this.anyChanged = true;
    if (this.changedFrom[row] >= this.changedTo[row]) {
      this.changedFrom[row] = from;
      this.changedTo[row] = to;
    } else {
      this.changedFrom[row] = Math.min(this.changedFrom[row], from);
      this.changedTo[row] = Math.max(this.changedTo[row], to);
    }
  }

  // A row's text up to its last written cell, with a blank for each cell
  // before that which was never written.
  rowText(line) {
    const cells = line.cells;
    let end = cells.length;
    while (end > 0 && cells[end - 1] === '')
      --end;
    let text = '';
    for (let i = 0; i < end; ++i)
      text += cells[i] || ' ';
    return text;
  }

  // Every row, the scrolled-back ones first, each with whether it continues
  // the row before it (the text wrapped there).
  text() {
    return this.lines.map(line => ({ text: this.rowText(line), continued: line.continued }));
  }

  // ---- The size ----

  // The console's size in CSS pixels at a font size.
  sizeAt(fontSize) {
    const cell = this.cellMetrics(fontSize, window.devicePixelRatio || 1);
    return { width: this.columns * cell.width / cell.ratio, height: this.rows * cell.height / cell.ratio };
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

  // Draws the console at a font size in CSS pixels, for the window's present
  // devicePixelRatio.
  setFontSize(fontSize) {
    const cell = this.cellMetrics(fontSize, window.devicePixelRatio || 1);
    this.fontSize = fontSize;
    this.pixelRatio = cell.ratio;
    this.cellWidth = cell.width;
    this.cellHeight = cell.height;
    this.baseline = cell.baseline;
    const width = this.columns * cell.width;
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
    this.screen.style.height = `${this.rows * cell.height / cell.ratio}px`;
    this.wholeScreen = true;
    if (this.history)
      this.layHistory();
    this.draw();
  }

  // ---- Drawing ----

  // The canvas of a screen row.
  stripOf(row) {
    return (this.firstStrip + row) % this.strips.length;
  }

  // Lays each strip at its row's place in the screen's own scrolled area,
  // the row `first` of `lines` and those after it, and scrolls the screen
  // to show from that row on, `offset` device pixels further down. A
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

  // Paints what changed since the last call.
  draw() {
    if (this.history) {
      this.drawHistory();
      return;
    }
    const top = this.top;
    const cursorColumn = Math.min(this.x, this.columns - 1);
    const cursor = this.drawnCursor;
    const cursorMoved = !cursor || cursor.line !== top + this.y || cursor.column !== cursorColumn;
    if (!this.anyChanged && !this.wholeScreen && !cursorMoved)
      return;
    if (this.wholeScreen || this.scrolled > 0) {
      if (this.wholeScreen || this.scrolled === this.rows) {
        this.changedFrom.fill(0);
        this.changedTo.fill(this.columns);
      }
      this.firstStrip = (this.firstStrip + this.scrolled) % this.strips.length;
      this.placeStrips(top, 0);
    }
    // The cursor off where it was drawn, in its row's strip.
    if (cursorMoved && cursor && cursor.line >= top)
      this.changed(cursor.line - top, cursor.column, cursor.column + 1);
    for (let row = 0; row < this.rows; ++row) {
      const from = this.changedFrom[row];
      const to = this.changedTo[row];
      if (from >= to)
        continue;
      this.paintCells(this.contexts[this.stripOf(row)], this.lines[top + row].cells, from, to);
      this.changedFrom[row] = 0;
      this.changedTo[row] = 0;
    }
    this.paintCursor(this.contexts[this.stripOf(this.y)], cursorColumn);
    this.drawnCursor = { line: top + this.y, column: cursorColumn };
    this.wholeScreen = false;
    this.scrolled = 0;
    this.anyChanged = false;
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

  // ---- Scrolling back ----

  // From now on the whole show can be scrolled back and its text selected
  // and copied; the console takes no more text.
  scrollBack() {
    const history = document.createElement('div');
    history.className = 'history';
    history.tabIndex = -1;
    this.container.appendChild(history);
    this.history = history;
    this.layHistory();
    history.scrollTop = history.scrollHeight;
    // A browser tells of a scroll once a frame at the most.
    history.addEventListener('scroll', () => this.drawHistory());
    history.addEventListener('copy', event => {
      const text = this.selectedText(document.getSelection());
      if (text === null)
        return;
      event.clipboardData.setData('text/plain', text);
      event.preventDefault();
    });
    document.addEventListener('keydown', event => {
      const page = (this.rows - 1) * this.cellHeight / this.pixelRatio;
      const moves = { PageUp: -page, PageDown: page, Home: -history.scrollHeight, End: history.scrollHeight };
      if (!(event.key in moves) || event.altKey || event.ctrlKey || event.metaKey)
        return;
      history.scrollBy(0, moves[event.key]);
      event.preventDefault();
    });
    this.drawHistory();
  }

  // The rows, one element each, exactly over the canvases' rows.
  layHistory() {
    const history = this.history;
    const rowHeight = this.cellHeight / this.pixelRatio;
    history.style.width = this.screen.style.width;
    history.style.height = this.screen.style.height;
    history.style.font = `${this.fontSize}px monospace`;
    history.style.setProperty('--row-height', `${rowHeight}px`);
    // A cell as wide as the canvases': the font's own advance is a fraction of
    // a device pixel off it.
    const advance = this.cellMetrics(this.fontSize, 1).exactWidth;
    history.style.letterSpacing = `${this.cellWidth / this.pixelRatio - advance}px`;
    if (history.childElementCount !== this.lines.length) {
      history.replaceChildren(...this.lines.map(line => {
        const row = document.createElement('div');
        row.textContent = this.rowText(line);
        return row;
      }));
    }
  }

  // The rows scrolled into view, drawn from the top of the first one seen.
  drawHistory() {
    const height = this.cellHeight;
    const scrolled = Math.round(this.history.scrollTop * this.pixelRatio);
    const first = Math.floor(scrolled / height);
    const cursorLine = this.top + this.y;
    this.firstStrip = 0;
    for (let i = 0; i < this.strips.length; ++i) {
      const context = this.contexts[i];
      const line = this.lines[first + i];
      context.fillStyle = this.colours.background;
      context.fillRect(0, 0, this.strips[i].width, height);
      if (!line)
        continue;
      this.paintCells(context, line.cells, 0, this.columns);
      if (first + i === cursorLine)
        this.paintCursor(context, Math.min(this.x, this.columns - 1));
    }
    this.placeStrips(first, scrolled - first * height);
  }

  // The selected text as the rows hold it: a row that continues the one
  // before follows it without a line break. null if the selection is not in
  // the rows.
  selectedText(selection) {
    if (!selection || selection.rangeCount === 0 || selection.isCollapsed)
      return null;
    const range = selection.getRangeAt(0);
    const start = this.placeOf(range.startContainer, range.startOffset);
    const end = this.placeOf(range.endContainer, range.endOffset);
    if (!start || !end)
      return null;
    let text = '';
    for (let row = start.row; row <= end.row; ++row) {
      const characters = Array.from(this.rowText(this.lines[row]));
      const from = row === start.row ? start.column : 0;
      const to = row === end.row ? end.column : characters.length;
      if (row > start.row && !this.lines[row].continued)
        text += '\n';
      text += characters.slice(from, to).join('');
    }
    return text;
  }

  // The row and column of a place in the laid rows, or null.
  placeOf(node, offset) {
    const history = this.history;
    if (node === history) {
      const row = Math.min(offset, this.lines.length - 1);
      return { row, column: offset < this.lines.length ? 0 : Infinity };
    }
    let rowElement = node.nodeType === Node.TEXT_NODE ? node.parentNode : node;
    if (!rowElement || rowElement.parentNode !== history)
      return null;
    const row = Array.prototype.indexOf.call(history.children, rowElement);
    if (node.nodeType !== Node.TEXT_NODE)
      return { row, column: offset === 0 ? 0 : Infinity };
    return { row, column: Array.from(node.data.slice(0, offset)).length };
  }
}
