// The modulation engines' displays: thin drawings over the models of logic/modulation.js.
import { useState } from 'react';
import { useBackendEvent, useJuceSliderValue, useJuceToggleValue } from './hooks.js';
import {
  areaUnder, bandPath, chorusTraces, filterModel, filterX, filterY, kFilter, kFilterGridDb, kFilterGridHz, kPhaserGridHz, kScope,
  pathOf, phaserTraces, phaserY, pitchSpan, pitchTrace, playheadX, tapeTraces, tremoloTrace, waveIconLineWidth, waveIconPoints,
} from './logic/modulation.js';

const P = (id) => useJuceSliderValue(id).position; // eslint-disable-line react-hooks/rules-of-hooks

// Stretched to the display box; line widths stay in screen pixels.
function Scope({ width = kScope.width, height = kScope.height, children, className = '' }) {
  return (
    <svg className={`qf-scope ${className}`} viewBox={`0 0 ${width} ${height}`} preserveAspectRatio="none" width="100%" height="100%" aria-hidden>
      {children}
    </svg>
  );
}
const Trace = ({ points, second }) => <path d={pathOf(points)} className={second ? 'qf-scope-second' : 'qf-scope-main'} vectorEffect="non-scaling-stroke" />;
const HLine = ({ y, x1 = kScope.left, x2 = kScope.right, className = 'qf-scope-grid' }) => (
  <line x1={x1} x2={x2} y1={y} y2={y} className={className} vectorEffect="non-scaling-stroke" />
);
const CentreLine = () => <HLine y={kScope.centre} />;

export function TapeDisplay() {
  const [stereo] = useJuceToggleValue('tape.stereo', true);
  const { main, second } = tapeTraces({ sat: P('tape.sat'), flutter: P('tape.flutter'), wear: P('tape.wear'), noise: P('tape.noise'), stereo });
  return <Scope><CentreLine />{second && <Trace points={second} second />}<Trace points={main} /></Scope>;
}

export function TremoloDisplay() {
  const points = tremoloTrace({ amount: P('trem.amount'), shape: P('trem.shape'), rate: P('trem.rate'), attack: P('trem.attack') });
  return <Scope><Trace points={points} /></Scope>;
}

export function ChorusDisplay() {
  const { left, right } = chorusTraces({ rate: P('chorus.rate'), depth: P('chorus.depth'), phase: P('chorus.phase') });
  return (
    <Scope>
      <CentreLine />
      <path d={bandPath(left, right)} className="qf-scope-band" />
      <Trace points={right} second /><Trace points={left} />
    </Scope>
  );
}

export function PhaserDisplay() {
  const { left, right } = phaserTraces({ rate: P('phase.rate'), depth: P('phase.depth') });
  return (
    <Scope>
      {kPhaserGridHz.map((hz) => <HLine key={hz} y={phaserY(hz)} />)}
      {right.map((t, i) => <Trace key={`r${i}`} points={t} second />)}
      {left.map((t, i) => <Trace key={`l${i}`} points={t} />)}
    </Scope>
  );
}

// The live filter modulation: both sides at rest until the first event.
function useFilterMod() {
  const [mod, setMod] = useState({ modL: 0, modR: 0 });
  useBackendEvent('filterMod', (p) => setMod({ modL: Number(p && p.modL) || 0, modR: Number(p && p.modR) || 0 }));
  return mod;
}

export function FilterDisplay() {
  const { modL, modR } = useFilterMod();
  const m = filterModel({ freq: P('filter.freq'), q: P('filter.q'), range: P('filter.range'), modL, modR });
  const top = kFilter.inset; const bottom = kFilter.height - kFilter.inset;
  return (
    <div className="qf-filter-display">
      <Scope width={kFilter.width} height={kFilter.height}>
        {m.band && <rect x={filterX(m.band[0])} width={filterX(m.band[1]) - filterX(m.band[0])} y={top} height={bottom - top} className="qf-scope-band" />}
        {kFilterGridHz.map((hz) => <line key={hz} x1={filterX(hz)} x2={filterX(hz)} y1={top} y2={bottom} className="qf-scope-grid" vectorEffect="non-scaling-stroke" />)}
        {kFilterGridDb.map((db) => <HLine key={db} y={filterY(db)} x1={kFilter.inset} x2={kFilter.width - kFilter.inset} />)}
        {[m.bumps.left, m.bumps.right].map((b, i) => <path key={`a${i}`} d={areaUnder(b)} className="qf-scope-area" />)}
        {[m.bumps.left, m.bumps.right].map((b, i) => <path key={`s${i}`} d={pathOf(b)} className="qf-scope-sweep" vectorEffect="non-scaling-stroke" />)}
        <path d={pathOf(m.bumps.base)} className="qf-scope-base" vectorEffect="non-scaling-stroke" />
      </Scope>
      <span className="qf-filter-decay" role="img" aria-label="Decay: always on" title="Decay: always on">∞</span>
    </div>
  );
}

// The live pitch: no dot until the first event, and none again for one without semitones.
export function usePitchMod() {
  const [mod, setMod] = useState({ semitones: null, phase: 0 });
  useBackendEvent('pitchMod', (p) => {
    const s = p && Number(p.semitones);
    setMod({ semitones: p && p.semitones !== undefined && p.semitones !== null && Number.isFinite(s) ? s : null, phase: Number(p && p.phase) || 0 });
  });
  return mod;
}

export function PitchScope({ wave, low, high, live }) {
  const span = pitchSpan(low, high);
  const trace = pitchTrace(wave, low, high, span.y);
  const x = playheadX(live ? live.phase : 0);
  return (
    <Scope>
      {span.grid.map((s) => <HLine key={s} y={span.y(s)} className={s === 0 ? 'qf-scope-grid qf-scope-zero' : 'qf-scope-grid'} />)}
      {trace.length > 0 && <Trace points={trace} />}
      {live && live.semitones !== null && (
        <>
          <line x1={x} x2={x} y1={kScope.top} y2={kScope.bottom} className="qf-scope-playhead" vectorEffect="non-scaling-stroke" />
          <ellipse cx={x} cy={span.y(live.semitones)} rx={2.4} ry={2.4} className="qf-scope-dot" />
        </>
      )}
    </Scope>
  );
}

// A wave's thumbnail, drawn like the pitch trace over the wave's own 0..1.
export function WaveThumb({ wave, width = 22, height = 14 }) {
  const points = pitchTrace(wave, 0, 1, (q) => kScope.bottom - q * (kScope.bottom - kScope.top), false);
  return (
    <svg className="qf-wave-thumb" width={width} height={height} viewBox={`0 0 ${kScope.width} ${kScope.height}`} preserveAspectRatio="none" aria-hidden>
      <path d={pathOf(points)} className="qf-scope-main" vectorEffect="non-scaling-stroke" />
    </svg>
  );
}

export function WaveIcon({ shape, size = 14 }) {
  return (
    <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} aria-hidden className="qf-wave-icon">
      <path d={pathOf(waveIconPoints(shape, size))} fill="none" stroke="currentColor" strokeWidth={waveIconLineWidth(size)} strokeLinecap="round" />
    </svg>
  );
}
