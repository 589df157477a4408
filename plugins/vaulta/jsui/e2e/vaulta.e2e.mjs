// Drives the built page in headless Chromium against the bridge stand-in.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  artifactsDir, checkList, distDir, expect, installStandIn, launchBrowser, recordedReplies, serve, waitFor, watchPage,
} from '@quillmere/face/e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = distDir(path.join(here, '..'));
const artifacts = artifactsDir();
const replies = recordedReplies();

const pct = (value) => ({ start: 0, end: 100, value });
const lowCut = (value) => ({ start: 20, end: 800, value, skew: 0.5 });
const highCut = (value) => ({ start: 1000, end: 20000, value, skew: 0.5 });
const kEngines = ['Spring', 'Shimmer', 'Studio', 'Simple'];
const kConfig = {
  sliders: {
    mix: pct(30), tone: { start: -100, end: 100, value: 0 }, level: { start: -24, end: 24, value: 0 },
    'spring.decay': { start: 0.4, end: 5, value: 3 }, 'spring.tension': pct(50), 'spring.locut': lowCut(60), 'spring.hicut': highCut(8000),
    'space.decay': { start: 4, end: 10, value: 6 }, 'space.damping': pct(40), 'space.locut': lowCut(100), 'space.hicut': highCut(9000),
    'studio.decay': { start: 0.5, end: 8, value: 3 }, 'studio.size': { start: 0.5, end: 1.5, value: 1 }, 'studio.predelay': { start: 0, end: 60, value: 20 },
    'studio.damping': pct(30), 'studio.locut': lowCut(80), 'studio.hicut': highCut(12000),
    'simple.amount': pct(40),
  },
  toggles: { on: true, 'spring.amp': false },
  combos: { engine: { index: 2, choices: kEngines }, 'space.octave': { index: 2, choices: ['-1 Oct', '0', '+1 Oct'] } },
  presets: { factory: ['Init', 'Big and Simple', 'Dark Hall'], user: [], currentKind: 'factory', currentName: 'Init', modified: false, canAuthor: false },
  functions: ['presetList', 'presetLoad', 'presetSave', 'formatKnobValue', 'reportContentSize', 'rememberFaceTheme', 'updateStatus',
    'updateAnnounced', 'cornerResizeStart', 'cornerResizeDrag', 'cornerResizeEnd', 'cornerResizeInset', 'hostNoticeStatus'],
  replies,
};

// The display of the engine shown: its trace's points.
const tracePoints = (page, name) => page.$eval(`svg[aria-label="${name} reverb decay"] path.qf-scope-main`,
  (p) => p.getAttribute('d').split(/[ML]/).filter((s) => s.trim()).map((s) => s.trim().split(' ').map(Number)));
