#!/usr/bin/env node
// Drives the page's console (web/qx-console.js, with the page's style) in
// headless Chromium or Firefox, and leaves what it showed in OUT for the test
// that checks it:
//
//   console_in_browser.js --page DIR --browser PATH --viewport WIDTHxHEIGHT[xSCALE][,touch]
//                         --font SIZE --cases DIR --scroll-back FILE --out OUT
//
// For each case, a file of text in DIR (UTF-8, as the program hands the page
// its text), a console is given the text in pieces of changing sizes, from
// one character to thousands, and drawn after each, as the page draws it
// frame by frame:
//   OUT/NAME.rows     its rows, each "|" or, continuing the row before, "+",
//                     then its text
//   OUT/NAME.mirror   the text of its rows for a screen reader
//                     (qx-row-mirror.js), a row a line, brought up to the
//                     console now and then as the pieces come, and at the end
//   OUT/NAME.png      what it showed
//   OUT/NAME.redrawn  "same" if a console given the whole text at once and
//                     drawn once shows the very same pixels, else "differs"
//                     (and OUT/NAME-at-once.png shows how)
// Then the text of FILE, longer than a screen, is scrolled back, as after the
// show, with the keys and the wheel, and part of it selected with the mouse
// and copied; and Tab is pressed from the page's start:
//   OUT/scroll-back.txt  NAME=value lines: whether the view is unchanged by
//                        being offered for scrolling back (kept), and whether
//                        Home, then PageDown, show the rows a console given
//                        just those rows shows (home, page_down: "same" or
//                        "differs"); how far the wheel moved the view up, in
//                        rows (wheel_rows); the selection's first and last
//                        cells (rows counted from the first, scrolled-back,
//                        row); whether every canvas of the console has
//                        a backing store of exactly its size in device
//                        pixels (crisp: "yes" or "no"); how far the arrows
//                        and Space moved the view, in rows (arrow_up_rows,
//                        arrow_down_rows, space_rows, shift_space_rows);
//                        and what Tab focused from a link just before the
//                        console (tab_focused: the focused element's role
//                        and name)
//   OUT/copied.txt       what the copy put on the clipboard
'use strict';

const fs = require('fs');
const path = require('path');
const { parseViewport, launchBrowser } = require('./browser_launch.js');

// The pieces the text is handed over in, over and over: one character at a
// time, a few, a row, a burst, and more than a screen's worth at once.
const PIECES = [1, 3, 17, 80, 2, 250, 7, 3000];
// The rows' text for a screen reader is brought up to the console after
// every so many pieces, as the page does it now and then.
const MIRRORED_EVERY = 3;
const COLOURS = { background: '#000000', foreground: '#c0c0c0' };
// Where the selection starts and ends in the view, after Home: [row, column].
const SELECTION_START = [0, 70];
const SELECTION_END = [3, 4];

function parseArguments(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2)
    options[argv[i].replace(/^--/, '')] = argv[i + 1];
  options.viewport = parseViewport(options.viewport || '');
  options.font = Number(options.font);
  for (const name of ['page', 'browser', 'cases', 'scroll-back', 'out'])
    if (!options[name] || !options.viewport || !(options.font > 0))
      throw new Error('usage: console_in_browser.js --page DIR --browser PATH --viewport WIDTHxHEIGHT[xSCALE][,touch] ' +
                      '--font SIZE --cases DIR --scroll-back FILE --out OUT');
  return options;
}

// The console's scripts, in the order the page loads them: those of
// index.html up to the console's own.
function consoleScripts(pageDir) {
  const index = fs.readFileSync(path.join(pageDir, 'index.html'), 'utf8');
  const scripts = Array.from(index.matchAll(/<script defer src="([^"]+)"><\/script>/g), match => match[1]);
  return scripts.slice(0, scripts.indexOf('qx-console.js') + 1);
}

// A fresh page with the console's scripts and style, and no console yet.
async function freshPage(page, options) {
  await page.goto('data:text/html;charset=utf-8,<!DOCTYPE html><html><head><meta charset="utf-8"></head><body></body></html>');
  await page.addStyleTag({ path: path.join(options.page, 'qx-page.css') });
  for (const script of consoleScripts(options.page))
    await page.addScriptTag({ path: path.join(options.page, script) });
}

