// The program's own thread: the compiled program, with its virtual PC and its blocking main
// sequence, runs in this worker, so that the page's thread only has the page to look after
// (the start gesture, keys, fullscreen, the player's files and its text). The worker draws
// on the canvas the page handed it (or posts the pictures to the page, where a canvas cannot
// be handed to a worker) and sends each shown frame's sound to the sound's player (sound.js)
// through the port the page gave it.
//
// From the page: { program, canvas? }, once; { setup: { sound?, hold, startedAt } } on the
// start gesture; { run: { args, files } } for each run; { key } and { typed } for keys.
// To the page, at most one message a turn of this thread: { out, err } (the program's
// standard output and error bytes), { state } (its counters, at most ten times a second,
// and at once when the mode, the held frame or the first picture comes), { picture },
// { fullscreen }, { error } (what stopped a run) and, when a run ends, { ended }.
'use strict';
importScripts('main.js', 'picture.js');

let wasm = null; // the program's bytes, a promise
let painter = null; // where the worker draws; none: the page does
let holdAt = 0;
let startedAt = 0; // the start gesture, as performance.timeOrigin + now
const keys = []; // the screen's key events, as Window.cpp takes them
const typed = []; // the terminal's bytes, for the player

// ---- what goes to the page, gathered over a turn and posted at its end
const state = {
  shown: 0, // frames the program showed
  mode: undefined, // 'graphics' or 'text'
  firstPictureMs: null, // from the start gesture to the first graphics frame
  held: 0, // the frame whose picture ?hold= keeps, once it was shown
  audio: { blocks: 0, peak: [0, 0], underruns: 0 }, // peak: left and right, of 32768
};
const kStateEveryMs = 100;
const outbox = { out: [], err: [], state: false, transfer: [], extra: {} };
let outboxQueued = false;
let stateTimer = 0;
let stateSentAt = -Infinity;

function flush() {
  outboxQueued = false;
  const message = { ...outbox.extra };
  if (outbox.out.length) message.out = Uint8Array.from(outbox.out);
  if (outbox.err.length) message.err = Uint8Array.from(outbox.err);
  if (outbox.state) {
    message.state = { ...state, audio: { ...state.audio } };
    stateSentAt = performance.now();
  }
  const transfer = outbox.transfer;
  outbox.out = [];
  outbox.err = [];
  outbox.state = false;
  outbox.transfer = [];
  outbox.extra = {};
  if (Object.keys(message).length) self.postMessage(message, transfer);
}
function queueFlush() {
  if (outboxQueued) return;
  outboxQueued = true;
  queueMicrotask(flush); // the end of this turn
}
// The counters changed: they go with this turn's message when `now`, else once the last
// ones are kStateEveryMs old.
function noteState(now) {
  if (now || performance.now() - stateSentAt >= kStateEveryMs) {
    clearTimeout(stateTimer);
    stateTimer = 0;
    outbox.state = true;
    queueFlush();
  } else if (!stateTimer) {
    stateTimer = setTimeout(() => {
      stateTimer = 0;
      noteState(true);
    }, stateSentAt + kStateEveryMs - performance.now());
  }
}

// ---- the screen. The picture is drawn at the refresh, the latest one shown, and only
// when it changed: the program may show more frames than the page can present.
const picture = { pointer: 0, size: 0, width: 0, height: 0, held: false };
let instance = null; // the running program's module

function draw() {
  const { pointer, size, width, height } = picture;
  const buffer = instance.HEAPU8.slice(pointer, pointer + size).buffer;
  if (painter) {
    painter.draw(width, height, buffer);
    return;
  }
  outbox.extra.picture = { width, height, buffer };
  outbox.transfer.push(buffer);
  queueFlush();
}
const screenApi = {
  keys,
  // `size` bytes of the picture as picture.js takes it, width x height: mode 13h's or the
  // text screen's; `changed` is 0 when it is the picture last shown.
  show(pointer, size, width, height, changed) {
    const mode = width === 320 ? 'graphics' : 'text';
    let now = mode !== state.mode;
    state.mode = mode;
    if (mode === 'graphics' && state.firstPictureMs === null) {
      state.firstPictureMs = performance.timeOrigin + performance.now() - startedAt;
      now = true;
    }
    state.shown += 1;
    try {
      if (picture.held && mode === 'graphics') return;
      picture.pointer = pointer;
      picture.size = size;
      picture.width = width;
      picture.height = height;
      if (state.shown === holdAt) {
        draw();
        picture.held = true;
        state.held = holdAt;
        now = true;
        return;
      }
      if (!changed && !picture.held) return;
      picture.held = false;
      draw();
    } finally {
      noteState(now);
    }
  },
  fullscreen(on) {
    outbox.extra.fullscreen = on;
    queueFlush();
  },
};

