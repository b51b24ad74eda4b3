// The show's milestones told to a screen reader, politely, as they are
// heard: the announcement (its rows), the melody's start, the credits (the
// row they end, its run of letters told as a count), the clicks' start and
// their end. What is shown between them is in the console's rows
// (qx-row-mirror.js) for reading; a live region that took every character
// of the clicks would be read out for minutes after the show.
//
// The page tells it where the tones begin (tone()), the text as it is
// shown with the time it is stamped with (shown()), and the moment heard,
// once a frame (heard()). A tone shorter than CLICK_LONGEST is a click: the
// clicks last a millisecond, the melody's tones ten at the least.
//
// phase: "prompt", then "announcement" from the key, "melody" from its first
// tone heard, "clicks" from their first, "ended" once the last is heard.
'use strict';

class ShowMilestones {
  constructor(region) {
    this.region = region;
    this.phase = 'prompt';
    this.melodyBegins = null;
    this.clicksBegin = null;
    this.ends = null;
    // The text shown since the key, until the clicks: the announcement's
    // rows, then the melody's and the credits'.
    this.pending = '';
  }

  // The key: what is shown from now on belongs to the show.
  started() {
    this.phase = 'announcement';
  }

  tone(begins, ends) {
    if (this.melodyBegins === null)
      this.melodyBegins = begins;
    if (this.clicksBegin === null && ends - begins < ShowMilestones.CLICK_LONGEST)
      this.clicksBegin = begins;
  }

  // Text shown, stamped with the time its tone begins. A click's character
  // follows its click; the credits come with the first click's start.
  shown(text, at) {
    if (this.phase === 'prompt' || this.phase === 'ended' || (this.clicksBegin !== null && at > this.clicksBegin))
      return;
    this.pending += text;
  }

  // The show's last moment: its last click's end.
  ending(at) {
    this.ends = at;
  }

  heard(at) {
    const said = [];
    if (this.phase === 'announcement' && this.melodyBegins !== null && at >= this.melodyBegins) {
      said.push(...this.takeRows(), 'The melody begins: a letter with each tone.');
      this.phase = 'melody';
    }
    if (this.phase === 'melody' && this.clicksBegin !== null && at >= this.clicksBegin) {
      said.push(...this.takeRows(), 'The clicks begin: a random character with each.');
      this.phase = 'clicks';
      this.pending = '';
    }
    if (this.phase === 'clicks' && this.ends !== null && at >= this.ends) {
      said.push('The clicks have ended.');
      this.phase = 'ended';
    }
    // Milestones heard together are said together: a live region says its
    // latest text.
    if (said.length > 0)
      this.region.textContent = said.join(' ');
  }

  // The rows ended so far that hold text, as they are read out; the row
  // under way is kept for later.
  takeRows() {
    const rows = this.pending.split('\n');
    this.pending = rows.pop();
    return rows.map(ShowMilestones.spoken).filter(row => row !== '');
  }

  // A row as read out: a run of RUN_TOLD or more of one character told as
  // its count ("e 200 times").
  static spoken(row) {
    const runs = new RegExp(`(.)\\1{${ShowMilestones.RUN_TOLD - 1},}`, 'gu');
    return row.replace(runs, run => `, ${run[0]} ${Array.from(run).length} times, `)
      .replace(/^[\s,]+|[\s,]+$/g, '').replace(/\s*,\s*,\s*/g, ', ').replace(/\s+/g, ' ');
  }
}

ShowMilestones.CLICK_LONGEST = 0.005;
ShowMilestones.RUN_TOLD = 4;

if (typeof module === 'object')
  module.exports = { ShowMilestones };
