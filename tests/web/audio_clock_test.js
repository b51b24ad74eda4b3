// The page's audio clock (web/qx-audio-clock.js) on the clocks the engines
// report, as they were seen: when it takes the clock as running, and which
// moment it takes as heard. Run by `node --test`; a name pattern picks
// one group.
'use strict';

const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const { AudioStart, HeardClock } = require(path.join(__dirname, '../../web/qx-audio-clock.js'));

// Looks every 5 ms at a clock given as a function of the page's time in
// milliseconds, with output timestamps from `stampAt` (none if not given);
// the page's time at which it settled, or null within `untilMs`.
function settleTime(audioAt, stampAt = null, untilMs = 2500) {
  untilMs = untilMs || 2500;
  const start = new AudioStart();
  for (let pageMs = 0; pageMs <= untilMs; pageMs += 5) {
    if (start.look(pageMs, audioAt(pageMs), stampAt ? stampAt(pageMs, audioAt(pageMs)) : null))
      return { pageMs, lead: start.lead, stampsHold: start.stampsHold };
  }
  return null;
}

// An audio clock that moves in steps of `stepMs` at its rate, starting
// `aheadMs` ahead of the page's time.
function stepping(stepMs, aheadMs) {
  return pageMs => (Math.floor(pageMs / stepMs) * stepMs + aheadMs) / 1000;
}

// WebKit's on PulseAudio's idle null sink, as seen (the page's time in ms,
// the audio clock in s): 13 ms when the page first looks, its queue filled
// 10 ms later, standing still while its output opens, then 0.36 s ahead at
// once, and at its rate from there.
function webkitOnAnIdleSink(pageMs) {
  if (pageMs < 10)
    return 0.0133 + pageMs / 1000 * 0.5;
  if (pageMs < 60)
    return 0.08 + (pageMs - 10) / 1000;
  if (pageMs < 380)
    return 0.13;
  return 0.45 + (pageMs - 380) / 1000;
}

// And another start there: at its rate for 185 ms, as it fills GStreamer's
// sink, standing still until the server plays, then 17 ms ahead of the
// page's time since the first look, at its rate.
function webkitFillingItsSink(pageMs) {
  if (pageMs < 52)
    return 0.0107;
  if (pageMs < 236)
    return 0.0107 + (pageMs - 50) / 1000;
  if (pageMs < 483)
    return 0.2533;
  return 0.5 + (pageMs - 483) / 1000;
}

// And one where the server took two and a half seconds to play: at its
// rate and 38 ms behind the page's time for 1.3 s, then a step, then at
// less than half its rate, then ahead once the server plays.
function webkitWaitingLong(pageMs) {
  if (pageMs < 1286)
    return Math.max(0.0107, (pageMs - 38) / 1000);
  if (pageMs < 2567)
    return 1.304 + (pageMs - 1286) / 1000 * 0.38;
  return 2.5973 + (pageMs - 2578) / 1000;
}

// And one that stands still while its output opens, with its stamp from
// the future standing still too, until the page's time has caught up with
// it; then a jump, and at its rate.
function webkitStandingStill(pageMs) {
  if (pageMs < 53)
    return 0.0107;
  if (pageMs < 58)
    return 0.016;
  if (pageMs < 210)
    return 0.08;
  if (pageMs < 257)
    return 0.0907;
  if (pageMs < 268)
    return 0.232;
  if (pageMs < 311)
    return 0.264;
  return 0.344 + (pageMs - 311) / 1000;
}

// Chromium's stamps: a moment heard up to a step of rendering before, at
// a time of the page's that has passed. WebKit's: the moment rendered, at a
// time as far in the page's future as the audio clock is from its start.
const chromiumStamp = (pageMs, audioSeconds) => ({ contextTime: Math.max(0, audioSeconds - 0.05),
                                                   performanceTime: pageMs - 20 });
// Chromium's while its output opens on an idle sink: a second old.
const staleStamp = (pageMs, audioSeconds) => ({ contextTime: 0.002, performanceTime: pageMs - 1070 });
const webkitStamp = (pageMs, audioSeconds) => ({ contextTime: audioSeconds - 0.0027,
                                                 performanceTime: pageMs + audioSeconds * 1000 });
