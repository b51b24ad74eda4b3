// What the browser drivers share: a headless Chromium or Firefox, or WebKit's
// MiniBrowser on a virtual display, started as users have it, and the CPU
// time of its processes.
//
// The browser is Firefox or WebKit if its program's name says so (Debian's
// firefox-esr, WebKit's MiniBrowser), otherwise Chromium. Each plays its
// sound through PULSE_SERVER. Chromium and Firefox run as users have them,
// but for what puppeteer sets up for a headless run (and, for Chromium as
// root, --no-sandbox); of that, Chromium's muted audio and the timers it
// keeps awake in the background are left out. WebKit is driven through
// its WebDriver, by an object that offers what the drivers use of
// puppeteer's (webkit_browser.js); a driver that takes no screenshots says
// so (`screenshots: false`), and WebKit then draws at a sixth of the CPU.
'use strict';

const fs = require('fs');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { WebKitBrowser } = require('./webkit_browser.js');

// A window given as WIDTHxHEIGHT[xSCALE][,touch] ("390x844x3,touch" is a
// phone's), as puppeteer takes it; null if it is not one.
function parseViewport(text) {
  const viewport = /^(\d+)x(\d+)(?:x(\d+(?:\.\d+)?))?(,touch)?$/.exec(text);
  if (!viewport)
    return null;
  const touch = Boolean(viewport[4]);
  return { width: Number(viewport[1]), height: Number(viewport[2]), deviceScaleFactor: Number(viewport[3] || 1),
           isMobile: touch, hasTouch: touch };
}

function isWebKit(executablePath) {
  return path.basename(executablePath) === 'MiniBrowser';
}

function launchBrowser(executablePath, viewport, { screenshots = true } = {}) {
  if (isWebKit(executablePath))
    return WebKitBrowser.launch(executablePath, viewport, { screenshots });
  const firefox = /firefox/.test(path.basename(executablePath));
  return puppeteer.launch(firefox ? {
    browser: 'firefox',
    executablePath,
    headless: true,
    defaultViewport: viewport,
    env: process.env,
  } : {
    executablePath,
    headless: true,
    defaultViewport: viewport,
    args: process.getuid() === 0 ? ['--no-sandbox'] : [],
    ignoreDefaultArgs: ['--mute-audio', '--disable-background-timer-throttling', '--disable-renderer-backgrounding',
                        '--disable-backgrounding-occluded-windows'],
    env: process.env,
  });
}

// The CPU seconds used so far by a process and all its descendants.
function treeCpuSeconds(rootPid) {
  const ticksPerSecond = 100;
  const parents = new Map();
  const cpu = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry))
      continue;
    let stat;
    try {
      stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
    } catch (error) {
      continue; // gone meanwhile
    }
    // After the command's closing parenthesis: state ppid ... utime(14) stime(15) cutime cstime.
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    parents.set(Number(entry), Number(fields[1]));
    cpu.set(Number(entry), fields.slice(11, 15).reduce((sum, ticks) => sum + Number(ticks), 0));
  }
  let total = 0;
  for (const [pid, ticks] of cpu) {
    for (let at = pid; at > 1; at = parents.get(at)) {
      if (at === rootPid) {
        total += ticks;
        break;
      }
    }
  }
  return total / ticksPerSecond;
}

function sleep(milliseconds) {
  return new Promise(resolve => setTimeout(resolve, milliseconds));
}

module.exports = { parseViewport, isWebKit, launchBrowser, treeCpuSeconds, sleep };
