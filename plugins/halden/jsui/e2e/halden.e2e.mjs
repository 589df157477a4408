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
const version = replies.updateStatus.checksOn.version;
const latest = replies.updateStatus.available.updates.latest;

const pct = (value) => ({ start: 0, end: 100, value });
const kConfig = {
  sliders: {
    ingain: { start: -24, end: 12, value: 0 }, outgain: { start: -24, end: 12, value: 0 },
    'art.mix': pct(50), 'art.level': { start: -12, end: 12, value: 0 }, 'art.ring.freq': pct(40),
    'dly.fb': pct(35), 'dly.mix': pct(35), 'dly.ltime': { start: 0, end: 1, value: 0.3 }, 'dly.rtime': { start: 0, end: 1, value: 0.5 },
    'rev.mix': pct(30), 'art.ring.band.mid': { start: 0, end: 1, value: 0.6 },
  },
  toggles: { on: true, 'art.on': true, 'mod.on': true, 'dly.on': true, 'rev.on': true, 'dly.sync': true, 'dly.timeunit': false, 'eq.on': true },
  combos: {
    'chain.order': { index: 0, choices: Array.from({ length: 24 }, (_, i) => `Order ${i}`) },
    'art.engine': { index: 0, choices: ['Ring Mod', 'Crasher', 'Rust', 'Drive', 'Comp'] },
    'dly.dtype': { index: 0, choices: ['Normal', 'Wide', 'Ping Pong'] },
    'mod.engine': { index: 1, choices: ['Tape', 'Tremolo', 'Chorus', 'Phaser', 'Filter', 'Pitch'] },
    'rev.engine': { index: 2, choices: ['Spring', 'Shimmer', 'Studio', 'Simple'] },
  },
  presetValues: { 'Pads - Warm Pad': { 'rev.mix': 90 } },
  presets: { factory: ['Init', 'Pads - Warm Pad', 'Pads - Glass', 'Drums - Crush Kit'], user: ['Mine'], currentKind: 'factory', currentName: 'Init', modified: false, canAuthor: false },
  functions: ['presetList', 'presetLoad', 'presetSave', 'presetRandomize', 'formatKnobValue', 'getDelayTimesMs', 'reportContentSize',
    'rememberFaceTheme', 'updateStatus', 'cornerResizeStart', 'cornerResizeDrag', 'cornerResizeEnd', 'cornerResizeInset',
    'tunerSetOpen', 'tunerSetMute', 'eqSpectrumSetOpen', 'updateAnnounced', 'hostNoticeStatus'],
  replies,
};

const { check, finish } = checkList();

