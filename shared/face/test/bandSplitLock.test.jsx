// The split lines of a band split keep dragging past the screen edge: in the host's plain
// WebKit view they take the pointer lock and read the relative movement.
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';

let kit;
let root;
let host;

beforeAll(async () => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  kit = await import('@quillmere/face');
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.restoreAllMocks();
});

async function renderSplit() {
  const { BandSplit, FaceThemeProvider } = kit;
  host = document.createElement('div');
  document.body.appendChild(host);
  root = createRoot(host);
  await act(async () => {
    root.render(<FaceThemeProvider initial="onyx"><BandSplit prefix="art.ring." width={152} height={64} /></FaceThemeProvider>);
  });
  return host.querySelector('[aria-label="Low split"]');
}

function pointer(type, init) {
  const e = new MouseEvent(type, { bubbles: true, cancelable: true, button: 0, ...init });
  Object.defineProperty(e, 'pointerId', { value: 1 });
  return e;
}

describe('band split line drag', () => {
  it.each([
    ['the host web view (plain WebKit)', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)', true],
    ['Chromium', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0 Safari/537.36', false],
  ])('in %s requests the pointer lock: %s', async (_, agent, locks) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent);
    const line = await renderSplit();
    let locked = null;
    line.requestPointerLock = vi.fn(() => { locked = line; });
    Object.defineProperty(document, 'pointerLockElement', { configurable: true, get: () => locked });
    document.exitPointerLock = vi.fn(() => { locked = null; });

    await act(async () => { line.dispatchEvent(pointer('pointerdown', { clientX: 30 })); });
    expect(line.requestPointerLock).toHaveBeenCalledTimes(locks ? 1 : 0);
    const before = line.style.left;
    // Locked, the pointer stands still at the edge and only the movement counts.
    const move = pointer('pointermove', { clientX: 30 });
    Object.defineProperty(move, 'movementX', { value: 30 });
    await act(async () => { line.dispatchEvent(move); });
    if (locks) expect(line.style.left).not.toBe(before);
    await act(async () => { line.dispatchEvent(pointer('pointerup', { clientX: 30 })); });
    expect(document.exitPointerLock).toHaveBeenCalledTimes(locks ? 1 : 0);
  });
});
