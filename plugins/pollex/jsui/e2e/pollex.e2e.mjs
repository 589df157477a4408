// Drives the built page in headless Chromium against the bridge stand-in.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  artifactsDir, checkList, distDir, expect, installStandIn, launchBrowser, recordedReplies, serve, waitFor, watchPage,
} from '@quillmere/face/e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = distDir(path.join(here, '..'));
const artifacts = artifactsDir();
const replies = { ...recordedReplies(), ...recordedReplies('pollex-native-replies.json') };

const pct = (value) => ({ start: 0, end: 100, value });
const unit = (value) => ({ start: 0, end: 1, value });
const choices = (index, list) => ({ index, choices: list });
const kConfig = {
  sliders: {
    size: unit(0.5), density: unit(7 / 18), offset: unit(12 / 19), feedback: pct(0), stretch: pct(0), shape: pct(55), scatter: pct(25),
    reverse: pct(25), stereo: pct(85), mod: pct(0), bit: pct(0), plow: pct(0), puni: pct(100), phigh: pct(0), pmix: pct(100),
    ltime: unit(0.357), rtime: unit(0.357), dfb: pct(30), dmix: pct(30), decay: { start: 0.5, end: 8, value: 3 },
    rlocut: { start: 20, end: 800, skew: 0.437559754, value: 70 }, rmix: pct(30), dry: pct(75), grains: pct(65), filter: pct(100),
    reso: pct(0), drive: pct(35), lforate: unit(0.3), level: { start: -24, end: 12, value: 0 }, chance: pct(100),
  },
  toggles: { freeze: false, loopsync: true, dlink: true, dtsync: true, mlink: false, on: true, lfosync: false, lfoon: true, scaleon: true, delon: true, revon: true },
  combos: {
    scale: choices(0, ['Major', 'Minor', 'Pentatonic Major', 'Pentatonic Minor', 'Chromatic']),
    root: choices(0, ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B']),
    dtype: choices(0, ['Normal', 'Wide', 'Ping Pong']), shapefamily: choices(0, ['Triangle', 'Gaussian', 'Sinc', 'Spike']),
    droute: choices(1, ['Dry/Wet', 'Wet Only', 'Dry Only']), rroute: choices(1, ['Dry/Wet', 'Wet Only', 'Dry Only']),
    stretchlen: choices(4, ['1/16', '1/8', '1/4', '1/2', '1 Bar', '2 Bars']),
  },
  presets: { factory: ['Init', 'Clouds - Drift', 'Clouds - Glass'], user: [], currentKind: 'factory', currentName: 'Init', modified: false, canAuthor: false },
  functions: ['hostNoticeStatus', 'hostNoticeShown', 'hostNoticeDismiss', 'cornerResizeStart', 'cornerResizeDrag', 'cornerResizeEnd',
    'cornerResizeInset', 'tunerSetOpen', 'eqSpectrumSetOpen', 'tunerSetMute', 'reportContentSize', 'formatKnobValue', 'lfoGetBreakpoints',
    'lfoSetBreakpoints', 'lfoRoutingGet', 'lfoRoutingSet', 'loopExport', 'presetList', 'presetLoad', 'presetSave', 'presetStep',
    'presetDelete', 'presetUpdateFactory', 'presetDeleteFactory', 'presetRandomize', 'rememberFaceTheme', 'updateCheck',
    'updateSetAutomatic', 'updateAnnounced'],
  replies,
};

const { check, finish } = checkList();
const server = await serve(dist);
const url = `http://127.0.0.1:${server.address().port}/`;
const { browser, close } = await launchBrowser({ width: 990, height: 563 });
try {
  const page = await browser.newPage();
  const errors = watchPage(page, url);
  await page.addInitScript(installStandIn, kConfig);
  await page.goto(url);
  await page.waitForSelector('.px-plate');
  const values = () => page.evaluate(() => ({ ...window.__standIn.values }));
  const send = (id, payload) => page.evaluate(([i, p]) => window.__JUCE__.backend.emitByBackend(i, JSON.stringify(p)), [id, payload]);
  const calls = (name) => page.evaluate((n) => window.__standIn.calls.filter((c) => c.name === n).map((c) => c.params), name);
  const centre = async (locator) => { const b = await locator.boundingBox(); return { x: b.x + b.width / 2, y: b.y + b.height / 2 }; };

  await check('the page renders every section, the design size is reported once', async () => {
    expect(await page.title() === 'Quillmere Pollex', `title ${await page.title()}`);
    for (const name of ['Grain', 'Pitch', 'Random', 'Mixer', 'Delay', 'Reverb'])
      expect(await page.locator(`section[aria-label="${name}"]`).count() === 1, `no ${name} section`);
    for (const caption of ['Rate', 'Offset', 'Size', 'Wide', 'Shape', 'Stretch', 'Low', 'Unison', 'High', 'Scatter', 'Reverse', 'Chance', 'Mod',
      'Drive', 'Bit', 'Fback', 'Filter', 'Reso', 'Feedback', 'Decay', 'Low Cut', 'Dry', 'Grains', 'LEVEL'])
      expect(await page.getByRole('slider', { name: caption, exact: true }).count() >= 1, `no ${caption}`);
    await waitFor(page, () => window.__standIn.reportedAt, null, 'never reported its size');
    await page.waitForTimeout(300);
    const n = (await calls('reportContentSize')).length;
    expect(n === 1, `reported ${n} times`);
    const r = await page.evaluate(() => window.__standIn.reportedAt);
    expect(r.w === 990, `design width ${r.w}`);
    expect(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });
  await page.screenshot({ path: path.join(artifacts, 'pollex-onyx.png') });

  finish();
} finally {
  await close();
  server.close();
}
