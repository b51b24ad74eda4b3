#!/usr/bin/env node
// Pictures of the web page's show in headless Chromium, for the README: in
// a desk's window and on a phone's screen, each a moment after the credits,
// with the clicks' characters coming; and, as the window shows them, a
// desk's window zoomed to 200 % (the same window, two device pixels to each
// CSS pixel) and a phone at a larger text size (24 px for the default 16).
// scripts/make-pictures.sh runs it.
//
//   picture-page.js PAGE_DIR OUT_DIR   writes OUT_DIR/page-desk.png, page-phone.png, page-desk-zoomed.png
//                                      and page-phone-large-text.png
'use strict';

const path = require('path');
const { parseViewport, launchBrowser, sleep } = require('../tests/web/browser_launch.js');
const { serve } = require('./serve-web.js');

const PICTURES = [
  { file: 'page-desk.png', viewport: '800x500', gesture: 'key' },
  { file: 'page-phone.png', viewport: '390x844x2,touch', gesture: 'tap' },
  { file: 'page-desk-zoomed.png', viewport: '1280x800', gesture: 'key', zoom: 2, window: true },
  { file: 'page-phone-large-text.png', viewport: '390x844x2,touch', gesture: 'tap', textSize: 24, window: true },
];

async function waitFor(page, test, seconds) {
  const giveUp = Date.now() + seconds * 1000;
  while (!(await page.evaluate(test))) {
    if (Date.now() > giveUp)
      throw new Error(`the page never got there: ${test}`);
    await sleep(50);
  }
}

async function picture(base, out, { file, viewport, gesture, zoom, textSize, window }) {
  const laid = parseViewport(viewport);
  const browser = await launchBrowser('/usr/bin/chromium', laid);
  try {
    const page = await browser.newPage();
    if (textSize) {
      const session = await page.createCDPSession();
      await session.send('Page.setFontSizes', { fontSizes: { standard: textSize } });
    }
    const paused = new Promise(resolve => page.on('console', message => {
      if (message.text() === 'qx: pause')
        resolve();
    }));
    await page.goto(base);
    await paused;
    if (zoom)
      await page.setViewport({ ...laid, width: laid.width / zoom, height: laid.height / zoom,
                               deviceScaleFactor: laid.deviceScaleFactor * zoom });
    await sleep(500);
    if (gesture === 'tap') {
      const box = await (await page.$('#console')).boundingBox();
      await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    } else {
      await page.keyboard.press(' ');
    }
    await waitFor(page, () => window.qx.text().some(row => row.text.includes('Brought to you by')), 60);
    await sleep(300);
    // The page's content, without the empty window below it on a phone; or
    // the window, as it shows the page.
    if (window)
      await page.screenshot({ path: path.join(out, file) });
    else
      await (await page.$('main')).screenshot({ path: path.join(out, file) });
  } finally {
    await browser.close();
  }
}

async function main() {
  const [pageDir, out] = process.argv.slice(2);
  if (!pageDir || !out)
    throw new Error('usage: picture-page.js PAGE_DIR OUT_DIR');
  const server = await serve(pageDir, 0);
  try {
    for (const wanted of PICTURES)
      await picture(`http://127.0.0.1:${server.address().port}/`, out, wanted);
  } finally {
    server.close();
  }
}

main().catch(error => {
  console.error(`picture-page.js: ${error.message}`);
  process.exit(1);
});
