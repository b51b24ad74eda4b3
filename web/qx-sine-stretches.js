// The show's sound as the page plays it: one sine wave that runs on from
// tone to tone, exactly as the native program plays it at 48 kHz, laid out
// as stretches of one pitch each, every one set up whole before it plays
// and never touched while it does.
//
// That is what keeps the wave whole on a busy machine. A browser's audio
// thread takes the page's changes to a node that plays only if it can do so
// without waiting: Chromium and WebKit render a whole render quantum with
// an AudioParam's old value when the page's thread holds that parameter's
// timeline at that moment. Changing the pitch of one oscillator that plays
// throughout made the change come up to a quantum late now and then, and
// the wave ran on out of phase for the rest of the show.
//
// - ToneStretches joins the show's tones into stretches: a tone of the pitch
//   of the one before, beginning where it ends, lengthens its stretch. It
//   keeps the wave's phase, counted exactly, so that each stretch begins at
//   the phase where the tones before it left the wave, and hands each
//   stretch over to be set up once nothing more can join it (a tone of
//   another pitch or after a gap), once it begins within SET_UP_WITHIN of
//   the audio clock, or when flushed: the page flushes whenever the show
//   waits, which it does only with its lead placed ahead.
// - stretchTime() is the time of a frame on the audio clock as a stretch is
//   started and stopped there: a quarter frame early, so that browsers that
//   round a time up and browsers that round it to the nearest frame both
//   take that frame, a stretch's end and the next one's start the same one.
//
// In a page these are globals; in Node.js (the tests) a module.
'use strict';

(function (exports) {
  // A stretch beginning this soon after the audio clock is set up at once,
  // whether or not a later tone may yet lengthen it: the browser must have
  // it before it renders that far.
  const SET_UP_WITHIN = 0.1;

  function stretchTime(frame, rate) {
    return (frame - 0.25) / rate;
  }

  class ToneStretches {
    // `rate`: the audio clock's frames per second; `renderAhead`: how far
    // past the audio clock, in seconds, the browser may already have
    // rendered its sound. `setUp(stretch)` makes a stretch's sound:
    // { hertz, from, to } (its frames on the audio clock, `to` the first
    // after it), `phase`, the wave's at `from` in cycles, in [0, 1), and
    // `soon`, whether it begins within SET_UP_WITHIN of the audio clock (the
    // show's first, the first after a stall).
    constructor(rate, renderAhead, setUp) {
      this.rate = rate;
      this.renderAhead = renderAhead;
      this.setUp = setUp;
      this.pending = null;
      // Where the wave stands at the end of the stretches handed over, in
      // rate-ths of a cycle: whole numbers, so that it never drifts.
      this.phase = 0;
      // The frame after the last tone added.
      this.lastTo = null;
    }

    frame(seconds) {
      return Math.round(seconds * this.rate);
    }

    // Adds a tone from `begins` to `ends` on the audio clock, `now` being
    // the audio clock's time. Returns whether it follows on from the tone
    // before it without a gap (false for the first).
    add(hertz, begins, ends, now) {
      const from = this.frame(begins);
      const to = this.frame(ends);
      const last = this.pending;
      const followsOn = this.lastTo === from;
      this.lastTo = to;
      if (last && last.hertz === hertz && last.to === from) {
        last.to = to;
      } else {
        this.flush(now);
        this.pending = { hertz, from, to };
      }
      if (this.beginsSoon(this.pending, now))
        this.flush(now);
      return followsOn;
    }

    beginsSoon(stretch, now) {
      return stretch.from < this.frame(now + SET_UP_WITHIN);
    }

    // Hands over the stretch that tones may still lengthen, if any.
    flush(now) {
      const stretch = this.pending;
      if (!stretch)
        return;
      this.pending = null;
      let phase = this.phase;
      this.phase = (phase + stretch.hertz * (stretch.to - stretch.from)) % this.rate;
      // What the browser may already have rendered is past: what of the
      // stretch lies there is cut, the rest in step.
      const earliest = this.frame(now + this.renderAhead);
      if (stretch.from < earliest) {
        const cut = Math.min(earliest, stretch.to) - stretch.from;
        phase = (phase + stretch.hertz * cut) % this.rate;
        stretch.from += cut;
      }
      if (stretch.from < stretch.to) {
        this.setUp({ hertz: stretch.hertz, from: stretch.from, to: stretch.to, phase: phase / this.rate,
                     soon: this.beginsSoon(stretch, now) });
      }
    }
  }

  exports.ToneStretches = ToneStretches;
  exports.stretchTime = stretchTime;
})(typeof module === 'object' ? module.exports : window);
