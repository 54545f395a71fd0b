// The web build's weight and speed: node bench/web/page_bench.js [SITE]. For each program
// the gzipped size of its .wasm and .js (at most 1.5 MB together); for each intro, served
// on this machine, the time from the start gesture to its first picture (at most 1 s) and
// the share of a core that the page's main thread uses while the show runs in headless
// Chromium (at most 10%), over 10 s of show after its first 300 frames, beside the share
// of the program's worker thread, where the program runs (from /proc; no target). Needs
// scripts/web.sh --build-only first (it also installs Chromium and puppeteer-core).
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const root = path.resolve(__dirname, '../..');
const { launch, waitFor } = require(path.join(root, 'tests/web/browser.js'));
const { serve } = require(path.join(root, 'host/web/serve.js'));
const site = path.resolve(process.argv[2] || path.join(root, 'build-web/site'));
const kMostBytes = 1.5 * 1024 * 1024;
const kMeasureMs = 10000;

// The CPU time in seconds of the threads of `browser`'s processes whose names begin with
// `name` (Chromium names its dedicated workers' threads so); null where there is none.
function threadSeconds(browser, name) {
  const children = new Map();
  const stat = (file) => {
    const text = fs.readFileSync(file, 'utf8');
    return { comm: text.slice(text.indexOf('(') + 1, text.lastIndexOf(')')), fields: text.slice(text.lastIndexOf(')') + 2).split(' ') };
  };
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const ppid = stat(`/proc/${pid}/stat`).fields[1];
      children.set(ppid, [...(children.get(ppid) || []), pid]);
    } catch (e) {
      // gone meanwhile
    }
  }
  let ticks = null;
  for (let pending = [String(browser.process().pid)]; pending.length;) {
    const pid = pending.pop();
    pending.push(...(children.get(pid) || []));
    try {
      for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
        const { comm, fields } = stat(`/proc/${pid}/task/${task}/stat`);
        if (comm.startsWith(name)) ticks = (ticks || 0) + Number(fields[11]) + Number(fields[12]);
      }
    } catch (e) {
      // gone meanwhile
    }
  }
  return ticks === null ? null : ticks / 100; // USER_HZ
}

const gzipped = (file) => zlib.gzipSync(fs.readFileSync(path.join(site, file)), { level: 9 }).length;
const mb = (n) => (n / (1024 * 1024)).toFixed(2) + ' MB';

(async () => {
  let fine = true;
  for (const program of ['intro_a', 'intro_b', 'intro_c', 'modplay']) {
    const size = gzipped(program + '.wasm') + gzipped(program + '.js');
    fine = fine && size <= kMostBytes;
    console.log(`${program}: .wasm + .js ${mb(size)} gzipped${size <= kMostBytes ? '' : ' (over 1.5 MB)'}`);
  }
  const server = await serve(site);
  const browser = await launch();
  try {
    for (const program of ['intro_a', 'intro_b', 'intro_c']) {
      const page = await browser.newPage();
      await page.setViewport({ width: 1024, height: 800 });
      await page.goto(server.url + program + '.html?card=sb16', { waitUntil: 'load' });
      await page.mouse.click(200, 300);
      if (program === 'intro_b') {
        await waitFor(page, 'the prompt', () => window.intros.shown > 0, null, 10000);
        await page.keyboard.press('Space');
      }
      await waitFor(page, 'frame 300', () => window.intros.shown >= 300, null, 30000);
      const first = await page.evaluate(() => window.intros.firstPictureMs);
      const before = await page.metrics();
      const workerBefore = threadSeconds(browser, 'DedicatedWorker');
      const shownBefore = await page.evaluate(() => window.intros.shown);
      await new Promise((r) => setTimeout(r, kMeasureMs));
      const after = await page.metrics();
      const workerAfter = threadSeconds(browser, 'DedicatedWorker');
      const shownAfter = await page.evaluate(() => window.intros.shown);
      const share = (after.TaskDuration - before.TaskDuration) / (after.Timestamp - before.Timestamp);
      const worker = workerBefore === null || workerAfter === null ? ''
        : `, worker threads ${((100 * (workerAfter - workerBefore)) / (after.Timestamp - before.Timestamp)).toFixed(1)}%`;
      const rate = (shownAfter - shownBefore) / (after.Timestamp - before.Timestamp);
      fine = fine && first <= 1000 && share <= 0.1;
      console.log(`${program}: first picture ${first.toFixed(0)} ms after the start gesture; main thread ` +
        `${(100 * share).toFixed(1)}% of a core${worker} at ${rate.toFixed(1)} frames a second`);
      await page.close();
    }
  } finally {
    await browser.close();
    server.close();
  }
  process.exit(fine ? 0 : 1);
})();