const bodyKnobs = (page) => page.$$eval('.qf-engine-body:not(.qf-engine-hidden) [role="slider"]', (els) => els.map((e) => e.getAttribute('aria-label')));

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
    await page.getByRole('button', { name: 'Reverb engine', exact: true }).click();
    await page.getByRole('option', { name }).click();
    await page.locator(`svg[aria-label="${name} reverb decay"]`).waitFor({ timeout: 3000 });
  };

  await check('one Reverb panel under the preset bar, 206 px of design width', async () => {
    const names = await page.$$eval('.qf-module-name', (els) => els.map((e) => e.textContent));
    expect(JSON.stringify(names) === '["Reverb"]', `modules ${names}`);
    expect(await page.title() === 'Quillmere Vaulta', `title ${await page.title()}`);
    await waitFor(page, () => window.__standIn.reportedAt, null, 'never reported its size');
    const r = await page.evaluate(() => window.__standIn.reportedAt);
    expect(r.w === 206, `design width ${r.w} x ${r.h}`);
    const accent = await page.$eval('.qf-module', (e) => getComputedStyle(e).getPropertyValue('--qf-accent').trim());
    expect(accent === '#6fa8ff', `accent ${accent}`);
    expect(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });
  await page.screenshot({ path: path.join(artifacts, 'vaulta-onyx.png') });

  await check('every engine draws its decay display, with its own controls', async () => {
    const expected = {
      Spring: ['Decay', 'Tension', 'Low Cut', 'High Cut'], Shimmer: ['Decay', 'Damping', 'Low Cut', 'High Cut'],
      Studio: ['Decay', 'Size', 'Pre-delay', 'Damping', 'Low Cut', 'High Cut'], Simple: ['Amount'],
    };
    for (const [i, name] of kEngines.entries()) {
      await engine(name);
      expect(Math.round((await value('engine')) * 3) === i, `engine ${name} not set`);
      const points = await tracePoints(page, name);
      expect(points.length === 151, `${name}: ${points.length} points`);
      expect(points.some(([, y]) => Math.abs(y - 31.5) > 5), `${name}: a flat tail`);
      expect(await page.locator(`svg[aria-label="${name} reverb decay"] path.qf-scope-band`).count() === 1, `${name}: no band`);
      const knobs = await bodyKnobs(page);
      expect(JSON.stringify(knobs) === JSON.stringify(expected[name]), `${name} shows ${knobs}`);
      await page.screenshot({ path: path.join(artifacts, `vaulta-${name.toLowerCase()}.png`) });
    }
    // Simple: Amount alone, with neither the Amp pill nor the octave stepper.
    expect(await page.locator('.qf-engine-body:not(.qf-engine-hidden) button').count() === 0, 'Simple shows a button');
    const footer = await page.$$eval('.qf-module-footer [role="slider"]', (els) => els.map((e) => e.getAttribute('aria-label')));
    expect(JSON.stringify(footer) === '["Mix","Tone"]', `footer ${footer}`);
  });

  await check('the display follows its knobs at once', async () => {
    await engine('Studio');
    const before = await tracePoints(page, 'Studio');
    const size = page.locator('.qf-engine-body:not(.qf-engine-hidden)').getByRole('slider', { name: 'Pre-delay' });
    await size.focus();
    for (let i = 0; i < 30; ++i) await page.keyboard.press('ArrowUp');
    const after = await tracePoints(page, 'Studio');
    const firstOff = (pts) => pts.findIndex(([, y]) => y !== 31.5);
    expect(firstOff(after) > firstOff(before), `the tail starts at step ${firstOff(before)}, then ${firstOff(after)}`);
  });

  await check('the Amp pill and the octave stepper drive their switches', async () => {
    await engine('Spring');
    await page.getByRole('button', { name: 'Amp' }).filter({ visible: true }).click();
    expect(await value('spring.amp') === true, 'Amp did not switch on');
    await engine('Shimmer');
    const before = await tracePoints(page, 'Shimmer');
    await page.getByRole('button', { name: 'Shimmer octave: next' }).click();
    expect(Math.round((await value('space.octave')) * 2) === 0, `octave ${await value('space.octave')}`);
    await page.getByText('-1 Oct', { exact: true }).waitFor({ timeout: 3000 });
    expect(JSON.stringify(await tracePoints(page, 'Shimmer')) !== JSON.stringify(before), 'the glide did not change');
  });

  await check('the preset bar asks for the list once and never steps or randomises', async () => {
    const names = await page.evaluate(() => window.__standIn.calls.map((c) => c.name));
    expect(names.filter((n) => n === 'presetList').length === 1, `presetList ${names.filter((n) => n === 'presetList').length} times`);
    for (const n of ['presetStep', 'presetRandomize', 'presetDelete', 'presetUpdateFactory', 'presetDeleteFactory']) expect(!names.includes(n), `called ${n}`);
    await page.getByRole('button', { name: 'Presets' }).click();
    const list = page.getByRole('dialog', { name: 'Presets' });
    await list.getByRole('button', { name: 'Dark Hall' }).click();
    await waitFor(page, () => document.querySelector('.qf-preset-box').textContent.includes('Dark Hall'), null, 'the box does not show it');
  });

  await check('the theme from "grey" goes to "onyx"', async () => {
    const grey = await browser.newPage();
    const greyErrors = watchPage(grey, url);
    await grey.addInitScript(installStandIn, { ...kConfig, faceTheme: ['grey'] });
    await grey.goto(url);
    await grey.waitForSelector('.qf-module');
    expect(await grey.evaluate(() => document.documentElement.getAttribute('data-face-theme')) === 'grey', 'not started in grey');
    const page = await grey.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--qf-page').trim());
    expect(page === '#cfd4d7', `the grey page colour is ${page}`);
    await grey.screenshot({ path: path.join(artifacts, 'vaulta-grey.png') });
    await grey.getByRole('button', { name: 'Switch theme' }).click();
    await waitFor(grey, () => document.documentElement.getAttribute('data-face-theme') === 'onyx', null, 'not onyx');
    const themes = await grey.evaluate(() => window.__standIn.calls.filter((c) => c.name === 'rememberFaceTheme').map((c) => c.params[0]));
    expect(JSON.stringify(themes) === '["onyx"]', `remembered ${themes}`);
    expect(greyErrors.length === 0, greyErrors.join('; '));
    await grey.close();
  });

  await check('the page scales a saved design size to the window, then its own', async () => {
    const big = await browser.newPage();
    await big.setViewportSize({ width: 412, height: 1248 });
    await big.addInitScript(installStandIn, { ...kConfig, designSize: [206, 624] });
    await big.goto(url);
    await big.waitForSelector('.qf-module');
    await waitFor(big, () => document.body.style.transform.includes('scale(2)'), null, 'not scaled by 2');
    await waitFor(big, () => window.__standIn.reportedAt, null, 'never reported its size');
    const { w, h } = await big.evaluate(() => window.__standIn.reportedAt);
    await big.setViewportSize({ width: 300, height: 624 });
    const scale = Math.min(300 / w, 624 / h);
    const left = Math.max(0, (300 - w * scale) / 2);
    await waitFor(big, ([s, l]) => {
      const m = /translate\(([\d.]+)px, 0px\) scale\(([\d.]+)\)/.exec(document.body.style.transform);
      return m && Math.abs(Number(m[1]) - l) < 0.01 && Math.abs(Number(m[2]) - s) < 1e-4;
    }, [scale, left], `not fitted to 300 x 624 as ${w} x ${h}`);
    await big.close();
  });

  await check('no page errors and nothing fetched from outside the loopback address', async () => {
    expect(errors.length === 0, errors.join('; '));
  });
} finally {
  await close();
  server.close();
}
finish();
