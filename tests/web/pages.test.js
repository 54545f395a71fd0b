// The pages in headless Chromium, as a visitor uses them: the start gesture, the shown
// frames, a screenshot of the canvas against the native capture, the sound flowing, the
// end key and the closing screen with its hardware report; the player with a dropped
// module and with a bad one.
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

// `before` runs in the page before its own scripts.
async function open(page, query, viewport = { width: 1024, height: 800 }, before = null) {
  const p = await browser.newPage();
  await p.setViewport(viewport);
  if (before) await p.evaluateOnNewDocument(before);
  const errors = [];
  p.on('pageerror', (e) => errors.push(e.message));
  await p.goto(site.url + page + query, { waitUntil: 'load' });
  await waitFor(p, 'the start line', () => document.getElementById('start').textContent === 'click or press a key to start');
  return { page: p, errors };
}

// The native run's capture of `frame`, 320x200 RGB.
function nativeFrame(program, args, frame) {
  const dir = path.join(scratch, `${program}-${frame}`);
  execFileSync(path.join(nativeBin, program), [
    '--headless', ...args, '--frames', String(frame), '--capture', dir, '--capture-every', String(frame),
  ]);
  return readPng(path.join(dir, `frame_${String(frame).padStart(6, '0')}.png`)).rgb;
}

// The native run's closing screen lines about the hardware it found.
function nativeReport(program, args) {
  const out = execFileSync(path.join(nativeBin, program),
    ['--headless', ...args, '--frames', '100', '--wav', path.join(scratch, program + '.wav')], { stdio: 'pipe' });
  return out.toString().split('\n').filter((l) => /Sound (Device|Card)|Graphics Card/.test(l)).map((l) => l.trim());
}

// `rgb` (320x200) as the page shows it at `scale` device pixels a column: each row
// 1.2 times as high, the 4:3 shape.
function scaled(rgb, scale) {
  const across = scale, down = (scale * 6) / 5, width = 320 * across;
  const out = Buffer.alloc(width * 200 * down * 3);
  for (let y = 0; y < 200 * down; ++y) {
    for (let x = 0; x < width; ++x) {
      rgb.copy(out, 3 * (y * width + x), 3 * (Math.floor(y / down) * 320 + Math.floor(x / across)), 3 * (Math.floor(y / down) * 320 + Math.floor(x / across)) + 3);
    }
  }
  return out;
}

const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

const kIntros = [
  // program, the key that ends it, what its closing screen shows besides the hardware
  // report (intro_a writes none). intro_b's frames are not compared: the page's frame
  // count at its show's start depends on when the prompt took the key.
  { program: 'intro_a', end: 'Escape', closing: /c i n d e r {3}f o u n d r y/, screenshot: true },
  // intro_b's prompt is answered after a wait, as a visitor reads it first: the seconds
  // the sound played silence there are no underrun, and the show's sound starts clean.
  { program: 'intro_b', end: 'KeyX', closing: /Sound Device : /, promptWaitMs: 2000 },
  { program: 'intro_c', end: 'Escape', closing: /Greetings : Tamsin/, screenshot: true },
];
// A viewport that fits the canvas at 5 device pixels a column and 6 a row: the 4:3 shape
// in whole pixels both ways, so that the screenshot is exactly the picture scaled.
const kShotViewport = { width: 1700, height: 1400 };
const kShotScale = 5;
const kSoundSeconds = 20;

// The canvas as the compositor shows it, held at the known frame while the show went on.
async function assertHeldPicture(page, program) {
  const shot = path.join(scratch, `${program}-shot.png`);
  await (await page.$('#screen')).screenshot({ path: shot });
  const taken = readPng(shot);
  assert.deepStrictEqual([taken.width, taken.height], [320 * kShotScale, 240 * kShotScale],
    'the canvas is not shown at 4:3 in whole pixels');
  const native = scaled(nativeFrame(program, ['--card', 'sb16', '--seed', '0'], kKnownFrame), kShotScale);
  assert.strictEqual(sha(taken.rgb), sha(native), `the screenshot at frame ${kKnownFrame} is not the native capture scaled`);
}