// Makes a console at the page's top left (on a whole device pixel at any
// scale), gives it `text` in `pieces`, drawing after each, and returns it as
// window.tested.
async function makeConsole(page, options, text, pieces) {
  await page.evaluate((text, pieces, font, colours, MIRRORED_EVERY) => {
    const element = document.createElement('div');
    element.id = 'console';
    element.style.cssText = 'position: absolute; left: 0; top: 0';
    document.body.appendChild(element);
    const console = new PageConsole(element, 80, 25, colours);
    console.setFontSize(font);
    const characters = Array.from(text);
    for (let at = 0, piece = 0, given = 0; at < characters.length; piece = (piece + 1) % pieces.length, ++given) {
      console.write(characters.slice(at, at + pieces[piece]).join(''));
      console.paint();
      if (given % MIRRORED_EVERY === 0)
        console.mirrorRows();
      at += pieces[piece];
    }
    console.paint();
    console.mirrorRows();
    window.tested = console;
  }, text, pieces, options.font, COLOURS, MIRRORED_EVERY);
}

async function screenshot(page, clipRows) {
  const element = await page.$('#console');
  if (clipRows === undefined)
    return element.screenshot();
  const box = await element.boundingBox();
  const rowHeight = await page.evaluate(() => window.tested.cellHeight / window.tested.pixelRatio);
  return page.screenshot({ clip: { x: box.x, y: box.y, width: box.width, height: clipRows * rowHeight } });
}

// How the same text looks on a console given it whole and drawn once.
async function drawnAtOnce(page, options, text, clipRows) {
  await freshPage(page, options);
  await makeConsole(page, options, text, [text.length]);
  return screenshot(page, clipRows);
}

async function rowsOf(page) {
  return page.evaluate(() => window.tested.text().map(row => (row.continued ? '+' : '|') + row.text));
}

async function playCase(page, options, name, text) {
  await freshPage(page, options);
  await makeConsole(page, options, text, PIECES);
  const rows = await rowsOf(page);
  fs.writeFileSync(path.join(options.out, `${name}.rows`), rows.join('\n') + '\n');
  const mirrored = await page.evaluate(() =>
    Array.from(document.querySelector('#console [role=region]').children, row => row.textContent));
  fs.writeFileSync(path.join(options.out, `${name}.mirror`), mirrored.join('\n') + '\n');
  const drawn = await screenshot(page);
  fs.writeFileSync(path.join(options.out, `${name}.png`), drawn);
  const atOnce = await drawnAtOnce(page, options, text);
  const same = drawn.equals(atOnce);
  if (!same)
    fs.writeFileSync(path.join(options.out, `${name}-at-once.png`), atOnce);
  fs.writeFileSync(path.join(options.out, `${name}.redrawn`), same ? 'same\n' : 'differs\n');
}

