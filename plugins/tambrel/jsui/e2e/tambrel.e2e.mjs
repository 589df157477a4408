// Drives both editions' built pages in headless Chromium: the plain page with its own
// bridge and demo song, and the page against the bridge stand-in answering with the
// recorded native replies.
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  artifactsDir, checkList, expect, installStandIn, launchBrowser, recordedReplies, serve, waitFor, watchPage,
} from '@quillmere/face/e2e/harness.mjs';
import { installTambrelStandIn } from './tambrelStandIn.js';

const here = path.dirname(fileURLToPath(import.meta.url));
const jsui = path.join(here, '..');
const fullDist = path.resolve(process.env.QUILLMERE_FACE_DIST || path.join(jsui, 'dist'));
const freeDist = path.resolve(process.env.QUILLMERE_FACE_DIST_FREE || path.join(jsui, 'dist-free'));
const artifacts = artifactsDir();
const replies = recordedReplies();
const recorded = recordedReplies('tambrel-native-replies.json');

const standInConfig = (E, values = {}) => ({
  sliders: Object.fromEntries(Object.entries(E.sliders).map(([id, s]) => [id, { ...s, value: values[id] ?? s.value }])),
  toggles: { ...E.toggles },
  combos: Object.fromEntries(Object.entries(E.comboBoxes).map(([id, c]) => [id, { ...c, index: values[id] ?? c.index }])),
  presets: E.presetList,
  functions: E.functions,
  knobTexts: {},
  replies,
  designSize: [[1188, 800]],
});

const { check, finish } = checkList();
const { browser, close } = await launchBrowser({ width: 1240, height: 860 });
const servers = [];
const open = async (dist, E, values) => {
  const server = await serve(dist);
  servers.push(server);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const page = await browser.newPage();
  const errors = watchPage(page, url);
  if (E) {
    await page.addInitScript(installStandIn, standInConfig(E, values));
    await page.addInitScript(installTambrelStandIn, E);
  }
  await page.goto(url);
  return { page, errors };
};

const cell = (page, r, step) => page.locator(`.tb-row[data-row="${r}"] .tb-cell`).nth(step - 1);
const centre = async (loc) => { const b = await loc.boundingBox(); return { x: b.x + b.width / 2, y: b.y + b.height / 2, box: b }; };
const lastSong = (page) => page.evaluate(() => { const s = window.__standIn.tambrel.sets; return s.length ? JSON.parse(s[s.length - 1].text) : null; });
const calls = (page, name) => page.evaluate((n) => window.__standIn.calls.filter((c) => c.name === n).map((c) => c.params), name);
const frame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

