#!/usr/bin/env node
// Plays the qx page's show in headless Chromium or Firefox, or in WebKit's
// MiniBrowser, as a user would: opens the
// page, waits for the pause, starts the show with a key (or a tap), waits
// for its end, and leaves what it saw in OUT for the test that checks it:
//
//   show_in_browser.js --page DIR --out OUT [--gesture key|tap] [--browser PATH]
//                      [--pause SECONDS] [--stop-after SECONDS]
//                      [--viewport WIDTHxHEIGHT[xSCALE][,touch]] [--offline yes|no]
//
//   OUT/result.txt   NAME=value lines: the seconds the seed may come from
//                    (seed_first, seed_last); the seconds from the key to
//                    the show's beginning and end, and from beginning to
//                    end; the moment of the key on this machine's steady
//                    clock (CLOCK_MONOTONIC, the sound recorder's), in
//                    nanoseconds (key_ns); the page's final state and
//                    note; the requests for anything but the page's own
//                    files, and those that
//                    failed; the CPU seconds of the browser's processes in
//                    the second half of the pause and in the show; the
//                    layout at the end: the window's size (window_width,
//                    window_height), the page's (page_width, page_height),
//                    the console's edges (console_left, console_top,
//                    console_right, console_bottom), its columns and rows,
//                    and its font size
//   OUT/screen.txt   the console's rows, each "|" or, continuing the row
//                    before, "+", then its text
//   OUT/console.txt  what the page logged
//   OUT/cpu.txt      from the show's beginning to its end, every half
//                    a second: the seconds since the beginning, and the CPU
//                    seconds the browser's processes have used since then
//   OUT/late.txt     for each frame of the show that drew text, how late it
//                    was for its earliest character, in milliseconds
//   OUT/drawn.txt    for each such frame, the moment it was drawn on this
//                    machine's steady clock (CLOCK_MONOTONIC, the sound
//                    recorder's) in nanoseconds, and the seconds of the
//                    show's sound before its earliest character
//
// The browser is started as browser_launch.js says. Nothing polls the page
// before the key in Chromium and Firefox: puppeteer's evaluate counts as a
// user gesture, and the show must start from the key alone. WebKit's
// WebDriver runs scripts as no gesture, and hears the page's log only from
// its load on: there the pause is watched for in the page's state, which
// the message tells.
// With --stop-after, the browser is closed that many seconds after the key
// (a test of the start alone). --viewport sets the window (1280x800 unless
// given; "390x844x3,touch" is a phone's). With --offline yes, the page is
// visited once and left to install itself for use offline; then the server
// is stopped, the browser is switched offline (WebKit's WebDriver cannot:
// there the page's host is gone, all the same), the page is opened again,
// and its show is played without a network.
//
// The requests are those the browser tells of. WebKit's WebDriver tells of
// none: there the page's resource timing tells what it loaded from
// elsewhere, and the server's own log what it answered with an error.
//
// The page logs "qx: show" when the show begins (its first text, with its
// first tone) and "qx: ended" once its last character is shown; the times
// here are those at which the driver hears of them.
'use strict';

const fs = require('fs');
const path = require('path');
const { performance } = require('perf_hooks');
const { parseViewport, isWebKit, launchBrowser, treeCpuSeconds, sleep } = require('./browser_launch.js');
const { serve } = require('../../scripts/serve-web.js');

function parseArguments(argv) {
  const options = { gesture: 'key', browser: '/usr/bin/chromium', pause: 2, stopAfter: 0, viewport: '1280x800',
                    offline: 'no' };
  for (let i = 0; i < argv.length; i += 2) {
    const [name, value] = [argv[i], argv[i + 1]];
    if (value === undefined)
      throw new Error(`${name} needs a value`);
    if (name === '--page') options.page = value;
    else if (name === '--out') options.out = value;
    else if (name === '--gesture') options.gesture = value;
    else if (name === '--browser') options.browser = value;
    else if (name === '--pause') options.pause = Number(value);
    else if (name === '--stop-after') options.stopAfter = Number(value);
    else if (name === '--viewport') options.viewport = value;
    else if (name === '--offline') options.offline = value;
    else throw new Error(`unknown option ${name}`);
  }
  const viewport = parseViewport(options.viewport);
  if (!options.page || !options.out || !['key', 'tap'].includes(options.gesture) || !viewport ||
      !['yes', 'no'].includes(options.offline))
    throw new Error('usage: show_in_browser.js --page DIR --out OUT [--gesture key|tap] [--browser PATH] ' +
                    '[--pause SECONDS] [--stop-after SECONDS] [--viewport WIDTHxHEIGHT[xSCALE][,touch]] ' +
                    '[--offline yes|no]');
  options.viewport = viewport;
  return options;
}

