#!/usr/bin/env node
// Audits the page with Lighthouse in headless Chromium, served as `make
// serve` serves it, on a desk and on a phone (Lighthouse's own desktop and
// mobile settings: their screens, and the network and CPU they simulate),
// and leaves what it found in OUT for the test that checks it:
//
//   lighthouse_in_browser.js --page DIR --browser PATH --out OUT
//
//   OUT/lighthouse.txt  NAME=value lines: for each form (desk, phone) and
//                       category (performance, accessibility,
//                       best-practices, seo), its score out of 100
//                       (desk_performance=...), and the audits of the
//                       scored categories that failed, each as "id
//                       (score)" (desk_failed=..., "" if none)
//   OUT/FORM.json       Lighthouse's whole report of each form
'use strict';

const fs = require('fs');
const path = require('path');
const url = require('url');
const { launchBrowser } = require('./browser_launch.js');
const { serve } = require('../../scripts/serve-web.js');

const CATEGORIES = ['performance', 'accessibility', 'best-practices', 'seo'];
const FORMS = ['desk', 'phone'];

function parseArguments(argv) {
  const options = {};
  for (let i = 0; i < argv.length; i += 2)
    options[argv[i].replace(/^--/, '')] = argv[i + 1];
  for (const name of ['page', 'browser', 'out'])
    if (!options[name])
      throw new Error('usage: lighthouse_in_browser.js --page DIR --browser PATH --out OUT');
  return options;
}

// The audits of the report's scored categories that failed: those that pass
// or fail. (A metric's score is a fraction, which the category's score
// weighs in.)
function failedAudits(report) {
  const failed = new Set();
  for (const category of Object.values(report.categories)) {
    for (const reference of category.auditRefs) {
      const audit = report.audits[reference.id];
      if (reference.weight > 0 && audit.scoreDisplayMode === 'binary' && audit.score < 1)
        failed.add(`${audit.id} (${audit.score})`);
    }
  }
  return [...failed];
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  fs.mkdirSync(options.out, { recursive: true });
  // Lighthouse is an ES module, which import() looks for beside this file
  // only: it is found where require() finds the drivers' packages.
  const found = require.resolve('lighthouse/core/index.js');
  const { default: lighthouse } = await import(url.pathToFileURL(found));
  const { default: desktopConfig } = await import(url.pathToFileURL(path.join(path.dirname(found), 'config/desktop-config.js')));
  const server = await serve(options.page, 0);
  const address = `http://127.0.0.1:${server.address().port}/`;
  const lines = [];
  try {
    for (const form of FORMS) {
      // Lighthouse sets the page's screen itself; a browser of its own for
      // each form, so that nothing is cached from the last.
      const browser = await launchBrowser(options.browser, { width: 800, height: 600, deviceScaleFactor: 1 });
      try {
        const page = await browser.newPage();
        const flags = { output: 'json', logLevel: 'error', onlyCategories: CATEGORIES };
        const result = await lighthouse(address, flags, form === 'desk' ? desktopConfig : undefined, page);
        const report = result.lhr;
        fs.writeFileSync(path.join(options.out, `${form}.json`), JSON.stringify(report, null, 1));
        if (report.runtimeError)
          throw new Error(`Lighthouse (${form}): ${report.runtimeError.message}`);
        for (const category of CATEGORIES)
          lines.push(`${form}_${category}=${Math.round(report.categories[category].score * 100)}`);
        lines.push(`${form}_failed=${failedAudits(report).join(' ')}`);
      } finally {
        await browser.close();
      }
    }
  } finally {
    fs.writeFileSync(path.join(options.out, 'lighthouse.txt'), lines.map(line => line + '\n').join(''));
    server.close();
  }
}

main().catch(error => {
  console.error(`lighthouse_in_browser.js: ${error.stack || error.message}`);
  process.exit(1);
});