// WebKit's as they are: taken when its clock last moved, so they stand
// still with it.
const webkitStandingStamp = clock => (pageMs, audioSeconds) => {
  let moved = pageMs;
  while (moved > 0 && clock(moved - 1) === audioSeconds)
    --moved;
  return { contextTime: audioSeconds - 0.0027, performanceTime: moved + audioSeconds * 1000 };
};

const starts = [
  { name: 'a clock that runs at its rate ahead of the page settles once it has kept its rate',
    clock: stepping(10, 20), earliest: 300, latest: 310, lead: [0.01, 0.025] },
  { name: 'one whose stamps are stale is judged by its rate', clock: stepping(10, 20), stamp: staleStamp,
    earliest: 300, latest: 310, lead: [0.01, 0.025], stampsHold: false },
  { name: 'one at its rate that never runs ahead settles only once it has run as long as an output fills',
    clock: stepping(10, 0), earliest: 3000, latest: 3010, lead: [0, 0.01], untilMs: 3500 },
  { name: 'one that moves in steps of a render batch settles too', clock: stepping(50, 20),
    earliest: 300, latest: 370, lead: [0, 0.07] },
  { name: 'a clock that runs, stands still, then jumps, settles only at its rate after the jump',
    clock: webkitOnAnIdleSink, earliest: 680, latest: 690, lead: [0.06, 0.08] },
  { name: 'so does one that runs until its output\'s queue is full, then stands still and jumps',
    clock: webkitFillingItsSink, earliest: 783, latest: 790, lead: [0.01, 0.03] },
  { name: 'so does one whose server is slow to play it, not while it renders no further ahead than the page',
    clock: webkitWaitingLong, earliest: 2865, latest: 2885, lead: [0.01, 0.03], untilMs: 3500 },
  { name: 'so does one whose stamps come from the future', clock: webkitOnAnIdleSink, stamp: webkitStamp,
    earliest: 680, latest: 690, lead: [0.06, 0.08], stampsHold: false },
  { name: 'so does one whose stamps from the future stand still until the page\'s time has caught up',
    clock: webkitStandingStill, stamp: webkitStandingStamp(webkitStandingStill), earliest: 555, latest: 620,
    lead: [0.02, 0.045], stampsHold: false },
  { name: 'one whose stamps hold settles as soon as it moves', clock: stepping(50, 50), stamp: chromiumStamp,
    earliest: 50, latest: 50, lead: [0, 0.1], stampsHold: true },
  { name: 'a clock that runs ahead of itself never settles', clock: pageMs => pageMs / 1000 * 3,
    earliest: null },
  { name: 'a clock that never moves never settles', clock: () => 0.02, earliest: null },
  { name: 'a clock that stops after its first moments never settles',
    clock: pageMs => Math.min(pageMs, 100) / 1000 + 0.02, earliest: null },
];

for (const start of starts) {
  test(`AudioStart: ${start.name}`, () => {
    const settled = settleTime(start.clock, start.stamp, start.untilMs);
    if (start.earliest === null) {
      assert.strictEqual(settled, null);
      return;
    }
    assert.notStrictEqual(settled, null, 'never settled');
    assert.ok(settled.pageMs >= start.earliest && settled.pageMs <= start.latest,
              `settled at ${settled.pageMs} ms`);
    assert.ok(settled.lead >= start.lead[0] && settled.lead <= start.lead[1], `lead ${settled.lead}`);
    if (start.stampsHold !== undefined)
      assert.strictEqual(settled.stampsHold, start.stampsHold);
  });
}

// A context at `currentTime`, with an output timestamp from `stamp` (or
// none) and the latencies it reports.
function context({ currentTime, stamp, outputLatency, baseLatency }) {
  const audio = { currentTime, outputLatency, baseLatency };
  if (stamp)
    audio.getOutputTimestamp = () => stamp;
  return audio;
}