// ---- the sound: each shown frame's part of the program's 48000 Hz stereo mix, posted to
// the sound's player on the page's port, one message a turn; each run of the sound is a
// session of its own there, whose reports come back here.
let soundPort = null;
const audioApi = {
  session: 0,
  open: false,
  report: null, // the player's last report of this session
  playedBefore: 0, // frames played by the sessions before this one
  list: [],
  transfer: [],
  start(lead, capacity, slack, blockFrames) {
    if (!soundPort) return 0;
    audioApi.session += 1;
    audioApi.open = true;
    audioApi.report = { played: 0, underruns: 0, dropped: 0, queued: 0, drained: false, peak: [0, 0] };
    soundPort.postMessage({ start: { lead, capacity, slack, blockFrames }, session: audioApi.session });
    return 1;
  },
  took(report) {
    if (!audioApi.open || report.session !== audioApi.session) return; // a session before
    audioApi.report = report;
    const audio = state.audio;
    audio.blocks = Math.floor((audioApi.playedBefore + report.played) / 1024);
    audio.peak = [Math.max(audio.peak[0], report.peak[0]), Math.max(audio.peak[1], report.peak[1])];
    audio.underruns = report.underruns;
    noteState(false);
  },
  post() {
    if (!audioApi.list.length) return;
    soundPort.postMessage({ sound: audioApi.list }, audioApi.transfer);
    audioApi.list = [];
    audioApi.transfer = [];
  },
  send(message, transfer) {
    if (audioApi.list.length === 0) queueMicrotask(audioApi.post);
    audioApi.list.push(message);
    audioApi.transfer.push(...transfer);
  },
  push(pointer, count) {
    const frames = instance.HEAPU8.slice(pointer, pointer + 4 * count).buffer;
    audioApi.send(frames, [frames]);
  },
  tell(word) {
    audioApi.send(word, []);
  },
  count(name) {
    return audioApi.report[name];
  },
  stop() {
    if (!audioApi.open) return;
    audioApi.post(); // what this session still has to say goes before the next one's
    soundPort.postMessage({ stop: audioApi.session });
    audioApi.playedBefore += audioApi.report.played;
    audioApi.open = false;
  },
};

// ---- the program
let program = '';
let terminal = false;
async function run(args, files) {
  const bytes = await wasm;
  const options = {
    wasmBinary: bytes,
    introsScreen: screenApi,
    introsAudio: audioApi,
    introsTerminal: terminal ? { typed } : null,
    preRun: [
      (m) => {
        const out = (b) => {
          outbox.out.push(b);
          queueFlush();
        };
        const err = (b) => {
          outbox.err.push(b);
          queueFlush();
        };
        m.FS.init(() => null, out, err);
        // The program reads its scene data from its own file.
        m.FS.writeFile('/proc/self/exe', new Uint8Array(bytes));
        // Files given to it lie in its working folder, named as they were.
        m.FS.mkdir('/files');
        m.FS.chdir('/files');
        for (const [name, data] of files || []) m.FS.writeFile(name, data);
      },
    ],
  };
  instance = await IntrosProgram(options);
  return introsRunMain(instance, [program, ...args]);
}

self.onmessage = (e) => {
  const m = e.data;
  if (m.program) {
    program = m.program;
    terminal = program === 'modplay';
    if (m.canvas) painter = makePainter(m.canvas);
    importScripts(program + '.js');
    wasm = fetch(program + '.wasm').then((r) => {
      if (!r.ok) throw new Error('cannot load ' + program + '.wasm');
      return r.arrayBuffer();
    });
    wasm.catch(() => {}); // reported by the run that waits for it
  } else if (m.setup) {
    holdAt = m.setup.hold;
    startedAt = m.setup.startedAt;
    soundPort = m.setup.sound || null;
    if (soundPort) soundPort.onmessage = (r) => audioApi.took(r.data);
  } else if (m.run) {
    run(m.run.args, m.run.files)
      .catch((error) => {
        outbox.extra.error = String(error); // the page shows it as a line of its own
        return -1;
      })
      .then((code) => {
        clearTimeout(stateTimer);
        stateTimer = 0;
        outbox.state = true;
        outbox.extra.ended = code;
        flush();
      });
  } else if (m.key !== undefined) {
    keys.push(m.key);
  } else if (m.typed) {
    typed.push(...m.typed);
  }
};