const server = await serve(dist);
const url = `http://127.0.0.1:${server.address().port}/`;
const { browser, close } = await launchBrowser();
try {
  const page = await browser.newPage();
  const errors = watchPage(page, url);
  await page.addInitScript(installStandIn, kConfig);
  await page.goto(url);
  await page.waitForSelector('.qf-module-row');

  await check('the page renders its card and four modules in chain order', async () => {
    await waitFor(page, () => document.querySelector('.qf-module-row').dataset.order === '0123', null, 'order is not 0123');
    const names = await page.$$eval('.qf-module-name', (els) => els.map((e) => e.textContent));
    expect(JSON.stringify(names) === JSON.stringify(['Artifact', 'Mod', 'Delay', 'Reverb']), `modules ${names}`);
    expect((await page.textContent('.qf-card-header')).includes('Audio effect machine'), 'no subtitle');
    expect(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });

  await check('the content size is reported once', async () => {
    await waitFor(page, () => window.__standIn.calls.some((c) => c.name === 'reportContentSize'), null, 'never reported');
    await page.waitForTimeout(300);
    const n = await page.evaluate(() => window.__standIn.calls.filter((c) => c.name === 'reportContentSize').length);
    expect(n === 1, `reported ${n} times`);
  });

  await page.screenshot({ path: path.join(artifacts, 'halden-onyx.png') });

  await check('a knob moves its relay by keys and by dragging', async () => {
    const fb = page.getByRole('slider', { name: 'Feedback' });
    await fb.focus();
    await page.keyboard.press('ArrowUp');
    await waitFor(page, () => Math.abs(window.__standIn.values['dly.fb'] - 36) < 0.01, null, 'ArrowUp did not give 36');
    const box = await fb.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 40, { steps: 4 });
    await page.mouse.up();
    const v = await page.evaluate(() => window.__standIn.values['dly.fb']);
    expect(Math.abs(v - 56) < 0.5, `drag of 40 px gave ${v}`);
    const log = await page.evaluate(() => window.__standIn.log.filter((m) => m.eventId === '__juce__sliderdly.fb').map((m) => m.payload.eventType));
    expect(log.includes('sliderDragStarted') && log.includes('sliderDragEnded'), 'no gesture around the drag');
    await fb.focus();
    for (let i = 0; i < 5; ++i) await page.keyboard.press('ArrowDown');
    await page.waitForTimeout(200);
    const after = await page.evaluate(() => window.__standIn.values['dly.fb']);
    expect(Math.abs(after - (v - 5)) < 0.6, `five quick key steps from ${v} gave ${after}`);
  });

  await check('the input fader jumps to the press', async () => {
    const fader = page.getByRole('slider', { name: 'In', exact: true });
    const box = await fader.boundingBox();
    await page.mouse.click(box.x + box.width * 0.75, box.y + box.height / 2);
    const v = await page.evaluate(() => window.__standIn.values.ingain);
    expect(Math.abs(v - 3) < 0.6, `fader press gave ${v}`);
  });

  await check('linked delay times move together', async () => {
    const left = page.getByRole('slider', { name: 'Left Time' });
    await left.focus();
    await page.keyboard.press('ArrowUp');
    const v = await page.evaluate(() => [window.__standIn.values['dly.ltime'], window.__standIn.values['dly.rtime']]);
    expect(Math.abs(v[0] - v[1]) < 1e-9 && Math.abs(v[0] - 0.31) < 1e-6, `times ${v}`);
  });

  await check('while one linked time turns, both knobs show their value', async () => {
    const caption = (name) => page.getByRole('slider', { name }).locator('xpath=..').locator('.qf-knob-caption').textContent();
    expect((await caption('Right Time')) === 'Right Time', 'the right knob shows its value at rest');
    const box = await page.getByRole('slider', { name: 'Left Time' }).boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    try {
      await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 - 10, { steps: 2 });
      await waitFor(page, () => [...document.querySelectorAll('.qf-knob-caption')].some((c) => c.textContent.startsWith('dly.rtime=')), null,
        'the right knob shows no value while the left one turns');
    } finally {
      await page.mouse.up();
    }
    await waitFor(page, () => ![...document.querySelectorAll('.qf-knob-caption')].some((c) => c.textContent.startsWith('dly.rtime=')), null,
      'the right knob keeps its value after the turn');
  });

  await check('linked knobs follow the side the processor says leads', async () => {
    const send = (id, payload) => page.evaluate(([i, p]) => window.__JUCE__.backend.emitByBackend(i, JSON.stringify(p)), [id, payload]);
    await send('__juce__sliderdly.rtime', { eventType: 'valueChanged', value: 0.9 });
    await send('delayMeter', { level: 0, strikes: 0, bpm: 120, side: 1 });
    await waitFor(page, () => document.querySelector('[aria-label="Left Time"]').getAttribute('aria-valuenow') === '90', null,
      'the left knob does not show the leading right time');
    await send('delayMeter', { level: 0, strikes: 0, bpm: 120, side: 0 });
    await waitFor(page, () => document.querySelector('[aria-label="Right Time"]').getAttribute('aria-valuenow') !== '90', null,
      'the right knob does not show the leading left time');
  });

  await check('a preset is chosen through the bar', async () => {
    await page.getByRole('button', { name: 'Presets' }).click();
    await page.waitForSelector('.qf-preset-panel');
    await page.getByRole('button', { name: 'Pads', exact: false }).first().click();
    const mixKnob = page.locator('[data-module="reverb"] [role="slider"][aria-label="Mix"]');
    const start = Number(await mixKnob.getAttribute('data-position'));
    await page.getByRole('button', { name: 'Warm Pad' }).click();
    await page.waitForTimeout(90);
    const mid = Number(await mixKnob.getAttribute('data-position'));
    expect(mid > start + 0.01 && mid < 0.89, `no glide: ${start} then ${mid}`);
    await waitFor(page, () => document.querySelector('[data-module="reverb"] [role="slider"][aria-label="Mix"]').dataset.position === '0.9000', null, 'glide did not end at 0.9');
    await waitFor(page, () => window.__standIn.calls.some((c) => c.name === 'presetLoad' && c.params[1] === 'Pads - Warm Pad'), null, 'no presetLoad');
    await waitFor(page, () => document.querySelector('.qf-preset-box').textContent.includes('Warm Pad'), null, 'box does not show it');
    expect((await page.textContent('.qf-preset-box')).includes('Pads'), 'no category pill');
    await page.getByRole('button', { name: 'Next preset' }).click();
    await waitFor(page, () => document.querySelector('.qf-preset-box').textContent.includes('Glass'), null, 'next did not step in listed order');
  });

  await check('a presetSelection event redraws the bar from presetList', async () => {
    await page.evaluate(() => {
      Object.assign(window.__standIn.presets, { currentKind: 'factory', currentName: 'Drums - Crush Kit', modified: true });
      window.__JUCE__.backend.emitByBackend('presetSelection', '{}');
    });
    await waitFor(page, () => document.querySelector('.qf-preset-box').textContent.includes('Crush Kit *'), null, 'bar not redrawn with the edited mark');
  });

  await check('the preset search and save dialog work', async () => {
    await page.getByRole('button', { name: 'Presets' }).click();
    await page.fill('.qf-preset-search', 'KIT drums');
    await page.keyboard.press('Enter');
    await waitFor(page, () => document.querySelector('.qf-preset-box').textContent.includes('Crush Kit'), null, 'search pick failed');
    await page.getByRole('button', { name: 'Save preset' }).click();
    const field = page.getByPlaceholder('Preset name');
    await field.fill('   ');
    expect(await page.getByRole('button', { name: 'Save', exact: true }).isDisabled(), 'Save enabled for blanks');
    await field.fill('Forbidden');
    await page.keyboard.press('Enter');
    await page.getByText('Could not write to /nowhere').waitFor({ timeout: 3000 });
    await field.fill('Keeper');
    await page.getByRole('button', { name: 'Save', exact: true }).click();
    await waitFor(page, () => document.querySelector('.qf-preset-box').textContent.includes('Keeper'), null, 'saved preset not shown');
  });

  await check('dragging reverb onto artifact sets chain order 18', async () => {
    const from = await page.locator('[data-module="reverb"] .qf-module-name').boundingBox();
    const to = await page.locator('[data-module="artifact"] .qf-module-name').boundingBox();
    await page.mouse.move(from.x + 5, from.y + 5);
    await page.mouse.down();
    await page.mouse.move(from.x + 1, from.y + 5);
    await page.mouse.move(to.x + 5, to.y + 5, { steps: 12 });
    await page.mouse.up();
    await waitFor(page, () => document.querySelector('.qf-module-row').dataset.order === '3012', null, 'order did not become 3012');
    const v = await page.evaluate(() => window.__standIn.values['chain.order']);
    expect(Math.round(v * 23) === 18, `chain.order ${v * 23}`);
  });

  await check('a band tab mutes its band and brings back the mix it had', async () => {
    const tab = page.locator('[data-module="artifact"] .qf-band-tab').nth(1);
    await tab.click();
    await waitFor(page, () => window.__standIn.values['art.ring.band.mid'] === 0, null, 'mid band not muted');
    await tab.click();
    await waitFor(page, () => Math.abs(window.__standIn.values['art.ring.band.mid'] - 0.6) < 1e-9, null, 'mid band not restored to 0.6');
  });

  await check('a double click on the picture opens the band-split dialog with its spectrum', async () => {
    const strip = await page.locator('[data-module="artifact"] .qf-bandsplit').boundingBox();
    await page.mouse.dblclick(strip.x + 20, strip.y + 10);
    await page.getByText('Artifact · Ring').waitFor({ timeout: 3000 });
    await page.getByText('Low Mix').waitFor({ timeout: 3000 });
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(artifacts, 'halden-bandsplit.png') });
    await page.keyboard.press('Escape');
    await page.getByText('Artifact · Ring').waitFor({ state: 'detached', timeout: 3000 });
    const feed = await page.evaluate(() => window.__standIn.calls.filter((c) => c.name === 'eqSpectrumSetOpen').map((c) => c.params[0]).join());
    expect(feed.endsWith('true,false'), `eqSpectrumSetOpen ${feed}`);
  });

  await check('the face menu opens the about dialog', async () => {
    await page.getByRole('button', { name: 'Menu' }).click();
    await page.getByRole('menuitem', { name: 'About' }).click();
    await page.getByText('Four effect modules - Artifact, Modulation, Delay and Reverb - in one chain you can reorder.').waitFor({ timeout: 3000 });
    await page.getByText(`Version ${version}`, { exact: true }).waitFor({ timeout: 3000 });
    await page.getByRole('tab', { name: 'Updates' }).click();
    // Checks are on with the real reply: the status line, the check box and the button.
    await page.getByText(`You have the latest version, ${version}.`).waitFor({ timeout: 3000 });
    expect(await page.getByLabel('Check once a day, when a plugin opens').isChecked(), 'daily checks not shown on');
    await page.getByRole('button', { name: 'Check now' }).waitFor({ timeout: 3000 });
    await page.keyboard.press('Escape');
    await page.getByRole('tab', { name: 'Updates' }).waitFor({ state: 'detached', timeout: 3000 });
  });

  await check('every engine of every module draws, and the delay type wraps', async () => {
    for (const [label, n] of [['Engine', 5], ['Mod engine', 6], ['Reverb engine', 4]]) {
      for (let i = 0; i < n; ++i) {
        await page.getByRole('button', { name: `${label}: next`, exact: true }).click();
        if (label === 'Mod engine' && i === 3) await page.screenshot({ path: path.join(artifacts, 'halden-pitch.png') });
      }
    }
    await page.getByRole('button', { name: 'Delay type', exact: true }).click();
    await page.getByRole('option', { name: 'Ping Pong' }).click();
    expect(Math.round((await page.evaluate(() => window.__standIn.values['dly.dtype'])) * 2) === 2, 'Ping Pong is not 2');
    await page.getByRole('button', { name: 'Delay type: next' }).click();
    expect((await page.evaluate(() => window.__standIn.values['dly.dtype'])) === 0, 'next from Ping Pong is not Normal');
    expect(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });

  await check('a 4 pixel move on a module header starts no drag, a press on its power button none', async () => {
    const before = await page.evaluate(() => window.__standIn.values['chain.order']);
    const head = await page.locator('[data-module="delay"] .qf-module-name').boundingBox();
    await page.mouse.move(head.x + 5, head.y + 5);
    await page.mouse.down();
    await page.mouse.move(head.x + 9, head.y + 5, { steps: 4 });
    await page.mouse.up();
    const power = await page.locator('[data-module="delay"] .qf-power').boundingBox();
    await page.mouse.move(power.x + 5, power.y + 5);
    await page.mouse.down();
    await page.mouse.move(power.x - 300, power.y + 5, { steps: 10 });
    await page.mouse.up();
    await page.waitForTimeout(200);
    const after = await page.evaluate(() => window.__standIn.values['chain.order']);
    expect(after === before, `chain order moved from ${before} to ${after}`);
  });

  await check('the theme switches and is remembered', async () => {
    await page.getByRole('button', { name: 'Switch theme' }).click();
    await waitFor(page, () => !document.documentElement.hasAttribute('data-face-theme'), null, 'not light');
    await page.screenshot({ path: path.join(artifacts, 'halden-light.png') });
    await page.getByRole('button', { name: 'Switch theme' }).click();
    await waitFor(page, () => document.documentElement.getAttribute('data-face-theme') === 'onyx', null, 'not back to onyx');
    const themes = await page.evaluate(() => window.__standIn.calls.filter((c) => c.name === 'rememberFaceTheme').map((c) => c.params[0]));
    expect(JSON.stringify(themes) === JSON.stringify(['light', 'onyx']), `remembered ${themes}`);
  });

  await check('the tuner dialog opens and closes its feed', async () => {
    await page.getByRole('button', { name: 'Tuner' }).click();
    await page.getByText('Mute', { exact: true }).waitFor({ timeout: 3000 });
    await page.waitForTimeout(400);
    await page.screenshot({ path: path.join(artifacts, 'halden-tuner.png') });
    await page.keyboard.press('Escape');
    await waitFor(page, () => window.__standIn.calls.filter((c) => c.name === 'tunerSetOpen').map((c) => c.params[0]).join() === 'true,false', null, 'tunerSetOpen not true then false');
  });

  await check('the equaliser dialog shows and switches the spectrum feed', async () => {
    await page.getByRole('button', { name: 'EQ', exact: true }).click();
    await page.getByText('Advanced').waitFor({ timeout: 3000 });
    await page.waitForTimeout(400);
    await page.screenshot({ path: path.join(artifacts, 'halden-eq.png') });
    await page.keyboard.press('Escape');
    await waitFor(page, () => /(^|,)true,false$/.test(window.__standIn.calls.filter((c) => c.name === 'eqSpectrumSetOpen').map((c) => c.params[0]).join())
      && window.__standIn.calls.filter((c) => c.name === 'eqSpectrumSetOpen').length % 2 === 0, null, 'eqSpectrumSetOpen not true then false');
  });

  await check('a saved design size sizes the page before it measures itself', async () => {
    const second = await browser.newPage();
    await second.addInitScript(installStandIn, { ...kConfig, designSize: [1200, 860] });
    await second.goto(url);
    await second.waitForFunction(() => window.__standIn.reportedAt, null, { timeout: 5000 });
    const r = await second.evaluate(() => window.__standIn.reportedAt);
    expect(r.bodyWidth === '1200px', `body was ${r.bodyWidth} before the report`);
    const n = await second.evaluate(() => window.__standIn.calls.filter((c) => c.name === 'reportContentSize').length);
    expect(n === 1 && r.w > 100 && r.w !== 1200, `reported ${n} times, ${r.w} x ${r.h}`);
    await second.close();
  });

  await check('a newly announced version is shown once and reported, and the menu carries the alert mark', async () => {
    const third = await browser.newPage();
    await third.addInitScript(installStandIn, { ...kConfig, update: 'available' });
    await third.goto(url);
    await third.getByText(`Quillmere Halden ${latest} is out`).waitFor({ timeout: 5000 });
    await third.getByText(`You have ${version}.`, { exact: false }).waitFor({ timeout: 3000 });
    await third.getByRole('button', { name: 'Later' }).click();
    const calls = await third.evaluate(() => window.__standIn.calls.filter((c) => c.name === 'updateAnnounced').map((c) => c.params[0]));
    expect(JSON.stringify(calls) === JSON.stringify([latest]), `updateAnnounced ${calls}`);
    expect(await third.locator('.qf-face-menu .qf-alert-mark').count() === 1, 'no alert mark on the menu button');
    await third.close();
  });

  await check('no page errors and nothing fetched from outside', async () => {
    expect(errors.length === 0, errors.join('; '));
  });
} finally {
  await close();
  server.close();
}
finish();
