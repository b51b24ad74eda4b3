// The page's terminal model (web/qx-terminal-model.js) without a canvas:
// the rows it holds for a text, by the rule of the five bytes that act,
// where its cursor is left, and what it notes as changed for the next
// paint. Run by `node --test`.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const { TerminalModel } = require(path.join(__dirname, '../../web/qx-terminal-model.js'));

const COLUMNS = 80;
const ROWS = 25;

// The rows a text leaves, as "|text" or, continuing the row before, "+text",
// blank rows at the end left out; and the cursor.
function shown(text) {
  const model = new TerminalModel(COLUMNS, ROWS);
  model.write(text);
  const rows = model.text().map(row => (row.continued ? '+' : '|') + row.text);
  while (rows.length > 0 && rows[rows.length - 1] === '|')
    rows.pop();
  return { rows, x: model.x, y: model.y, lines: model.lines.length };
}

const x79 = 'x'.repeat(79);
const cases = [
  { name: 'a bell does nothing', text: 'a\x07b', rows: ['|ab'], x: 2, y: 0 },
  { name: 'a carriage return goes back to the row\'s start', text: 'abc\rd', rows: ['|dbc'], x: 1, y: 0 },
  { name: 'a line feed goes to the next row\'s start', text: 'ab\ncd', rows: ['|ab', '|cd'], x: 2, y: 1 },
  { name: 'a backspace goes one back, not past the row\'s start', text: 'ab\b\b\bc', rows: ['|cb'], x: 1, y: 0 },
  { name: 'a backspace just past the last column goes to the column before the last',
    text: x79 + 'y\bz', rows: ['|' + 'x'.repeat(78) + 'zy'], x: 79, y: 0 },
  { name: 'a tab goes to the next multiple of 8', text: 'a\tb\t\tc', rows: ['|a       b               c'], x: 25, y: 0 },
  { name: 'a tab goes no further than the last column', text: 'x'.repeat(75) + '\ty',
    rows: ['|' + 'x'.repeat(75) + '    y'], x: 80, y: 0 },
  { name: 'a tab just past the last column stays', text: x79 + 'y\tz', rows: ['|' + x79 + 'y', '+z'], x: 1, y: 1 },
  { name: 'a character in the last column leaves the cursor past it', text: x79 + 'y',
    rows: ['|' + x79 + 'y'], x: 80, y: 0 },
  { name: 'only the next character wraps, onto a row that continues it', text: x79 + 'yz',
    rows: ['|' + x79 + 'y', '+z'], x: 1, y: 1 },
  { name: 'a line feed after a full row starts a row of its own', text: x79 + 'y\nz',
    rows: ['|' + x79 + 'y', '|z'], x: 1, y: 1 },
  { name: 'a cell never written reads as a blank before a written one', text: '\t\rab\t\tc',
    rows: ['|ab              c'], x: 17, y: 0 },
];

for (const c of cases) {
  test(`TerminalModel: ${c.name}`, () => {
    const got = shown(c.text);
    assert.deepStrictEqual(got.rows, c.rows);
    assert.strictEqual(got.x, c.x, 'column');
    assert.strictEqual(got.y, c.y, 'row');
  });
}

test('TerminalModel: the screen scrolls up at its bottom, the rows scrolled out kept first', () => {
  const text = Array.from({ length: 30 }, (_, i) => `row ${i}`).join('\n');
  const model = new TerminalModel(COLUMNS, ROWS);
  model.write(text);
  assert.strictEqual(model.lines.length, 30);
  assert.strictEqual(model.top, 5);
  assert.strictEqual(model.y, ROWS - 1);
  assert.deepStrictEqual(model.text().map(row => row.text), Array.from({ length: 30 }, (_, i) => `row ${i}`));
});

test('TerminalModel: notes the cells written and the rows scrolled until painted', () => {
  const model = new TerminalModel(COLUMNS, ROWS);
  model.write('ab');
  assert.ok(model.anyChanged);
  assert.deepStrictEqual([model.changedFrom[0], model.changedTo[0]], [0, 2]);
  model.painted();
  assert.ok(!model.anyChanged);
  model.write('\rc');
  assert.deepStrictEqual([model.changedFrom[0], model.changedTo[0]], [0, 1]);
  model.painted();
  // A scroll moves what changed up with its row; the row scrolled in is
  // changed whole.
  model.write('\n'.repeat(ROWS - 1) + 'd');
  assert.strictEqual(model.scrolled, 0);
  model.painted();
  model.write('e\nf');
  assert.strictEqual(model.scrolled, 1);
  assert.deepStrictEqual([model.changedFrom[ROWS - 2], model.changedTo[ROWS - 2]], [1, 2]);
  assert.deepStrictEqual([model.changedFrom[ROWS - 1], model.changedTo[ROWS - 1]], [0, COLUMNS]);
});
