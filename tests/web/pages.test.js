// The pages in headless Chromium, as a visitor uses them: the start gesture, the shown
// frames, the canvas against the native capture, the sound flowing, the end key and the
// closing screen; the player with a dropped module and with a bad one.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFileSync } = require('child_process');
const { serve, launch, waitFor } = require('./browser.js');
const { readPng } = require('./png.js');

const root = path.resolve(__dirname, '../..');
const nativeBin = process.env.INTROS_NATIVE_BIN || path.join(root, 'build/bin');
const siteDir = process.env.INTROS_WEB_SITE || path.join(root, 'build-web/site');
const kKnownFrame = 300;

let site, browser;
const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'web-pages-'));
test.before(async () => {
  site = await serve(siteDir);
  browser = await launch();
});
test.after(async () => {
  if (browser) await browser.close();
  if (site) site.close();
  fs.rmSync(scratch, { recursive: true, force: true });
});

async function open(page, query) {
  const p = await browser.newPage();
  await p.setViewport({ width: 1024, height: 800 });
  const errors = [];
  p.on('pageerror', (e) => errors.push(e.message));
  await p.goto(site.url + page + query, { waitUntil: 'load' });
  await waitFor(p, 'the start line', () => document.getElementById('start').textContent === 'click or press a key to start');
  return { page: p, errors };
}

// The canvas as the page shows frame `frame`: taken whole at that moment (a slow copy
// there would hold up the page's sound), read back later at the centre of each of the
// picture's 320x200 pixels as hex of their RGB bytes.
async function watchFrame(page, frame) {
  await page.evaluate((frame) => {
    window.intros.watch = (shown, canvas) => {
      if (shown === frame) window.intros.image = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    };
  }, frame);
}

function capturedFrame(page) {
  return page.evaluate(() => {
    const { width, height, data } = window.intros.image;
    const rgb = new Uint8Array(320 * 200 * 3);
    for (let y = 0; y < 200; ++y) {
      for (let x = 0; x < 320; ++x) {
        const at = 4 * (Math.floor(((y + 0.5) * height) / 200) * width + Math.floor(((x + 0.5) * width) / 320));
        rgb.set(data.subarray(at, at + 3), 3 * (y * 320 + x));
      }
    }
    // How large it is shown, in device pixels.
    const shown = document.getElementById('screen').getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    return {
      width: Math.round(shown.width * ratio),
      height: Math.round(shown.height * ratio),
      rgb: Array.from(rgb, (v) => v.toString(16).padStart(2, '0')).join(''),
    };
  });
}

function nativeFrame(program, args, frame) {
  const dir = path.join(scratch, `${program}-${frame}`);
  execFileSync(path.join(nativeBin, program), [
    '--headless', ...args, '--frames', String(frame), '--capture', dir, '--capture-every', String(frame),
  ]);
  return readPng(path.join(dir, `frame_${String(frame).padStart(6, '0')}.png`)).rgb;
}

const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

const kIntros = [
  // program, the key that ends it, what its closing screen says of the card (sb16)
  { program: 'intro_a', end: 'Escape', closing: /c i n d e r {3}f o u n d r y/, screenshot: true, sound: 20 },
  { program: 'intro_b', end: 'KeyX', closing: /Sound Device : Sound Blaster/, prompt: true },
  { program: 'intro_c', end: 'Escape', closing: /Sound Card \.+ Sound Blaster Pro/, screenshot: true },
];

