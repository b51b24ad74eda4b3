// WebKit's MiniBrowser driven through WebKit's WebDriver, offering the part
// of puppeteer's Browser and Page that the drivers use, so that they drive
// WebKit as they drive Chromium and Firefox.
//
// MiniBrowser is a GTK program: it runs on a virtual X display of its own
// (virtual_display.js), and its sound goes through GStreamer's PulseAudio
// sink to PULSE_SERVER. It composites pages with OpenGL, as it comes; with
// no graphics card that is Mesa's software OpenGL (llvmpipe, kept to two
// threads), which takes more than a core of the machine for the page's
// show. A driver that takes no screenshots may have WebKit draw without
// compositing, which takes a sixth of that: WebKit's WebDriver takes no
// screenshot of a page so drawn (it waits for a picture that never comes).
// Its window is set
// with WebDriver's window rect, so that the page's own part of it (the
// viewport) has the size asked for; a GTK window goes no narrower than
// MiniBrowser's toolbar, 447 pixels. GTK's scale (GDK_SCALE) gives it
// whole device pixels to a CSS pixel; a touch screen it has not.
//
// What classic WebDriver does not offer, this does not either: the page's
// requests go unheard (on('request') and the like throw), and the browser
// cannot be switched offline; the page's log is heard from its load on
// (webkit_page_log.js).
'use strict';

const fs = require('fs');
const { WebDriverSession } = require('./webdriver_session.js');
const { WebKitKeyboard, WebKitMouse } = require('./webkit_input.js');
const { WebKitPageLog } = require('./webkit_page_log.js');
const { startVirtualDisplay } = require('./virtual_display.js');
const { cropPng } = require('./png_image.js');

// The driver, wherever CMake found it for the tests, else on the PATH.
const DRIVER = process.env.QX_WEBKIT_DRIVER || 'WebKitWebDriver';
// How often waitForFunction looks.
const POLL_MS = 50;

function sleep(milliseconds) {
  return new Promise(resolve => setTimeout(resolve, milliseconds));
}

// A function and its arguments as a script's body.
function callOf(fn) {
  return typeof fn === 'function' ? `return (${fn}).apply(null, arguments);` : `return (${fn});`;
}

class WebKitElement {
  constructor(page, id) {
    this.page = page;
    this.id = id;
  }

  // Its border box, in CSS pixels from the viewport's top left.
  boundingBox() {
    return this.page.session.execute(
      'const box = arguments[0].getBoundingClientRect(); ' +
      'return { x: box.left, y: box.top, width: box.width, height: box.height };',
      [WebDriverSession.element(this.id)]);
  }

  // What it shows, as a PNG of device pixels.
  async screenshot() {
    await this.page.readyForScreenshot();
    return Buffer.from(await this.page.session.command('GET', `/element/${this.id}/screenshot`), 'base64');
  }
}

class WebKitPage {
  constructor(session, scale, screenshots) {
    this.session = session;
    this.scale = scale;
    this.screenshots = screenshots;
    this.keyboard = new WebKitKeyboard(session);
    this.mouse = new WebKitMouse(session);
    this.listeners = { console: [], pageerror: [] };
    this.log = new WebKitPageLog(session, entry => {
      if (entry.type === 'pageerror') {
        for (const listener of this.listeners.pageerror)
          listener(new Error(entry.text));
        return;
      }
      const message = { type: () => entry.type, text: () => entry.text };
      for (const listener of this.listeners.console)
        listener(message);
    });
  }

  on(event, listener) {
    if (!(event in this.listeners))
      throw new Error(`WebKit's WebDriver does not tell a page's "${event}"`);
    this.listeners[event].push(listener);
  }

  async goto(url) {
    await this.log.pause();
    await this.session.command('POST', '/url', { url });
    await this.log.install();
  }

  async reload() {
    await this.log.pause();
    await this.session.command('POST', '/refresh', {});
    await this.log.install();
  }

  evaluate(fn, ...args) {
    return this.session.execute(callOf(fn), args);
  }

  async waitForFunction(fn, { timeout = 30000 } = {}, ...args) {
    const giveUp = Date.now() + timeout;
    for (;;) {
      const value = await this.evaluate(fn, ...args);
      if (value)
        return value;
      if (Date.now() > giveUp)
        throw new Error(`waiting for ${String(fn).slice(0, 80)} failed: ${timeout} ms passed`);
      await sleep(POLL_MS);
    }
  }

  async $(selector) {
    const found = await this.session.command('POST', '/elements', { using: 'css selector', value: selector });
    return found.length ? new WebKitElement(this, WebDriverSession.elementId(found[0])) : null;
  }

