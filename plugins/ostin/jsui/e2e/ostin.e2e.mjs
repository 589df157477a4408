// Drives both editions' built pages in headless Chromium against the bridge stand-in.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  artifactsDir, checkList, expect, installStandIn, launchBrowser, recordedReplies, serve, waitFor, watchPage,
} from '@quillmere/face/e2e/harness.mjs';
import { installOstinNatives } from './ostinStandIn.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const jsui = path.join(here, '..');
const dists = {
  full: path.resolve(process.env.QUILLMERE_FACE_DIST || path.join(jsui, 'dist')),
  free: path.resolve(process.env.QUILLMERE_FACE_DIST_FREE || path.join(jsui, 'dist-free')),
};
const artifacts = artifactsDir();
const replies = recordedReplies();
// The editors' own replies, both editions (OstinNativeRepliesTest writes them beside the kit's).
const ostin = recordedReplies('ostin-native-replies.json');

const unit = (value) => ({ start: 0, end: 1, value });
const int = (start, end, value) => ({ start, end, value: (value - start) / (end - start) });
const choice = (index, choices) => ({ index, choices });
const kConfig = {
  sliders: {
    swing: unit(0), gate: unit(0.5), density: unit(0.5), jitter: unit(0.5), variation: unit(0.35),
    transpose: unit(0.5), chainEnd: int(0, 1, 0), cc1: unit(74 / 119), cc2: unit(71 / 119), channel: unit(0),
  },
  toggles: { run: true, chain: false, auto: false },
  combos: {
    pattern: choice(0, ['1', '2', '3', '4', '5', '6', '7', '8']),
    style: choice(0, ['Acid', 'Acid 2', 'Techno', 'Bass', 'Arp', 'Melodic']),
    autoRate: choice(2, ['Every half bar', 'Every bar', 'Every 2 bars', 'Every 4 bars', 'Every 8 bars']),
    rate: choice(6, ['1/4', '1/8D', '1/4T', '1/8', '1/16D', '1/8T', '1/16', '1/32D', '1/16T', '1/32']),
    direction: choice(0, ['Forward', 'Reverse', 'Ping-Pong', 'Random']),
    keys: choice(1, ['Off', 'Transpose', 'Gate']),
  },
  presets: { factory: ['Acid Line', 'Init'], user: [], currentKind: 'factory', currentName: 'Init', modified: false, canAuthor: false },
  functions: ['presetList', 'presetLoad', 'presetSave', 'formatKnobValue', 'rememberFaceTheme', 'updateStatus', 'updateAnnounced',
    'cornerResizeStart', 'cornerResizeDrag', 'cornerResizeEnd', 'cornerResizeInset'],
  replies,
};
const edition = (free) => (free ? ostin.free : ostin.full);

const { check, finish } = checkList();

async function open(browser, dist, free, extra = {}) {
  const server = await serve(dist);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const page = await browser.newPage();
  const errors = watchPage(page, url);
  const functions = [...new Set([...kConfig.functions, ...edition(free).functions])];
  await page.addInitScript(installStandIn, { ...kConfig, functions });
  await page.addInitScript(installOstinNatives, { replies: edition(free), ...extra });
  await page.goto(url);
  await page.waitForSelector('.os-lane[data-lane="0"] .os-cell');
  return { page, errors, server };
}

const calls = (page, name) => page.evaluate((n) => window.__standIn.calls.filter((c) => c.name === n), name);
const values = (page) => page.evaluate(() => ({ ...window.__standIn.values }));
const song = (page) => page.evaluate(() => JSON.parse(window.__standIn.ostin.song));
// The centre of a Notes cell's row for a degree (rows 0..n from the bottom).
async function notesPoint(page, step, degree) {
  return page.evaluate(([s, d]) => {
    const cells = document.querySelector('.os-lane[data-lane="0"] .os-cells');
    const cell = cells.querySelector(`[data-step="${s}"]`).getBoundingClientRect();
    const box = cells.getBoundingClientRect();
    const rows = 8; // the start songs are in a seven-note scale: degrees 0..7
    const h = box.height - 4;
    return { x: cell.left + cell.width / 2, y: box.bottom - 2 - (h * (d + 0.5)) / rows };
  }, [step, degree]);
}

