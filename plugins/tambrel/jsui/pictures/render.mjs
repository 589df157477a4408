// Build step: the how-to's pictures drawn from pictures/live-midi-from.svg, one for each
// edition's product name, rendered to PNG by Debian's Chromium (the same one the page
// tests use), twice the drawn size for sharp scaling.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const PICTURES = [
  { file: 'live-midi-from-tambrel.png', name: 'Quillmere Tambrel' },
  { file: 'live-midi-from-tambrel-free.png', name: 'Quillmere Tambrel Free' },
];

function findChromium() {
  for (const dir of (process.env.PATH || '').split(path.delimiter))
    for (const name of ['chromium', 'chromium-browser'])
      if (fs.existsSync(path.join(dir, name))) return path.join(dir, name);
  throw new Error('chromium not found on PATH (scripts/setup.sh installs it)');
}

export async function renderPictures() {
  const source = fs.readFileSync(path.join(here, 'live-midi-from.svg'), 'utf8');
  const [, w, h] = source.match(/width="(\d+)" height="(\d+)"/).map(Number);
  const browser = await chromium.launch({ executablePath: findChromium(), headless: true, args: ['--disable-gpu', '--no-first-run'] });
  try {
    const page = await browser.newPage({ viewport: { width: w, height: h }, deviceScaleFactor: 2 });
    const out = [];
    for (const p of PICTURES) {
      const svg = source.replaceAll('{name}', p.name);
      await page.setContent(`<html><body style="margin:0;background:transparent">${svg}</body></html>`);
      out.push({ fileName: `assets/${p.file}`, source: await page.screenshot({ omitBackground: true, clip: { x: 0, y: 0, width: w, height: h } }) });
    }
    return out;
  } finally {
    await browser.close();
  }
}

// The Vite plugin: the PNGs go into the build's assets.
export function tambrelPictures() {
  return {
    name: 'tambrel-pictures',
    apply: 'build',
    async generateBundle() {
      for (const p of await renderPictures()) this.emitFile({ type: 'asset', fileName: p.fileName, source: p.source });
    },
  };
}
