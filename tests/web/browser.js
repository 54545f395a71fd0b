// What the page tests share: the site served on this machine's loopback, and Debian's
// Chromium, headless, driven through puppeteer-core.
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const kTypes = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.mod': 'application/octet-stream',
};

// Serves `root` on 127.0.0.1 at a free port; resolves to { url, close }.
function serve(root) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.join(root, path.normalize(name === '/' ? '/index.html' : name));
    if (!file.startsWith(root) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': kTypes[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({ url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() });
    });
  });
}

async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'web-chromium-'));
  const args = [
    '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', `--user-data-dir=${profile}`,
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: process.env.INTROS_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args,
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// Waits until `predicate` (run in the page with `arg`) is true, polling; throws with
// `what` and the page's state when it is not within `ms`.
async function waitFor(page, what, predicate, arg, ms) {
  try {
    await page.waitForFunction(predicate, { timeout: ms, polling: 100 }, arg);
  } catch (e) {
    const state = await page.evaluate(() => JSON.stringify({ ...window.intros, watch: undefined }));
    throw new Error(`${what}: not within ${ms} ms (page state ${state})`);
  }
}

module.exports = { serve, launch, waitFor };
