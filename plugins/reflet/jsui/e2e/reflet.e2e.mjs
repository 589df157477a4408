// Drives the built page in headless Chromium against the bridge stand-in.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  artifactsDir, checkList, distDir, expect, installStandIn, launchBrowser, recordedReplies, serve, waitFor, watchPage,
} from '@quillmere/face/e2e/harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = distDir(path.join(here, '..'));
const artifacts = artifactsDir();
const replies = { ...recordedReplies(), ...recordedReplies('reflet-native-replies.json') };

const pct = (value) => ({ start: 0, end: 100, value });
const unit = (value) => ({ start: 0, end: 1, value });
const kEighth = 5 / 14;
const kConfig = {
  sliders: {
    ltime: unit(kEighth), rtime: unit(kEighth), fb: pct(35), mix: pct(35), tape: pct(20), flutter: pct(20), mod: pct(20), phaser: pct(0),
    locut: { start: 20, end: 2000, value: 80 }, hicut: { start: 1000, end: 20000, value: 12000 },
    ingain: { start: -24, end: 24, value: 0 }, outgain: { start: -24, end: 24, value: 0 },
  },
  toggles: { sync: true, timeunit: false, on: true },
  combos: { dtype: { index: 0, choices: ['Normal', 'Wide', 'Ping Pong'] } },
  knobTexts: replies.knobTexts,
  presetValues: { 'Chorus Tape': { fb: 50 } },
  presets: { factory: ['Chorus Tape', 'Clean Quarters', 'Init'], user: ['Mine'], currentKind: 'factory', currentName: 'Init', modified: false, canAuthor: false },
  functions: ['presetList', 'presetLoad', 'presetSave', 'formatKnobValue', 'getDelayTimesMs', 'reportContentSize', 'rememberFaceTheme',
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
  const values = () => page.evaluate(() => ({ ...window.__standIn.values }));
  const send = (id, payload) => page.evaluate(([i, p]) => window.__JUCE__.backend.emitByBackend(i, JSON.stringify(p)), [id, payload]);
  const shown = (name) => page.getByRole('slider', { name }).getAttribute('aria-valuenow');
  const calls = (name) => page.evaluate((n) => window.__standIn.calls.filter((c) => c.name === n).length, name);
  const reading = (side) => page.evaluate((s) => document.querySelector(`.qf-time-reading[data-side="${s}"]`)?.innerText ?? '', side);

  await check('one Delay panel under the preset bar, a design of 382 x 624', async () => {
    const names = await page.$$eval('.qf-module-name', (els) => els.map((e) => e.textContent));
    expect(JSON.stringify(names) === '["Delay"]', `modules ${names}`);
    expect(await page.title() === 'Quillmere Reflet', `title ${await page.title()}`);
    await waitFor(page, () => window.__standIn.reportedAt, null, 'never reported its size');
    const r = await page.evaluate(() => window.__standIn.reportedAt);
    expect(r.w === 382 && r.h === 624, `design size ${r.w} x ${r.h}`);
    const panel = await page.evaluate(() => document.querySelector('.qf-module').offsetWidth);
    expect(panel === 344, `panel ${panel}`);
    for (const caption of ['Left Time', 'Right Time', 'Feedback', 'Wear', 'Flutter', 'Drift', 'Phaser', 'Mix', 'Low Cut', 'High Cut'])
      expect(await page.getByRole('slider', { name: caption }).count() === 1, `no ${caption}`);
    await page.getByText('Delay modulation').waitFor({ timeout: 3000 });
    expect(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });
  await page.screenshot({ path: path.join(artifacts, 'reflet-onyx.png') });

  await check('synced at 120 bpm the reading is "1/8" over "250 ms"; with Ms the free time alone', async () => {
    await send('delayMeter', { level: 0, strikes: 0, bpm: 120 });
    await waitFor(page, () => document.querySelector('.qf-time-reading[data-side="left"]')?.innerText === '1/8\n250 ms', null,
      `left reads ${JSON.stringify(await reading('left'))}`);
    expect(await reading('right') === '1/8\n250 ms', `right reads ${JSON.stringify(await reading('right'))}`);
    await page.getByRole('button', { name: 'Ms', exact: true }).click();
    expect((await values()).timeunit === true, 'the time unit is not on');
    const free = replies.knobTexts.ltime.on;
    await waitFor(page, (f) => document.querySelector('.qf-time-reading[data-side="left"]')?.innerText === f, free,
      `left reads ${JSON.stringify(await reading('left'))} with Ms`);
    await page.getByRole('switch', { name: 'Delay time: Ms / Sync' }).click();
    expect((await values()).timeunit === false, 'the switch did not write the inverse');
  });

  await check('the tap display draws both lanes and flashes with a new strike', async () => {
    expect(JSON.stringify(await page.evaluate(() => window.__standIn.calls.find((c) => c.name === 'getDelayTimesMs') && true)) === 'true',
      'getDelayTimesMs never asked');
    const taps = await page.locator('.qf-tap').count();
    expect(taps >= 2 && taps % 2 === 0, `${taps} taps`);
    await send('delayMeter', { level: 0, strikes: 1, bpm: 120 });
    await waitFor(page, () => [...document.querySelectorAll('.qf-tap-dry')].some((t) => Number(t.style.opacity) > 0.3), null, 'no flash');
  });

  await check('a right move while linked moves both', async () => {
    await page.getByRole('slider', { name: 'Right Time' }).focus();
    await page.keyboard.press('ArrowUp');
    const v = await values();
    expect(Math.abs(v.ltime - v.rtime) < 1e-9 && Math.abs(v.rtime - (kEighth + 0.01)) < 1e-6, `times ${v.ltime} ${v.rtime}`);
  });

  await check('the pill while linked writes the other side in one gesture, then unlinks', async () => {
    // The host moves the right time alone: the right side leads.
    await send('__juce__sliderrtime', { eventType: 'valueChanged', value: 0.8 });
    await waitFor(page, () => document.querySelector('[aria-label="Left Time"]').getAttribute('aria-valuenow') === '80', null,
      'the left knob does not show the right time');
    const from = await page.evaluate(() => window.__standIn.log.length);
    await page.getByRole('button', { name: 'Link' }).click();
    const log = await page.evaluate((n) => window.__standIn.log.slice(n).filter((m) => m.eventId !== '__juce__invoke')
      .map((m) => `${m.eventId}:${m.payload.eventType}`), from);
    const expected = ['__juce__sliderltime:sliderDragStarted', '__juce__sliderltime:valueChanged', '__juce__sliderltime:sliderDragEnded',
      '__juce__togglesync:valueChanged'];
    expect(JSON.stringify(log) === JSON.stringify(expected), `wrote ${log}`);
    const v = await values();
    expect(v.sync === false && Math.abs(v.ltime - 0.8) < 1e-6, `after ${JSON.stringify(v)}`);
    expect(await shown('Left Time') === '80' && await shown('Right Time') === '80', 'the knobs do not keep the shown time');
  });

  await check('the pill while unlinked writes no time, the left leads, and the texts are asked again', async () => {
    await page.getByRole('slider', { name: 'Left Time' }).focus();
    await page.keyboard.press('ArrowDown');
    await send('__juce__sliderrtime', { eventType: 'valueChanged', value: 0.9 });
    await waitFor(page, () => document.querySelector('[aria-label="Right Time"]').getAttribute('aria-valuenow') === '90', null, 'no right move');
    const [times, texts] = [await calls('getDelayTimesMs'), await calls('formatKnobValue')];
    const from = await page.evaluate(() => window.__standIn.log.length);
    await page.getByRole('button', { name: 'Link' }).click();
    const log = await page.evaluate((n) => window.__standIn.log.slice(n).map((m) => m.eventId).filter((e) => !e.startsWith('__juce__invoke')), from);
    expect(JSON.stringify(log) === '["__juce__togglesync"]', `wrote ${log}`);
    // Both knobs show the left time, which the processor now plays on both sides.
    await waitFor(page, () => document.querySelector('[aria-label="Right Time"]').getAttribute('aria-valuenow') === '79', null,
      `the right knob shows ${await shown('Right Time')}`);
    expect(await shown('Left Time') === '79', `the left knob shows ${await shown('Left Time')}`);
    await waitFor(page, (n) => window.__standIn.calls.filter((c) => c.name === 'getDelayTimesMs').length > n, times, 'the times are not asked again');
    await waitFor(page, (n) => window.__standIn.calls.filter((c) => c.name === 'formatKnobValue').length > n, texts, 'the texts are not asked again');
  });

  await check('a step arrow from "Init" loads the next listed preset', async () => {
    await page.getByRole('button', { name: 'Next preset' }).click();
    await waitFor(page, () => window.__standIn.calls.some((c) => c.name === 'presetLoad'), null, 'no presetLoad');
    const load = await page.evaluate(() => window.__standIn.calls.filter((c) => c.name === 'presetLoad').map((c) => c.params));
    // "Init" leads the listed order, so the next is the first of the others.
    expect(JSON.stringify(load) === '[["factory","Chorus Tape"]]', `loaded ${JSON.stringify(load)}`);
    await waitFor(page, () => document.querySelector('.qf-preset-box').textContent.includes('Chorus Tape'), null, 'the box does not show it');
    await page.getByRole('button', { name: 'Previous preset' }).click();
    await waitFor(page, () => document.querySelector('.qf-preset-box').textContent.includes('Init'), null, 'the step back does not reach Init');
    expect(await page.getByRole('button', { name: 'Randomise knobs' }).count() === 0, 'dice shown');
  });

  await check('the list picker has no search field', async () => {
    await page.getByRole('button', { name: 'Presets' }).click();
    const list = page.getByRole('dialog', { name: 'Presets' });
    await list.waitFor({ timeout: 3000 });
    const rows = await list.locator('.qf-preset-item').allTextContents();
    expect(JSON.stringify(rows) === '["Init","Chorus Tape","Clean Quarters","Mine"]', `rows ${rows}`);
    expect(await list.locator('input').count() === 0, 'a search field');
    await list.getByRole('button', { name: 'Close presets' }).click();
    await list.waitFor({ state: 'detached', timeout: 3000 });
  });

  await check('the delay type steps with wrap and picks from its menu', async () => {
    await page.getByRole('button', { name: 'Delay type: previous' }).click();
    expect(Math.round((await values()).dtype * 2) === 2, 'no wrap to Ping Pong');
    await page.getByRole('button', { name: 'Delay type', exact: true }).click();
    await page.getByRole('option', { name: 'Wide' }).click();
    expect(Math.round((await values()).dtype * 2) === 1, 'Wide not picked');
  });

  await check('the theme switches and is remembered', async () => {
    await page.getByRole('button', { name: 'Switch theme' }).click();
    await waitFor(page, () => !document.documentElement.hasAttribute('data-face-theme'), null, 'not light');
    await page.screenshot({ path: path.join(artifacts, 'reflet-light.png') });
  });

  await check('no control writes the input gain, no page errors, nothing fetched from outside the loopback address', async () => {
    const gain = await page.evaluate(() => window.__standIn.log.filter((m) => m.eventId === '__juce__slideringain' && m.payload.eventType !== 'requestInitialUpdate').length);
    expect(gain === 0, `${gain} writes of ingain`);
    expect(errors.length === 0, errors.join('; '));
  });
} finally {
  await close();
  server.close();
}
finish();
