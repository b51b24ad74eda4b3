#!/usr/bin/env node
// Opens the page in headless Chromium or Firefox in a window, then zooms it
// as the browser's zoom does (the same window in device pixels, each CSS
// pixel more of them: the window's CSS size shrinks, devicePixelRatio
// grows), and in Chromium sets a larger text size (the default font size a
// browser's settings set), and leaves what the console became in OUT for
// the test that checks it:
//
//   zoom_in_browser.js --page DIR --browser PATH --viewport WIDTHxHEIGHT[xSCALE][,touch] --zooms Z,Z,...
//                      [--text-size PIXELS] --out OUT
//
//   OUT/zoom.txt  a line for the page as it opened, one for each zoom, then
//                 with --text-size one at no zoom with that text size: NAME
//                 (as-opened, zoom-Z, text-size-PIXELS), the console's font
//                 size in CSS pixels, a row's height in device pixels, its
//                 box's width in CSS pixels, and the page's scrollable width
//                 and height against the window's, in CSS pixels
//   OUT/NAME.png  the window at each
'use strict';

const fs = require('fs');
const path = require('path');
const { parseViewport, launchBrowser, sleep } = require('./browser_launch.js');
const { serve } = require('../../scripts/serve-web.js');

function parseArguments(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2)
    options[argv[i].replace(/^--/, '')] = argv[i + 1];
  options.viewport = parseViewport(options.viewport || '');
  options.zooms = String(options.zooms || '').split(',').filter(Boolean).map(Number);
  for (const name of ['page', 'browser', 'out'])
    if (!options[name] || !options.viewport || options.zooms.some(zoom => !(zoom > 0)))
      throw new Error('usage: zoom_in_browser.js --page DIR --browser PATH --viewport WIDTHxHEIGHT[xSCALE][,touch] ' +
                      '--zooms Z,Z,... [--text-size PIXELS] --out OUT');
  return options;
}

// Once the page has laid itself out anew for the window.
function settled(page) {
  return page.evaluate(() => new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

async function measure(page, name, out) {
  await settled(page);
  await sleep(200);
  const seen = await page.evaluate(() => {
    const box = document.getElementById('console').getBoundingClientRect();
    const canvas = document.querySelector('#console canvas');
    return [window.qx.fontSize, canvas.height, box.width.toFixed(1), document.documentElement.scrollWidth,
            document.documentElement.scrollHeight, window.innerWidth, window.innerHeight];
  });
  await page.screenshot({ path: path.join(out, `${name}.png`) });
  return `${name} ${seen.join(' ')}`;
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  fs.mkdirSync(options.out, { recursive: true });
  const server = await serve(options.page, 0);
  const browser = await launchBrowser(options.browser, options.viewport);
  const lines = [];
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => window.qx && window.qx.state === 'pause', { timeout: 30000 });
    const viewport = options.viewport;
    lines.push(await measure(page, 'as-opened', options.out));
    for (const zoom of options.zooms) {
      await page.setViewport({ ...viewport, width: Math.round(viewport.width / zoom),
                               height: Math.round(viewport.height / zoom),
                               deviceScaleFactor: viewport.deviceScaleFactor * zoom });
      lines.push(await measure(page, `zoom-${zoom}`, options.out));
    }
    if (options['text-size']) {
      await page.setViewport(viewport);
      const session = await page.createCDPSession();
      const size = Number(options['text-size']);
      await session.send('Page.setFontSizes', { fontSizes: { standard: size } });
      // A browser tells a page of no change of its text size: the page lays
      // itself out as it opens.
      await page.reload();
      await page.waitForFunction(() => window.qx && window.qx.state === 'pause', { timeout: 30000 });
      lines.push(await measure(page, `text-size-${size}`, options.out));
    }
  } finally {
    fs.writeFileSync(path.join(options.out, 'zoom.txt'), lines.map(line => line + '\n').join(''));
    await browser.close();
    server.close();
  }
}

main().catch(error => {
  console.error(`zoom_in_browser.js: ${error.stack || error.message}`);
  process.exit(1);
});
