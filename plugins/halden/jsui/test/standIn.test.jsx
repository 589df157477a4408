// The kit's shell page's bridge stand-in (the page's index.html) keeps two controls of one
// parameter in step.
import fs from 'node:fs';
import path from 'node:path';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

const html = fs.readFileSync(path.join(__dirname, '..', '..', '..', '..', 'shared', 'face', 'page', 'index.html'), 'utf8');
const inline = html.match(/<script>([\s\S]*?)<\/script>/)[1];

let kit;
let root;
let host;

beforeAll(async () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  new Function(inline)();
  kit = await import('@quillmere/face');
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
});

afterAll(() => act(() => root.unmount()));

const flush = () => act(async () => { await Promise.resolve(); await Promise.resolve(); });

describe('plain browser without the editor', () => {
  it('moves one knob when its twin on the same parameter moves', async () => {
    const { FaceThemeProvider, JuceKnob, ParamScope } = kit;
    await act(async () => {
      root.render(
        <FaceThemeProvider initial="onyx">
          <ParamScope prefix="dly.">
            <JuceKnob parameterId="fb" caption="A" />
            <JuceKnob parameterId="fb" caption="B" />
          </ParamScope>
        </FaceThemeProvider>,
      );
    });
    const [a, b] = host.querySelectorAll('[role="slider"]');
    expect(a.getAttribute('aria-valuenow')).toBe('0');
    await act(async () => { a.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true })); });
    await flush();
    expect(a.getAttribute('aria-valuenow')).toBe('1');
    expect(b.getAttribute('aria-valuenow')).toBe('1');
    for (let i = 0; i < 9; ++i) await act(async () => { b.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowUp', shiftKey: false, bubbles: true })); });
    await flush();
    expect(a.getAttribute('aria-valuenow')).toBe('10');
  });

  it('calls no native the bridge does not list and keeps the theme on the root element', async () => {
    const { callNative, applyThemeAttribute } = await import('../../../../shared/face/src/theme.jsx').then((t) => ({ ...t, ...kit }));
    expect(await callNative('formatKnobValue', 'dly.fb')).toBeUndefined();
    applyThemeAttribute('light');
    expect(document.documentElement.hasAttribute('data-face-theme')).toBe(false);
    applyThemeAttribute('onyx');
    expect(document.documentElement.getAttribute('data-face-theme')).toBe('onyx');
  });
});
