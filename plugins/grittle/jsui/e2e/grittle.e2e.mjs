// Drives the built page in headless Chromium against the bridge stand-in.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  artifactsDir, checkList, distDir, expect, installStandIn, launchBrowser, recordedReplies, serve, waitFor, watchPage,
} from '@quillmere/face/e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = distDir(path.join(here, '..'));
const artifacts = artifactsDir();
const replies = { ...recordedReplies(), ...recordedReplies('grittle-native-replies.json') };

const pct = (value) => ({ start: 0, end: 100, value });
const signed = (value) => ({ start: -100, end: 100, value });
const kEngines = ['Ring Mod', 'Crasher', 'Rust', 'Drive', 'Comp'];
const kConfig = {
  sliders: {
    mix: pct(50), tone: signed(0), level: { start: -12, end: 12, value: 0 },
    'ring.freq': pct(40), 'ring.tweak': pct(0), 'ring.lp': pct(60), 'ring.rect': signed(0),
    'crush.bits': pct(35), 'crush.rate': pct(30), 'crush.lp': pct(45), 'crush.jitter': pct(0),
    'rust.grind': pct(50), 'amp.drive': pct(35), 'amp.mids': pct(0), 'amp.bit': pct(50), 'amp.tone': signed(0),
    'cmp.sensitivity': { start: 0, end: 60, value: 20 }, 'cmp.ratio': { start: 0, end: 9, value: 4 },
    'cmp.attack': { start: 0.01, end: 900, value: 2 }, 'cmp.release': { start: 1, end: 2000, value: 50 },
    'cmp.gain': { start: -12, end: 36, value: 0 },
  },
  toggles: { on: true, 'cmp.scfilter': false, 'cmp.automakeup': true },
  combos: {
    engine: { index: 4, choices: kEngines },
    'ring.mode': { index: 1, choices: ['Wobble', 'Octave'] },
    'rust.mode': { index: 0, choices: ['Oxide', 'Contact'] },
  },
  knobTexts: { 'cmp.gain': { toggle: 'cmp.automakeup', on: replies.makeupText, off: replies.makeupText } },
  presets: { factory: ['Init', 'Bell Ring', 'Broken Speaker'], user: [], currentKind: 'factory', currentName: 'Init', modified: false, canAuthor: false },
  functions: ['presetList', 'presetLoad', 'presetSave', 'formatKnobValue', 'reportContentSize', 'rememberFaceTheme',
    'updateStatus', 'updateAnnounced', 'cornerResizeStart', 'cornerResizeDrag', 'cornerResizeEnd', 'cornerResizeInset', 'hostNoticeStatus'],
  replies,
};

// Pixels of the gain line's colour below the top of the meter: the line dips there only
// with gain reduction (the readout, of the same colour, sits above).
const gainPixels = (page) => page.evaluate(() => {
  const c = document.querySelector('.qf-comp-scope');
  if (!c || !c.width) return 0;
  const top = Math.ceil(16 * (c.height / c.clientHeight));
  const data = c.getContext('2d').getImageData(0, top, c.width, c.height - top).data;
  let count = 0;
  for (let i = 0; i < data.length; i += 4)
    if (data[i + 3] > 200 && Math.abs(data[i] - 0xc9) < 24 && Math.abs(data[i + 1] - 0xc5) < 24 && Math.abs(data[i + 2] - 0xc5) < 24) count += 1;
  return count;
});

// A fixed random source for the demo feed.
const seedRandom = () => {
  let s = 7;
  Math.random = () => ((s = (s * 16807) % 2147483647) / 2147483647);
};

