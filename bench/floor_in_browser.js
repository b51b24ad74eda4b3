#!/usr/bin/env node
// Opens the floor page (bench/floor/index.html: a tone started at the key)
// in headless Chromium or Firefox, or in WebKit's MiniBrowser, started as
// the browser tests start it, presses a key once the page has settled, and
// prints when, on this machine's steady clock (CLOCK_MONOTONIC, a sound
// recorder's), in nanoseconds:
//
//   floor_in_browser.js --browser PATH --viewport WIDTHxHEIGHT[xSCALE][,touch]
//
// prints "key_ns=N", then closes the browser once the tone has played a while.
'use strict';

const path = require('path');
const { parseViewport, launchBrowser, sleep } = require('../tests/web/browser_launch.js');
const { serve } = require('../scripts/serve-web.js');

const SETTLE_MS = 2000;
const PLAYED_MS = 3000;

async function main() {
  const options = {};
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2)
    options[argv[i].replace(/^--/, '')] = argv[i + 1];
  const viewport = parseViewport(options.viewport || '');
  if (!options.browser || !viewport)
    throw new Error('usage: floor_in_browser.js --browser PATH --viewport WIDTHxHEIGHT[xSCALE][,touch]');
  const server = await serve(path.join(__dirname, 'floor'), 0);
  const browser = await launchBrowser(options.browser, viewport, { screenshots: false });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await sleep(SETTLE_MS);
    const key = process.hrtime.bigint();
    await page.keyboard.press(' ');
    await sleep(PLAYED_MS);
    console.log(`key_ns=${key}`);
  } finally {
    await browser.close();
    server.close();
  }
}

main().catch(error => {
  console.error(`floor_in_browser.js: ${error.message}`);
  process.exit(1);
});