for (const intro of kIntros) {
  test(`${intro.program}: starts on the gesture, shows its frames and sound, ends on its key`, async () => {
    const { page, errors } = await open(`${intro.program}.html`, '?card=sb16&seed=0');
    if (intro.screenshot) await watchFrame(page, kKnownFrame);
    await page.mouse.click(200, 300);
    await waitFor(page, 'the program started', () => window.intros.shown > 0, null, 10000);
    if (intro.prompt) {
      await waitFor(page, 'the prompt', () => /Press any key to begin/.test(document.getElementById('terminal').textContent), null, 10000);
      await page.keyboard.press('Space');
    }
    await waitFor(page, `shown frame ${kKnownFrame}`, (n) => window.intros.shown >= n, kKnownFrame, 30000);
    if (intro.sound) {
      const frames = intro.sound * 48000;
      await waitFor(page, `${intro.sound} s of sound`, (f) => window.intros.audio.blocks * 1024 >= f, frames, (intro.sound + 15) * 1000);
    }
    const audio = await page.evaluate(() => window.intros.audio);
    assert.ok(audio.blocks * 1024 >= 48000, 'less than a second of sound flowed');
    assert.ok(Math.min(...audio.peak) > 1000, `the sound is silent on a side (peaks ${audio.peak})`);
    assert.strictEqual(audio.underruns, 0, 'the sound ran dry');
    // The end key, held a moment as the programs look at the keyboard at their own times.
    await page.keyboard.down(intro.end);
    await new Promise((r) => setTimeout(r, 300));
    await page.keyboard.up(intro.end);
    await waitFor(page, 'the closing text screen', () => window.intros.mode === 'text', null, 10000);
    await waitFor(page, 'the closing screen\'s text', (re) => new RegExp(re).test(document.getElementById('terminal').textContent),
      intro.closing.source, 10000);
    // Read back once the sound is over, so that reading does not hold up the page.
    if (intro.screenshot) {
      assert.ok(await page.evaluate(() => !!window.intros.image), 'frame ' + kKnownFrame + ' was not taken');
      const captured = await capturedFrame(page);
      assert.strictEqual(captured.width * 3, captured.height * 4, 'the canvas is not shown at 4:3');
      assert.ok(captured.width >= 640 && captured.width % 320 === 0, `the canvas is not scaled by whole pixels (${captured.width})`);
      const native = nativeFrame(intro.program, ['--card', 'sb16'], kKnownFrame);
      assert.strictEqual(sha(Buffer.from(captured.rgb, 'hex')), sha(native), `frame ${kKnownFrame} differs from the native capture`);
    }
    assert.deepStrictEqual(errors, []);
    await page.close();
  });
}

// A module dropped on the page, as a visitor drags one from the file manager.
async function drop(page, name, bytes) {
  await page.evaluate((name, hex) => {
    const data = new Uint8Array(hex.match(/../g).map((h) => parseInt(h, 16)));
    const transfer = new DataTransfer();
    transfer.items.add(new File([data], name));
    window.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, name, bytes.toString('hex'));
}

function aModule() {
  const mods = process.env.INTROS_MODS_DIR || path.join(root, '../shared/mods');
  const real = fs.existsSync(mods) ? fs.readdirSync(mods).filter((f) => f.endsWith('.mod')).sort() : [];
  const file = real.length ? path.join(mods, real[0]) : path.join(siteDir, 'songs/intro_c.mod');
  return { name: path.basename(file), bytes: fs.readFileSync(file) };
}

test('modplay: plays a dropped module with its moving display; a bad one gets its one line', async () => {
  const { page, errors } = await open('modplay.html', '?card=sb16');
  await page.keyboard.press('Enter'); // the start gesture: the built-in song
  await waitFor(page, 'the built-in song', () => /Chrome Orbit|intro_a/i.test(document.getElementById('terminal').textContent), null, 10000);
  const mod = aModule();
  await drop(page, mod.name, mod.bytes);
  const terminal = () => page.evaluate(() => document.getElementById('terminal').textContent);
  await waitFor(page, 'the dropped module', (name) => document.getElementById('terminal').textContent.includes(name), mod.name, 10000);
  const before = await terminal();
  await new Promise((r) => setTimeout(r, 1500));
  const after = await terminal();
  assert.notStrictEqual(after, before, 'the display does not move');
  const audio = await page.evaluate(() => window.intros.audio);
  assert.ok(Math.min(...audio.peak) > 1000, `the player is silent on a side (peaks ${audio.peak})`);

  // A file that is no module: the native player's own line, and nothing plays.
  const bad = Buffer.from('this is not a song module, only some words in a file '.repeat(40));
  const badFile = path.join(scratch, 'bad.mod');
  fs.writeFileSync(badFile, bad);
  let expected = '';
  try {
    execFileSync(path.join(nativeBin, 'modplay'), ['--headless', '--wav', path.join(scratch, 'x.wav'), 'bad.mod'],
      { cwd: scratch, stdio: 'pipe' });
  } catch (e) {
    expected = e.stderr.toString().trim();
  }
  assert.match(expected, /^modplay: bad\.mod: /);
  await drop(page, 'bad.mod', bad);
  await waitFor(page, 'the bad file\'s line', (line) => window.intros.errors.includes(line), expected, 10000);
  assert.strictEqual(await page.evaluate(() => document.getElementById('messages').lastChild.textContent), expected);
  assert.deepStrictEqual(errors, []);
  await page.close();
});
