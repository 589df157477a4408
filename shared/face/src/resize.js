// Page sizing: the measured card becomes the design size, the body scales to the window.
import { Juce, callNative, hasNative, initValue } from './bridge.js';

export function fitScale(windowWidth, windowHeight, bodyWidth, bodyHeight) {
  if (!(bodyWidth > 0 && bodyHeight > 0)) return 1;
  return Math.min(windowWidth / bodyWidth, windowHeight / bodyHeight);
}

export function measuredSize(width, height, padding = 4) {
  return { width: Math.ceil(width + 2 * padding), height: Math.ceil(height + 2 * padding) };
}

let gripInstalled = false;

export function installCornerGrip() {
  if (gripInstalled) return;
  if (!['cornerResizeStart', 'cornerResizeDrag', 'cornerResizeEnd'].every(hasNative)) return;
  gripInstalled = true;
  const grip = document.createElement('div');
  grip.className = 'qf-corner-grip';
  grip.setAttribute('aria-hidden', 'true');
  grip.innerHTML = '<svg viewBox="0 0 18 18" width="18" height="18"><path d="M6 16 L16 6 M11 16 L16 11" stroke="currentColor" stroke-width="1.5" stroke-linecap="round"/></svg>';
  // On the root element: the body is scaled, and fixed children of a transformed body move with it.
  document.documentElement.appendChild(grip);
  let origin = null;
  let pending = null;
  let frame = 0;
  const flush = () => {
    frame = 0;
    if (pending) callNative('cornerResizeDrag', pending.dx, pending.dy);
    pending = null;
  };
  const finish = () => {
    if (!origin) return;
    origin = null;
    cancelAnimationFrame(frame);
    flush();
    grip.classList.remove('qf-dragging');
    callNative('cornerResizeEnd');
  };
  grip.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    grip.setPointerCapture(e.pointerId);
    origin = { x: e.screenX, y: e.screenY };
    grip.classList.add('qf-dragging');
    callNative('cornerResizeStart');
  });
  grip.addEventListener('pointermove', (e) => {
    if (!origin) return;
    pending = { dx: e.screenX - origin.x, dy: e.screenY - origin.y };
    if (!frame) frame = requestAnimationFrame(flush);
  });
  grip.addEventListener('pointerup', finish);
  grip.addEventListener('pointercancel', finish);
  grip.addEventListener('lostpointercapture', finish);
  if (hasNative('cornerResizeInset'))
    callNative('cornerResizeInset').then((inset) => {
      if (Number(inset) > 0) grip.style.bottom = `${Number(inset)}px`;
    });
}

let faceInstalled = false;

export function installResizableFace({ card, padding = 4 } = {}) {
  if (faceInstalled || !hasNative('reportContentSize')) return;
  faceInstalled = true;
  installCornerGrip();
  const body = document.body;
  const root = document.documentElement;
  const findCard = () => (typeof card === 'function' ? card() : card) || document.querySelector('.qf-card');

  const followBackground = () => {
    const c = findCard();
    const bg = c && c.parentElement ? getComputedStyle(c.parentElement).backgroundColor : '';
    if (bg) root.style.background = bg;
  };
  new MutationObserver(followBackground).observe(root, { attributes: true, attributeFilter: ['data-face-theme'] });
  followBackground();

  let size = null;
  const fit = () => {
    if (!size) return;
    const scale = fitScale(window.innerWidth, window.innerHeight, size.width, size.height);
    body.style.width = `${size.width}px`;
    body.style.height = `${size.height}px`;
    body.style.transformOrigin = '0 0';
    const left = Math.max(0, (window.innerWidth - size.width * scale) / 2);
    body.style.transform = `translate(${left}px, 0) scale(${scale})`;
  };
  const design = initValue('faceDesignSize');
  if (design.length >= 2 && Number(design[0]) > 0 && Number(design[1]) > 0) {
    size = { width: Number(design[0]), height: Number(design[1]) };
    fit();
  }
  window.addEventListener('resize', fit);

  let measured = false;
  const measure = () => {
    if (measured) return;
    const c = findCard();
    if (!c) return;
    const observer = new ResizeObserver(() => {
      if (measured) return;
      measured = true;
      observer.disconnect();
      const r = c.getBoundingClientRect();
      const scale = size ? fitScale(window.innerWidth, window.innerHeight, size.width, size.height) : 1;
      size = measuredSize(r.width / scale, r.height / scale, padding);
      fit();
      callNative('reportContentSize', size.width, size.height);
    });
    observer.observe(c);
  };
  let started = false;
  const start = () => {
    if (started) return;
    started = true;
    measure();
  };
  const fonts = document.fonts && document.fonts.ready ? document.fonts.ready : Promise.resolve();
  requestAnimationFrame(() => requestAnimationFrame(() => fonts.then(start)));
  setTimeout(start, 500);
}

let keysInstalled = false;

const takesText = (el) =>
  !!el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable);

// After a click on a control the focus goes back, so the host's key commands keep working.
export function installHostKeys() {
  if (keysInstalled) return;
  keysInstalled = true;
  const release = (e) => {
    const el = document.activeElement;
    if (!el || el === document.body || takesText(el)) return;
    const t = e.target instanceof Element ? e.target : null;
    if (t && t.closest('[role="dialog"], [aria-modal="true"], .qf-preset-panel')) return;
    if (el.closest && el.closest('[role="dialog"], [aria-modal="true"], .qf-preset-panel')) return;
    el.blur();
  };
  window.addEventListener('pointerup', release, true);
  window.addEventListener('pointercancel', release, true);
}

let indexInstalled = false;

// Tells the editor which parameter's control lies under the pointer (for host automation menus).
export function installControlIndex(attribute = 'data-juce-parameter-index') {
  if (indexInstalled) return;
  indexInstalled = true;
  const updater = new Juce.ControlParameterIndexUpdater(attribute);
  document.addEventListener('mousemove', (e) => updater.handleMouseMove(e));
}
