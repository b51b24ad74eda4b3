// What a page logs in WebKit, heard through WebDriver: the console's
// messages and the page's uncaught errors, each handed on as it comes.
//
// MiniBrowser, driven, browses in a private (ephemeral) session, and WebKit
// writes no message of a private page anywhere, whatever its settings say,
// nor does its classic WebDriver pass them on. So the page is given a few
// lines of script once it has loaded: the console's methods and the
// window's error events note each message in the page, and a script of the
// driver's waits in the page for the next ones and brings them back at
// once. What a page logs before its load event has ended is not heard.
'use strict';

// The script that takes down the page's messages, from now on.
const INSTALL = `
  if (window.__driverLog)
    return;
  const log = window.__driverLog = { entries: [], wake: null };
  const note = (type, text) => {
    log.entries.push({ type, text });
    if (log.wake) {
      const wake = log.wake;
      log.wake = null;
      wake();
    }
  };
  for (const type of ['debug', 'log', 'info', 'warn', 'error']) {
    const original = console[type];
    console[type] = function (...args) {
      note(type, args.map(String).join(' '));
      return original.apply(this, args);
    };
  }
  window.addEventListener('error', event => note('pageerror', event.message));
  window.addEventListener('unhandledrejection', event =>
    note('pageerror', String(event.reason && event.reason.message || event.reason)));
`;

// How long one wait in the page lasts when nothing is logged.
const WAIT_MS = 1000;

// The messages noted since the last call, as soon as there is one (or none
// after WAIT_MS); null in a page not yet given INSTALL.
const TAKE = `
  const log = window.__driverLog;
  if (!log)
    return null;
  if (!log.entries.length)
    await new Promise(resolve => {
      log.wake = resolve;
      setTimeout(resolve, ${WAIT_MS});
    });
  return log.entries.splice(0);
`;

class WebKitPageLog {
  // `onEntry({ type, text })` hears each message: type is the console's
  // method, or "pageerror" for an uncaught error.
  constructor(session, onEntry) {
    this.session = session;
    this.onEntry = onEntry;
    this.listening = false;
    this.stopped = null;
  }

  // Takes down what the page now shown logs, and hears it from then on.
  async install() {
    await this.session.execute(INSTALL);
    if (!this.listening) {
      this.listening = true;
      this.stopped = this.listen();
    }
  }

  async listen() {
    while (this.listening) {
      let entries = null;
      try {
        entries = await this.session.execute(`return (async () => { ${TAKE} })();`);
      } catch (error) {
        // A page going away ends the wait in it; the next page is given
        // INSTALL by whoever navigated.
        if (!this.session.running)
          return;
      }
      if (entries === null) {
        await new Promise(resolve => setTimeout(resolve, 20));
        continue;
      }
      for (const entry of entries)
        this.onEntry(entry);
    }
  }

  // Stops listening once the wait in the page now shown has ended: WebKit's
  // driver may never answer a navigation sent while a script of its own
  // waits in the page. install() listens again.
  async pause() {
    if (!this.listening)
      return;
    this.listening = false;
    await this.stopped;
  }

  // Hears what is left, then no more.
  async stop() {
    if (!this.listening)
      return;
    await this.pause();
    try {
      const entries = await this.session.execute(`const log = window.__driverLog; return log ? log.entries.splice(0) : [];`);
      for (const entry of entries)
        this.onEntry(entry);
    } catch (error) {
      // the browser is gone
    }
  }
}

module.exports = { WebKitPageLog };
