// The page's sound laid out as stretches (web/qx-sine-stretches.js): the
// stretches, each played as a sine and a cosine from its own start, make the
// show's one wave frame for frame, and each is handed over before the
// browser renders it. Run by `node --test`.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const { ToneStretches } = require(path.join(__dirname, '../../web/qx-sine-stretches.js'));

const RATE = 48000;

// Tones of a melody and a run of clicks, as the show places them: each
// follows on from the one before, in whole milliseconds.
function showTones(melody, clicks, clickHertz) {
  const tones = [];
  let at = 0.01;
  const add = (hertz, ms) => {
    tones.push({ hertz, begins: at, ends: at + ms / 1000 });
    at += ms / 1000;
  };
  for (const [hertz, ms] of melody)
    add(hertz, ms);
  for (let i = 0; i < clicks; ++i)
    add(clickHertz, 1);
  return tones;
}

// What the stretches handed over play, frame by frame: each its own sine
// and cosine of its pitch, started on its first frame, as the page makes
// them. Throws on a frame played twice.
function played(stretches) {
  const frames = new Map();
  for (const s of stretches) {
    const angle = 2 * Math.PI * s.phase;
    for (let f = s.from; f < s.to; ++f) {
      assert.ok(!frames.has(f), 'frame ' + f + ' played twice');
      const t = 2 * Math.PI * s.hertz * (f - s.from) / RATE;
      frames.set(f, Math.cos(angle) * Math.sin(t) + Math.sin(angle) * Math.cos(t));
    }
  }
  return frames;
}

// The show's wave: one sine that runs on from tone to tone from phase 0.
function showWave(tones) {
  const frames = new Map();
  let phase = 0; // in RATE-ths of a cycle
  for (const tone of tones) {
    const from = Math.round(tone.begins * RATE);
    const to = Math.round(tone.ends * RATE);
    for (let f = from; f < to; ++f) {
      frames.set(f, Math.sin(2 * Math.PI * phase / RATE));
      phase = (phase + tone.hertz) % RATE;
    }
  }
  return frames;
}

function expectSameWave(heard, wanted) {
  assert.strictEqual(heard.size, wanted.size);
  for (const [frame, value] of wanted) {
    assert.ok(heard.has(frame), 'frame ' + frame + ' is silent');
    assert.ok(Math.abs(heard.get(frame) - value) < 1e-6,
              'frame ' + frame + ': ' + heard.get(frame) + ' for ' + value);
  }
}

const MELODY = [[2495, 99], [2791, 11], [2019, 33], [454, 50], [2613, 26], [313, 63], [585, 60], [37, 1]];

// However the page's waits flush them, the stretches make the show's wave.
for (const [name, flushEvery] of [['FlushedOnlyAtTheEnd', Infinity], ['FlushedEveryTone', 1],
                                  ['FlushedEveryFiftyTones', 50], ['FlushedEverySeventhTone', 7]]) {
  test('ToneStretches: the stretches make the show\'s wave frame for frame, ' + name, () => {
    const tones = showTones(MELODY, 400, 1000);
    const handed = [];
    const stretches = new ToneStretches(RATE, 0, s => handed.push(s));
    tones.forEach((tone, i) => {
      // The clock far behind: only the tones' own order hands stretches over.
      assert.strictEqual(stretches.add(tone.hertz, tone.begins, tone.ends, -10), i > 0);
      if ((i + 1) % flushEvery === 0)
        stretches.flush(-10);
    });
    stretches.flush(-10);
    expectSameWave(played(handed), showWave(tones));
    // One stretch a pitch, the clicks one, unless a flush splits it.
    if (flushEvery === Infinity)
      assert.strictEqual(handed.length, MELODY.length + 1);
  });
}

test('ToneStretches: a stretch is handed over once nothing can join it or the clock comes near', () => {
  const handed = [];
  const stretches = new ToneStretches(RATE, 0, s => handed.push(s));
  // Within a tenth of a second of the clock: at once.
  stretches.add(440, 0.05, 0.06, 0);
  assert.deepStrictEqual(handed.map(s => [s.hertz, s.from, s.to, s.soon]), [[440, 2400, 2880, true]]);
  // Further ahead, lengthened by the tones of its pitch that follow on.
  stretches.add(440, 0.5, 0.501, 0);
  stretches.add(440, 0.501, 0.502, 0);
  assert.strictEqual(handed.length, 1);
  // Another pitch ends it.
  stretches.add(880, 0.502, 0.503, 0);
  assert.deepStrictEqual(handed.slice(1).map(s => [s.hertz, s.from, s.to, s.soon]), [[440, 24000, 24096, false]]);
  // So does a gap, which add() tells.
  assert.strictEqual(stretches.add(880, 0.6, 0.601, 0), false);
  assert.deepStrictEqual(handed.slice(2).map(s => [s.hertz, s.from, s.to]), [[880, 24096, 24144]]);
  // And the clock that comes within a tenth of a second of one.
  stretches.add(880, 0.601, 0.602, 0.51);
  assert.deepStrictEqual(handed.slice(3).map(s => [s.hertz, s.from, s.to]), [[880, 28800, 28896]]);
});

test('ToneStretches: a stretch handed over late loses what the browser can no longer play, the rest in step', () => {
  const tones = showTones([[300, 20], [701, 200]], 0, 0);
  const handed = [];
  // A browser that renders 10 ms past its clock.
  const stretches = new ToneStretches(RATE, 0.01, s => handed.push(s));
  stretches.add(tones[0].hertz, tones[0].begins, tones[0].ends, -10);
  stretches.add(tones[1].hertz, tones[1].begins, tones[1].ends, -10);
  // The page's thread held up until the audio clock is 0.1 s into the
  // second tone: the stretch begins past the 10 ms rendered.
  stretches.flush(tones[1].begins + 0.1);
  const late = handed[1];
  assert.strictEqual(late.from, Math.round((tones[1].begins + 0.11) * RATE));
  const wanted = showWave(tones);
  for (const [frame, value] of played([late]))
    assert.ok(Math.abs(value - wanted.get(frame)) < 1e-6, 'frame ' + frame + ' out of step');
});
