// Page sizing: the measured card becomes the design size, the body scales to the window.
import { Juce, callNative, hasNative, initValue } from './bridge.js';

export function fitScale(windowWidth, windowHeight, bodyWidth, bodyHeight) {
  if (!(bodyWidth > 0 && bodyHeight > 0)) return 1;
  return Math.min(windowWidth / bodyWidth, windowHeight / bodyHeight);
}

// The body's scale and its horizontal centring shift in a window.
export function fitTransform(windowWidth, windowHeight, bodyWidth, bodyHeight) {
  const scale = fitScale(windowWidth, windowHeight, bodyWidth, bodyHeight);
  return { scale, left: Math.max(0, (windowWidth - bodyWidth * scale) / 2) };
}

// A size read through the page's scale carries rounding noise: 374.00001 is 374.
const kNoise = 1e-3;
export function measuredSize(width, height, padding = 4) {
  return { width: Math.ceil(width + 2 * padding - kNoise), height: Math.ceil(height + 2 * padding - kNoise) };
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

// Where every part of the card lies on screen, for a test that reads it through the editor
// (the native exists only when the editor is started for such a test).
function probeGeometry(card, size, scale) {
  if (!hasNative('reportFaceGeometry') || !card) return;
  const box = (r) => ({ left: r.left, top: r.top, right: r.right, bottom: r.bottom });
  const content = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity };
  for (const el of card.querySelectorAll('*')) {
    const r = el.getBoundingClientRect();
    // Visually hidden helpers (1 px, clipped) and hidden engines are not drawn.
    if (r.width <= scale + 0.5 || r.height <= scale + 0.5 || getComputedStyle(el).visibility === 'hidden') continue;
    content.left = Math.min(content.left, r.left); content.top = Math.min(content.top, r.top);
    content.right = Math.max(content.right, r.right); content.bottom = Math.max(content.bottom, r.bottom);
  }
  // The module headers' level readouts against their panels.
  const levels = [...card.querySelectorAll('.qf-module')].map((m) => {
    const t = m.querySelector('.qf-module-level-text');
    return { module: box(m.getBoundingClientRect()), text: t ? box(t.getBoundingClientRect()) : null, value: t ? t.textContent : '' };
  });
  callNative('reportFaceGeometry', JSON.stringify({
    window: { width: window.innerWidth, height: window.innerHeight }, size, scale,
    card: box(card.getBoundingClientRect()), content, levels, fonts: document.fonts ? document.fonts.status : '',
  }));
}

// The body takes the card's own size (with its margin) and is scaled to the window. The card
// is measured again whenever its size changes (fonts, the engines' bodies, the relays' first
// values), and each new size is reported, so the editor keeps its window to the card's aspect.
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
  let scale = 1;
  let probeFrame = 0;
  const probeSoon = () => {
    if (probeFrame) return;
    // After the frame's layout, so the report shows what is drawn; a card not fitted yet
    // (a text that arrives before the first measure) has nothing to report.
    probeFrame = requestAnimationFrame(() => { probeFrame = 0; if (size) probeGeometry(findCard(), size, scale); });
  };
  const fit = () => {
    if (!size) return;
    const t = fitTransform(window.innerWidth, window.innerHeight, size.width, size.height);
    const { left } = t;
    scale = t.scale;
    body.style.width = `${size.width}px`;
    body.style.height = `${size.height}px`;
    body.style.transformOrigin = '0 0';
    body.style.transform = `translate(${left}px, 0) scale(${scale})`;
    probeSoon();
  };
  const design = initValue('faceDesignSize');
  if (design.length >= 2 && Number(design[0]) > 0 && Number(design[1]) > 0) {
    size = { width: Number(design[0]), height: Number(design[1]) };
    fit();
  }
  window.addEventListener('resize', fit);

  let settled = false;
  let reported = null;
  const report = () => {
    if (!settled || !size || (reported && reported.width === size.width && reported.height === size.height)) return;
    reported = size;
    callNative('reportContentSize', size.width, size.height);
  };
  // The card's layout size: the body's scale does not change it, so it is read unscaled.
  const measure = (borderBox) => {
    const c = findCard();
    if (!c) return;
    let width = borderBox ? borderBox.inlineSize : 0;
    let height = borderBox ? borderBox.blockSize : 0;
    if (!borderBox) {
      const r = c.getBoundingClientRect();
      width = r.width / scale;
      height = r.height / scale;
    }
    const next = measuredSize(Math.max(width, c.scrollWidth), Math.max(height, c.scrollHeight), padding);
    if (!size || next.width !== size.width || next.height !== size.height) {
      size = next;
      fit();
    }
    report();
  };
  let observed = false;
  const observe = () => {
    const c = findCard();
    if (observed || !c) return;
    observed = true;
    new ResizeObserver((entries) => {
      const entry = entries[entries.length - 1];
      const box = entry.borderBoxSize && entry.borderBoxSize[0];
      measure(box && box.inlineSize > 0 ? box : null);
    }).observe(c);
    // A test reading the probe also waits for texts that arrive after the last layout.
    if (hasNative('reportFaceGeometry')) new MutationObserver(probeSoon).observe(c, { childList: true, characterData: true, subtree: true });
  };
  const start = () => {
    if (settled) return;
    settled = true;
    observe();
    measure(null);
  };
  observe();
  // The first report waits for layout and fonts; later ones follow every change of size.
  const fonts = document.fonts && document.fonts.ready ? document.fonts.ready : Promise.resolve();
  requestAnimationFrame(() => requestAnimationFrame(() => fonts.then(start)));
  setTimeout(start, 500);
  if (document.fonts && document.fonts.addEventListener) document.fonts.addEventListener('loadingdone', () => measure(null));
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
