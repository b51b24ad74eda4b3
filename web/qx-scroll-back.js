// The page's console after the show: the whole of it can be scrolled back
// (the wheel, a touch, the arrows, Space, PageUp and PageDown, Home and End)
// and its text selected and copied. The rows' text (qx-row-mirror.js) is
// laid, transparent, over the canvases (qx-row-canvases.js), which paint
// whatever part of it is scrolled into view; the rows are one focusable
// region, which Tab reaches. A copy gives the rows' text as the terminal
// model holds it, a row that continues the one before following it without
// a line break.
'use strict';

class ScrollBackView {
  constructor(model, canvases, mirror) {
    this.model = model;
    this.canvases = canvases;
    mirror.sync();
    const history = mirror.element;
    history.classList.remove('unseen');
    history.classList.add('history');
    history.tabIndex = 0;
    history.setAttribute('aria-label', 'Console: the whole show, to scroll back through');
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
    // The keys scroll it wherever the focus is, but in a field of text.
    document.addEventListener('keydown', event => {
      if (event.altKey || event.ctrlKey || event.metaKey || event.target.isContentEditable ||
          ['INPUT', 'TEXTAREA', 'SELECT'].includes(event.target.tagName))
        return;
      const by = this.moveOf(event.key, event.shiftKey);
      if (by === null)
        return;
      history.scrollBy(0, by);
      event.preventDefault();
    });
    this.paint();
  }

  // How far a key scrolls, in CSS pixels, or null for a key that does not.
  moveOf(key, shift) {
    const canvases = this.canvases;
    const row = canvases.cellHeight / canvases.pixelRatio;
    const page = (this.model.rows - 1) * row;
    const whole = this.history.scrollHeight;
    switch (key) {
    case 'ArrowUp': return -row;
    case 'ArrowDown': return row;
    case ' ': return shift ? -page : page;
    case 'PageUp': return -page;
    case 'PageDown': return page;
    case 'Home': return -whole;
    case 'End': return whole;
    }
    return null;
  }

  // The rows exactly over the canvases' rows.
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