const { browser, close } = await launchBrowser({ width: 1300, height: 820 });
try {
  // Full edition ---------------------------------------------------------------------------
  {
    const { page, errors, server } = await open(browser, dists.full, false);
    await check('full: the grid draws the song and the face reports its size', async () => {
      expect(await page.title() === 'Quillmere Ostin', `title ${await page.title()}`);
      const lanes = await page.$$eval('.os-lane', (els) => els.map((e) => e.dataset.lane));
      expect(lanes.length >= 1 && lanes.includes('0'), `lanes ${lanes}`);
      const first = (await calls(page, 'ostinAction'))[0];
      expect(first && first.params[0] === 'history' && first.params[1] === -1, `first action ${JSON.stringify(first)}`);
      await waitFor(page, () => window.__standIn.reportedAt, null, 'never reported its size');
      expect(errors.length === 0, `page errors: ${errors.join('; ')}`);
    });
    await page.screenshot({ path: path.join(artifacts, 'ostin-full.png') });

    await check('full: a line of notes over 8 steps sends one set a frame at most and one undo step', async () => {
      const before = (await page.evaluate(() => window.__standIn.ostin.sets.length));
      const a = await notesPoint(page, 1, 0);
      await page.mouse.move(a.x, a.y);
      await page.mouse.down();
      for (let s = 2; s <= 8; ++s) {
        const p = await notesPoint(page, s, s - 1);
        await page.mouse.move(p.x, p.y, { steps: 3 });
      }
      await page.mouse.up();
      await page.waitForTimeout(100);
      const sets = (await page.evaluate(() => window.__standIn.ostin.sets)).slice(before);
      const frames = sets.map((s) => s.frame);
      expect(new Set(frames).size === frames.length, `two sets in one frame: ${frames}`);
      expect(sets.filter((s) => s.undoable).length === 1 && sets[0].undoable, `undoable flags ${sets.map((s) => s.undoable)}`);
      const p = (await song(page)).patterns[0];
      expect(JSON.stringify(p.on.slice(1, 9)) === JSON.stringify(Array(8).fill(true)), `on ${p.on.slice(1, 9)}`);
      expect(JSON.stringify(p.degree.slice(1, 9)) === '[0,1,2,3,4,5,6,7]', `degrees ${p.degree.slice(1, 9)}`);
      expect(!(await page.getByRole('button', { name: 'Undo' }).isDisabled()), 'Undo stays disabled');
    });

    await check('full: pressing a note at its row and letting go removes it', async () => {
      const p = await notesPoint(page, 5, 4);
      await page.mouse.click(p.x, p.y);
      await page.waitForTimeout(80);
      expect((await song(page)).patterns[0].on[5] === false, 'the note is still on');
      await page.getByRole('button', { name: 'Undo' }).click();
      await page.waitForTimeout(80);
      expect((await song(page)).patterns[0].on[5] === true, 'undo did not bring it back');
    });

    await check('full: export clicks reveal, drags drag; a false reply shows "Not saved"', async () => {
      const button = page.getByRole('button', { name: /^Export MIDI/ });
      const box = await button.boundingBox();
      await page.mouse.click(box.x + 10, box.y + 10);
      await page.mouse.move(box.x + 10, box.y + 10);
      await page.mouse.down();
      await page.mouse.move(box.x + 20, box.y + 10, { steps: 2 });
      await page.mouse.up();
      const modes = (await calls(page, 'ostinMidiExport')).map((c) => c.params[0]);
      expect(JSON.stringify(modes) === '["reveal","drag"]', `modes ${modes}`);
      await page.evaluate((v) => { window.__standIn.ostin.exportReply = v; }, ostin.full.ostinMidiExport.notSaved);
      await page.mouse.click(box.x + 10, box.y + 10);
      await page.getByText('Not saved').first().waitFor({ timeout: 2000 });
      await page.evaluate((v) => { window.__standIn.ostin.exportReply = v; }, ostin.full.ostinMidiExport.reveal);
    });

    await check('full: settings: MIDI tab learn arms, ends on ostinLearn, cancels when the tab goes', async () => {
      await page.getByRole('button', { name: 'Settings' }).click();
      // The dialog opens a frame or more after the click on a loaded machine.
      await page.locator('.os-tabs [role="tab"]').first().waitFor({ timeout: 2000 });
      const tabs = await page.$$eval('.os-tabs [role="tab"]', (els) => els.map((e) => e.textContent));
      expect(JSON.stringify(tabs) === '["Lanes","Theme","MIDI","How to use"]', `tabs ${tabs}`);
      await page.getByRole('tab', { name: 'MIDI' }).click();
      await page.locator('.os-cc-row[data-cc="2"]').getByRole('button', { name: 'Learn' }).click();
      await page.getByText('Move a knob...').waitFor({ timeout: 2000 });
      let learn = (await calls(page, 'ccLearn')).map((c) => c.params[0]);
      expect(learn.at(-1) === 1, `ccLearn ${learn}`);
      await page.evaluate((p) => window.__JUCE__.backend.emitByBackend('ostinLearn', JSON.stringify(p)), ostin.full.events.ostinLearn);
      await page.getByText('Move a knob...').waitFor({ state: 'detached', timeout: 2000 });
      await page.locator('.os-cc-row[data-cc="1"]').getByRole('button', { name: 'Learn' }).click();
      await page.getByRole('tab', { name: 'Lanes' }).click();
      learn = (await calls(page, 'ccLearn')).map((c) => c.params[0]);
      expect(JSON.stringify(learn.slice(-2)) === '[0,-1]', `ccLearn ${learn}`);
    });

    await check('full: picking a synth sends it and sets CC 1 and CC 2 to its first two controllers', async () => {
      await page.getByRole('tab', { name: 'MIDI' }).click();
      await page.getByRole('button', { name: 'Korg monologue', exact: true }).click();
      const sel = (await calls(page, 'synthSelect')).at(-1);
      expect(sel && JSON.parse(sel.params[0]).name === 'Korg monologue', `synthSelect ${JSON.stringify(sel)}`);
      const v = await values(page);
      expect(Math.round(v.cc1 * 119) === 43 && Math.round(v.cc2 * 119) === 44, `cc ${v.cc1 * 119} ${v.cc2 * 119}`);
      await page.locator('.os-cc-row[data-cc="1"]').getByText('Cutoff', { exact: true }).first().waitFor({ timeout: 2000 });
    });

    await check('full: a new synth named like a built-in cannot be saved; saved and deleted it falls back to Generic', async () => {
      await page.getByRole('button', { name: '+ New synth' }).click();
      await page.getByLabel('Synth name').fill(' Generic ');
      await page.getByText('A synth with that name is already in the list.').waitFor({ timeout: 2000 });
      expect(await page.getByRole('button', { name: 'Save', exact: true }).isDisabled(), 'Save is enabled');
      await page.getByLabel('Synth name').fill('My Juno');
      await page.getByRole('button', { name: 'Save', exact: true }).click();
      await page.getByRole('button', { name: 'My Juno', exact: true }).waitFor({ timeout: 2000 });
      const saved = (await calls(page, 'synthSaveCustom')).at(-1);
      expect(saved && JSON.parse(saved.params[0])[0].name === 'My Juno', `synthSaveCustom ${JSON.stringify(saved)}`);
      await page.getByRole('button', { name: 'Edit My Juno' }).click();
      await page.getByRole('button', { name: 'Delete' }).click();
      await page.getByRole('button', { name: 'My Juno', exact: true }).waitFor({ state: 'detached', timeout: 2000 });
      const last = (await calls(page, 'synthSelect')).at(-1);
      expect(JSON.parse(last.params[0]).name === 'Generic', `selected ${last.params[0]}`);
      const v = await values(page);
      expect(Math.round(v.cc1 * 119) === 74 && Math.round(v.cc2 * 119) === 71, `cc ${v.cc1 * 119} ${v.cc2 * 119}`);
    });
    await page.screenshot({ path: path.join(artifacts, 'ostin-full-midi.png') });

    await check('full: How to use names each host and its steps; Theme picks a palette', async () => {
      await page.getByRole('tab', { name: 'How to use' }).click();
      for (const host of ['Ableton Live', 'Logic Pro', 'Bitwig Studio', 'Reaper', 'FL Studio', 'Cubase'])
        expect(await page.getByRole('tab', { name: host }).count() === 1, `no ${host}`);
      await page.locator('.os-setup-picture').waitFor({ timeout: 2000 });
      await page.getByRole('tab', { name: 'Theme' }).click();
      await page.getByRole('button', { name: /^Baltic/ }).click();
      const set = (await calls(page, 'paletteSet')).at(-1);
      expect(set && set.params[0] === 10, `paletteSet ${JSON.stringify(set)}`);
      await page.keyboard.press('Escape');
    });
    await page.screenshot({ path: path.join(artifacts, 'ostin-full-palette.png') });

    await check('full: dice, history and follow', async () => {
      await page.getByRole('button', { name: 'Dice', exact: true }).click();
      await waitFor(page, () => /History · \d+/.test(document.body.innerText), null, 'no history count');
      await page.getByRole('button', { name: /^History · / }).click();
      await page.getByText('Your last 32 dice and mutates - click one to bring it back').waitFor({ timeout: 2000 });
      await page.keyboard.press('Escape');
      await page.getByRole('button', { name: 'Style' }).click();
      await page.getByRole('switch', { name: 'Tambrel' }).click();
      const on = (await calls(page, 'followSet')).at(-1);
      const drums = ostin.full.followGet.drums;
      expect(on && JSON.parse(on.params[0]).on === true && JSON.parse(on.params[0]).id === drums[0].id, `followSet ${JSON.stringify(on)}`);
      await page.getByRole('button', { name: drums[1].name, exact: true }).click();
      const pick = JSON.parse((await calls(page, 'followSet')).at(-1).params[0]);
      const mode = ostin.full.followSet.on.follow.mode;
      expect(pick.id === drums[1].id && pick.name === drums[1].name && pick.on === true && pick.mode === mode, `followSet ${JSON.stringify(pick)}`);
      await page.keyboard.press('Escape');
    });

    await check('full: a lane of 40 steps makes the grid dense, without step numbers', async () => {
      const number = page.getByRole('spinbutton', { name: 'Velocity length' });
      await number.focus();
      const start = (await song(page)).patterns[0].lengths[1];
      for (let i = start; i !== 40; i += start < 40 ? 1 : -1) await page.keyboard.press(start < 40 ? 'ArrowUp' : 'ArrowDown');
      await waitFor(page, () => document.querySelector('.os-grid')?.dataset.columns === '40', null, 'columns did not follow');
      expect(await page.evaluate(() => document.querySelector('.os-grid').dataset.dense) === '1', 'not dense');
      expect(await page.locator('.os-lane[data-lane="3"] .os-stepnum').count() === 0, 'step numbers in a dense grid');
      expect((await song(page)).patterns[0].lengths[1] === 40, 'length not sent');
      await page.screenshot({ path: path.join(artifacts, 'ostin-full-dense.png') });
    });

    await check('full: Shift painting moves Velocity by a fifth of the pointer; the link makes lengths move together', async () => {
      const cell = await page.locator('.os-lane[data-lane="1"] .os-cell[data-step="6"]').boundingBox();
      const before = (await song(page)).patterns[0].velocity[6];
      await page.keyboard.down('Shift');
      await page.mouse.move(cell.x + cell.width / 2, cell.y + cell.height - 2);
      await page.mouse.down();
      await page.mouse.move(cell.x + cell.width / 2, cell.y + cell.height - 2 - cell.height / 2, { steps: 4 });
      await page.mouse.up();
      await page.keyboard.up('Shift');
      await page.waitForTimeout(80);
      const after = (await song(page)).patterns[0].velocity[6];
      expect(Math.abs(after - Math.min(1, before + 0.1)) < 0.02, `velocity ${before} -> ${after}`);
      await page.getByRole('button', { name: 'Link lane lengths' }).click();
      await waitFor(page, () => JSON.parse(window.__standIn.ostin.song).linked === true, null, 'not linked');
      await page.getByRole('spinbutton', { name: 'Length length' }).focus();
      await page.keyboard.press('ArrowDown');
      await waitFor(page, () => new Set(JSON.parse(window.__standIn.ostin.song).patterns[0].lengths).size === 1, null, 'lengths apart');
      const lengths = (await song(page)).patterns[0].lengths;
      await page.getByRole('button', { name: 'Link lane lengths' }).click();
      await waitFor(page, () => JSON.parse(window.__standIn.ostin.song).linked === false, null, 'still linked');
      expect(lengths.length === 8, `lengths ${lengths}`);
    });

    await check('full: the Lanes tab moves a lane and hides one; Notes cannot be hidden', async () => {
      await page.getByRole('button', { name: 'Settings' }).click();
      await page.getByRole('tab', { name: 'Lanes' }).click();
      await page.getByRole('button', { name: 'Notes up' }).click();
      await waitFor(page, () => JSON.parse(window.__standIn.ostin.song).order[0] === 0, null, 'order unchanged');
      expect(await page.getByRole('switch', { name: 'Show Notes' }).isDisabled(), 'Notes can be hidden');
      await page.getByRole('switch', { name: 'Show Ratchet' }).click();
      await waitFor(page, () => JSON.parse(window.__standIn.ostin.song).shown[5] === true, null, 'Ratchet not shown');
      await page.keyboard.press('Escape');
      await page.locator('.os-lane[data-lane="5"]').waitFor({ timeout: 2000 });
    });

    await check('full: the recorded position moves the playhead and the clip length; the song of a loaded preset replaces the grid', async () => {
      const pos = ostin.full.events.ostinPos.playing;
      await page.evaluate((p) => window.__JUCE__.backend.emitByBackend('ostinPos', JSON.stringify(p)), pos);
      await waitFor(page, (n) => document.body.innerText.includes(`${n} bar`), pos.clipBars, 'the clip length is not shown');
      if (pos.playing && pos.pattern === 0) await page.locator('.os-lane[data-lane="0"] .os-playhead').waitFor({ timeout: 2000 });
      const asked = (await calls(page, 'synthGet')).length;
      const preset = ostin.full.events.ostinSong.preset;
      await page.evaluate((p) => window.__JUCE__.backend.emitByBackend('ostinSong', JSON.stringify(p)), preset);
      const first = JSON.parse(preset.song).patterns[0];
      const want = first.on.slice(0, first.lengths[0]).map((v) => (v ? '1' : '0')).join('');
      await waitFor(page, (w) => [...document.querySelectorAll('.os-lane[data-lane="0"] .os-cell')].slice(0, w.length).map((c) => c.dataset.on).join('') === w,
        want, 'the grid does not show the preset song');
      await waitFor(page, (n) => window.__standIn.calls.filter((c) => c.name === 'synthGet').length > n, asked, 'profiles not asked again');
    });

    await check('full: no page errors', async () => expect(errors.length === 0, `page errors: ${errors.join('; ')}`));
    await page.close();
    server.close();
  }

  // The host notice -------------------------------------------------------------------------
  {
    const { page, errors, server } = await open(browser, dists.full, false, { hostNotice: true });
    await check('full: the Live notice shows its steps and picture, and a ticked box dismisses it', async () => {
      await page.getByText('Setting up Ostin in Live').waitFor({ timeout: 3000 });
      await page.getByText('Make a MIDI track and drop Quillmere Ostin on it.').waitFor({ timeout: 1000 });
      expect(await page.locator('.os-notice-picture').count() === 1, 'no picture');
      expect((await calls(page, 'hostNoticeShown')).length === 1, 'hostNoticeShown not called');
      await page.screenshot({ path: path.join(artifacts, 'ostin-live-notice.png') });
      await page.getByLabel('Don’t show this again').check();
      await page.getByRole('button', { name: 'OK' }).click();
      const dismissed = await calls(page, 'hostNoticeDismiss');
      expect(dismissed.length === 1 && dismissed[0].params[0] === 'liveSetupOstin', `dismiss ${JSON.stringify(dismissed)}`);
      expect(errors.length === 0, `page errors: ${errors.join('; ')}`);
    });
    await page.close();
    server.close();
  }

  // Free edition ---------------------------------------------------------------------------
  {
    const { page, errors, server } = await open(browser, dists.free, true);
    await check('free: no export, Mutate, Pattern, History, follow or Theme tab', async () => {
      expect(await page.title() === 'Quillmere Ostin Free', `title ${await page.title()}`);
      expect(await page.getByRole('button', { name: /^Export MIDI/ }).count() === 0, 'an export button');
      expect(await page.getByRole('region', { name: 'Mutate' }).count() === 0, 'a Mutate section');
      expect(await page.getByRole('region', { name: 'Pattern' }).count() === 0, 'a Pattern section');
      expect(await page.getByRole('button', { name: /^History/ }).count() === 0, 'a History button');
      await page.getByRole('button', { name: 'Style' }).click();
      expect(await page.getByRole('switch', { name: 'Tambrel' }).count() === 0, 'a follow switch');
      await page.keyboard.press('Escape');
      expect((await calls(page, 'followGet')).length === 0, 'follow polled');
      await page.getByRole('button', { name: 'Settings' }).click();
      // The dialog opens a frame or more after the click on a loaded machine.
      await page.locator('.os-tabs [role="tab"]').first().waitFor({ timeout: 2000 });
      const tabs = await page.$$eval('.os-tabs [role="tab"]', (els) => els.map((e) => e.textContent));
      expect(JSON.stringify(tabs) === '["Lanes","MIDI","How to use"]', `tabs ${tabs}`);
      await page.getByRole('tab', { name: 'MIDI' }).click();
      expect(await page.getByText('MIDI notes 24-31').count() === 0, 'the pattern keys hint');
      await page.getByRole('tab', { name: 'How to use' }).click();
      await page.getByText('drop Quillmere Ostin Free on it').first().waitFor({ timeout: 2000 });
      expect(errors.length === 0, `page errors: ${errors.join('; ')}`);
    });
    await page.screenshot({ path: path.join(artifacts, 'ostin-free-howto.png') });
    await page.keyboard.press('Escape');
    await page.waitForTimeout(300);
    await page.screenshot({ path: path.join(artifacts, 'ostin-free.png') });
    await page.close();
    server.close();
  }
} finally {
  await close();
}
finish();
if (!fs.existsSync(artifacts)) process.exit(1);