  // The viewport as a PNG of device pixels, or with `clip` (in CSS pixels)
  // that part of it.
  async screenshot({ clip } = {}) {
    await this.readyForScreenshot();
    const png = Buffer.from(await this.session.command('GET', '/screenshot'), 'base64');
    if (!clip)
      return png;
    const scale = this.scale;
    return cropPng(png, { x: clip.x * scale, y: clip.y * scale, width: clip.width * scale,
                          height: clip.height * scale });
  }

  // Before a screenshot: WebKit's WebDriver may take the picture before what
  // the page last drew is on the screen, but not once two of the page's
  // frames have passed since (as puppeteer's screenshot shows what the page
  // shows by then).
  async readyForScreenshot() {
    if (!this.screenshots)
      throw new Error('WebKit drawing without compositing takes no screenshots');
    await this.session.execute(
      'return new Promise(resolve => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true))));');
  }

  // A style sheet or a script, from a file (`path`) or as text (`content`),
  // added to the page and in effect when this returns.
  addStyleTag({ path, content }) {
    return this.session.execute(
      'const style = document.createElement("style"); style.textContent = arguments[0]; ' +
      'document.head.appendChild(style);',
      [content !== undefined ? content : fs.readFileSync(path, 'utf8')]);
  }

  addScriptTag({ path, content }) {
    return this.session.execute(
      'const script = document.createElement("script"); script.textContent = arguments[0]; ' +
      'document.head.appendChild(script);',
      [content !== undefined ? content : fs.readFileSync(path, 'utf8')]);
  }
}

// The pid of `parent`'s child running `command`, or null.
function childPid(parent, command) {
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry))
      continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === parent && name === command.slice(0, 15))
        return Number(entry);
    } catch (error) {
      // gone meanwhile
    }
  }
  return null;
}

class WebKitBrowser {
  // Starts MiniBrowser (`browserPath`) with a viewport of `viewport.width` x
  // `viewport.height` CSS pixels at `viewport.deviceScaleFactor`, a whole
  // number, and no touch screen; with `screenshots` false, drawing without
  // compositing.
  static async launch(browserPath, viewport, { screenshots = true } = {}) {
    const scale = viewport.deviceScaleFactor;
    if (!Number.isInteger(scale) || scale < 1)
      throw new Error(`WebKit's MiniBrowser takes whole device pixels to a CSS pixel, not ${scale}`);
    if (viewport.hasTouch)
      throw new Error('WebKit\'s MiniBrowser has no touch screen');
    // Room for the window with its toolbar, in device pixels.
    const display = await startVirtualDisplay((viewport.width + 64) * scale, (viewport.height + 200) * scale);
    const environment = { ...process.env, DISPLAY: display.name, GDK_BACKEND: 'x11',
                          LP_NUM_THREADS: '2' };
    delete environment.WAYLAND_DISPLAY;
    if (!screenshots)
      environment.WEBKIT_DISABLE_COMPOSITING_MODE = '1';
    if (scale !== 1)
      environment.GDK_SCALE = String(scale);
    // WebKit's sandbox does not run as root.
    if (process.getuid() === 0)
      environment.WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS = '1';
    const browser = new WebKitBrowser(display);
    try {
      browser.session = await WebDriverSession.start(DRIVER, {
        'webkitgtk:browserOptions': { binary: browserPath, args: ['--automation'] },
      }, environment, data => process.stderr.write(data));
      // The browser's processes are MiniBrowser's children.
      browser.pid = childPid(browser.session.driver.pid, 'MiniBrowser');
      if (browser.pid === null)
        throw new Error('WebKit\'s driver started no MiniBrowser');
      await browser.fitWindow(viewport.width, viewport.height);
    } catch (error) {
      await browser.close();
      throw error;
    }
    browser.page = new WebKitPage(browser.session, scale, screenshots);
    return browser;
  }

  constructor(display) {
    this.display = display;
    this.session = null;
    this.page = null;
    this.pageTaken = false;
    this.pid = null;
  }

  // The window set so that its viewport is `width` x `height`.
  async fitWindow(width, height) {
    const inner = () => this.session.execute('return [window.innerWidth, window.innerHeight];');
    await this.session.command('POST', '/window/rect', { width, height });
    const [innerWidth, innerHeight] = await inner();
    await this.session.command('POST', '/window/rect',
                               { width: 2 * width - innerWidth, height: 2 * height - innerHeight });
    const got = await inner();
    if (got[0] !== width || got[1] !== height)
      throw new Error(`MiniBrowser's viewport is ${got[0]} x ${got[1]}, not ${width} x ${height} ` +
                      '(its window goes no narrower than its toolbar)');
  }

  // The session's one page.
  async newPage() {
    if (this.pageTaken)
      throw new Error('WebKit\'s driver here drives one page');
    this.pageTaken = true;
    return this.page;
  }

  process() {
    return { pid: this.pid };
  }

  async close() {
    if (this.page)
      await this.page.log.stop();
    if (this.session)
      await this.session.close();
    await this.display.stop();
  }
}

module.exports = { WebKitBrowser };