function waitForMessage(messages, text, timeoutSeconds) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no "${text}" within ${timeoutSeconds} s`)), timeoutSeconds * 1000);
    timer.unref();
    messages.waiters.push({ text, resolve: at => { clearTimeout(timer); resolve(at); } });
  });
}

// How far this machine's steady clock, in nanoseconds, is ahead of the
// page's (performance.now(), in milliseconds), from the quickest of a few
// round trips, taken as halfway through it. Only once the show has begun:
// in Chromium and Firefox an evaluate counts as the user's gesture.
async function pageClockOffsetNs(page) {
  let best = null;
  for (let trip = 0; trip < 16; ++trip) {
    const before = process.hrtime.bigint();
    const pageMs = await page.evaluate(() => performance.now());
    const after = process.hrtime.bigint();
    if (best === null || after - before < best.took)
      best = { took: after - before, offset: (before + after) / 2n - BigInt(Math.round(pageMs * 1e6)) };
  }
  return best.offset;
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  fs.mkdirSync(options.out, { recursive: true });
  const server = await serve(options.page, 0);
  const base = `http://127.0.0.1:${server.address().port}/`;
  // It takes no screenshots, so WebKit may draw without compositing.
  const browser = await launchBrowser(options.browser, options.viewport, { screenshots: false });
  const result = {};
  const logged = [];
  try {
    const page = await browser.newPage();
    const messages = { waiters: [] };
    page.on('console', message => {
      const at = performance.now();
      logged.push(`${message.type()}: ${message.text()}`);
      for (const waiter of messages.waiters.filter(w => w.text === message.text())) {
        messages.waiters.splice(messages.waiters.indexOf(waiter), 1);
        waiter.resolve(at);
      }
    });
    page.on('pageerror', error => logged.push(`pageerror: ${error.message}`));
    const webkit = isWebKit(options.browser);
    const fromElsewhere = url => !url.startsWith(base) && !url.startsWith('data:');
    const outside = [];
    const failed = [];
    if (webkit) {
      server.on('request', (request, response) => response.on('finish', () => {
        if (response.statusCode >= 400)
          failed.push(`${base}${request.url.slice(1)} (${response.statusCode})`);
      }));
    } else {
      page.on('request', request => {
        if (fromElsewhere(request.url()))
          outside.push(request.url());
      });
      page.on('requestfailed', request => failed.push(request.url()));
      page.on('response', response => {
        if (response.status() >= 400)
          failed.push(`${response.url()} (${response.status()})`);
      });
    }
    // Opens the page (`navigate`) and waits for its pause: for its message,
    // heard from before the page opens, or in WebKit for its state.
    const openToPause = async navigate => {
      if (webkit) {
        await navigate();
        await page.waitForFunction(() => window.qx && window.qx.state === 'pause', { timeout: 30000 });
        return;
      }
      const paused = waitForMessage(messages, 'qx: pause', 30);
      await navigate();
      await paused;
    };

    if (options.offline === 'yes') {
      // The first visit: once the page's service worker has taken the
      // page's files in and controls it, the network goes.
      await openToPause(() => page.goto(base));
      await page.evaluate(async () => {
        await navigator.serviceWorker.ready;
        while (!navigator.serviceWorker.controller)
          await new Promise(resolve => setTimeout(resolve, 50));
      });
      server.closeAllConnections();
      await new Promise(resolve => server.close(resolve));
      if (!webkit)
        await page.setOfflineMode(true);
    }
    const loading = Date.now();
    await openToPause(() => options.offline === 'yes' ? page.reload() : page.goto(base));
    result.seed_first = Math.floor(loading / 1000);
    result.seed_last = Math.floor(Date.now() / 1000);
    const pid = browser.process().pid;
    // A while in the pause, as a user reads the title; its CPU time is
    // taken over its second half, once the page has settled.
    await sleep(options.pause * 500);
    const pauseStart = performance.now();
    const pauseCpu = treeCpuSeconds(pid);
    await sleep(options.pause * 500);
    const keyCpu = treeCpuSeconds(pid);
    result.cpu_pause_seconds = keyCpu - pauseCpu;
    result.pause_seconds = (performance.now() - pauseStart) / 1000;

    const showing = waitForMessage(messages, 'qx: show', 30);
    const ended = options.stopAfter > 0 ? null : waitForMessage(messages, 'qx: ended', 120);
    const key = performance.now();
    result.key_ns = process.hrtime.bigint();
    if (options.gesture === 'key') {
      await page.keyboard.press(' ');
    } else {
      const box = await (await page.$('#console')).boundingBox();
      if (options.viewport.hasTouch)
        await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
      else
        await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
    }
    const show = await showing;
    result.key_to_show_seconds = (show - key) / 1000;
    if (ended) {
      const showCpu = treeCpuSeconds(pid);
      const samples = [];
      let end = null;
      ended.then(at => { end = at; });
      while (end === null) {
        samples.push(`${((performance.now() - show) / 1000).toFixed(3)} ${(treeCpuSeconds(pid) - showCpu).toFixed(2)}`);
        await Promise.race([ended, sleep(500)]);
      }
      fs.writeFileSync(path.join(options.out, 'cpu.txt'), samples.join('\n') + '\n');
      result.show_to_end_seconds = (end - show) / 1000;
      result.key_to_end_seconds = (end - key) / 1000;
      result.cpu_show_seconds = treeCpuSeconds(pid) - keyCpu;
    } else {
      await sleep(options.stopAfter * 1000 - (show - key));
    }
    const seen = await page.evaluate(() => {
      const lines = window.qx.text().map(row => (row.continued ? '+' : '|') + row.text);
      const screen = document.getElementById('console').getBoundingClientRect();
      const layout = {
        window_width: window.innerWidth, window_height: window.innerHeight,
        page_width: document.documentElement.scrollWidth, page_height: document.documentElement.scrollHeight,
        console_left: screen.left, console_top: screen.top, console_right: screen.right,
        console_bottom: screen.bottom, columns: window.qx.columns, rows: window.qx.rows,
        font_size: window.qx.fontSize,
      };
      const loaded = performance.getEntriesByType('navigation').concat(performance.getEntriesByType('resource'))
        .map(entry => entry.name);
      return { lines, layout, state: window.qx.state, note: document.getElementById('note').textContent,
               drawn: window.qx.drawn, loaded };
    });
    const pageClock = await pageClockOffsetNs(page);
    if (webkit)
      outside.push(...seen.loaded.filter(fromElsewhere));
    result.state = seen.state;
    result.note = seen.note;
    Object.assign(result, seen.layout);
    result.outside_requests = outside.join(' ');
    result.failed_requests = failed.join(' ');
    fs.writeFileSync(path.join(options.out, 'screen.txt'), seen.lines.join('\n') + '\n');
    fs.writeFileSync(path.join(options.out, 'late.txt'),
                     seen.drawn.map(([, , lateMs]) => lateMs.toFixed(2)).join('\n') + '\n');
    fs.writeFileSync(path.join(options.out, 'drawn.txt'),
                     seen.drawn.map(([ms, sound]) => `${pageClock + BigInt(Math.round(ms * 1e6))} ${sound.toFixed(6)}`)
                       .join('\n') + '\n');
    // The page is left open as a user leaves it, until it has let its audio
    // output go: the sound server may still hold the last clicks when the
    // page shows their characters, and closing the browser then cuts them
    // off.
    if (ended)
      await sleep(1500);
  } finally {
    fs.writeFileSync(path.join(options.out, 'console.txt'), logged.join('\n') + '\n');
    fs.writeFileSync(path.join(options.out, 'result.txt'),
                     Object.entries(result).map(([name, value]) => `${name}=${value}\n`).join(''));
    await browser.close();
    if (server.listening)
      server.close();
  }
}

main().catch(error => {
  console.error(`show_in_browser.js: ${error.message}`);
  process.exit(1);
});