const { check, finish } = checkList();
const server = await serve(dist);
const url = `http://127.0.0.1:${server.address().port}/`;
const { browser, close } = await launchBrowser({ width: 600, height: 800 });
try {
  const page = await browser.newPage();
  const errors = watchPage(page, url);
  await page.addInitScript(installStandIn, kConfig);
  await page.goto(url);
  await page.waitForSelector('.qf-module');
  const value = (id) => page.evaluate((i) => window.__standIn.values[i], id);
  const engine = async (name) => {
    await page.getByRole('button', { name: 'Engine', exact: true }).click();
    await page.getByRole('option', { name }).click();
  };

  await check('one Artifact panel under the preset bar, 206 px of design width', async () => {
    const names = await page.$$eval('.qf-module-name', (els) => els.map((e) => e.textContent));
    expect(JSON.stringify(names) === '["Artifact"]', `modules ${names}`);
    expect(await page.title() === 'Quillmere Grittle', `title ${await page.title()}`);
    await waitFor(page, () => window.__standIn.reportedAt, null, 'never reported its size');
    const r = await page.evaluate(() => window.__standIn.reportedAt);
    expect(r.w === 206, `design width ${r.w} x ${r.h}`);
    const accent = await page.$eval('.qf-module', (e) => getComputedStyle(e).borderTopColor);
    expect(accent === 'rgb(255, 122, 138)', `accent ${accent}`);
    expect(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });

  await check('the meter draws the recorded batch: input, threshold and gain', async () => {
    await waitFor(page, () => document.querySelector('.qf-comp-scope'), null, 'no meter on Comp');
    const before = await gainPixels(page);
    expect(before === 0, `gain reduction drawn before any point: ${before}`);
    await page.evaluate((batch) => window.__JUCE__.backend.emitByBackend('compMeter', JSON.stringify(batch)), replies.compMeter);
    await page.waitForTimeout(400);
    const after = await gainPixels(page);
    expect(after > 20, `gain line pixels ${before} -> ${after}`);
    await page.screenshot({ path: path.join(artifacts, 'grittle-comp.png') });
  });

  await check('the makeup knob ignores drags while auto makeup is on; "A" frees it', async () => {
    const knob = page.getByRole('slider', { name: 'Makeup' });
    const drag = async () => {
      const box = await knob.boundingBox();
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
      await page.mouse.down();
      await page.mouse.move(box.x + box.width / 2, box.y - 60, { steps: 6 });
      await page.mouse.up();
    };
    await page.getByTitle('Auto Makeup is setting this').waitFor({ timeout: 3000 });
    const was = await value('cmp.gain');
    await drag();
    expect(await value('cmp.gain') === was, `makeup moved to ${await value('cmp.gain')} while locked`);
    await page.getByRole('button', { name: 'Auto Makeup' }).click();
    expect(await value('cmp.automakeup') === false, 'auto makeup still on');
    await page.getByTitle('Auto Makeup is setting this').waitFor({ state: 'detached', timeout: 3000 });
    await drag();
    expect(await value('cmp.gain') > was, `makeup did not move: ${await value('cmp.gain')}`);
  });

  await check('ring.mode 1 lights "Octave"; the switch sets 0 and lights "Wobble"', async () => {
    await engine('Ring');
    await waitFor(page, () => Math.round(window.__standIn.values.engine * 4) === 0, null, 'engine is not Ring');
    const lit = () => page.$$eval('.qf-engine-body:not(.qf-engine-hidden) .qf-switch-side.qf-active', (els) => els.map((e) => e.textContent));
    expect(JSON.stringify(await lit()) === '["Octave"]', `lit ${await lit()}`);
    expect(await page.locator('.qf-comp-scope').count() === 0, 'the meter stays on another engine');
    await page.screenshot({ path: path.join(artifacts, 'grittle-ring.png') });
    await page.getByRole('switch', { name: 'Wobble / Octave' }).click();
    expect(await value('ring.mode') === 0, `ring.mode ${await value('ring.mode')}`);
    expect(JSON.stringify(await lit()) === '["Wobble"]', `lit ${await lit()}`);
  });

  await check('every engine draws its display and the card keeps its size', async () => {
    const size = () => page.$eval('.qf-card', (e) => `${e.offsetWidth}x${e.offsetHeight}`);
    const first = await size();
    for (const name of ['Crasher', 'Rust', 'Drive']) {
      await engine(name);
      const d = await page.$eval('.qf-lofi-scope .qf-scope-main', (e) => e.getAttribute('d'));
      expect(d && d.split('L').length > 10, `${name} draws ${d}`);
      expect(await size() === first, `${name}: ${await size()} != ${first}`);
      await page.screenshot({ path: path.join(artifacts, `grittle-${name.toLowerCase()}.png`) });
    }
    expect(await page.locator('.qf-lofi-clean').count() === 1, 'no clean sine behind the drive');
  });

  await check('the theme switches to light', async () => {
    await page.getByRole('button', { name: 'Switch theme' }).click();
    await waitFor(page, () => !document.documentElement.hasAttribute('data-face-theme'), null, 'not light');
    const accent = await page.$eval('.qf-module', (e) => getComputedStyle(e).borderTopColor);
    expect(accent === 'rgb(208, 72, 90)', `light accent ${accent}`);
    await page.screenshot({ path: path.join(artifacts, 'grittle-light.png') });
  });

  // The relays answer (the engine is Comp), the natives do not.
  await check('without the native bridge the meter runs the demo feed', async () => {
    const plain = await browser.newPage();
    const plainErrors = watchPage(plain, url);
    await plain.addInitScript(seedRandom);
    await plain.addInitScript(installStandIn, { ...kConfig, functions: [] });
    await plain.goto(url);
    await plain.locator('.qf-comp-scope').waitFor({ timeout: 3000 });
    await plain.waitForTimeout(1500);
    const drawn = await gainPixels(plain);
    expect(drawn > 20, `demo gain pixels ${drawn}`);
    await plain.screenshot({ path: path.join(artifacts, 'grittle-demo.png') });
    expect(plainErrors.length === 0, plainErrors.join('; '));
    await plain.close();
  });

  await check('no page errors and nothing fetched from outside the loopback address', async () => {
    expect(errors.length === 0, errors.join('; '));
  });
} finally {
  await close();
  server.close();
}
finish();
