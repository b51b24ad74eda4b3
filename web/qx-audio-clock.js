// When the show's sound is heard, from an audio clock that each browser
// engine reports in its own way, judged before it is trusted.
//
// - AudioStart watches the audio clock while the browser opens its output
//   and says when it runs at its rate: before the show begins where the
//   engine's output timestamps come from the future, as the show runs where
//   they can be taken. Until then a tone placed on it may never be heard:
//   WebKit's clock moves, stands still while its output opens, then jumps
//   ahead, and drops what it rendered meanwhile. Chromium's and Firefox's
//   clocks move only as their output plays.
// - HeardClock tells the moment of the audio clock being heard now: none
//   until its AudioStart has settled, which it looks at until then. It takes
//   the engine's output timestamps while they hold (Chromium's and
//   Firefox's do), though never for less latency than the engine reports
//   (Firefox's are stamped that much too early): WebKit's come from the
//   future, ahead of the page's clock
//   by the audio clock's own time, which would keep the heard time at about
//   nothing. Without them it takes the audio clock less the output's
//   latency: the one the engine reports, or, where that is less than the
//   clock was found to run ahead of the time since it started (WebKit
//   reports none for an output that queues tens of milliseconds), that
//   lead.
//
// In a page these are globals; in Node.js (the tests) a module.
'use strict';

