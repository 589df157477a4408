// The pitch body's link pill: turning it on copies High into Low inside one gesture.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const sent = [];
let kit;
let root;
let host;

const emit = (id, payload) => window.__JUCE__.backend.emitByBackend(id, JSON.stringify(payload));

beforeAll(async () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  window.__JUCE__ = {
    initialisationData: {
      __juce__platform: [], __juce__functions: [], __juce__registeredGlobalEventIds: [],
      __juce__sliders: ['pitch.low', 'pitch.high'], __juce__toggles: ['pitch.link'], __juce__comboBoxes: [],
    },
    postMessage(message) { sent.push(JSON.parse(message)); },
  };
  kit = await import('@quillmere/face');
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => {
    root.render(<kit.FaceThemeProvider initial="onyx"><kit.ModulationPanel bandsDialog={false} /></kit.FaceThemeProvider>);
  });
  await act(async () => {
    for (const [id, value] of [['pitch.low', -5], ['pitch.high', 7]]) {
      emit(`__juce__slider${id}`, { eventType: 'propertiesChanged', start: -24, end: 24, skew: 1, name: id, label: '', numSteps: 100, interval: 0, parameterIndex: -1 });
      emit(`__juce__slider${id}`, { eventType: 'valueChanged', value });
    }
    emit('__juce__togglepitch.link', { eventType: 'valueChanged', value: false });
  });
});

afterAll(() => act(() => root.unmount()));

describe('pitch link', () => {
  it('sets Low to High in one drag start and end, then links', async () => {
    sent.length = 0;
    const pill = host.querySelector('button[aria-label="Link"]');
    await act(async () => { pill.click(); });
    const low = sent.filter((m) => m.eventId === '__juce__sliderpitch.low').map((m) => m.payload);
    expect(low.map((p) => p.eventType)).toEqual(['sliderDragStarted', 'valueChanged', 'sliderDragEnded']);
    expect(low[1].value).toBeCloseTo(7, 9);
    expect(sent.filter((m) => m.eventId === '__juce__sliderpitch.high')).toEqual([]);
    const link = sent.filter((m) => m.eventId === '__juce__togglepitch.link').map((m) => m.payload.value);
    expect(link).toEqual([true]);
  });
});
