// The page's part of the qx show: the console (PageConsole, qx-console.js),
// the sound (Web Audio, heard by qx-audio-clock.js) and the key or tap that
// starts the show. The program
// (qx.js, the C++ show built for the browser) calls the methods of qxPage;
// all times are in seconds on the show's clock, the audio clock.
//
// window.qx offers tests and tools what the page shows:
// - state: "loading", "pause" (from the prompt until the show begins: the
//   key, then the browser starting its audio), "show" (from the show's first
//   text and tone on), "ended" (once its last character is shown). Each
//   change of state is also logged to the console as "qx: STATE".
// - phase: where the show is, as its milestones are told to a screen reader
//   (qx-show-milestones.js): "prompt", "announcement", "melody", "clicks",
//   "ended".
// - columns, rows: the console's size in cells (80 x 25); fontSize: its font
//   size in CSS pixels.
// - text(): the console's rows, the scrolled-back ones first, each as
//   { text, continued }: its text up to its last written cell (a blank for a
//   cell before that never written), and whether it continues the row
//   before it (the text wrapped there).
// - drawn: for each frame of the show that drew text, [the page's time at
//   which it was drawn (performance.now()), the seconds of the show's sound
//   before its earliest character (a recording of the sound tells when that
//   was heard), how long after that character's time the frame was drawn,
//   in milliseconds on the audio clock].
'use strict';

