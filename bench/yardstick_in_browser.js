#!/usr/bin/env node
// Opens the yardstick page (bench/yardstick/index.html: one character
// changed every animation frame) in headless Chromium or Firefox, started as
// the browser tests start it, and prints the CPU seconds of all the
// browser's processes over SECONDS, once the page has settled:
//
//   yardstick_in_browser.js --browser PATH --viewport WIDTHxHEIGHT[xSCALE][,touch] --seconds SECONDS
//
// prints "cpu_seconds=C wall_seconds=W".
'use strict';

const path = require('path');
const { performance } = require('perf_hooks');
const { parseViewport, launchBrowser, treeCpuSeconds, sleep } = require('../tests/web/browser_launch.js');
const { serve } = require('../scripts/serve-web.js');

const settleSeconds = 3;

async function main() {
  const options = {};
  const argv = process.argv.slice(2);
  for (let i = 0; i < argv.length; i += 2)
    options[argv[i].replace(/^--/, '')] = argv[i + 1];
  const viewport = parseViewport(options.viewport || '');
  const seconds = Number(options.seconds);
  if (!options.browser || !viewport || !(seconds > 0))
    throw new Error('usage: yardstick_in_browser.js --browser PATH --viewport WIDTHxHEIGHT[xSCALE][,touch] ' +
                    '--seconds SECONDS');
  const server = await serve(path.join(__dirname, 'yardstick'), 0);
  const browser = await launchBrowser(options.browser, viewport);
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await sleep(settleSeconds * 1000);
    const pid = browser.process().pid;
    const start = performance.now();
    const startCpu = treeCpuSeconds(pid);
    await sleep(seconds * 1000);
    const cpu = treeCpuSeconds(pid) - startCpu;
    console.log(`cpu_seconds=${cpu.toFixed(2)} wall_seconds=${((performance.now() - start) / 1000).toFixed(3)}`);
  } finally {
    await browser.close();
    server.close();
  }
}

main().catch(error => {
  console.error(`yardstick_in_browser.js: ${error.message}`);
  process.exit(1);
});
