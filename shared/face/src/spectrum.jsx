// The live spectrum feed, open only while a display needs it.
import { useEffect, useState } from 'react';
import { callNative, onBackendEvent } from './bridge.js';

let openCount = 0;

export function useEqSpectrum(open) {
  const [db, setDb] = useState(null);
  useEffect(() => {
    if (!open) return undefined;
    if (openCount++ === 0) callNative('eqSpectrumSetOpen', true);
    const off = onBackendEvent('eqSpectrum', (p) => { if (p && Array.isArray(p.db)) setDb(p.db); });
    return () => {
      off();
      if (--openCount === 0) callNative('eqSpectrumSetOpen', false);
    };
  }, [open]);
  return db;
}

// The spectrum from -90 dB (bottom) to 0 dB (top) over 20 Hz .. 20 kHz.
export function spectrumPath(db, width, height) {
  if (!db || !db.length) return '';
  const n = db.length;
  const y = (v) => height * (1 - Math.min(1, Math.max(0, (v + 90) / 90)));
  let d = `M 0 ${height}`;
  for (let i = 0; i < n; ++i) d += ` L ${((i / (n - 1)) * width).toFixed(1)} ${y(db[i]).toFixed(1)}`;
  return `${d} L ${width} ${height} Z`;
}

export function SpectrumArea({ db, width, height, x0 = 0, x1 }) {
  const w = (x1 ?? width) - x0;
  return (
    <svg className="qf-spectrum" width={width} height={height} viewBox={`0 0 ${width} ${height}`} preserveAspectRatio="none">
      <g transform={`translate(${x0} 0)`}><path d={spectrumPath(db, w, height)} /></g>
    </svg>
  );
}