(function () {
  const AUDIO_CLOSE_DELAY_MS = 1000;
  // A constant level of a few steps of 16-bit sound: with no pitch, never
  // heard, and far below any tone.
  const INAUDIBLE_LEVEL = 2e-4;
  // Keys that alone make no key press on a console.
  const MODIFIERS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Fn', 'CapsLock', 'NumLock',
                             'ScrollLock']);
  const COLUMNS = 80;
  const ROWS = 25;
  // The console grows with the window, up to a size still comfortable to
  // read at a desk, and shrinks until its 80 columns fit a phone's screen;
  // both at the browser's default text size, and at no zoom.
  const LARGEST_FONT = 24;
  const SMALLEST_FONT = 6;
  const DEFAULT_TEXT_SIZE = 16;
  // How often the rows' text for a screen reader is brought up to the show.
  const MIRROR_MS = 500;

  const consoleElement = document.getElementById('console');
  // The console's colours are the page's style's: a forced palette (a high
  // contrast theme) gives its own.
  function consoleColours() {
    const style = getComputedStyle(consoleElement);
    return { background: style.backgroundColor, foreground: style.color };
  }
  const pageConsole = new PageConsole(consoleElement, COLUMNS, ROWS, consoleColours());
  const note = document.getElementById('note');
  const milestones = new ShowMilestones(document.getElementById('milestones'));
  const forcedColours = window.matchMedia('(forced-colors: active)');
  forcedColours.addEventListener('change', () => pageConsole.setColours(consoleColours()));

  // The device pixels to a CSS pixel when the page was first laid: the
  // display's own. A later ratio over it is the browser's zoom (as a phone
  // gives its larger text, too), which a console's text follows: the
  // console keeps the size it would have without the zoom, in CSS pixels,
  // so that its letters grow with the zoom, and the page scrolls.
  const displayRatio = window.devicePixelRatio || 1;

  // The largest font size at which the console and the note below it would
  // fit the window without zoom, times the user's text size over the
  // default; drawn for the window's present devicePixelRatio.
  function fit() {
    const main = consoleElement.parentElement;
    const screen = consoleElement.getBoundingClientRect();
    const around = main.getBoundingClientRect();
    const zoom = Math.max(1, (window.devicePixelRatio || 1) / displayRatio);
    const textSize = parseFloat(getComputedStyle(document.documentElement).fontSize) / DEFAULT_TEXT_SIZE || 1;
    // The layout viewport: on a phone the window's inner size grows with
    // a page too wide for it, which the phone then shows zoomed out.
    const viewport = document.documentElement;
    const roomWidth = viewport.clientWidth * zoom - (around.width - screen.width);
    const roomHeight = viewport.clientHeight * zoom - (around.height - screen.height);
    let size = LARGEST_FONT;
    while (size > SMALLEST_FONT) {
      const needed = pageConsole.sizeAt(size, displayRatio);
      if (needed.width <= roomWidth && needed.height <= roomHeight)
        break;
      --size;
    }
    size = Math.round(size * textSize);
    if (size !== pageConsole.fontSize || window.devicePixelRatio !== pageConsole.pixelRatio)
      pageConsole.setFontSize(size);
  }
  pageConsole.setFontSize(SMALLEST_FONT);
  fit();
  window.addEventListener('resize', fit);

  const qx = {
    state: 'loading',
    columns: COLUMNS,
    rows: ROWS,
    get fontSize() {
      return pageConsole.fontSize;
    },
    text: () => pageConsole.text(),
    get phase() {
      return milestones.phase;
    },
    drawn: [],
  };
  window.qx = qx;

  function setState(state, message) {
    qx.state = state;
    note.textContent = message;
    console.info('qx: ' + state);
  }

  function delay(milliseconds) {
    return new Promise(resolve => setTimeout(resolve, milliseconds));
  }

  // The sound: one sine wave whose pitch changes from tone to tone, so that
  // it never clicks, silent between the tones only where a stall was cut out
  // (qx-sine-stretches.js).
  let audio = null;
  let stretches = null;
  // A cosine, the other half of each stretch's pair of oscillators.
  let cosine = null;
  const READY_PAIRS = 10;
  const readyPairs = [];
  let lastEnd = -1;
  // Where the first tone begins on the audio clock.
  let soundBegins = 0;
  // Given by the program with the key it waits for: the tones' level, as it
  // plays them natively, and how long the show waits for the browser's
  // audio to start; after that it plays silently, in time.
  let level = 0;
  let audioStartWaitMs = 0;
  // Without sound the show keeps time on the page's own clock.
  let silentStart = null;
  // With sound, when the audio clock is heard (qx-audio-clock.js).
  let heardClock = null;
  // How often the page looks at the audio clock while its output opens.
  const AUDIO_LOOK_MS = 5;

  function startAudio() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context)
      return 'the browser has no Web Audio';
    // At the native program's rate, where a millisecond is a whole number
    // of frames (the browser resamples for its output if need be), and at
    // the browser's own latency for a page that plays as the user acts (a
    // longer one, Chromium's 144 ms for 50 ms asked against its 32 ms, is
    // heard that much later after the key); the text waits for the sound
    // to be heard. (The audio clock moves in steps, well within what the
    // show places ahead of it: see platform-web.cpp.)
    try {
      audio = new Context({ sampleRate: 48000 });
    } catch (error) {
      try {
        audio = new Context();
      } catch (again) {
        return String(again);
      }
    }
    // An inaudible level from the start: WebKit's output stands idle while
    // the page's sound is silence, and drops the first milliseconds of the
    // sound that wakes it.
    const keepAwake = audio.createConstantSource ? audio.createConstantSource() : null;
    if (keepAwake) {
      keepAwake.offset.value = INAUDIBLE_LEVEL;
      keepAwake.connect(audio.destination);
      keepAwake.start();
    }
    cosine = audio.createPeriodicWave(new Float32Array([0, 1]), new Float32Array([0, 0]));
    stretches = new ToneStretches(audio.sampleRate, renderAhead(), playStretch);
    for (let i = 0; i < READY_PAIRS; ++i)
      readyPairs.push(makePair());
    return '';
  }

  // A stretch of the wave at one pitch, from the phase the tones before it
  // left the wave at: a sine and a cosine of that pitch, each at its share
  // of the level, started and stopped on the stretch's frames, their pitch
  // and levels set before they play.
  function playStretch(stretch) {
    let pair;
    if (stretch.soon && readyPairs.length > 0) {
      pair = readyPairs.shift();
      readyPairs.push(makePair());
    } else {
      pair = makePair();
    }
    const angle = 2 * Math.PI * stretch.phase;
    const shares = [Math.cos(angle), Math.sin(angle)];
    pair.forEach(({ oscillator, gain }, i) => {
      oscillator.frequency.value = stretch.hertz;
      gain.gain.value = level * shares[i];
      oscillator.start(stretchTime(stretch.from, audio.sampleRate));
      oscillator.stop(stretchTime(stretch.to, audio.sampleRate));
    });
  }

  // A sine and a cosine, silent until a stretch plays them, in the audio's
  // graph. A browser takes a new connection into the graph it renders only
  // while the page's thread does not hold that graph, which the show's
  // first moments, setting up stretch after stretch, often do: WebKit left
  // the show's first render quantum out so. A stretch that begins soon takes
  // a pair made ahead (READY_PAIRS, about as many as the show's first tenth
  // of a second may have), one made now taking its place.
  function makePair() {
    return [null, cosine].map(wave => {
      const oscillator = audio.createOscillator();
      if (wave)
        oscillator.setPeriodicWave(wave);
      const gain = audio.createGain();
      gain.gain.value = 0;
      oscillator.connect(gain);
      gain.connect(audio.destination);
      oscillator.onended = () => gain.disconnect();
      return { oscillator, gain };
    });
  }

  // Waits until the audio clock moves, by the page's clock: a browser may
  // take a moment to open its output. Where the engine's output timestamps
  // can be taken (Chromium's, Firefox's), the show then begins at once and
  // its clock is judged as it runs (HeardClock, qx-audio-clock.js): its
  // first tone is heard as soon as the engine plays it, its text once it
  // is heard. Where a stamp comes from the future (WebKit's), the clock may
  // yet stand still and jump, dropping what it rendered meanwhile: the show
  // waits until it runs at its rate, which takes as much longer as that
  // may. (A sound server may then take a second more to play a new stream;
  // the show waits for that in step, as its text is shown when its sound is
  // heard.) Without either by then, the show plays silently.
  async function waitForAudio(problem) {
    const giveUp = performance.now() + audioStartWaitMs + AudioStart.longestFillMs;
    // Resumed within the key's gesture: called from its handler, before any
    // wait.
    if (audio && audio.state !== 'running') {
      // A browser that refuses (one that took the key as no gesture of the
      // user's) leaves the context suspended: the show then plays silently.
      const resumed = audio.resume().catch(error => {
        problem = 'the browser would not start its audio: ' + error.message;
      });
      await Promise.race([resumed, delay(audioStartWaitMs)]);
    }
    const start = new AudioStart();
    let begun = false;
    if (audio && audio.state === 'running') {
      const stamp = () => (audio.getOutputTimestamp ? audio.getOutputTimestamp() : null);
      for (;;) {
        const settled = start.look(performance.now(), audio.currentTime, stamp());
        begun = settled || (start.moved !== null && !start.stampsWrong);
        if (begun || performance.now() >= giveUp)
          break;
        await delay(AUDIO_LOOK_MS);
      }
    }
    if (audio && !begun) {
      problem = 'the browser\'s audio did not start';
      audio.close();
      audio = null;
    }
    if (audio) {
      heardClock = new HeardClock(audio, start, giveUp);
    } else {
      console.warn('qx: no sound output (' + problem + '); the show plays silently');
      silentStart = performance.now();
    }
  }

  // Once the audio clock has been judged not to play after all, the show
  // goes on silently from where its clock stood.
  function playSilently() {
    const at = audio.currentTime;
    audio.close();
    audio = null;
    silentStart = performance.now() - at * 1000;
    console.warn('qx: no sound output (the browser\'s audio did not start); the show plays silently');
  }

  // How far past its clock the browser may already have rendered its
  // sound: a buffer of its output, rendered at once, where the engine
  // reports it (baseLatency).
  function renderAhead() {
    return (audio && audio.baseLatency) || 0;
  }

  function audioTime() {
    if (audio)
      return audio.currentTime;
    if (silentStart !== null)
      return (performance.now() - silentStart) / 1000;
    return 0;
  }

  // The time on the show's clock that is being heard now: the audio clock
  // less the time its sound takes to reach the speakers; before the output
  // plays, nothing.
  function heardTime() {
    if (audio && heardClock.givenUp(performance.now()))
      playSilently();
    if (!audio)
      return audioTime();
    return heardClock.heard(performance.now());
  }

  function tone(hertz, begins, ends) {
    milestones.tone(begins, ends);
    if (!audio)
      return;
    if (lastEnd < 0)
      soundBegins = begins;
    if (!stretches.add(hertz, begins, ends, audio.currentTime) && lastEnd >= 0)
      console.warn('qx: the page fell behind its sound: ' + Math.round((begins - lastEnd) * 1000) +
                   ' ms of silence at ' + lastEnd.toFixed(3) + ' s');
    lastEnd = ends;
  }

  // The text, each piece shown when the time it is stamped with is heard:
  // before the key at once, from the key on with the sound. The show has
  // begun when its first piece is shown.
  const queue = [];
  let head = 0;
  let withSound = false;
  let drawPending = false;

  function write(text, at) {
    queue.push({ text, at });
    if (!withSound) {
      showDue(Infinity);
      if (!drawPending) {
        drawPending = true;
        requestAnimationFrame(() => {
          drawPending = false;
          pageConsole.paint();
          pageConsole.mirrorRows();
        });
      }
    }
  }

  // Hands the console the text due by `until`; during the show, notes how
  // late that is for the earliest of it.
  function showDue(until) {
    if (head === queue.length || queue[head].at > until)
      return;
    if (withSound && until !== Infinity)
      qx.drawn.push([performance.now(), queue[head].at - soundBegins, (until - queue[head].at) * 1000]);
    let text = '';
    for (; head < queue.length && queue[head].at <= until; ++head) {
      text += queue[head].text;
      milestones.shown(queue[head].text, queue[head].at);
    }
    if (head === queue.length) {
      queue.length = 0;
      head = 0;
    }
    pageConsole.write(text);
    if (withSound && qx.state === 'pause') {
      setState('show', '');
      // Zoomed in, the console may be taller than the window: the show is
      // written at its foot, which is brought into view.
      if (document.documentElement.scrollHeight > window.innerHeight)
        consoleElement.parentElement.scrollIntoView({ block: 'end', inline: 'nearest' });
    }
  }

  // During the show, a frame is drawn whenever the sound has moved on: on a
  // canvas the browser shows as soon as it is drawn, from a timer at the
  // display's usual rate; otherwise with the browser's own frames.
  const frameMs = 1000 / 60;
  const nextFrame = pageConsole.desynchronized
    ? step => setTimeout(step, frameMs - performance.now() % frameMs)
    : requestAnimationFrame;

  let mirrored = 0;

  function showEachFrame() {
    if (qx.state === 'ended')
      return;
    const heard = heardTime();
    showDue(heard);
    pageConsole.paint();
    milestones.heard(heard);
    if (performance.now() - mirrored >= MIRROR_MS) {
      pageConsole.mirrorRows();
      mirrored = performance.now();
    }
    nextFrame(showEachFrame);
  }

  function waitForKey(toneLevel, startWaitMs) {
    level = toneLevel;
    audioStartWaitMs = startWaitMs;
    setState('pause', 'Press any key, or tap the console, to start the show (with sound).');
    // The audio made while the prompt waits, so that the key has only to
    // resume it: a browser sets up part of its output for a new context
    // before the context can run (see docs/design.md). Until the key it is
    // suspended (browsers let a page play sound only after the user's
    // gesture, and say so in their consoles), or, where the browser lets it
    // run, plays silence. A page's first context costs Chromium some 35 ms
    // of the page's thread, to learn of its output device, which the list
    // of devices learns without holding it up (the context then takes
    // 3 ms): the list is asked for first. A key before then makes the
    // audio at once.
    let problem = null;
    const makeAudio = () => {
      if (problem === null)
        problem = startAudio();
    };
    const devices = navigator.mediaDevices && navigator.mediaDevices.enumerateDevices;
    if (devices)
      navigator.mediaDevices.enumerateDevices().catch(() => null).then(makeAudio);
    else
      makeAudio();
    return new Promise(resolve => {
      function start(event) {
        if (event.type === 'keydown' && MODIFIERS.has(event.key))
          return;
        // Only a key or tap that the browser takes as the user's may start
        // the sound (Escape, for one, is not).
        if (navigator.userActivation && !navigator.userActivation.isActive) {
          console.info('qx: a ' + event.type + ' the browser took as no gesture of the user\'s was passed over');
          return;
        }
        document.removeEventListener('keydown', start, true);
        document.removeEventListener('click', start, true);
        event.preventDefault();
        milestones.started();
        makeAudio();
        note.textContent = 'Starting the sound . . .';
        resolve(waitForAudio(problem).then(() => {
          withSound = true;
          nextFrame(showEachFrame);
        }));
      }
      document.addEventListener('keydown', start, true);
      document.addEventListener('click', start, true);
    });
  }

  // Sleeps until the audio clock reaches `at`, having set up the sound
  // placed so far: the show waits only with its lead placed ahead.
  function waitUntil(at) {
    if (audio)
      stretches.flush(audio.currentTime);
    return delay(Math.max(0, (at - audioTime()) * 1000));
  }

  async function endShow(at) {
    if (audio)
      stretches.flush(audio.currentTime);
    milestones.ending(at);
    while (heardTime() < at)
      await delay(Math.max(1, (at - heardTime()) * 1000));
    showDue(Infinity);
    pageConsole.paint();
    milestones.heard(at);
    // The audio output is let go once it has surely played out.
    if (audio) {
      const played = audio;
      setTimeout(() => played.close(), AUDIO_CLOSE_DELAY_MS);
    }
    pageConsole.scrollBack();
    setState('ended', 'The show has ended.');
  }

  window.qxPage = { audioTime, renderAhead, write, tone, waitForKey, waitUntil, endShow };

  // Kept for use offline, where the browser can (over HTTPS, or from this
  // machine).
  if ('serviceWorker' in navigator && window.isSecureContext)
    navigator.serviceWorker.register('service-worker.js').catch(error => {
      console.warn('qx: the page will not play offline: ' + error.message);
    });
})();