async function scrollBack(page, options) {
  const text = fs.readFileSync(options['scroll-back'], 'utf8');
  const result = {};
  await freshPage(page, options);
  await makeConsole(page, options, text, PIECES);
  const rows = await rowsOf(page);
  const rowTexts = rows.map(row => row.slice(1));
  const live = await screenshot(page);
  await page.evaluate(() => window.tested.scrollBack());
  const kept = await screenshot(page);
  result.kept = live.equals(kept) ? 'same' : 'differs';
  if (result.kept !== 'same') {
    fs.writeFileSync(path.join(options.out, 'scroll-back-live.png'), live);
    fs.writeFileSync(path.join(options.out, 'scroll-back-kept.png'), kept);
  }

  // Each view against a console given just the rows it shows, one per line
  // (the last row of such a console holds its cursor, so it is left out).
  const visible = 24;
  const views = { home: ['Home', 0], page_down: ['PageDown', 24] };
  const shown = {};
  for (const [name, [key]] of Object.entries(views)) {
    await page.keyboard.press(key);
    await page.evaluate(() => new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    shown[name] = await screenshot(page, visible);
  }
  result.crisp = await page.evaluate(() => {
    const ratio = window.devicePixelRatio;
    return Array.from(document.querySelectorAll('#console canvas')).every(canvas => {
      const box = canvas.getBoundingClientRect();
      return Math.abs(box.width * ratio - canvas.width) < 0.5 && Math.abs(box.height * ratio - canvas.height) < 0.5;
    }) ? 'yes' : 'no';
  });

  // The arrows and Space, a row and a screen at a time, from the middle.
  const scrolledRows = async key => {
    const [name, shift] = key === 'Shift+Space' ? [' ', true] : [key === 'Space' ? ' ' : key, false];
    const before = await page.evaluate(() => document.querySelector('#console .history').scrollTop);
    if (shift)
      await page.keyboard.down('Shift');
    await page.keyboard.press(name);
    if (shift)
      await page.keyboard.up('Shift');
    return page.evaluate(before => {
      const history = document.querySelector('#console .history');
      return (history.scrollTop - before) / (window.tested.cellHeight / window.tested.pixelRatio);
    }, before);
  };
  await page.keyboard.press('Home');
  await page.keyboard.press('PageDown');
  result.arrow_down_rows = await scrolledRows('ArrowDown');
  result.arrow_up_rows = await scrolledRows('ArrowUp');
  result.space_rows = await scrolledRows('Space');
  result.shift_space_rows = await scrolledRows('Shift+Space');

  // The wheel, from the end.
  await page.keyboard.press('End');
  const box = await (await page.$('#console')).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  const before = await page.evaluate(() => document.querySelector('#console .history').scrollTop);
  await page.mouse.wheel({ deltaY: -200 });
  await page.waitForFunction(before => document.querySelector('#console .history').scrollTop < before, {}, before);
  result.wheel_rows = await page.evaluate(before => {
    const history = document.querySelector('#console .history');
    return (before - history.scrollTop) / (window.tested.cellHeight / window.tested.pixelRatio);
  }, before);

  // A selection made with the mouse from Home's view, then copied with the
  // keys, as a user copies.
  await page.keyboard.press('Home');
  const cell = await page.evaluate(() => ({ width: window.tested.cellWidth / window.tested.pixelRatio,
                                            height: window.tested.cellHeight / window.tested.pixelRatio }));
  const at = ([row, column]) => [box.x + (column + 0.2) * cell.width, box.y + (row + 0.5) * cell.height];
  await page.mouse.move(...at(SELECTION_START));
  await page.mouse.down();
  await page.mouse.move(...at(SELECTION_END), { steps: 5 });
  await page.mouse.up();
  await page.evaluate(() => {
    window.copied = null;
    window.addEventListener('copy', event => { window.copied = event.clipboardData.getData('text/plain'); });
  });
  await page.keyboard.down('Control');
  await page.keyboard.press('c');
  await page.keyboard.up('Control');
  const copied = await page.evaluate(() => window.copied);
  fs.writeFileSync(path.join(options.out, 'copied.txt'), copied === null ? '' : copied);
  result.selection_from = SELECTION_START.join(',');
  result.selection_to = SELECTION_END.join(',');

  // Tab, from a link just before the console, reaches the rows.
  await page.evaluate(() => {
    document.getSelection().removeAllRanges();
    const link = document.createElement('a');
    link.href = '#';
    link.textContent = 'before';
    document.body.insertBefore(link, document.getElementById('console'));
    link.focus();
  });
  await page.keyboard.press('Tab');
  result.tab_focused = await page.evaluate(() => {
    const focused = document.activeElement;
    return `${focused.getAttribute('role')} ${focused.getAttribute('aria-label')}`;
  });

  for (const [name, [, first]] of Object.entries(views)) {
    const expected = await drawnAtOnce(page, options, rowTexts.slice(first, first + visible + 1).join('\n'), visible);
    result[name] = shown[name].equals(expected) ? 'same' : 'differs';
    fs.writeFileSync(path.join(options.out, `scroll-back-${name}.png`), shown[name]);
    if (result[name] !== 'same')
      fs.writeFileSync(path.join(options.out, `scroll-back-${name}-expected.png`), expected);
  }
  fs.writeFileSync(path.join(options.out, 'scroll-back.txt'),
                   Object.entries(result).map(([name, value]) => `${name}=${value}\n`).join(''));
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  fs.mkdirSync(options.out, { recursive: true });
  const browser = await launchBrowser(options.browser, options.viewport);
  try {
    const page = await browser.newPage();
    const errors = [];
    page.on('pageerror', error => errors.push(error.message));
    for (const file of fs.readdirSync(options.cases).sort())
      await playCase(page, options, path.parse(file).name, fs.readFileSync(path.join(options.cases, file), 'utf8'));
    await scrollBack(page, options);
    if (errors.length)
      throw new Error(`the page failed: ${errors.join('; ')}`);
  } finally {
    await browser.close();
  }
}

main().catch(error => {
  console.error(`console_in_browser.js: ${error.stack || error.message}`);
  process.exit(1);
});
