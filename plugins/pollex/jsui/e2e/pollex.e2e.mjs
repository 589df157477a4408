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
  functions: replies.functions,
  knobTexts: replies.knobTexts,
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

  await check('knobs, faders, pills, steppers and routing menus move their relays', async () => {
    const scatter = page.getByRole('slider', { name: 'Scatter', exact: true });
    await scatter.focus();
    await page.keyboard.press('ArrowUp');
    await waitFor(page, () => Math.abs(window.__standIn.values.scatter - 26) < 0.01, null, 'ArrowUp on Scatter did not give 26');
    // The inverted Shape knob turns up as its value goes down.
    const shape = page.getByRole('slider', { name: 'Shape', exact: true });
    expect(await shape.getAttribute('aria-valuenow') === '45', `Shape shows ${await shape.getAttribute('aria-valuenow')}`);
    await shape.focus();
    await page.keyboard.press('ArrowUp');
    await waitFor(page, () => Math.abs(window.__standIn.values.shape - 54) < 0.01, null, 'Shape up did not lower the value to 54');
    const dry = page.getByRole('slider', { name: 'Dry', exact: true });
    const box = await dry.boundingBox();
    await page.mouse.click(box.x + box.width / 2, box.y + box.height * 0.5);
    const v = await values();
    expect(Math.abs(v.dry - 75) > 5, `the Dry fader press left ${v.dry}`);
    await dry.dblclick();
    await waitFor(page, () => Math.abs(window.__standIn.values.dry - 75) < 0.01, null, 'double-click did not reset Dry to 75');
    await page.getByRole('button', { name: 'Root', exact: true }).click();
    await waitFor(page, () => Math.abs(window.__standIn.values.root - 1 / 11) < 1e-6, null, 'the root pill did not step to C#');
    await page.getByRole('button', { name: 'SYNC', exact: true }).click();
    expect((await values()).dtsync === false, 'SYNC did not switch off');
    await page.getByRole('button', { name: 'Shape family: next' }).click();
    await waitFor(page, () => Math.abs(window.__standIn.values.shapefamily - 1 / 3) < 1e-6, null, 'the family stepper did not step');
    expect(await page.getByRole('button', { name: 'Shape family', exact: true }).textContent() === 'Gaus', 'family does not read Gaus');
    await page.getByRole('button', { name: 'Delay Routing' }).click();
    await page.getByRole('menuitemradio', { name: 'Dry Only' }).click();
    expect(Math.abs((await values()).droute - 1) < 1e-6, 'Dry Only not picked');
    expect(await page.getByRole('menu').count() === 0, 'the menu stays open');
    await page.getByRole('button', { name: 'Reverb Routing' }).click();
    await page.keyboard.press('Escape');
    expect(await page.getByRole('menu').count() === 0, 'Escape does not close the menu');
    // Linked delay times: turning one sets both in one gesture.
    const left = page.getByRole('slider', { name: 'Left Time' });
    await left.focus();
    await page.keyboard.press('ArrowUp');
    const t = await values();
    expect(Math.abs(t.ltime - t.rtime) < 1e-9 && Math.abs(t.ltime - 0.367) < 1e-6, `times ${t.ltime} ${t.rtime}`);
  });

  await check('the Scale switch dims and disables root, scale and mix', async () => {
    await page.getByRole('button', { name: 'Scale', exact: true }).first().click();
    expect((await values()).scaleon === false, 'scaleon did not switch off');
    expect(await page.locator('.px-scale-body[inert]').count() === 1, 'the scale controls are not disabled');
    await page.getByRole('button', { name: 'Scale', exact: true }).first().click();
  });

  const dragChipTo = async (target) => {
    const from = await centre(page.getByRole('button', { name: 'LFO', exact: true }));
    const to = await centre(target);
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(from.x + 8, from.y - 8, { steps: 3 });
    await page.mouse.move(to.x, to.y, { steps: 12 });
    await page.mouse.up();
  };
  const routing = () => page.evaluate(() => JSON.parse(window.__standIn.lfoRouting || '[]'));

  await check('dropping the LFO chip on a knob assigns 0.6 and switches the LFO on; a second drop adds nothing', async () => {
    await page.getByRole('tab', { name: 'Mod' }).click();
    await page.getByRole('button', { name: 'Mod on' }).click();
    expect((await values()).lfoon === false, 'lfoon did not switch off');
    await page.getByRole('button', { name: 'Mod on' }).click();
    await send('__juce__togglelfoon', { eventType: 'valueChanged', value: false });
    const size = page.locator('.px-moddable[data-param="size"]');
    await dragChipTo(size);
    await waitFor(page, () => window.__standIn.lfoRouting, null, 'lfoRoutingSet never called');
    expect(JSON.stringify(await routing()) === '[{"paramId":"size","amount":0.6}]', `routing ${JSON.stringify(await routing())}`);
    expect((await values()).lfoon === true, 'lfoon not switched on by the drop');
    await page.getByText('+60%').waitFor({ timeout: 3000 });
    await page.getByRole('button', { name: 'Done' }).click();
    const n = (await calls('lfoRoutingSet')).length;
    await send('__juce__togglelfoon', { eventType: 'valueChanged', value: false });
    await dragChipTo(size);
    await page.waitForTimeout(200);
    expect((await calls('lfoRoutingSet')).length === n, 'a second drop sent the routing again');
    expect((await values()).lfoon === true, 'a second drop did not switch lfoon on');
    // The inverted Shape knob stores -0.6 and shows plus 60 per cent.
    await dragChipTo(page.locator('.px-moddable[data-param="shape"]'));
    await waitFor(page, () => JSON.parse(window.__standIn.lfoRouting).length === 2, null, 'Shape not assigned');
    expect((await routing())[1].amount === -0.6, `shape depth ${(await routing())[1].amount}`);
    await page.locator('.px-popover').getByText('+60%').waitFor({ timeout: 3000 });
    await page.locator('.px-popover').getByRole('button', { name: 'Remove' }).click();
    await waitFor(page, () => JSON.parse(window.__standIn.lfoRouting).length === 1, null, 'Remove did not shorten the list');
    // A modulated control follows the shared LFO value.
    await send('lfoPhase', 0.25);
    await waitFor(page, () => document.querySelector('.px-moddable[data-param="size"]').dataset.modulated === 'true', null, 'size not modulated');
    expect(await page.locator('.px-moddable[data-param="size"] .px-mod-mark').count() === 1, 'no modulated indicator');
  });

  const graph = page.locator('.px-lfo-graph');
  const shapeSent = () => page.evaluate(() => JSON.parse(window.__standIn.lfoBreakpoints || '{"points":[]}').points);
  await check('the LFO editor adds, moves, bends and removes points', async () => {
    await page.getByRole('button', { name: 'Shape presets' }).click();
    await page.getByRole('menuitem', { name: 'Triangle' }).click();
    await waitFor(page, () => JSON.parse(window.__standIn.lfoBreakpoints).points.length === 2, null, 'Triangle not sent');
    const g = await graph.boundingBox();
    // Add: a still click on the background (the wrap segment's hit area lies on the line, so off it).
    await page.mouse.click(g.x + g.width * 0.75, g.y + g.height * 0.2);
    await waitFor(page, () => JSON.parse(window.__standIn.lfoBreakpoints).points.length === 3, null, 'no point added');
    let pts = await shapeSent();
    expect(Math.abs(pts[2].x - 0.75) < 0.02 && pts[2].y > 0.4, `added ${JSON.stringify(pts[2])}`);
    // Move it down and right.
    const dot = await centre(page.locator('.px-point').nth(2));
    await page.mouse.move(dot.x, dot.y);
    await page.mouse.down();
    await page.mouse.move(dot.x + g.width * 0.1, dot.y + 40, { steps: 5 });
    await page.mouse.up();
    pts = await shapeSent();
    expect(Math.abs(pts[2].x - 0.85) < 0.02 && pts[2].y < 0.3, `moved to ${JSON.stringify(pts[2])}`);
    // Bend the first segment (falling from 1 to -1) by dragging its handle up.
    const handle = await centre(page.locator('.px-bend').first());
    await page.mouse.move(handle.x, handle.y);
    await page.mouse.down();
    await page.mouse.move(handle.x, handle.y - 30, { steps: 5 });
    await page.mouse.up();
    pts = await shapeSent();
    expect(pts[0].curve > 0.4, `bend gave curve ${pts[0].curve}`);
    await page.locator('.px-bend').first().dblclick();
    await waitFor(page, () => JSON.parse(window.__standIn.lfoBreakpoints).points[0].curve === 0, null, 'double-click did not reset the bend');
    // Remove the added point; the last two stay.
    await page.locator('.px-point').nth(2).dblclick();
    await waitFor(page, () => JSON.parse(window.__standIn.lfoBreakpoints).points.length === 2, null, 'point not removed');
    await page.locator('.px-point').nth(1).dblclick();
    await page.waitForTimeout(150);
    expect((await shapeSent()).length === 2, 'one of the last two points was removed');
    // Undo over the graph steps back.
    await page.mouse.move(g.x + 20, g.y + 20);
    const before = (await calls('lfoSetBreakpoints')).length;
    await page.keyboard.press('Control+z');
    await waitFor(page, (b) => window.__standIn.calls.filter((c) => c.name === 'lfoSetBreakpoints').length > b, before, 'undo sent nothing');
    expect((await shapeSent()).length === 3, `undo restored ${(await shapeSent()).length} points`);
    // A shape from the plug-in replaces the drawn one.
    await send('lfoBreakpoints', '{"version":1,"points":[{"x":0,"y":0.5,"curve":0,"hold":true}]}');
    await waitFor(page, () => document.querySelectorAll('.px-point').length === 1, null, 'the sent shape was not taken');
    await send('lfoBreakpoints', '{"points":[]}');
    await page.waitForTimeout(100);
    expect(await page.locator('.px-point').count() === 1, 'an empty shape replaced the drawn one');
  });
  await page.screenshot({ path: path.join(artifacts, 'pollex-mod-onyx.png') });

  await check('the looper\'s state word follows freeze and "loopWaiting"', async () => {
    const word = () => page.locator('.px-looper-state').textContent();
    expect(await word() === 'Live', `state ${await word()}`);
    await page.getByRole('button', { name: 'Freeze', exact: true }).click();
    expect((await values()).freeze === true, 'freeze not set');
    expect(await word() === 'Looping', `state ${await word()} once frozen`);
    await send('grainTempo', { bpm: 120, loopWaiting: true });
    await waitFor(page, () => document.querySelector('.px-looper-state').textContent === 'Waiting', null, 'not Waiting');
    await send('grainTempo', { bpm: 120 });
    await waitFor(page, () => document.querySelector('.px-looper-state').textContent === 'Looping', null, 'not Looping after loopWaiting went');
    await send('__juce__togglefreeze', { eventType: 'valueChanged', value: false });
    await waitFor(page, () => document.querySelector('.px-looper-state').textContent === 'Live', null, 'not Live after freeze went off');
    await page.getByRole('button', { name: 'Transport on' }).click();
    expect((await values()).loopsync === false, 'the transport toggle did not write loopsync');
    await page.getByRole('button', { name: 'Length: next' }).click();
    expect(Math.abs((await values()).stretchlen - 1) < 1e-6, 'Length did not step to 2 Bars');
  });

  await check('loop export: "drag" once per drag, "reveal" on a click, "Play first" on a false reply', async () => {
    const button = page.getByRole('button', { name: 'Export loop' });
    const c = await centre(button);
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x + 10, c.y, { steps: 4 });
    await page.mouse.move(c.x + 60, c.y - 30, { steps: 6 });
    await page.mouse.up();
    await page.mouse.click(c.x, c.y);
    await page.waitForTimeout(100);
    expect(JSON.stringify(await calls('loopExport')) === '[["drag"],["reveal"]]', `calls ${JSON.stringify(await calls('loopExport'))}`);
    expect(await page.locator('.px-looper').getByText('Drag', { exact: true }).count() === 1, 'no "Drag" caption');
    await page.evaluate(() => { window.__standIn.noLoop = true; });
    await page.mouse.click(c.x, c.y);
    await page.locator('.px-looper').getByText('Play first').waitFor({ timeout: 1000 });
    await page.waitForTimeout(1750);
    expect(await page.locator('.px-looper').getByText('Play first').count() === 0, '"Play first" stays');
  });

  await check('grain events give particles and a count; none while the level is quiet', async () => {
    await send('grainCosmos', { grains: [[0, 0, 1, 0.1, 0, 0], [1, 0.5, 0.8, 0.2, 1, 0.2]], level: 0.5, dry: 0.1 });
    await waitFor(page, () => Number(document.querySelector('.px-cosmos').dataset.particles) >= 2, null, 'no particles');
    await waitFor(page, () => document.querySelector('.px-count').textContent === '02', null, `count ${await page.textContent('.px-count')}`);
    expect(await page.textContent('.px-status') === '', `status ${await page.textContent('.px-status')}`);
    await page.screenshot({ path: path.join(artifacts, 'pollex-cosmos.png') });
    await page.waitForTimeout(2300);
    await send('grainCosmos', { grains: [[0, 0, 1, 0.1, 0, 0]], level: 0.001, dry: 0 });
    await page.waitForTimeout(100);
    expect(Number(await page.locator('.px-cosmos').getAttribute('data-particles')) === 0, 'a quiet event spawned');
    await page.waitForTimeout(600);
    await waitFor(page, () => document.querySelector('.px-status').textContent === 'no feed', null, 'no "no feed" after 500 ms');
  });

  await check('the theme switch gives the light palette and is remembered', async () => {
    await page.getByRole('button', { name: 'Switch theme' }).click();
    await waitFor(page, () => !document.documentElement.hasAttribute('data-face-theme'), null, 'still onyx');
    const grain = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--px-grain').trim());
    expect(grain === '#6b4fa3', `grain colour ${grain}`);
    expect(JSON.stringify((await calls('rememberFaceTheme')).at(-1)) === '["light"]', 'light not remembered');
    await page.getByRole('tab', { name: 'Effects' }).click();
    await page.screenshot({ path: path.join(artifacts, 'pollex-light.png') });
    expect(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });


  await check('outside a host the page runs on its own backend: the cosmos shows its demonstration, controls echo', async () => {
    const alone = await browser.newPage();
    const aloneErrors = watchPage(alone, url);
    await alone.goto(url);
    await alone.waitForSelector('.px-plate');
    await waitFor(alone, () => document.querySelector('.px-status').textContent === 'demo', null, 'no "demo" status');
    await waitFor(alone, () => Number(document.querySelector('.px-cosmos').dataset.particles) > 0, null, 'the demonstration spawns nothing');
    const knob = alone.getByRole('slider', { name: 'Scatter', exact: true });
    await knob.focus();
    await alone.keyboard.press('ArrowUp');
    await waitFor(alone, () => document.querySelector('[aria-label="Scatter"]').getAttribute('aria-valuenow') === '1', null, 'the knob did not move');
    await alone.getByRole('button', { name: 'Freeze', exact: true }).click();
    await waitFor(alone, () => document.querySelector('.px-looper-state').textContent === 'Looping', null, 'freeze did not echo');
    await alone.screenshot({ path: path.join(artifacts, 'pollex-standalone-page.png') });
    expect(aloneErrors.length === 0, `page errors: ${aloneErrors.join('; ')}`);
    await alone.close();
  });

  finish();
} finally {
  await close();
  server.close();
}
