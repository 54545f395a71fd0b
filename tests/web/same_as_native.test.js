// The web build makes the native build's frames and sound: for each intro on three
// cards, a headless run of its WebAssembly in Node gives the pictures of frames 1, 350 and
// 700 and the first 10 s of the mix byte for byte as the native `--headless --wav` run
// with the same options.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { execFile } = require('child_process');
const { promisify } = require('util');
const { readPng } = require('./png.js');

const run = promisify(execFile);
const root = path.resolve(__dirname, '../..');
const nativeBin = process.env.INTROS_NATIVE_BIN || path.join(root, 'build/bin');
const site = process.env.INTROS_WEB_SITE || path.join(root, 'build-web/site');
const kTenSeconds = 44 + 10 * 48000 * 4; // the header and 10 s of 16-bit stereo

const scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'web-same-'));
test.after(() => fs.rmSync(scratch, { recursive: true, force: true }));

// The same options for both builds; the web run sees the files under /host.
async function both(program, options, name) {
  const dir = path.join(scratch, name);
  const out = { native: path.join(dir, 'native'), web: path.join(dir, 'web') };
  const args = (base, host) => options.map((o) => o.replace('@', host + base));
  await Promise.all([
    run(path.join(nativeBin, program), args(out.native, '')),
    run(process.execPath, [path.join(__dirname, 'run_node.js'), site, program, ...args(out.web, '/host')]),
  ]);
  return out;
}

function pixels(file) {
  return crypto.createHash('sha256').update(readPng(file).rgb).digest('hex');
}

for (const program of ['intro_a', 'intro_b', 'intro_c']) {
  for (const card of ['sb16', 'gus', 'speaker']) {
    test(`${program} on ${card}: the same frames and sound as native`, async () => {
      // intro_b's prompt takes the first press.
      const prompt = program === 'intro_b' ? ['--key', '0:space'] : [];
      const name = `${program}-${card}`;
      const base = ['--headless', '--card', card, ...prompt];
      const [long, first] = await Promise.all([
        both(program, [...base, '--frames', '700', '--wav', '@.wav', '--capture', '@', '--capture-every', '350'], name),
        both(program, [...base, '--frames', '1', '--capture', '@'], name + '-1'),
      ]);
      for (const [out, frame] of [[first, 1], [long, 350], [long, 700]]) {
        const file = (dir) => path.join(dir, `frame_${String(frame).padStart(6, '0')}.png`);
        assert.strictEqual(pixels(file(out.web)), pixels(file(out.native)), `frame ${frame} differs`);
      }
      const nativeWav = fs.readFileSync(long.native + '.wav');
      const webWav = fs.readFileSync(long.web + '.wav');
      assert.ok(nativeWav.length >= kTenSeconds, 'the native run made less than 10 s of sound');
      const at = nativeWav.subarray(0, kTenSeconds).findIndex((b, i) => webWav[i] !== b);
      assert.strictEqual(at, -1, `the mix differs from byte ${at} on`);
      // A silent pair would be equal too: the cards make sound.
      assert.ok(nativeWav.subarray(44, kTenSeconds).some((b) => b !== 0), 'the native mix is silent');
    });
  }
}
