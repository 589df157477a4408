// The compressor meter: a canvas that scrolls the input level, the gain reduction and the
// threshold, fed by the editor's "compMeter" events or, outside a host, by the demo feed.
import { useEffect, useRef } from 'react';
import { hasNative, onBackendEvent } from './bridge.js';
import {
  GAIN_TOP_PX, HEADER_PX, READ_COLOURS_EVERY, advanceHead, compColumns, createCompHistory, demoCompFeed, gainReductionText,
  meterY, receiveCompPayload, thresholdY, toDb,
} from './logic/compMeter.js';

const kOnyx = {
  band: 'rgba(0, 0, 0, .28)', input: 'rgba(170, 170, 176, .27)', gain: '#c9c5c5', thr: '#e5504e', readout: '#c9c5c5', glow: 'rgba(0, 0, 0, .85)',
};

// The meter's history, fed for as long as the view is shown.
export function useJuceCompMeter({ random } = {}) {
  const history = useRef(null);
  if (!history.current) history.current = createCompHistory();
  useEffect(() => {
    const receive = (p) => receiveCompPayload(history.current, p);
    const bridged = hasNative('formatKnobValue') && window.__JUCE__ && window.__JUCE__.backend;
    return bridged ? onBackendEvent('compMeter', receive) : demoCompFeed(receive, random ? { random } : {});
  }, [random]);
  return history.current;
}

function themeColours(el) {
  const style = getComputedStyle(el);
  const read = (name, fallback) => style.getPropertyValue(name).trim() || fallback;
  return {
    band: read('--qf-comp-band', kOnyx.band), input: read('--qf-comp-input', kOnyx.input), gain: read('--qf-comp-gain', kOnyx.gain),
    thr: read('--qf-comp-threshold', kOnyx.thr), readout: read('--qf-comp-readout', kOnyx.readout), glow: read('--qf-comp-glow', kOnyx.glow),
  };
}

function draw(ctx, h, w, height, colours) {
  ctx.clearRect(0, 0, w, height);
  ctx.fillStyle = colours.band;
  ctx.fillRect(0, 0, w, HEADER_PX);

  const columns = compColumns(h, w);
  ctx.fillStyle = colours.input;
  ctx.beginPath();
  ctx.moveTo(0, height);
  columns.forEach((c, k) => {
    const y = c.any ? meterY(toDb(c.input), height) : height;
    ctx.lineTo(k, y);
    ctx.lineTo(k + 1, y);
  });
  ctx.lineTo(columns.length, height);
  ctx.closePath();
  ctx.fill();

  ctx.strokeStyle = colours.thr;
  ctx.lineWidth = 1.5;
  ctx.beginPath();
  const ty = thresholdY(h.thr, height);
  ctx.moveTo(0, ty);
  ctx.lineTo(w, ty);
  ctx.stroke();

  ctx.strokeStyle = colours.gain;
  ctx.lineJoin = 'round';
  ctx.beginPath();
  columns.forEach((c, k) => {
    const y = Math.max(GAIN_TOP_PX, c.any ? meterY(c.gain, height) : HEADER_PX);
    if (k) ctx.lineTo(k + 0.5, y);
    else ctx.moveTo(k + 0.5, y);
  });
  ctx.stroke();

  ctx.font = '700 9px Urbanist, system-ui, sans-serif';
  ctx.textBaseline = 'top';
  ctx.fillStyle = colours.readout;
  ctx.shadowColor = colours.glow;
  ctx.shadowBlur = 3;
  ctx.fillText(`${gainReductionText(h.lastGain)} dB`, 3, 1.5);
  ctx.shadowBlur = 0;
}

export function CompScope({ random } = {}) {
  const canvas = useRef(null);
  const history = useJuceCompMeter({ random });
  useEffect(() => {
    let frame = 0;
    let count = 0;
    let last = performance.now();
    let colours = null;
    const tick = (now) => {
      frame = requestAnimationFrame(tick);
      const el = canvas.current;
      if (!el) return;
      advanceHead(history, (now - last) / 1000);
      last = now;
      if (!colours || count % READ_COLOURS_EVERY === 0) colours = themeColours(el);
      count += 1;
      // The layout size in CSS pixels, whatever scale the page is drawn at.
      const w = el.clientWidth;
      const h = el.clientHeight;
      if (!w || !h) return;
      const dpr = window.devicePixelRatio || 1;
      const pw = Math.round(w * dpr);
      const ph = Math.round(h * dpr);
      if (el.width !== pw || el.height !== ph) { el.width = pw; el.height = ph; }
      const ctx = el.getContext('2d');
      if (!ctx) return;
      ctx.setTransform(pw / w, 0, 0, ph / h, 0, 0);
      draw(ctx, history, w, h, colours);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [history]);
  return <canvas ref={canvas} className="qf-comp-scope" aria-label="Compressor meter" role="img" />;
}
