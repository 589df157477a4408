// The face shell against the replies the real natives sent (recorded by the C++ test
// NativeRepliesTest into the file QUILLMERE_NATIVE_REPLIES names): one test per reply shape.
import fs from 'node:fs';
import path from 'node:path';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';

const kDefault = path.join(__dirname, '../../../build/release/face/native-replies.json');
const file = process.env.QUILLMERE_NATIVE_REPLIES || kDefault;
// Under ctest the file is always named and must exist; a plain "npm run test:unit" skips
// these when no build has recorded them.
const recorded = fs.existsSync(file) || process.env.QUILLMERE_NATIVE_REPLIES ? JSON.parse(fs.readFileSync(file, 'utf8')) : null;

const answers = {};
const calls = [];

let kit;
let root;
let host;

beforeAll(async () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  window.__JUCE__ = {
    initialisationData: {
      __juce__platform: [], __juce__registeredGlobalEventIds: [], __juce__sliders: [], __juce__toggles: [], __juce__comboBoxes: [],
      __juce__functions: ['updateStatus', 'updateCheck', 'updateSetAutomatic', 'updateAnnounced', 'hostNoticeStatus', 'hostNoticeShown', 'hostNoticeDismiss'],
    },
    postMessage(message) {
      const { eventId, payload } = JSON.parse(message);
      if (eventId !== '__juce__invoke') return;
      calls.push({ name: payload.name, params: payload.params });
      const result = payload.name in answers ? answers[payload.name] : null;
      queueMicrotask(() => window.__JUCE__.backend.emitByBackend('__juce__complete', JSON.stringify({ promiseId: payload.resultId, result })));
    },
  };
  kit = await import('@quillmere/face');
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  calls.length = 0;
  Object.keys(answers).forEach((k) => delete answers[k]);
});

const settle = () => act(async () => { for (let i = 0; i < 10; ++i) await new Promise((r) => setTimeout(r, 0)); });

async function renderShell({ openTab } = {}) {
  const { FaceThemeProvider, FaceMenuButton, NoticeShell, useNoticeShell } = kit;
  function Page() {
    const { status, openDialog } = useNoticeShell();
    if (openTab && status) queueMicrotask(() => openDialog(openTab));
    return <FaceMenuButton />;
  }
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  const notices = { 'live-setup': { title: 'Setting up in Live', paragraphs: ['Turn on the plug-in in the browser first.'] } };
  await act(async () => {
    root.render(
      <FaceThemeProvider initial="onyx">
        <NoticeShell product="Quillmere Halden" about={{ title: 'Quillmere Halden', text: '' }} notices={notices}><Page /></NoticeShell>
      </FaceThemeProvider>,
    );
  });
  await settle();
}

const text = () => document.body.textContent;

describe.skipIf(!recorded)('the face shell on the real natives\' replies', () => {
  it('shows update checks on, with the last check, from the update status', async () => {
    answers.updateStatus = recorded.updateStatus.checksOn;
    answers.hostNoticeStatus = recorded.hostNoticeStatus.none;
    await renderShell({ openTab: 'updates' });
    await settle();
    const version = recorded.updateStatus.checksOn.version;
    expect(text()).toContain(`You have the latest version, ${version}.`);
    expect(text()).not.toContain('Update checks are off');
    expect(text()).toContain('Last checked ');
    const label = [...document.querySelectorAll('label')].find((l) => l.textContent === 'Check once a day, when a plugin opens');
    expect(document.getElementById(label.htmlFor).checked).toBe(true);
    expect(text()).toContain('Check now');
  });

  it('marks the menu button and announces a newer version once', async () => {
    answers.updateStatus = recorded.updateStatus.available;
    answers.updateAnnounced = recorded.updateAnnounced.available;
    answers.hostNoticeStatus = recorded.hostNoticeStatus.none;
    await renderShell();
    const latest = recorded.updateStatus.available.updates.latest;
    expect(host.querySelector('.qf-face-menu .qf-alert-mark')).not.toBeNull();
    expect(text()).toContain(`Quillmere Halden ${latest} is out`);
    expect(calls.filter((c) => c.name === 'updateAnnounced').map((c) => c.params)).toEqual([[latest]]);
  });

  it('shows the host notice the status names, and reports it shown', async () => {
    answers.updateStatus = recorded.updateStatus.checksOn;
    answers.hostNoticeStatus = recorded.hostNoticeStatus.due;
    await renderShell();
    expect(text()).toContain('Setting up in Live');
    expect(calls.filter((c) => c.name === 'hostNoticeShown').map((c) => c.params)).toEqual([[recorded.hostNoticeStatus.due.notice]]);
  });

  it('shows no notice when none is due, and no alert without an update', async () => {
    answers.updateStatus = recorded.updateStatus.checksOn;
    answers.hostNoticeStatus = recorded.hostNoticeStatus.none;
    await renderShell();
    expect(host.querySelector('.qf-face-menu')).not.toBeNull();
    expect(host.querySelector('.qf-alert-mark')).toBeNull();
    expect(text()).not.toContain('Setting up in Live');
    expect(calls.some((c) => c.name === 'hostNoticeShown')).toBe(false);
  });
});
