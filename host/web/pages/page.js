// The page of one program of the web build. The program is the same WebAssembly run as
// the native one, in a worker of its own (program.js); this side gives it a canvas,
// WebAudio, the page's keys and, for the player, a terminal, shows what it writes, and
// starts it on the first click or key (browsers start sound only after a gesture).
'use strict';

(function () {
  const body = document.body;
  const program = body.dataset.program;
  const params = new URLSearchParams(location.search);
  const startLine = document.getElementById('start');
  const stage = document.getElementById('stage');
  const canvas = document.getElementById('screen');
  const terminalView = document.getElementById('terminal');
  const messages = document.getElementById('messages');

  // What the tests and the page's own status read; the counters are the program worker's,
  // as it last reported them (ten times a second, and at once at a change of mode, the held
  // frame, the first picture and the end).
  const state = (window.intros = {
    program,
    started: false,
    ended: false,
    exitCode: null,
    shown: 0, // frames the program showed
    firstPictureMs: null, // from the start gesture to the first graphics frame
    audio: { blocks: 0, peak: [0, 0], underruns: 0 }, // peak: left and right, of 32768
    errors: '',
    held: 0, // the frame whose picture ?hold= keeps, once it was shown
  });

  // ---- set-1 make codes of the keys a PC keyboard has, by KeyboardEvent.code
  const kMake = {
    Escape: 0x01, Minus: 0x0c, Equal: 0x0d, Backspace: 0x0e, Tab: 0x0f, BracketLeft: 0x1a,
    BracketRight: 0x1b, Enter: 0x1c, ControlLeft: 0x1d, ControlRight: 0x1d, Semicolon: 0x27,
    Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2a, Backslash: 0x2b, Comma: 0x33, Period: 0x34,
    Slash: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37, AltLeft: 0x38, AltRight: 0x38,
    Space: 0x39, CapsLock: 0x3a, NumLock: 0x45, ScrollLock: 0x46, Numpad7: 0x47, Home: 0x47,
    Numpad8: 0x48, ArrowUp: 0x48, Numpad9: 0x49, PageUp: 0x49, NumpadSubtract: 0x4a,
    Numpad4: 0x4b, ArrowLeft: 0x4b, Numpad5: 0x4c, Numpad6: 0x4d, ArrowRight: 0x4d,
    NumpadAdd: 0x4e, Numpad1: 0x4f, End: 0x4f, Numpad2: 0x50, ArrowDown: 0x50, Numpad3: 0x51,
    PageDown: 0x51, Numpad0: 0x52, Insert: 0x52, NumpadDecimal: 0x53, Delete: 0x53,
    NumpadEnter: 0x1c, F11: 0x57, F12: 0x58,
  };
  'QWERTYUIOP'.split('').forEach((c, i) => (kMake['Key' + c] = 0x10 + i));
  'ASDFGHJKL'.split('').forEach((c, i) => (kMake['Key' + c] = 0x1e + i));
  'ZXCVBNM'.split('').forEach((c, i) => (kMake['Key' + c] = 0x2c + i));
  for (let i = 1; i <= 9; ++i) kMake['Digit' + i] = 0x01 + i;
  kMake.Digit0 = 0x0b;
  for (let i = 1; i <= 10; ++i) kMake['F' + i] = 0x3a + i;

  // What the BIOS puts beside the scan code: the character typed, 0 for none.
  function characterOf(e) {
    if (e.ctrlKey || e.metaKey) return 0;
    const named = { Enter: 13, Escape: 27, Backspace: 8, Tab: 9 };
    if (e.key in named) return named[e.key];
    return e.key.length === 1 && e.key.charCodeAt(0) < 128 ? e.key.charCodeAt(0) : 0;
  }

  // The bytes a terminal sends for a key, for the player.
  function terminalBytes(e) {
    const arrows = { ArrowUp: 'A', ArrowDown: 'B', ArrowRight: 'C', ArrowLeft: 'D' };
    if (e.key in arrows) return [27, 91, arrows[e.key].charCodeAt(0)];
    const c = characterOf(e);
    return c ? [c === 13 ? 10 : c] : [];
  }

  // ---- the screen: the canvas holds the picture as it is (320x200, or the text screen's
  // 640x400) and is shown at 4:3, each pixel whole device pixels wide and as near to whole
  // in height as 200 rows in 240 allow, never smoothed; the browser's compositor scales it.
  let scale = 0;

  function fit() {
    const full = document.fullscreenElement === stage;
    const ratio = window.devicePixelRatio || 1;
    const width = full ? screen.width : Math.max(320, window.innerWidth - 32);
    const height = full ? screen.height : Math.max(240, window.innerHeight - 160);
    scale = Math.max(1, Math.floor(Math.min((width * ratio) / 320, (height * ratio) / 240)));
    canvas.style.width = (320 * scale) / ratio + 'px';
    canvas.style.height = (240 * scale) / ratio + 'px';
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
  }

  // The program runs in a worker of its own (program.js), made as the page loads so that it
  // fetches its WebAssembly meanwhile. It draws on the canvas where the canvas can be handed
  // to a worker; else it posts each new picture here.
  const worker = new Worker('program.js');
  let painter = null;
  if (canvas.transferControlToOffscreen) {
    const offscreen = canvas.transferControlToOffscreen();
    worker.postMessage({ program, canvas: offscreen }, [offscreen]);
  } else {
    painter = makePainter(canvas);
    worker.postMessage({ program });
  }
  // A test's hook: ?hold=N keeps shown frame N's picture on the canvas while the program
  // runs on (and sounds) behind it, so that the canvas can be photographed at a known frame.
  const holdAt = Number(params.get('hold')) || 0;

  // ---- the terminal: what the program writes, with the few ANSI sequences it uses
  const kColours = ['#000', '#a00', '#0a0', '#a50', '#00a', '#a0a', '#0aa', '#aaa',
                    '#555', '#f55', '#5f5', '#ff5', '#55f', '#f5f', '#5ff', '#fff'];
  function makeTerminal() {
    const rows = [[]];
    let row = 0, column = 0, pending = '', style = {};
    let dirty = false;
    const decoder = new TextDecoder();
    function line() {
      while (rows.length <= row) rows.push([]);
      return rows[row];
    }
    function sgr(codes) {
      for (const c of codes.length ? codes : [0]) {
        if (c === 0) style = {};
        else if (c === 1) style = { ...style, bold: true };
        else if (c === 2) style = { ...style, dim: true };
        else if (c >= 30 && c <= 37) style = { ...style, fg: c - 30 };
        else if (c >= 90 && c <= 97) style = { ...style, fg: c - 90 + 8 };
        else if (c >= 40 && c <= 47) style = { ...style, bg: c - 40 };
        else if (c === 39) style = { ...style, fg: undefined };
        else if (c === 49) style = { ...style, bg: undefined };
      }
    }
    function control(final, args) {
      const n = args.length && !isNaN(args[0]) ? args[0] : 1;
      if (final === 'A') row = Math.max(0, row - n);
      else if (final === 'B') row += n;
      else if (final === 'C') column += n;
      else if (final === 'D') column = Math.max(0, column - n);
      else if (final === 'K') line().length = Math.min(line().length, column);
      else if (final === 'J') {
        line().length = Math.min(line().length, column);
        rows.length = row + 1;
      } else if (final === 'H') {
        row = (args[0] || 1) - 1;
        column = (args[1] || 1) - 1;
      } else if (final === 'm') sgr(args);
    }
    function text(s) {
      for (const ch of s) {
        if (pending) {
          pending += ch;
          if (pending.length === 2 && ch !== '[') pending = '';
          else if (pending.length > 2 && /[@-~]/.test(ch)) {
            const body = pending.slice(2, -1).replace(/^\?/, '');
            control(ch, body ? body.split(';').map(Number) : []);
            pending = '';
          }
          continue;
        }
        if (ch === '\x1b') pending = ch;
        else if (ch === '\r') column = 0;
        else if (ch === '\n') {
          row += 1;
          column = 0;
          line();
        } else if (ch === '\b') column = Math.max(0, column - 1);
        else {
          const l = line();
          while (l.length < column) l.push({ ch: ' ', style: {} });
          l[column++] = { ch, style };
        }
      }
      // Drawn once at the next animation frame, however much came.
      if (!dirty) requestAnimationFrame(render);
      dirty = true;
    }
    function render() {
      if (!dirty) return;
      dirty = false;
      const html = [];
      for (const l of rows) {
        let run = null, out = '';
        const flush = () => {
          if (!run) return;
          const s = run.style;
          const css = [];
          if (s.fg !== undefined) css.push('color:' + kColours[s.fg]);
          if (s.bg !== undefined) css.push('background:' + kColours[s.bg]);
          if (s.bold) css.push('font-weight:bold');
          if (s.dim) css.push('opacity:0.6');
          const t = run.text.replace(/&/g, '&amp;').replace(/</g, '&lt;');
          out += css.length ? '<span style="' + css.join(';') + '">' + t + '</span>' : t;
          run = null;
        };
        for (const cell of l) {
          if (!run || run.style !== cell.style) {
            flush();
            run = { style: cell.style, text: '' };
          }
          run.text += cell.ch;
        }
        flush();
        html.push(out);
      }
      terminalView.innerHTML = html.join('\n');
    }
    return {
      write(bytes) {
        text(decoder.decode(bytes, { stream: true }));
      },
      render,
      text: () => terminalView.textContent,
    };
  }
  const terminal = makeTerminal();

  let errorLine = '';
  function errorByte(byte) {
    if (byte === 10) {
      state.errors += errorLine + '\n';
      const p = document.createElement('div');
      p.textContent = errorLine;
      messages.appendChild(p);
      errorLine = '';
    } else {
      errorLine += String.fromCharCode(byte);
    }
  }

  // ---- the sound: the program's worker posts each shown frame's part of its 48000 Hz
  // stereo mix to sound.js's player, in an AudioWorklet where the page has one (it plays off
  // this thread and reports back to the worker), else here, from a ScriptProcessorNode.
  async function soundPort() {
    let context;
    try {
      context = new AudioContext({ sampleRate: 48000 });
      context.resume();
    } catch (err) {
      return null;
    }
    const channel = new MessageChannel();
    if (context.audioWorklet) {
      try {
        await context.audioWorklet.addModule('sound.js');
        const node = new AudioWorkletNode(context, 'intros-sound', { numberOfInputs: 0, outputChannelCount: [2] });
        node.port.postMessage({ port: channel.port1 }, [channel.port1]);
        node.connect(context.destination);
        return channel.port2;
      } catch (err) {
        // played here, as without a worklet
      }
    }
    let node = null;
    const player = new SoundPlayer(channel.port1, {
      start({ blockFrames }) {
        node = context.createScriptProcessor(blockFrames, 0, 2);
        node.onaudioprocess = (e) => player.fill(e.outputBuffer.getChannelData(0), e.outputBuffer.getChannelData(1));
        node.connect(context.destination);
      },
      stop() {
        node.onaudioprocess = null;
        node.disconnect();
        node = null;
      },
    });
    return channel.port2;
  }

  // ---- the program's messages: its output, its counters (mirrored in `state`) and its end
  let runEnded = null; // resolves the run under way with its exit code
  worker.onmessage = (e) => {
    const m = e.data;
    if (m.out) terminal.write(m.out);
    if (m.err) for (const b of m.err) errorByte(b);
    if (m.state) Object.assign(state, m.state);
    if (m.picture) painter.draw(m.picture.width, m.picture.height, m.picture.buffer);
    if (m.fullscreen !== undefined && m.fullscreen !== !!document.fullscreenElement) toggleFullscreen();
    if (m.error) {
      errorByte(10);
      for (const c of m.error) errorByte(c.charCodeAt(0));
      errorByte(10);
    }
    if (m.ended !== undefined) {
      if (errorLine) errorByte(10);
      terminal.render();
      runEnded(m.ended);
    }
  };
  worker.onerror = (e) => {
    for (const c of 'the program cannot run here: ' + e.message + '\n') errorByte(c.charCodeAt(0));
  };

  function run(args, files) {
    return new Promise((resolve) => {
      runEnded = resolve;
      worker.postMessage({ run: { args, files } });
    });
  }

  function programArguments() {
    const args = [];
    if (params.has('card')) args.push('--card', params.get('card'));
    if (program !== 'modplay' && params.has('seed')) args.push('--seed', params.get('seed'));
    if (program === 'intro_b' && params.has('memory')) args.push('--memory', params.get('memory'));
    if (program === 'intro_c' && params.has('word')) args.push('--', params.get('word'));
    return args;
  }

  // ---- the player's songs: a built-in one, or a file dropped or chosen
  let nextFile = null; // [name, bytes]
  let playing = false;
  async function playerFile() {
    if (nextFile) {
      const f = nextFile;
      nextFile = null;
      return f;
    }
    const song = document.getElementById('song').value;
    const r = await fetch('songs/' + song + '.mod');
    return [song + '.mod', new Uint8Array(await r.arrayBuffer())];
  }
  async function playNext() {
    playing = true;
    do {
      const [name, data] = await playerFile();
      terminalView.textContent = '';
      const file = name.replace(/\//g, '_');
      state.exitCode = await run([...programArguments(), '--', file], [[file, data]]);
    } while (nextFile);
    playing = false;
    state.ended = true;
  }
  function offerFile(file) {
    file.arrayBuffer().then((b) => {
      nextFile = [file.name, new Uint8Array(b)];
      state.ended = false;
      if (!state.started) return;
      if (playing) worker.postMessage({ typed: ['q'.charCodeAt(0)] }); // the player ends its song; the new one follows
      else playNext();
    });
  }
  if (program === 'modplay') {
    const chooser = document.getElementById('file');
    chooser.addEventListener('change', () => chooser.files[0] && offerFile(chooser.files[0]));
    document.getElementById('song').value = params.get('song') || 'intro_a';
    // Another song chosen after the player ended plays it.
    document.getElementById('song').addEventListener('change', () => {
      if (state.started && !playing) {
        state.ended = false;
        playNext();
      }
    });
    window.addEventListener('dragover', (e) => e.preventDefault());
    window.addEventListener('drop', (e) => {
      e.preventDefault();
      if (e.dataTransfer.files.length > 0) offerFile(e.dataTransfer.files[0]);
    });
  }

  // ---- keys: to the program once it runs; F11 and Alt+Enter are the page's own
  let startKey = null;
  window.addEventListener('keydown', (e) => {
    if (!state.started) return;
    if (e.code === 'F11' || (e.code === 'Enter' && e.altKey)) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (state.ended || e.ctrlKey || e.metaKey) return;
    if (e.target && e.target.tagName === 'SELECT') return;
    e.preventDefault();
    if (program === 'modplay') {
      const bytes = terminalBytes(e);
      if (bytes.length) worker.postMessage({ typed: bytes });
    } else if (e.code in kMake) {
      worker.postMessage({ key: kMake[e.code] | (1 << 8) | ((e.repeat ? 1 : 0) << 9) | (characterOf(e) << 16) });
    }
  });
  window.addEventListener('keyup', (e) => {
    if (e.code === startKey) {
      startKey = null;
      return;
    }
    if (!state.started || state.ended || program === 'modplay' || !(e.code in kMake)) return;
    worker.postMessage({ key: kMake[e.code] });
  });

  // ---- the start gesture
  async function start(e) {
    if (state.started) return;
    if (e.target && (e.target.tagName === 'SELECT' || e.target.tagName === 'INPUT' || e.target.tagName === 'A')) return;
    e.preventDefault();
    e.stopPropagation(); // the key that starts the program is not the program's
    state.started = true;
    if (e.type === 'keydown') startKey = e.code;
    const startedAt = performance.timeOrigin + performance.now();
    startLine.hidden = true;
    const sound = await soundPort();
    const setup = { hold: holdAt, startedAt };
    if (sound) setup.sound = sound;
    worker.postMessage({ setup }, sound ? [sound] : []);
    if (program === 'modplay') {
      await playNext();
    } else {
      state.exitCode = await run(programArguments(), []);
      state.ended = true;
    }
  }
  window.addEventListener('pointerdown', start);
  window.addEventListener('keydown', start, true);
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  const fullscreenButton = document.getElementById('fullscreen');
  if (fullscreenButton) {
    fullscreenButton.addEventListener('click', () => {
      toggleFullscreen();
      fullscreenButton.blur(); // a later Space is the program's, not the button's
    });
  }
  fit();
})();
