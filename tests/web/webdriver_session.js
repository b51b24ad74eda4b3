// A W3C WebDriver session over HTTP, as WebKit's driver (WebKitWebDriver)
// serves it: the driver started on a free port of this machine, one session
// with the capabilities asked for, its commands, and the end of both.
//
// WebKit's driver speaks the classic protocol only: one command per HTTP
// request, answered once it is done. It takes several at once (a script
// that waits does not hold up a key press sent meanwhile), which the page's
// log relies on (webkit_page_log.js).
'use strict';

const { spawn } = require('child_process');
const net = require('net');

// How long the driver may take to listen, and the browser to start.
const DRIVER_START_MS = 10000;
const SESSION_START_MS = 60000;
// How long a page may take to load and a script to run, as puppeteer waits
// for either by default, and how long any command may take before the
// driver is taken to have hung: a failing step says which it was, well
// before a test's own time runs out.
const PAGE_LOAD_MS = 30000;
const SCRIPT_MS = 30000;
const COMMAND_MS = 45000;
// A driver that does not end when asked is ended.
const DRIVER_STOP_MS = 5000;

// The key WebDriver names an element by in what it sends and takes.
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

function sleep(milliseconds) {
  return new Promise(resolve => setTimeout(resolve, milliseconds));
}

// A port no one listens on now (the driver takes it a moment later; if
// another program took it meanwhile, the driver fails to start and is
// started again on another).
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

class WebDriverError extends Error {
  constructor(command, status, value) {
    super(`${command}: ${value && value.error ? `${value.error}: ${value.message}` : `HTTP ${status}`}`);
    this.code = value && value.error;
  }
}

class WebDriverSession {
  // Starts `driverPath` with `environment` and opens a session with
  // `capabilities` (the W3C "alwaysMatch" ones). `onDriverOutput` hears
  // the driver's and the browser's standard output and error.
  static async start(driverPath, capabilities, environment, onDriverOutput) {
    for (let attempt = 1; ; ++attempt) {
      const port = await freePort();
      const driver = spawn(driverPath, [`--port=${port}`, '--host=local'], {
        env: environment, stdio: ['ignore', 'pipe', 'pipe'],
      });
      // Node ends with it, whatever ends Node (but a SIGKILL, which only
      // the driver's own end of its socket tells it of).
      const endDriver = () => driver.kill();
      process.on('exit', endDriver);
      driver.once('exit', () => process.removeListener('exit', endDriver));
      driver.stdout.on('data', data => onDriverOutput(data));
      driver.stderr.on('data', data => onDriverOutput(data));
      const session = new WebDriverSession(driver, `http://127.0.0.1:${port}`);
      if (!(await session.waitUntilListening())) {
        await session.stopDriver();
        if (attempt < 3)
          continue;
        throw new Error(`${driverPath} did not start`);
      }
      try {
        const answer = await session.request('POST', '/session', {
          capabilities: { alwaysMatch: { ...capabilities, timeouts: { pageLoad: PAGE_LOAD_MS, script: SCRIPT_MS } } },
        }, SESSION_START_MS);
        session.id = answer.sessionId;
        session.capabilities = answer.capabilities;
      } catch (error) {
        await session.stopDriver();
        throw error;
      }
      return session;
    }
  }

  constructor(driver, base) {
    this.driver = driver;
    this.base = base;
    this.id = null;
    this.exited = new Promise(resolve => driver.once('exit', resolve));
    this.running = true;
    this.exited.then(() => { this.running = false; });
  }

  async waitUntilListening() {
    const giveUp = Date.now() + DRIVER_START_MS;
    while (this.running && Date.now() < giveUp) {
      try {
        const answer = await fetch(`${this.base}/status`);
        if (answer.ok)
          return true;
      } catch (error) {
        // not listening yet
      }
      await sleep(50);
    }
    return false;
  }

  // One HTTP request to the driver; its answer's value.
  async request(method, path, body, timeoutMs = COMMAND_MS) {
    const command = `${method} ${path}`;
    let answer;
    try {
      answer = await fetch(this.base + path, {
        method,
        headers: body === undefined ? {} : { 'Content-Type': 'application/json; charset=utf-8' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: AbortSignal.timeout(timeoutMs),
      });
    } catch (error) {
      const what = body && body.script ? ` (${body.script.trim().slice(0, 80)})` : '';
      throw new Error(`${command}${what}: ${error.name === 'TimeoutError' ? `no answer in ${timeoutMs} ms` : error.message}`);
    }
    const text = await answer.text();
    let value;
    try {
      value = JSON.parse(text).value;
    } catch (error) {
      throw new WebDriverError(command, answer.status, { error: 'unreadable answer', message: text.slice(0, 200) });
    }
    if (!answer.ok)
      throw new WebDriverError(command, answer.status, value);
    return value;
  }

  // A command of the session: `path` after /session/ID.
  command(method, path, body) {
    return this.request(method, `/session/${this.id}${path}`, body);
  }

  // Runs `script`, a function body, in the page with `args` (JSON, or
  // elements as element()) as its `arguments`; its value, once a promise
  // it returns has settled.
  execute(script, args = []) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  // An element as a script's argument or a command's path names it.
  static element(id) {
    return { [ELEMENT_KEY]: id };
  }

  static elementId(value) {
    return value[ELEMENT_KEY];
  }

  async stopDriver() {
    if (!this.running)
      return;
    this.driver.kill('SIGTERM');
    const stopped = await Promise.race([this.exited.then(() => true), sleep(DRIVER_STOP_MS).then(() => false)]);
    if (!stopped) {
      this.driver.kill('SIGKILL');
      await this.exited;
    }
  }

  // Ends the session (which closes the browser) and the driver.
  async close() {
    if (this.id !== null && this.running) {
      try {
        await this.request('DELETE', `/session/${this.id}`, undefined, DRIVER_STOP_MS);
      } catch (error) {
        // The driver is ended all the same.
      }
      this.id = null;
    }
    await this.stopDriver();
  }
}

module.exports = { WebDriverSession, WebDriverError };
