// Drives the built page in headless Chromium against the bridge stand-in.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  artifactsDir, checkList, distDir, expect, installStandIn, launchBrowser, recordedReplies, serve, waitFor, watchPage,
} from '@quillmere/face/e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = distDir(path.join(here, '..'));
const artifacts = artifactsDir();
const replies = { ...recordedReplies(), ...recordedReplies('wavern-native-replies.json') };
const waves = replies.getPitchWaves.waves;

const pct = (value) => ({ start: 0, end: 100, value });
const unit = (value) => ({ start: 0, end: 1, value });
const kEngines = ['Tape', 'Tremolo', 'Chorus', 'Phaser', 'Filter', 'Pitch'];
const kConfig = {
  sliders: {
    mix: pct(40), tone: { start: -100, end: 100, value: 0 }, level: { start: -24, end: 24, value: 0 },
    'trem.amount': pct(50), 'trem.rate': unit(0.5), 'trem.shape': pct(50), 'trem.tube': pct(0), 'trem.attack': { start: 0, end: 4, value: 0 },
    'tape.sat': pct(30), 'tape.flutter': pct(20), 'tape.wear': pct(10), 'tape.noise': pct(10),
    'filter.freq': unit(0.487), 'filter.q': pct(40), 'filter.range': pct(50), 'filter.time': unit(0.5),
    'pitch.low': { start: -24, end: 24, value: -12 }, 'pitch.high': { start: -24, end: 24, value: -12 },
  },
  toggles: { on: true, 'tape.stereo': true, 'trem.sync': false, 'filter.sync': false, 'filter.stereo': false, 'pitch.link': true },
  combos: {
    engine: { index: 1, choices: kEngines },
    'filter.wave': { index: 0, choices: ['Triangle', 'Ramp', 'Square'] },
    'pitch.wave': { index: 0, choices: waves.map((w) => `${w.category} - ${w.name}`) },
    'pitch.rate': { index: 4, choices: ['1/16', '1/8', '1/4', '1/2', '1 Bar', '2 Bars', '4 Bars', '8 Bars'] },
  },
  knobTexts: replies.knobTexts,
  presets: { factory: ['Init', 'Slow Wobble', 'Tape Wash'], user: ['Mine'], currentKind: 'factory', currentName: 'Init', modified: false, canAuthor: false },
  functions: ['presetList', 'presetLoad', 'presetSave', 'formatKnobValue', 'getPitchWaves', 'reportContentSize', 'rememberFaceTheme',
    'updateStatus', 'updateAnnounced', 'cornerResizeStart', 'cornerResizeDrag', 'cornerResizeEnd', 'cornerResizeInset', 'hostNoticeStatus'],
  replies,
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
    await page.getByRole('button', { name: 'Mod engine', exact: true }).click();
    await page.getByRole('option', { name }).click();
  };

  await check('one Mod panel under the preset bar, 206 px of design width', async () => {
    const names = await page.$$eval('.qf-module-name', (els) => els.map((e) => e.textContent));
    expect(JSON.stringify(names) === '["Mod"]', `modules ${names}`);
    expect(await page.title() === 'Quillmere Wavern', `title ${await page.title()}`);
    await waitFor(page, () => window.__standIn.reportedAt, null, 'never reported its size');
    const r = await page.evaluate(() => window.__standIn.reportedAt);
    expect(r.w === 206, `design width ${r.w} x ${r.h}`);
    const n = await page.evaluate(() => window.__standIn.calls.filter((c) => c.name === 'reportContentSize').length);
    expect(n === 1, `reported ${n} times`);
    expect(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });
  await page.screenshot({ path: path.join(artifacts, 'wavern-onyx.png') });

  await check('Tape hides Mix, every other engine shows it', async () => {
    const mix = () => page.locator('.qf-module-footer [role="slider"][aria-label="Mix"]').count();
    expect(await mix() === 1, 'no Mix on Trem');
    await engine('Tape');
    await waitFor(page, () => Math.round(window.__standIn.values.engine * 5) === 0, null, 'engine is not Tape');
    expect(await mix() === 0, 'Mix shown on Tape');
    await page.screenshot({ path: path.join(artifacts, 'wavern-tape.png') });
    await engine('Chorus');
    expect(await mix() === 1, 'no Mix on Chorus');
  });

  await check('the Time text names a period, and a division with Sync', async () => {
    await engine('Filter');
    const time = page.getByRole('slider', { name: 'Time' });
    await time.hover();
    const caption = time.locator('xpath=..').locator('.qf-knob-caption');
    await waitFor(page, () => [...document.querySelectorAll('.qf-knob-caption')].some((c) => c.textContent === '450 ms'), null,
      `Time reads ${await caption.textContent()}`);
    await page.getByRole('button', { name: 'Sync' }).filter({ visible: true }).click();
    expect(await value('filter.sync') === true, 'Sync did not switch on');
    await time.hover();
    await waitFor(page, () => [...document.querySelectorAll('.qf-knob-caption')].some((c) => c.textContent === '1/4T'), null,
      `Time reads ${await caption.textContent()} with Sync`);
    await page.screenshot({ path: path.join(artifacts, 'wavern-filter.png') });
  });

  await check('the filter display follows the live modulation', async () => {
    const sweep = () => page.$$eval('.qf-scope-sweep', (els) => els.map((e) => e.getAttribute('d')));
    const [left, right] = await sweep();
    expect(left === right, 'the sweep bumps differ at rest');
    await page.evaluate(() => window.__JUCE__.backend.emitByBackend('filterMod', JSON.stringify({ modL: 1, modR: -0.5 })));
    await waitFor(page, (was) => document.querySelectorAll('.qf-scope-sweep')[0].getAttribute('d') !== was, left, 'the left bump did not move');
  });

  await check('the palette picks "Steps 8" as wave 12 and closes', async () => {
    await engine('Pitch');
    await waitFor(page, () => window.__standIn.calls.some((c) => c.name === 'getPitchWaves'), null, 'no getPitchWaves');
    await page.getByRole('button', { name: 'Wave', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Wave shapes' });
    await dialog.waitFor({ timeout: 3000 });
    for (const group of ['Basic', 'Glide', 'Random', 'Experimental']) await dialog.getByText(group, { exact: true }).waitFor({ timeout: 3000 });
    await page.screenshot({ path: path.join(artifacts, 'wavern-palette.png') });
    await dialog.getByRole('button', { name: 'Steps 8', exact: true }).click();
    await dialog.waitFor({ state: 'detached', timeout: 3000 });
    expect(Math.round((await value('pitch.wave')) * 23) === 12, `pitch.wave ${(await value('pitch.wave')) * 23}`);
    await page.evaluate(() => window.__JUCE__.backend.emitByBackend('pitchMod', JSON.stringify({ semitones: -12, phase: 0.25 })));
    await page.locator('.qf-scope-dot').waitFor({ timeout: 3000 });
    await page.screenshot({ path: path.join(artifacts, 'wavern-pitch.png') });
  });

  await check('the list picker shows the presets in order and loads one', async () => {
    await page.getByRole('button', { name: 'Presets' }).click();
    const list = page.getByRole('dialog', { name: 'Presets' });
    await list.waitFor({ timeout: 3000 });
    const rows = await list.locator('.qf-preset-item').allTextContents();
    expect(JSON.stringify(rows) === '["Init","Slow Wobble","Tape Wash","Mine"]', `rows ${rows}`);
    expect(await list.locator('hr').count() === 1, 'no rule before the user presets');
    await page.screenshot({ path: path.join(artifacts, 'wavern-presets.png') });
    await list.getByRole('button', { name: 'Tape Wash' }).click();
    await waitFor(page, () => window.__standIn.calls.some((c) => c.name === 'presetLoad' && c.params[1] === 'Tape Wash'), null, 'no presetLoad');
    await waitFor(page, () => document.querySelector('.qf-preset-box').textContent.includes('Tape Wash'), null, 'the box does not show it');
    expect(await page.getByRole('button', { name: 'Next preset' }).count() === 0, 'steppers shown');
    expect(await page.getByRole('button', { name: 'Randomise knobs' }).count() === 0, 'dice shown');
  });

  await check('the theme switches and is remembered', async () => {
    await page.getByRole('button', { name: 'Switch theme' }).click();
    await waitFor(page, () => !document.documentElement.hasAttribute('data-face-theme'), null, 'not light');
    await page.screenshot({ path: path.join(artifacts, 'wavern-light.png') });
    const themes = await page.evaluate(() => window.__standIn.calls.filter((c) => c.name === 'rememberFaceTheme').map((c) => c.params[0]));
    expect(JSON.stringify(themes) === '["light"]', `remembered ${themes}`);
  });

  await check('the face menu opens the about text', async () => {
    await page.getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('menuitem', { name: 'About' }).click();
    await page.getByText('Tape, tremolo, chorus, phaser, a filter and pitch: six effects that make your sound move.').waitFor({ timeout: 3000 });
    await page.keyboard.press('Escape');
  });

  await check('an empty preset list says so', async () => {
    const second = await browser.newPage();
    await second.addInitScript(installStandIn, { ...kConfig, presets: { factory: [], user: [], currentKind: 'factory', currentName: '', modified: false, canAuthor: false } });
    await second.goto(url);
    await second.getByRole('button', { name: 'Presets' }).click();
    await second.getByText('No presets yet').waitFor({ timeout: 3000 });
    await second.close();
  });

  await check('no page errors and nothing fetched from outside the loopback address', async () => {
    expect(errors.length === 0, errors.join('; '));
  });
} finally {
  await close();
  server.close();
}
finish();
