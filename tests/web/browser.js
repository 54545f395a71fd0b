// What the page tests share: the site served on this machine's loopback, and Debian's
// Chromium, headless, driven through puppeteer-core.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { serve } = require('../../host/web/serve.js');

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