try {
  // ---- the plain page: its own bridge, the demo song ----
  {
    const { page, errors } = await open(fullDist);
    await page.waitForSelector('.tb-row');
    await check('a plain browser shows the demo song and sends nothing', async () => {
      const kick = await page.$$eval('.tb-row[data-row="0"] .tb-cell', (els) => els.map((e, i) => (e.getAttribute('aria-label').endsWith(', on') ? i + 1 : 0)).filter(Boolean));
      expect(JSON.stringify(kick) === '[1,5,9,13]', `kick ${kick}`);
      expect((await page.title()) === 'Quillmere Tambrel', 'title');
      await cell(page, 1, 3).click();
      expect((await cell(page, 1, 3).getAttribute('aria-label')) === 'Snare step 3, on', 'a local edit shows');
      expect(errors.length === 0, errors.join('; '));
    });
    await page.screenshot({ path: path.join(artifacts, 'tambrel-demo.png') });
    await page.close();
  }

  // ---- the full edition against the stand-in ----
  const E = recorded.full;
  const { page, errors } = await open(fullDist, E);
  await page.waitForSelector('.tb-row');
  await page.waitForTimeout(300);

  await check('a paint stroke over two rows is taken back by one Undo', async () => {
    const before = await page.evaluate(() => window.__standIn.tambrel.undoStack.length);
    const a = await centre(cell(page, 0, 2));
    const b = await centre(cell(page, 1, 6));
    await page.mouse.move(a.x, a.y);
    await page.mouse.down();
    await page.mouse.move(b.x, b.y, { steps: 12 });
    await page.mouse.up();
    await frame(page);
    const song = await lastSong(page);
    const lit = [0, 1].map((r) => song.patterns[0].rows[r].on.slice(0, 8).join(''));
    expect(lit[0].slice(1, 2) === '1' && lit[1].slice(5, 6) === '1', `painted ${lit}`);
    const undoable = await page.evaluate(() => window.__standIn.tambrel.sets.filter((s) => s.undoable).length);
    const after = await page.evaluate(() => window.__standIn.tambrel.undoStack.length);
    expect(after - before === 1, `${after - before} undo steps (${undoable} undoable sets)`);
    await page.getByRole('button', { name: 'Undo the last dice, mutate or edit' }).click();
    await waitFor(page, () => !document.querySelector('.tb-row[data-row="1"] .tb-cell:nth-child(6)').getAttribute('aria-label').endsWith(', on'), null, 'Undo did not take the stroke back');
    const label = await cell(page, 0, 2).getAttribute('aria-label');
    expect(!label.endsWith(', on'), 'the first painted cell is still on');
  });

  await check('a shift-drag nudges after 4 px and sets the velocity when vertical', async () => {
    if (!(await cell(page, 0, 5).getAttribute('aria-label')).endsWith(', on')) await cell(page, 0, 5).click();
    await frame(page);
    const c = await centre(cell(page, 0, 5));
    const start = (await lastSong(page)).patterns[0].rows[0].nudge[4];
    const sets = await page.evaluate(() => window.__standIn.tambrel.sets.length);
    await page.keyboard.down('Shift');
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x + 3, c.y);
    await frame(page);
    expect((await page.evaluate(() => window.__standIn.tambrel.sets.length)) === sets, '3 px changed something');
    await page.mouse.move(c.x + 5, c.y);
    await page.mouse.move(c.x + 105, c.y, { steps: 10 });
    await page.mouse.up();
    await frame(page);
    let row = (await lastSong(page)).patterns[0].rows[0];
    expect(Math.abs(row.nudge[4] - start - 0.2) < 1e-9, `nudge ${start} became ${row.nudge[4]}`);
    await page.mouse.move(c.x, c.y);
    await page.mouse.down();
    await page.mouse.move(c.x, c.y - 5);
    await page.mouse.move(c.x, c.y - 305, { steps: 10 });
    await page.mouse.up();
    await page.keyboard.up('Shift');
    await frame(page);
    row = (await lastSong(page)).patterns[0].rows[0];
    expect(row.velocity[4] === 1, `velocity ${row.velocity[4]}`);
  });

  await check('a row end dragged past the grid grows a step every 70 ms up to 64', async () => {
    const end = page.getByRole('slider', { name: 'Kick length' });
    const h = await centre(end);
    const cells = await page.locator('.tb-row[data-row="0"] .tb-cells').boundingBox();
    await page.mouse.move(h.x, h.y);
    await page.mouse.down();
    await page.mouse.move(cells.x + cells.width + 40, h.y, { steps: 4 });
    await page.waitForTimeout(700);
    const mid = Number(await end.getAttribute('aria-valuenow'));
    const columns = await page.locator('.tb-row[data-row="1"] .tb-cell').count();
    expect(mid > 20 && mid < 40, `after 700 ms the length is ${mid}`);
    expect(columns >= mid, `the grid shows ${columns} columns for ${mid}`);
    await waitFor(page, () => document.querySelector('[aria-label="Kick length"]').getAttribute('aria-valuenow') === '64', null, 'never reached 64');
    await page.waitForTimeout(200);
    await page.mouse.up();
    const row = (await lastSong(page)).patterns[0].rows[0];
    expect(row.length === 64, `stored ${row.length}`);
    await end.dblclick();
    await frame(page);
    expect((await lastSong(page)).patterns[0].rows[0].length === 16, 'a double-click sets 16');
  });

  await check('with linked rows one shortened row shortens all', async () => {
    const link = page.getByRole('switch', { name: "Link the rows' lengths" });
    await link.click();
    await waitFor(page, () => document.querySelector('[aria-label="Link the rows\' lengths"]').getAttribute('aria-checked') === 'true', null, 'not linked');
    const end = page.getByRole('slider', { name: 'Snare length' });
    const h = await centre(end);
    const cells = await page.locator('.tb-row[data-row="1"] .tb-cells').boundingBox();
    const pitch = (cells.width + 2) / 16;
    await page.mouse.move(h.x, h.y);
    await page.mouse.down();
    await page.mouse.move(cells.x + pitch * 12, h.y, { steps: 5 });
    await page.mouse.up();
    await frame(page);
    const song = await lastSong(page);
    const lengths = song.patterns[0].rows.map((r) => r.length);
    expect(song.linked && lengths.every((n) => n === 12), `lengths ${lengths}`);
    await link.click();
    await frame(page);
    expect(!(await lastSong(page)).linked, 'not unlinked');
  });

  await check('a column locked in some rows locks in all, then unlocks in all', async () => {
    await cell(page, 2, 3).click({ button: 'right' });
    await cell(page, 4, 3).click({ button: 'right' });
    await frame(page);
    let rows = (await lastSong(page)).patterns[0].rows;
    expect(rows.filter((r) => r.stepLocked[2]).length === 2, 'two step locks');
    const col = page.getByRole('button', { name: 'Lock step 3 in every row' });
    await col.click();
    await frame(page);
    rows = (await lastSong(page)).patterns[0].rows;
    expect(rows.every((r) => r.stepLocked[2]), 'not locked in every row');
    expect((await col.getAttribute('aria-pressed')) === 'true', 'not shown pressed');
    await col.click();
    await frame(page);
    rows = (await lastSong(page)).patterns[0].rows;
    expect(rows.every((r) => !r.stepLocked[2]), 'not unlocked in every row');
  });

  await check('the chain-end handle stops at 1 and 8', async () => {
    const handle = page.getByRole('slider', { name: 'Where the chain ends' });
    await handle.focus();
    await page.keyboard.press('ArrowLeft');
    expect((await handle.getAttribute('aria-valuenow')) === '1', 'below 1');
    const h = await centre(handle);
    await page.mouse.move(h.x, h.y);
    await page.mouse.down();
    const last = await centre(page.getByRole('button', { name: /^Pattern 8/ }));
    await page.mouse.move(last.x + 60, last.y, { steps: 6 });
    await page.mouse.up();
    await waitFor(page, () => document.querySelector('[aria-label="Where the chain ends"]').getAttribute('aria-valuenow') === '8', null, 'drag did not reach 8');
    await handle.focus();
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('ArrowUp');
    expect((await handle.getAttribute('aria-valuenow')) === '8', 'above 8');
    const v = await page.evaluate(() => window.__standIn.values.chainEnd);
    const range = E.sliders.chainEnd;
    expect(Math.abs((v - range.start) / (range.end - range.start) - 1) < 1e-6, `chainEnd ${v}`);
    const h2 = await centre(handle);
    await page.mouse.move(h2.x, h2.y);
    await page.mouse.down();
    const first = await centre(page.getByRole('button', { name: /^Pattern 1[.,]/ }));
    await page.mouse.move(first.x - 300, first.y, { steps: 6 });
    await page.mouse.up();
    await waitFor(page, () => document.querySelector('[aria-label="Where the chain ends"]').getAttribute('aria-valuenow') === '1', null, 'drag left did not stop at 1');
  });

  await check('the export handle reveals on a click, drags after 4 px, and shows a failure for 1,600 ms', async () => {
    const pill = page.locator('.tb-export');
    expect((await pill.getAttribute('aria-label')) === 'Export this pattern as a MIDI clip, 1 bar', await pill.getAttribute('aria-label'));
    const p = await centre(pill);
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await page.mouse.move(p.x + 2, p.y + 2);
    await page.mouse.up();
    await page.mouse.move(p.x, p.y);
    await page.mouse.down();
    await page.mouse.move(p.x + 4, p.y, { steps: 2 });
    await page.mouse.up();
    const sent = await page.evaluate(() => window.__standIn.tambrel.exports.slice());
    expect(JSON.stringify(sent) === '["reveal","drag"]', `sent ${sent}`);
    await page.evaluate(() => { window.__standIn.tambrel.exportReply = false; });
    await pill.click();
    await waitFor(page, () => document.querySelector('.tb-export').getAttribute('title') === 'Not saved', null, 'no failure shown');
    const shownAt = Date.now();
    await waitFor(page, () => document.querySelector('.tb-export').getAttribute('title') !== 'Not saved', null, 'the failure stays');
    const shown = Date.now() - shownAt;
    expect(shown > 1300 && shown < 2100, `shown for ${shown} ms`);
    await page.evaluate(() => { window.__standIn.tambrel.exportReply = null; });
  });

  await check('learning ends when a song arrives', async () => {
    await page.getByRole('button', { name: 'Edit notes' }).click();
    await page.getByRole('button', { name: 'Learn' }).click();
    await waitFor(page, () => [...document.querySelectorAll('button')].some((b) => b.textContent === 'Listening...'), null, 'not listening');
    await page.screenshot({ path: path.join(artifacts, 'tambrel-notes.png') });
    await page.evaluate((song) => window.__emit('tambrelSong', { song, flash: [] }), E.events.tambrelSong.song);
    await waitFor(page, () => [...document.querySelectorAll('button')].some((b) => b.textContent === 'Learn'), null, 'still listening');
    const learn = await calls(page, 'tambrelLearn');
    expect(JSON.stringify(learn) === '[[0],[-1]]', `learn calls ${JSON.stringify(learn)}`);
    await page.keyboard.press('Escape');
  });

  await check('a position event moves only the playhead marks', async () => {
    await page.evaluate((pos) => window.__emit('tambrelPos', pos), { ...E.events.tambrelPos, playing: true, pattern: 0 });
    await waitFor(page, () => document.querySelectorAll('.tb-playhead').length === 8 && document.querySelectorAll('.tb-lane-playhead').length === 4, null, 'no playhead');
    const step = E.events.tambrelPos.step;
    const column = await page.$eval('.tb-row[data-row="0"] .tb-playhead', (el) => el.style.gridColumn);
    expect(column.startsWith(String((step % 16) + 1)), `playhead in column ${column} for step ${step}`);
    await page.evaluate((pos) => window.__emit('tambrelPos', pos), { ...E.events.tambrelPos, playing: false });
    await waitFor(page, () => document.querySelectorAll('.tb-playhead').length === 0, null, 'the playhead stays when stopped');
  });

  await check('a row dragged by its grip to the bottom is stored first in the order', async () => {
    const rows = await page.$$eval('.tb-row', (els) => els.map((e) => Number(e.dataset.row)));
    const top = rows[0];
    const grip = await centre(page.locator(`.tb-row[data-row="${top}"] .tb-grip`));
    const bottom = await centre(page.locator(`.tb-row[data-row="${rows[7]}"] .tb-grip`));
    await page.mouse.move(grip.x, grip.y);
    await page.mouse.down();
    await page.mouse.move(grip.x, grip.y + 5, { steps: 2 });
    await page.mouse.move(bottom.x, bottom.y + 10, { steps: 15 });
    await page.waitForTimeout(100);
    await page.mouse.up();
    await frame(page);
    const order = (await lastSong(page)).order;
    expect(order[0] === top, `order ${order}, moved row ${top}`);
    const shown = await page.$$eval('.tb-row', (els) => els.map((e) => Number(e.dataset.row)));
    expect(shown[7] === top, `shown ${shown}`);
  });

  await check('a key of the notes keyboard sets the row\'s note and makes the kit Custom', async () => {
    await page.getByRole('button', { name: 'Edit notes' }).click();
    await page.locator('.qf-key[data-note="40"]').click();
    await frame(page);
    const song = await lastSong(page);
    expect(song.kit === 7 && song.notes[0] === 40, `kit ${song.kit}, note ${song.notes[0]}`);
    expect(JSON.stringify(await page.evaluate(() => window.__standIn.tambrel.notes)) === '[40]', 'no audition of 40');
    await page.locator('.tb-notes-tools').getByRole('button', { name: 'Kit' }).click();
    const custom = page.locator('.tb-notes-tools [role="option"][aria-disabled="true"]');
    expect((await custom.count()) === 1 && (await custom.textContent()).startsWith('Custom'), 'no disabled Custom entry');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await waitFor(page, () => !document.querySelector('.tb-notes'), null, 'the notes dialog stays');
  });

  await check('a slot\'s menu pastes only after a copy, from the copied slot', async () => {
    const slot = (n) => page.getByRole('button', { name: new RegExp(`^Pattern ${n}[.,]`) });
    await slot(2).click({ button: 'right' });
    const paste = page.getByRole('menuitem', { name: 'Paste' });
    expect(await paste.isDisabled(), 'Paste is enabled before a copy');
    await page.keyboard.press('Escape');
    await slot(1).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Copy' }).click();
    await slot(3).click({ button: 'right' });
    await page.getByRole('menuitem', { name: 'Paste from 1' }).click();
    await frame(page);
    const song = await lastSong(page);
    expect(JSON.stringify(song.patterns[2]) === JSON.stringify(song.patterns[0]), 'slot 3 is not slot 1');
    expect((await slot(3).getAttribute('aria-label')).startsWith('Pattern 3. Right-click'), await slot(3).getAttribute('aria-label'));
  });

  await check('a canned pattern previews, applies and shows its tick', async () => {
    await page.getByRole('button', { name: 'Choose a pattern for Kick' }).click();
    const entry = page.getByRole('menuitem', { name: 'Four on the floor: X...x...x...x...' });
    await entry.hover();
    await waitFor(page, () => document.querySelectorAll('.tb-row[data-row="0"] .tb-preview').length > 0, null, 'no preview');
    await entry.click();
    await frame(page);
    const on = (await lastSong(page)).patterns[0].rows[0].on.slice(0, 16).join('');
    expect(on === '1000100010001000', `kick ${on}`);
    await page.getByRole('button', { name: 'Choose a pattern for Kick' }).click();
    expect((await entry.textContent()).includes('✓'), 'no tick');
    await page.keyboard.press('Escape');
  });

  await check('the kit XLN XO renames the rows and puts them in its order', async () => {
    await page.locator('.tb-notes-section').getByRole('button', { name: 'Kit' }).click();
    await page.getByRole('option', { name: /^XLN XO/ }).click();
    await frame(page);
    const song = await lastSong(page);
    expect(song.kit === 2 && JSON.stringify(song.order) === JSON.stringify([0, 5, 1, 2, 3, 4, 6, 7].map((v) => song.part.indexOf(v))), `kit ${song.kit}, order ${song.order}`);
    const names = await page.$$eval('.tb-row .tb-name', (els) => els.map((e) => e.textContent));
    expect(names[7] === 'Kick 1' && names[6] === 'Kick 2' && names.includes('Flex 2'), `rows ${names}`);
  });

  await check('the settings show the palettes and the how-to with its picture', async () => {
    await page.getByRole('button', { name: 'Settings: theme and how to use' }).click();
    await page.getByRole('radio', { name: /Neon/ }).click();
    expect(JSON.stringify(await page.evaluate(() => window.__standIn.tambrel.palette)) === '[4]', 'paletteSet not called with 4');
    await page.getByRole('tab', { name: 'How to use' }).click();
    await page.waitForSelector('.tb-picture img');
    await page.waitForFunction(() => document.querySelector('.tb-picture img').naturalWidth > 0);
    await page.screenshot({ path: path.join(artifacts, 'tambrel-howto.png') });
    await page.getByRole('button', { name: 'Close settings' }).click();
  });

  await page.screenshot({ path: path.join(artifacts, 'tambrel-live.png') });
  await check('no page errors and no request outside the page', async () => expect(errors.length === 0, errors.join('; ')));
  await page.close();

  // ---- the host notice, forced due as in the host it is written for ----
  {
    const { page: live, errors: liveErrors } = await open(fullDist, { ...E, noticeDue: true });
    await check('the Live notice shows its steps and picture, and a ticked box dismisses it', async () => {
      await live.getByText('Setting up Tambrel in Live').waitFor({ timeout: 3000 });
      await live.getByText('Make a MIDI track and drop Quillmere Tambrel on it.').waitFor({ timeout: 1000 });
      expect((await live.locator('.tb-notice .tb-picture img').count()) === 1, 'no picture');
      await waitFor(live, () => window.__standIn.tambrel.noticeShown === 'liveSetupTambrel', null, 'hostNoticeShown not called');
      await live.screenshot({ path: path.join(artifacts, 'tambrel-live-notice.png') });
      await live.getByLabel('Don’t show this again').check();
      await live.getByRole('button', { name: 'OK', exact: true }).click();
      await waitFor(live, () => window.__standIn.tambrel.noticeDismissed === 'liveSetupTambrel', null, 'hostNoticeDismiss not called');
      expect(liveErrors.length === 0, liveErrors.join('; '));
    });
    await live.close();
  }

  // ---- the free edition ----
  {
    const F = recorded.free;
    const { page: free, errors: freeErrors } = await open(freeDist, F, { pattern: 4 });
    await free.waitForSelector('.tb-row');
    await free.waitForTimeout(300);
    await check('the free page hides the export, chain, slots, auto-mutate and Var, and offers two styles', async () => {
      expect((await free.title()) === 'Quillmere Tambrel Free', 'title');
      for (const sel of ['.tb-export', '.qf-slots', '.qf-chain-end', '.tb-chain', '.tb-auto'])
        expect((await free.locator(sel).count()) === 0, `${sel} shows`);
      expect((await free.getByRole('slider', { name: /^Var/ }).count()) === 0, 'Var shows');
      expect((await free.getByLabel('Auto-mutate rate').count()) === 0, 'the auto rate shows');
      await free.getByRole('button', { name: 'Style', exact: true }).click();
      const styles = await free.$$eval('[role="listbox"][aria-label="Style"] [role="option"]', (els) => els.map((e) => e.textContent));
      expect(JSON.stringify(styles) === '["Techno","D&B"]', `styles ${styles}`);
      await free.getByRole('option', { name: 'D&B' }).click();
      await waitFor(free, () => Math.abs(window.__standIn.values.style - 2 / 7) < 1e-6, null, 'D&B did not set the style');
      const dice = free.getByRole('button', { name: 'Dice: a new groove in the current style' });
      expect((await dice.getAttribute('title')) === 'Dice: a new groove in the current style', 'dice title');
    });
    await check('the free grid stays on pattern 1 while the pattern parameter is 5', async () => {
      const values = await free.evaluate(() => window.__standIn.values.pattern);
      expect(values > 0.5, `pattern value ${values}`);
      await cell(free, 0, 2).click();
      await frame(free);
      const song = await lastSong(free);
      expect(song.patterns[0].rows[0].on[1] === 1 && song.patterns[4].rows[0].on[1] === 0, 'edited another pattern than 1');
    });
    await check('the free settings have only the how-to, without the export and Logic tips', async () => {
      await free.getByRole('button', { name: 'Settings: how to use' }).click();
      expect((await free.getByRole('tab').count()) === 1, 'more than one tab');
      const text = await free.locator('.tb-howto').textContent();
      expect(text.includes('drop Quillmere Tambrel Free on it') && !text.includes('MIDI pill'), 'how-to text');
      await free.getByRole('radio', { name: 'Logic Pro' }).click();
      expect(!(await free.locator('.tb-howto').textContent()).includes('MIDI pill'), 'Logic tip shows');
      await free.getByRole('radio', { name: 'Ableton Live' }).click();
      await free.waitForFunction(() => document.querySelector('.tb-picture img').naturalWidth > 0);
      expect((await free.locator('.tb-picture img').getAttribute('src')).includes('tambrel-free'), 'not the free picture');
      await free.screenshot({ path: path.join(artifacts, 'tambrel-free-howto.png') });
      await free.getByRole('button', { name: 'Close settings' }).click();
    });
    await free.screenshot({ path: path.join(artifacts, 'tambrel-free.png') });
    await check('the free page: no page errors and no request outside the page', async () => expect(freeErrors.length === 0, freeErrors.join('; ')));
  }
} finally {
  await close();
  servers.forEach((s) => s.close());
}
finish();
