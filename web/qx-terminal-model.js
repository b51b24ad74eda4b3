// The page's console as a terminal holds it: the show's text in a grid of
// cells, the rows scrolled back kept, and the cursor; what changed since it
// was last painted. It draws nothing: see qx-row-canvases.js.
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
// In a page this is a global; in Node.js (the tests) a module.
'use strict';

class TerminalModel {
  constructor(columns, rows) {
    this.columns = columns;
    this.rows = rows;
    // Every row shown so far, the scrolled-back ones first; the screen is the
    // last `rows` of them. A cell never written holds ''.
    this.lines = [];
    for (let i = 0; i < rows; ++i)
      this.lines.push(this.blankRow(false));
    // The cursor on the screen; x === columns: just past the last column.
    this.x = 0;
    this.y = 0;
    // What changed since the last paint: per screen row, the columns
    // [from, to); the rows scrolled since then (at most a screen's).
    this.changedFrom = new Int32Array(rows);
    this.changedTo = new Int32Array(rows);
    this.scrolled = 0;
    this.anyChanged = false;
  }

  blankRow(continued) {
    return { cells: new Array(this.columns).fill(''), continued };
  }

  // The row of `lines` at the screen's top.
  get top() {
    return this.lines.length - this.rows;
  }

  // The cursor's column as drawn: just past the last column, in the last.
  get cursorColumn() {
    return Math.min(this.x, this.columns - 1);
  }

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
    // The rows changed move up with the screen's, their changes with them.
    this.scrolled = Math.min(this.scrolled + 1, this.rows);
    this.changedFrom.copyWithin(0, 1);
    this.changedTo.copyWithin(0, 1);
    this.changedFrom[this.rows - 1] = 0;
    this.changedTo[this.rows - 1] = this.columns;
    this.anyChanged = true;
  }

  // Notes the columns [from, to) of a screen row as changed.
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

  // Every cell of the screen as changed.
  changedAll() {
    this.changedFrom.fill(0);
    this.changedTo.fill(this.columns);
    this.anyChanged = true;
  }

  // Once painted: nothing has changed since.
  painted() {
    this.changedFrom.fill(0);
    this.changedTo.fill(0);
    this.scrolled = 0;
    this.anyChanged = false;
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
}

if (typeof module === 'object')
  module.exports = { TerminalModel };