(function (exports) {
  // When a clock without timestamps that hold plays. An output that plays
  // takes the sound some milliseconds ahead of the time since it started:
  // its clock runs ahead of the page's by its queue. WebKit, whose output
  // is GStreamer's sink, renders at its rate before it plays too, but no
  // further ahead than the page's time; where the sound server has not
  // begun to play the stream (an idle sink that renders ahead, for up to
  // two and a half seconds), it goes on so, then slows or stands still, then
  // jumps ahead once the server plays; what it rendered before is not heard.
  // So the clock is taken as running once it is at least LEAST_LEAD ahead
  // of the time since the first look and has kept its rate for SETTLE_MS
  // (and over the latter half of that time too); and, should an engine
  // never run ahead, once it has kept its rate for FILL_MS. Rates within
  // these bounds count, as a browser renders some milliseconds at a time
  // (Chromium 50 ms), which reads as a little slow or fast.
  const LEAST_LEAD = 0.005;
  const SETTLE_MS = 300;
  const FILL_MS = 3000;
  // A timestamp older than this says nothing of the output now: Chromium's
  // are a second old while its output opens on an idle sink.
  const FRESH_STAMP_MS = 100;
  const SLOWEST_RATE = 0.5;
  const FASTEST_RATE = 1.6;
  // A step of the audio clock larger than the page's time since it last
  // moved by more than this is a jump, not a step of rendering: WebKit's
  // clock moves a few milliseconds at a time, and jumps by some 50 ms as it
  // fills its sink's buffer; a clock that moves 50 ms at a time (Chromium's)
  // takes 50 ms to. A clock that has not moved for longer than the longest
  // still stands still: its output waits to play, and the step after it
  // catches up.
  const LARGEST_STEP_MS = 40;
  const LONGEST_STILL_MS = 120;
  // No output takes longer than this to be heard: a timestamp's contextTime
  // further behind currentTime, or a lead larger than this, is no latency.
  const LONGEST_LATENCY = 1.0;
  // How far an output timestamp may lie in the page's future and still be
  // taken as now: Chromium's lie up to a millisecond ahead now and then.
  // WebKit's lie ahead by the audio clock's whole time, which is less than
  // this in its first moments only: then, as the output opens, a stamp must
  // lie in the page's past.
  const STAMP_FUTURE_MS = 20;
  const STARTING_STAMP_FUTURE_MS = 0;
  // A stamp further in the page's future than this while the output opens
  // marks the engine's stamps as wrong for good: WebKit's stamp stays as it
  // was while its clock stands still, so the page's time catches up with it
  // and it would look as if it held. Chromium's lie a millisecond ahead at
  // most.
  const WRONG_STAMP_FUTURE_MS = 5;

  // Whether an output timestamp says what it should: a moment of the audio
  // clock that has been heard, at a moment of the page's clock that has
  // passed (give or take `futureMs`).
  function stampHolds(stamp, pageMs, audioSeconds, futureMs) {
    return stamp.performanceTime <= pageMs + futureMs && stamp.contextTime <= audioSeconds &&
           stamp.contextTime >= audioSeconds - LONGEST_LATENCY;
  }

  class AudioStart {
    constructor() {
      this.looks = [];
      // The first look since the clock last jumped: its rate is judged from
      // there on.
      this.since = 0;
      // The look at which the clock last moved.
      this.moved = null;
      this.settled = false;
      // Whether the engine's output timestamps were found to hold, and
      // whether one was seen to come from the future.
      this.stampsHold = false;
      this.stampsWrong = false;
      // How far the audio clock ran ahead of the page's time since the
      // first look, in seconds, once it settled.
      this.lead = 0;
    }

    // One look at the clocks: the page's in milliseconds, the audio clock in
    // seconds, and the engine's output timestamp (null if it has none).
    // Returns whether the audio clock has settled: once it has moved, where
    // the engine's timestamps hold and say its output plays (Chromium and
    // Firefox, which play what they rendered once their clock moves, and
    // whose stamps are fresh once their output plays, and never from the
    // future); otherwise once it runs ahead and has kept its rate (see
    // LEAST_LEAD).
    look(pageMs, audioSeconds, stamp) {
      if (this.settled)
        return true;
      const looks = this.looks;
      const latest = { pageMs, audioSeconds };
      if (looks.length > 0 && audioSeconds !== looks[looks.length - 1].audioSeconds) {
        const before = this.moved || looks[0];
        const still = pageMs - before.pageMs;
        const step = (audioSeconds - before.audioSeconds) * 1000 - still;
        if (step > LARGEST_STEP_MS || still > LONGEST_STILL_MS || audioSeconds < before.audioSeconds)
          this.since = looks.length;
        this.moved = latest;
      }
      looks.push(latest);
      const standsStill = pageMs - (this.moved || looks[0]).pageMs > LONGEST_STILL_MS;
      const moved = audioSeconds > looks[0].audioSeconds;
      if (stamp && stamp.performanceTime > pageMs + WRONG_STAMP_FUTURE_MS)
        this.stampsWrong = true;
      if (stamp && !this.stampsWrong && moved && stamp.contextTime > 0 &&
          pageMs - stamp.performanceTime <= FRESH_STAMP_MS &&
          stampHolds(stamp, pageMs, audioSeconds, STARTING_STAMP_FUTURE_MS)) {
        this.stampsHold = true;
        return this.settle(pageMs, audioSeconds);
      }
      const running = this.leadAt(pageMs, audioSeconds) >= LEAST_LEAD ? SETTLE_MS : FILL_MS;
      if (!standsStill && this.rateSince(pageMs - running, pageMs, audioSeconds) &&
          this.rateSince(pageMs - running / 2, pageMs, audioSeconds))
        return this.settle(pageMs, audioSeconds);
      return false;
    }

    // Whether the clock kept its rate from the page's moment `fromMs` (or
    // the latest look before it) on; false if no look since the last jump
    // is that old.
    rateSince(fromMs, pageMs, audioSeconds) {
      const looks = this.looks;
      let from = looks.length - 1;
      while (from > this.since && looks[from].pageMs > fromMs)
        --from;
      const span = pageMs - looks[from].pageMs;
      if (looks[from].pageMs > fromMs || span <= 0)
        return false;
      const rate = (audioSeconds - looks[from].audioSeconds) * 1000 / span;
      return rate >= SLOWEST_RATE && rate <= FASTEST_RATE;
    }

    // How far the audio clock runs ahead of the page's time since the first
    // look, in seconds.
    leadAt(pageMs, audioSeconds) {
      return audioSeconds - (pageMs - this.looks[0].pageMs) / 1000;
    }

    settle(pageMs, audioSeconds) {
      this.lead = Math.min(LONGEST_LATENCY, Math.max(0, this.leadAt(pageMs, audioSeconds)));
      this.settled = true;
      return true;
    }
  }

  class HeardClock {
    // `context`: the AudioContext; `start`: the AudioStart that watches it,
    // settled or still judging; `giveUpMs`: the page's moment by which it
    // must have settled, if it is to be taken as playing at all.
    constructor(context, start, giveUpMs = Infinity) {
      this.context = context;
      this.start = start;
      this.giveUpMs = giveUpMs;
      this.lead = start.lead;
      this.stamps = start.stampsHold;
    }

    // Whether the clock has not settled by the moment it had to.
    givenUp(pageMs) {
      return !this.start.settled && pageMs >= this.giveUpMs;
    }

    // The moment of the audio clock heard at `pageMs` (performance.now()),
    // in seconds; before the output plays, 0. Until the clock has settled,
    // each call looks at it once more: nothing is heard before that.
    heard(pageMs) {
      const context = this.context;
      const audioSeconds = context.currentTime;
      if (!this.start.settled) {
        const stamp = context.getOutputTimestamp ? context.getOutputTimestamp() : null;
        if (!this.start.look(pageMs, audioSeconds, stamp))
          return 0;
        this.lead = this.start.lead;
        this.stamps = this.start.stampsHold;
      }
      if (this.stamps) {
        const stamp = context.getOutputTimestamp();
        if (!(stamp.performanceTime > 0))
          return 0;
        // A stamp may say the output takes longer than the engine's
        // outputLatency, never less: Firefox's is stamped as far in the past
        // as that latency, which would show each letter that much before its
        // tone.
        if (stampHolds(stamp, pageMs, audioSeconds, STAMP_FUTURE_MS))
          return Math.min(audioSeconds - (context.outputLatency || 0),
                          stamp.contextTime + (pageMs - stamp.performanceTime) / 1000);
        // Once off, the engine's stamps are off for good: the show goes by
        // one clock to its end.
        this.stamps = false;
      }
      const reported = (context.outputLatency || 0) + (context.baseLatency || 0);
      return Math.max(0, audioSeconds - Math.max(reported, this.lead));
    }
  }

  // How much longer than its own start a clock may take to settle: as long
  // as an output may render before it plays.
  AudioStart.longestFillMs = FILL_MS;

  exports.AudioStart = AudioStart;
  exports.HeardClock = HeardClock;
})(typeof module === 'object' ? module.exports : window);