for (const intro of kIntros) {
  test(`${intro.program}: starts on the gesture, shows its frames and ${kSoundSeconds} s of sound, ends on its key`, async () => {
    const { page, errors } = await open(`${intro.program}.html`, `?card=sb16&seed=0&hold=${kKnownFrame}`, kShotViewport);
    await page.mouse.click(200, 300);
    await waitFor(page, 'the program started', () => window.intros.shown > 0, null, 10000);
    if (intro.promptWaitMs !== undefined) {
      await waitFor(page, 'the prompt', () => /Press any key to begin/.test(document.getElementById('terminal').textContent), null, 10000);
      await new Promise((r) => setTimeout(r, intro.promptWaitMs));
      assert.strictEqual(await page.evaluate(() => window.intros.audio.underruns), 0, 'the sound ran dry at the prompt');
      await page.keyboard.press('Space');
    }
    await waitFor(page, `shown frame ${kKnownFrame}`, (n) => window.intros.shown >= n && window.intros.held === n, kKnownFrame, 30000);
    const frames = (await page.evaluate(() => window.intros.audio.blocks)) * 1024 + kSoundSeconds * 48000;
    await waitFor(page, `${kSoundSeconds} s of sound`, (f) => window.intros.audio.blocks * 1024 >= f, frames, (kSoundSeconds + 15) * 1000);
    const audio = await page.evaluate(() => window.intros.audio);
    assert.ok(Math.min(...audio.peak) > 1000, `the sound is silent on a side (peaks ${audio.peak})`);
    assert.strictEqual(audio.underruns, 0, 'the sound ran dry');
    assert.ok(await page.evaluate((n) => window.intros.shown > n + 700, kKnownFrame), 'the show did not go on');

    if (intro.screenshot) await assertHeldPicture(page, intro.program);

    // The end key, held a moment as the programs look at the keyboard at their own times.
    await page.keyboard.down(intro.end);
    await new Promise((r) => setTimeout(r, 300));
    await page.keyboard.up(intro.end);
    await waitFor(page, 'the closing text screen', () => window.intros.mode === 'text', null, 10000);
    const report = nativeReport(intro.program, ['--card', 'sb16', '--seed', '0']);
    assert.strictEqual(report.length, intro.program === 'intro_a' ? 0 : 2, `the native report: ${report}`);
    for (const line of [intro.closing.source, ...report.map((l) => l.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'))]) {
      await waitFor(page, `the closing screen's line ${line}`, (re) => new RegExp(re).test(document.getElementById('terminal').textContent),
        line, 10000);
    }
    // A key takes the closing screen away and the run ends, its underruns told by then.
    await page.keyboard.press('Space');
    await waitFor(page, 'the end of the run', () => window.intros.ended, null, 10000);
    assert.doesNotMatch(await page.evaluate(() => window.intros.errors), /underrun/);
    assert.deepStrictEqual(errors, []);
    await page.close();
  });
}

// A browser that cannot hand a canvas to a worker, on a page without an AudioWorklet (as
// one served without a secure origin has none): the page draws the worker's pictures and
// plays its sound on its own thread.
test("intro_a without a worker's canvas or an AudioWorklet: the page draws and plays it itself", async () => {
  const { page, errors } = await open('intro_a.html', `?card=sb16&seed=0&hold=${kKnownFrame}`, kShotViewport, () => {
    delete HTMLCanvasElement.prototype.transferControlToOffscreen;
    delete BaseAudioContext.prototype.audioWorklet;
  });
  assert.ok(await page.evaluate(() => !HTMLCanvasElement.prototype.transferControlToOffscreen &&
    !('audioWorklet' in new AudioContext())), 'the page still has them');
  await page.mouse.click(200, 300);
  await waitFor(page, `shown frame ${kKnownFrame}`, (n) => window.intros.held === n, kKnownFrame, 30000);
  await waitFor(page, '5 s of sound', () => window.intros.audio.blocks * 1024 >= 5 * 48000, null, 20000);
  const audio = await page.evaluate(() => window.intros.audio);
  assert.ok(Math.min(...audio.peak) > 1000, `the sound is silent on a side (peaks ${audio.peak})`);
  await assertHeldPicture(page, 'intro_a');
  assert.deepStrictEqual(errors, []);
  await page.close();
});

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