const heard = [
  { name: 'a stamp that holds: its moment, moved on by the page\'s time since',
    audio: { currentTime: 2.0, stamp: { contextTime: 1.9, performanceTime: 9990 }, outputLatency: 0.05 },
    pageMs: 10000, lead: 0.01, heard: 1.91 },
  { name: 'a stamp that holds and says more latency than reported (Chromium\'s): its moment, moved on',
    audio: { currentTime: 5.1173, stamp: { contextTime: 4.8364, performanceTime: 9989.9 }, outputLatency: 0.232,
             baseLatency: 0.0507 },
    pageMs: 10000, lead: 0.09, heard: 4.8465 },
  { name: 'a stamp that says less latency than reported (Firefox\'s): the clock less the latency reported',
    audio: { currentTime: 5.04, stamp: { contextTime: 5.008854, performanceTime: 9968.854 },
             outputLatency: 0.031146, baseLatency: 0 },
    pageMs: 10000, lead: 0, heard: 5.008854 },
  { name: 'before the output plays, nothing',
    audio: { currentTime: 0.1, stamp: { contextTime: 0, performanceTime: 0 } }, pageMs: 10000, lead: 0,
    heard: 0 },
  { name: 'a stamp from the future (WebKit\'s): the clock less its lead, where no latency is reported',
    audio: { currentTime: 8.08, stamp: { contextTime: 8.077, performanceTime: 24246 }, outputLatency: 0,
             baseLatency: 0.0027 },
    pageMs: 16166, lead: 0.07, heard: 8.01 },
  { name: 'a stamp ahead of the clock: the clock less the latency reported, where that is more',
    audio: { currentTime: 3.0, stamp: { contextTime: 3.2, performanceTime: 9999 }, outputLatency: 0.1,
             baseLatency: 0.01 },
    pageMs: 10000, lead: 0.05, heard: 2.89 },
  { name: 'a stamp too far behind the clock to be a latency: the clock less its lead',
    audio: { currentTime: 5.0, stamp: { contextTime: 1.0, performanceTime: 9999 } }, pageMs: 10000,
    lead: 0.04, heard: 4.96 },
  { name: 'without stamps: the clock less its latency',
    audio: { currentTime: 1.0, outputLatency: 0.03, baseLatency: 0.01 }, pageMs: 10000, lead: 0.02,
    heard: 0.96 },
];

for (const c of heard) {
  test(`HeardClock: ${c.name}`, () => {
    const clock = new HeardClock(context(c.audio), { lead: c.lead, stampsHold: c.audio.stamp !== undefined, settled: true });
    assert.ok(Math.abs(clock.heard(c.pageMs) - c.heard) < 1e-9, `heard ${clock.heard(c.pageMs)}`);
  });
}

test('HeardClock: once a stamp is off, the clock goes by the audio clock to the end', () => {
  const audio = context({ currentTime: 1.0, stamp: { contextTime: 0.99, performanceTime: 1e9 }, outputLatency: 0 });
  const clock = new HeardClock(audio, { lead: 0.05, stampsHold: true, settled: true });
  assert.ok(Math.abs(clock.heard(1000) - 0.95) < 1e-9);
  audio.getOutputTimestamp = () => ({ contextTime: 1.2, performanceTime: 1500 });
  audio.currentTime = 1.3;
  assert.ok(Math.abs(clock.heard(1500) - 1.25) < 1e-9);
});

// Judged as the show runs, as Chromium's clock is: it stands at its start
// while the output opens, its stamp empty, then moves with stamps that hold.
test('HeardClock: judged as it runs: nothing heard until the clock plays, then its stamps; given up if it never does', () => {
  const audio = context({ currentTime: 0.01, stamp: { contextTime: 0, performanceTime: 0 }, outputLatency: 0.032 });
  const start = new AudioStart();
  start.look(0, 0.01, audio.getOutputTimestamp());
  const clock = new HeardClock(audio, start, 2500);
  assert.strictEqual(clock.heard(20), 0);
  assert.strictEqual(clock.givenUp(20), false);
  audio.currentTime = 0.05;
  audio.getOutputTimestamp = () => ({ contextTime: 0.02, performanceTime: 48 });
  assert.ok(Math.abs(clock.heard(50) - 0.018) < 1e-9, `heard ${clock.heard(50)}`);
  assert.strictEqual(start.settled, true);
  assert.strictEqual(clock.givenUp(5000), false);

  const stuck = new HeardClock(context({ currentTime: 0.01 }), new AudioStart(), 2500);
  assert.strictEqual(stuck.heard(100), 0);
  assert.strictEqual(stuck.givenUp(2499), false);
  assert.strictEqual(stuck.givenUp(2500), true);
});
