// What every page test shares: the built page served on the loopback address, headless
// Debian Chromium with a fresh profile, the recorded native replies and a small check list.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

export { installStandIn } from './standIn.js';

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../..');
const buildDir = path.join(repoRoot, 'build/release');

export function findChromium() {
  for (const dir of (process.env.PATH || '').split(path.delimiter))
    for (const name of ['chromium', 'chromium-browser'])
      if (fs.existsSync(path.join(dir, name))) return path.join(dir, name);
  throw new Error('chromium not found on PATH (scripts/setup.sh installs it)');
}

// The page's dist folder (QUILLMERE_FACE_DIST under ctest, else the jsui's own dist).
export const distDir = (jsuiDir) => path.resolve(process.env.QUILLMERE_FACE_DIST || path.join(jsuiDir, 'dist'));

export function artifactsDir() {
  const dir = path.resolve(process.env.QUILLMERE_ARTIFACTS || path.join(buildDir, 'artifacts'));
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

const kMime = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.woff': 'font/woff' };
export function serve(dist) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(req.url.split('?')[0]).replace(/^\/+/, '') || 'index.html';
    const file = path.join(dist, name);
    if (!file.startsWith(dist) || !fs.existsSync(file)) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'Content-Type': kMime[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// The real natives' replies, recorded by the C++ tests NativeRepliesTest.* (ctest runs them
// first) into the file QUILLMERE_NATIVE_REPLIES names, or a sibling of it.
export function recordedReplies(name = 'native-replies.json') {
  const main = path.resolve(process.env.QUILLMERE_NATIVE_REPLIES || path.join(buildDir, 'face/native-replies.json'));
  const file = name === 'native-replies.json' ? main : path.join(path.dirname(main), name);
  if (!fs.existsSync(file)) throw new Error(`${file} is missing: run "ctest -R native_replies" in the build first`);
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

// A fresh profile each run: Playwright passes it as --user-data-dir.
export async function launchBrowser(viewport = { width: 1280, height: 900 }) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qf-chromium-'));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    headless: true,
    viewport,
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
  const close = async () => { await browser.close(); fs.rmSync(profile, { recursive: true, force: true }); };
  return { browser, close };
}

// Page errors and any request that leaves the page's own loopback origin.
export function watchPage(page, url) {
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('request', (r) => { if (!r.url().startsWith(url) && !r.url().startsWith('data:')) errors.push(`outside request ${r.url()}`); });
  return errors;
}

export function checkList() {
  const failures = [];
  return {
    failures,
    async check(name, fn) {
      try { await fn(); console.log(`ok - ${name}`); } catch (e) { failures.push(name); console.log(`not ok - ${name}\n  ${e.message}`); }
    },
    finish() {
      if (failures.length) { console.log(`${failures.length} failed`); process.exit(1); }
      console.log('all passed');
    },
  };
}

export const expect = (cond, message) => { if (!cond) throw new Error(message); };
export async function waitFor(page, fn, arg, message) {
  try { await page.waitForFunction(fn, arg, { timeout: 5000 }); } catch { throw new Error(message); }
}
