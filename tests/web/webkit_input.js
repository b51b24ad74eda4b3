// The keyboard and the mouse of a page in WebKit, as WebDriver's actions:
// what puppeteer's page.keyboard and page.mouse offer the drivers, with
// puppeteer's names for the keys. The keys held and where the mouse is
// carry over from one call to the next, as a user's do.
'use strict';

// WebDriver's codes for the keys that are no character.
const KEYS = {
  Backspace: '\uE003', Tab: '\uE004', Enter: '\uE007', Shift: '\uE008', Control: '\uE009', Alt: '\uE00A',
  Pause: '\uE00B', Escape: '\uE00C', PageUp: '\uE00E', PageDown: '\uE00F', End: '\uE010', Home: '\uE011',
  ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014', ArrowDown: '\uE015', Insert: '\uE016',
  Delete: '\uE017', Meta: '\uE03D',
  F1: '\uE031', F2: '\uE032', F3: '\uE033', F4: '\uE034', F5: '\uE035', F6: '\uE036', F7: '\uE037', F8: '\uE038',
  F9: '\uE039', F10: '\uE03A', F11: '\uE03B', F12: '\uE03C',
};

function keyValue(key) {
  if (key in KEYS)
    return KEYS[key];
  if (Array.from(key).length === 1)
    return key;
  throw new Error(`no such key: ${key}`);
}

class WebKitKeyboard {
  constructor(session) {
    this.session = session;
  }

  perform(actions) {
    return this.session.command('POST', '/actions',
                                { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  down(key) {
    return this.perform([{ type: 'keyDown', value: keyValue(key) }]);
  }

  up(key) {
    return this.perform([{ type: 'keyUp', value: keyValue(key) }]);
  }

  press(key) {
    const value = keyValue(key);
    return this.perform([{ type: 'keyDown', value }, { type: 'keyUp', value }]);
  }
}

// WebDriver places the pointer on whole CSS pixels.
const onPixel = Math.round;

class WebKitMouse {
  constructor(session) {
    this.session = session;
    this.x = 0;
    this.y = 0;
  }

  perform(actions) {
    return this.session.command('POST', '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
    });
  }

  // To (x, y) in `steps` moves, as puppeteer's mouse goes.
  move(x, y, { steps = 1 } = {}) {
    const moves = [];
    for (let step = 1; step <= steps; ++step) {
      moves.push({ type: 'pointerMove', duration: 0, origin: 'viewport',
                   x: onPixel(this.x + (x - this.x) * step / steps), y: onPixel(this.y + (y - this.y) * step / steps) });
    }
    this.x = x;
    this.y = y;
    return this.perform(moves);
  }

  down() {
    return this.perform([{ type: 'pointerDown', button: 0 }]);
  }

  up() {
    return this.perform([{ type: 'pointerUp', button: 0 }]);
  }

  async click(x, y) {
    this.x = x;
    this.y = y;
    await this.perform([{ type: 'pointerMove', duration: 0, origin: 'viewport', x: onPixel(x), y: onPixel(y) },
                        { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]);
  }

  // The wheel turned where the mouse is.
  wheel({ deltaX = 0, deltaY = 0 } = {}) {
    return this.session.command('POST', '/actions', {
      actions: [{ type: 'wheel', id: 'wheel', actions: [{ type: 'scroll', duration: 0, origin: 'viewport',
                                                           x: onPixel(this.x), y: onPixel(this.y),
                                                           deltaX: onPixel(deltaX), deltaY: onPixel(deltaY) }] }],
    });
  }
}

module.exports = { WebKitKeyboard, WebKitMouse };
