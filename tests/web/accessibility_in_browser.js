#!/usr/bin/env node
// Plays the page's show in headless Chromium as a screen reader's user meets
// it, and leaves what the browser's accessibility tree held, and what
// axe-core found, in OUT for the test that checks it:
//
//   accessibility_in_browser.js --page DIR --browser PATH --viewport WIDTHxHEIGHT[xSCALE][,touch] --out OUT
//
//   OUT/tree-prompt.txt  the accessibility tree at the prompt, a node a
//                        line: its role, then its name, indented by depth
//   OUT/tree-end.txt     the same once the show has ended
//   OUT/announced.txt    each text the page's live regions held during the
//                        show, in order, one a line: the seconds since the
//                        key it was first seen at, then the text
//   OUT/axe.txt          NAME=value lines: for the prompt, the show's
//                        middle and its end (prompt, show, ended), axe-core's
//                        violations, each as "rule (impact)", "" if none
//   OUT/result.txt       NAME=value lines: the seconds the seed may come
//                        from (seed_first, seed_last), the page's state at
//                        the end, and the show's length from the key
//
// The tree is read through the browser's accessibility interface (the one a
// screen reader reads, as Chromium exposes it), every SAMPLE_MS through the
// show. The page is served as `make serve` serves it.
'use strict';

const fs = require('fs');
const path = require('path');
const { performance } = require('perf_hooks');
const { parseViewport, launchBrowser, sleep } = require('./browser_launch.js');
const { serve } = require('../../scripts/serve-web.js');

// How often the tree is read during the show: more often than the page's
// milestones come, less often than would load the machine.
const SAMPLE_MS = 250;
// When axe-core looks at the show under way: in its clicks, whatever the
// melody's length (2 to 22 s).
const MID_SHOW_AFTER_CLICKS_MS = 2000;

function parseArguments(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2)
    options[argv[i].replace(/^--/, '')] = argv[i + 1];
  options.viewport = parseViewport(options.viewport || '');
  for (const name of ['page', 'browser', 'out'])
    if (!options[name] || !options.viewport)
      throw new Error('usage: accessibility_in_browser.js --page DIR --browser PATH ' +
                      '--viewport WIDTHxHEIGHT[xSCALE][,touch] --out OUT');
  return options;
}

// The tree as lines, each node's role and name indented by its depth.
function treeLines(node, depth = 0, lines = []) {
  if (!node)
    return lines;
  lines.push(`${'  '.repeat(depth)}${node.role} ${JSON.stringify(node.name || '')}`);
  for (const child of node.children || [])
    treeLines(child, depth + 1, lines);
  return lines;
}

// The text of every live region in the tree (role status, alert or log), as
// a screen reader hears it: the region's name, or its descendants' names.
function liveTexts(node, found = []) {
  if (!node)
    return found;
  if (['status', 'alert', 'log'].includes(node.role)) {
    const names = [];
    const collect = child => {
      if (child.name)
        names.push(child.name);
      else
        (child.children || []).forEach(collect);
    };
    (node.children || []).forEach(collect);
    found.push((node.name || names.join(' ')).trim());
    return found;
  }
  for (const child of node.children || [])
    liveTexts(child, found);
  return found;
}

async function axeViolations(page) {
  const source = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
  return page.evaluate(async source => {
    if (!window.axe)
      (0, eval)(source);
    const results = await window.axe.run(document);
    return results.violations.map(violation => `${violation.id} (${violation.impact})`);
  }, source);
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  fs.mkdirSync(options.out, { recursive: true });
  const server = await serve(options.page, 0);
  const browser = await launchBrowser(options.browser, options.viewport);
  const axe = [];
  const result = {};
  try {
    const page = await browser.newPage();
    const logged = [];
    page.on('console', message => logged.push(message.text()));
    const loading = Date.now();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => window.qx && window.qx.state === 'pause', { timeout: 30000 });
    result.seed_first = Math.floor(loading / 1000);
    result.seed_last = Math.floor(Date.now() / 1000);
    const snapshot = () => page.accessibility.snapshot({ interestingOnly: true });
    fs.writeFileSync(path.join(options.out, 'tree-prompt.txt'), treeLines(await snapshot()).join('\n') + '\n');
    axe.push(`prompt=${(await axeViolations(page)).join(' ')}`);

    const key = performance.now();
    await page.keyboard.press(' ');
    const announced = [];
    let clicksSeenAt = null;
    let midShowChecked = false;
    for (;;) {
      const state = await page.evaluate(() => ({ state: window.qx.state, clicks: window.qx.phase === 'clicks' }));
      for (const text of liveTexts(await snapshot())) {
        if (text && (announced.length === 0 || !announced.some(seen => seen.text === text)))
          announced.push({ at: (performance.now() - key) / 1000, text });
      }
      if (state.state === 'ended')
        break;
      if (state.clicks && clicksSeenAt === null)
        clicksSeenAt = performance.now();
      if (!midShowChecked && clicksSeenAt !== null && performance.now() - clicksSeenAt >= MID_SHOW_AFTER_CLICKS_MS) {
        axe.push(`show=${(await axeViolations(page)).join(' ')}`);
        midShowChecked = true;
      }
      if (performance.now() - key > 120000)
        throw new Error('the show did not end within 120 s');
      await sleep(SAMPLE_MS);
    }
    result.key_to_end_seconds = (performance.now() - key) / 1000;
    if (!midShowChecked)
      axe.push('show=not looked at: no clicks seen');
    fs.writeFileSync(path.join(options.out, 'announced.txt'),
                     announced.map(({ at, text }) => `${at.toFixed(2)} ${text}`).join('\n') + '\n');
    // Once the page has said it has ended.
    await sleep(1000);
    fs.writeFileSync(path.join(options.out, 'tree-end.txt'), treeLines(await snapshot()).join('\n') + '\n');
    axe.push(`ended=${(await axeViolations(page)).join(' ')}`);
    result.state = await page.evaluate(() => window.qx.state);
    fs.writeFileSync(path.join(options.out, 'console.txt'), logged.join('\n') + '\n');
  } finally {
    fs.writeFileSync(path.join(options.out, 'axe.txt'), axe.map(line => line + '\n').join(''));
    fs.writeFileSync(path.join(options.out, 'result.txt'),
                     Object.entries(result).map(([name, value]) => `${name}=${value}\n`).join(''));
    await browser.close();
    server.close();
  }
}

main().catch(error => {
  console.error(`accessibility_in_browser.js: ${error.stack || error.message}`);
  process.exit(1);
});
