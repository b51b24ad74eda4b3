// The page's console after the show: the whole of it can be scrolled back
// (the wheel, a touch, PageUp and PageDown, Home and End) and its text
// selected and copied. The rows are laid, transparent, over the canvases
// (qx-row-canvases.js), which paint whatever part of them is scrolled into
// view; a copy gives the rows' text as the terminal model holds it, a row
// that continues the one before following it without a line break.
'use strict';

class ScrollBackView {
  constructor(container, model, canvases) {
    this.model = model;
    this.canvases = canvases;
    const history = document.createElement('div');
    history.className = 'history';
    history.tabIndex = -1;
    container.appendChild(history);
    this.history = history;
    this.lay();
    history.scrollTop = history.scrollHeight;
    // A browser tells of a scroll once a frame at the most.
    history.addEventListener('scroll', () => this.paint());
    history.addEventListener('copy', event => {
      const text = this.selectedText(document.getSelection());
      if (text === null)
        return;
      event.clipboardData.setData('text/plain', text);
      event.preventDefault();
    });
    document.addEventListener('keydown', event => {
      const page = (model.rows - 1) * canvases.cellHeight / canvases.pixelRatio;
      const moves = { PageUp: -page, PageDown: page, Home: -history.scrollHeight, End: history.scrollHeight };
      if (!(event.key in moves) || event.altKey || event.ctrlKey || event.metaKey)
        return;
      history.scrollBy(0, moves[event.key]);
      event.preventDefault();
    });
    this.paint();
  }

  // The rows, one element each, exactly over the canvases' rows.
  lay() {
    const history = this.history;
    const canvases = this.canvases;
    const rowHeight = canvases.cellHeight / canvases.pixelRatio;
    history.style.width = canvases.screen.style.width;
    history.style.height = canvases.screen.style.height;
    history.style.font = `${canvases.fontSize}px monospace`;
    history.style.setProperty('--row-height', `${rowHeight}px`);
    // A cell as wide as the canvases': the font's own advance is a fraction of
    // a device pixel off it.
    const advance = canvases.cellMetrics(canvases.fontSize, 1).exactWidth;
    history.style.letterSpacing = `${canvases.cellWidth / canvases.pixelRatio - advance}px`;
    const lines = this.model.lines;
    if (history.childElementCount !== lines.length) {
      history.replaceChildren(...lines.map(line => {
        const row = document.createElement('div');
        row.textContent = this.model.rowText(line);
        return row;
      }));
    }
  }

  // The rows scrolled into view, painted from the top of the first one seen.
  paint() {
    const canvases = this.canvases;
    const scrolled = Math.round(this.history.scrollTop * canvases.pixelRatio);
    const first = Math.floor(scrolled / canvases.cellHeight);
    canvases.paintFrom(first, scrolled - first * canvases.cellHeight);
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
    const lines = this.model.lines;
    let text = '';
    for (let row = start.row; row <= end.row; ++row) {
      const characters = Array.from(this.model.rowText(lines[row]));
      const from = row === start.row ? start.column : 0;
      const to = row === end.row ? end.column : characters.length;
      if (row > start.row && !lines[row].continued)
        text += '\n';
      text += characters.slice(from, to).join('');
    }
    return text;
  }

  // The row and column of a place in the laid rows, or null.
  placeOf(node, offset) {
    const history = this.history;
    const count = this.model.lines.length;
    if (node === history) {
      const row = Math.min(offset, count - 1);
      return { row, column: offset < count ? 0 : Infinity };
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
