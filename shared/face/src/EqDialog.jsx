// The header equaliser's dialog: simple and advanced modes over a live spectrum.
import { useMemo, useRef, useState } from 'react';
import { useShellDialog } from './shellDialogs.js';
import { Button, Modal, Select, Tooltip } from '@mantine/core';
import { gesture, setChoice, setNormalised, setToggle, sliderState } from './bridge.js';
import { useJuceChoiceValue, useJuceSliderValue, useJuceToggleValue } from './hooks.js';
import { JuceKnob, PowerToggle } from './controls.jsx';
import { EngineStepper } from './frames.jsx';
import { useEqSpectrum, spectrumPath } from './spectrum.jsx';
import {
  bandActive, dbForY, dotDb, eqEngaged, freqForX, kCutTypes, kEqDefaults, kEqTypes, kGainTypes, kGraphFreqs, kSimpleBands,
  response, xForFreq, yForDb,
} from './logic/eqMath.js';
import { normalisedFromValue } from './logic/paramMath.js';

const kW = 828; const kH = 300;
const kBandColours = ['#e0607a', '#e89a4a', '#d8c14a', '#7ac46a', '#4ac0b0', '#5a9ae8', '#9a7ae8', '#d07ad0'];
const setPlain = (id, v) => setNormalised(id, normalisedFromValue(v, sliderState(id).properties));
const bandId = (n, part) => `eq.b${n}.${part}`;

function useBand(n) {
  const [on] = useJuceToggleValue(bandId(n, 'on'), kEqDefaults[n - 1].on, { absolute: true });
  const [type] = useJuceChoiceValue(bandId(n, 'type'), 8, kEqDefaults[n - 1].type, { absolute: true });
  const freq = useJuceSliderValue(bandId(n, 'freq'), { absolute: true });
  const gain = useJuceSliderValue(bandId(n, 'gain'), { absolute: true });
  const q = useJuceSliderValue(bandId(n, 'q'), { absolute: true });
  return { n, on, type, freq: freq.known ? freq.value : kEqDefaults[n - 1].freq, gain: gain.known ? gain.value : 0, q: q.known ? q.value : 0.71 };
}

export function useEqModel() {
  const [on] = useJuceToggleValue('eq.on', true, { absolute: true });
  const [mode] = useJuceChoiceValue('eq.mode', 2, 0, { absolute: true });
  const low = useJuceSliderValue('eq.low', { absolute: true });
  const mid = useJuceSliderValue('eq.mid', { absolute: true });
  const high = useJuceSliderValue('eq.high', { absolute: true });
  const bands = [useBand(1), useBand(2), useBand(3), useBand(4), useBand(5), useBand(6), useBand(7), useBand(8)];
  const simpleGains = [low, mid, high].map((s) => (s.known ? s.value : 0));
  return { on, mode, simpleGains, bands, engaged: eqEngaged({ on, mode, simpleGains, bands }) };
}

function Graph({ bands, db, editable, selected, onSelect }) {
  const svg = useRef(null);
  const local = (e) => {
    const r = svg.current.getBoundingClientRect();
    return { x: ((e.clientX - r.left) / r.width) * kW, y: ((e.clientY - r.top) / r.height) * kH };
  };
  const active = bands.filter(bandActive);
  const curves = active.map((b) => ({ b, r: response(b) }));
  const sum = kGraphFreqs.map((_, i) => curves.reduce((acc, c) => acc + c.r[i], 0));
  const path = (vals) => vals.map((v, i) => `${i ? 'L' : 'M'} ${xForFreq(kGraphFreqs[i], kW).toFixed(1)} ${yForDb(v, kH).toFixed(1)}`).join(' ');
  const dotDown = (b) => (e) => {
    if (!editable || !b.id) return;
    e.stopPropagation();
    onSelect && onSelect(b.n);
    svg.current.setPointerCapture(e.pointerId);
    const ids = [bandId(b.n, 'freq'), kGainTypes.has(b.type) ? bandId(b.n, 'gain') : bandId(b.n, 'q')];
    ids.forEach((id) => sliderState(id).sliderDragStarted());
    const move = (ev) => {
      const p = local(ev);
      setPlain(ids[0], Math.round(Math.min(20000, Math.max(20, freqForX(p.x, kW))) * 10) / 10);
      const dbv = dbForY(p.y, kH);
      if (kGainTypes.has(b.type)) setPlain(ids[1], Math.round(Math.max(-15, Math.min(15, dbv)) * 10) / 10);
      else if (kCutTypes.has(b.type)) setPlain(ids[1], Math.round(Math.max(0.1, Math.min(6, Math.pow(10, dbv / 20))) * 100) / 100);
    };
    const up = () => {
      svg.current.removeEventListener('pointermove', move); svg.current.removeEventListener('pointerup', up);
      ids.forEach((id) => sliderState(id).sliderDragEnded());
    };
    svg.current.addEventListener('pointermove', move); svg.current.addEventListener('pointerup', up);
  };
  const onWheel = (e) => {
    if (!editable || !selected) return;
    const b = bands[selected - 1];
    const id = bandId(b.n, 'q');
    gesture(id, () => setPlain(id, Math.round(Math.max(0.1, Math.min(18, b.q * Math.exp(-0.0015 * e.deltaY))) * 100) / 100));
  };
  const onDoubleClick = (e) => {
    if (!editable) return;
    const hit = e.target.closest('[data-band]');
    if (hit) { const n = Number(hit.dataset.band); setToggle(bandId(n, 'on'), !bands[n - 1].on); return; }
    const off = bands.find((b) => !b.on);
    if (!off) return;
    const p = local(e);
    gesture([bandId(off.n, 'freq'), bandId(off.n, 'gain')], () => {
      setChoice(bandId(off.n, 'type'), 3, 8);
      setPlain(bandId(off.n, 'freq'), freqForX(p.x, kW));
      setPlain(bandId(off.n, 'gain'), Math.max(-15, Math.min(15, dbForY(p.y, kH))));
    });
    setToggle(bandId(off.n, 'on'), true);
    onSelect && onSelect(off.n);
  };
  return (
    <svg ref={svg} className="qf-eq-graph" viewBox={`0 0 ${kW} ${kH}`} width="100%" onWheel={onWheel} onDoubleClick={onDoubleClick}>
      <path d={spectrumPath(db, kW, kH)} className="qf-spectrum-fill" />
      {[50, 100, 200, 500, 1000, 2000, 5000, 10000].map((f) => <line key={f} x1={xForFreq(f, kW)} x2={xForFreq(f, kW)} y1={0} y2={kH} className="qf-grid" />)}
      {[12, 6, 0, -6, -12].map((d) => <line key={d} x1={0} x2={kW} y1={yForDb(d, kH)} y2={yForDb(d, kH)} className={d === 0 ? 'qf-grid qf-zero' : 'qf-grid'} />)}
      {curves.map(({ b, r }) => (
        <path key={b.n} d={`${path(r)} L ${kW} ${kH / 2} L 0 ${kH / 2} Z`} fill={kBandColours[(b.n - 1) % 8]} fillOpacity="0.18" stroke="none" />
      ))}
      <path d={path(sum)} className="qf-eq-sum" />
      {bands.map((b) => (
        <g key={b.n} data-band={b.id ? b.n : undefined} onPointerDown={dotDown(b)} className={`qf-eq-dot ${b.on ? '' : 'qf-off'} ${selected === b.n ? 'qf-selected' : ''}`}>
          <circle cx={xForFreq(b.freq, kW)} cy={yForDb(dotDb(b), kH)} r="10" fill={kBandColours[(b.n - 1) % 8]} />
          <text x={xForFreq(b.freq, kW)} y={yForDb(dotDb(b), kH) + 4} textAnchor="middle">{b.label || b.n}</text>
        </g>
      ))}
    </svg>
  );
}

export function EqDialog({ opened, onClose }) {
  useShellDialog(opened);
  const model = useEqModel();
  const db = useEqSpectrum(opened);
  const [, setOn] = useJuceToggleValue('eq.on', true, { absolute: true });
  const [pos, setPos] = useJuceChoiceValue('eq.pos', 2, 0, { absolute: true });
  const [mode, setMode] = useJuceChoiceValue('eq.mode', 2, 0, { absolute: true });
  const [selected, setSelected] = useState(3);
  const [rebuild, setRebuild] = useState(0);
  const simpleBands = useMemo(() => kSimpleBands.map((b, i) => ({ n: i + 1, on: true, type: b.type, freq: b.freq, q: b.q, gain: model.simpleGains[i], label: b.caption[0] })), [model.simpleGains]);
  const reset = () => {
    if (mode === 0) kSimpleBands.forEach((b) => gesture(b.id, () => setPlain(b.id, 0)));
    else kEqDefaults.forEach((d, i) => {
      const n = i + 1;
      setToggle(bandId(n, 'on'), d.on);
      setChoice(bandId(n, 'type'), d.type, 8);
      gesture([bandId(n, 'freq'), bandId(n, 'gain'), bandId(n, 'q')], () => {
        setPlain(bandId(n, 'freq'), d.freq); setPlain(bandId(n, 'gain'), 0); setPlain(bandId(n, 'q'), 0.71);
      });
    });
    setRebuild((r) => r + 1);
  };
  const band = model.bands[selected - 1];
  const [bandOn, setBandOn] = useJuceToggleValue(bandId(selected, 'on'), kEqDefaults[selected - 1].on, { absolute: true });
  const [bandType, setBandType] = useJuceChoiceValue(bandId(selected, 'type'), 8, kEqDefaults[selected - 1].type, { absolute: true });
  const title = (
    <div className="qf-eq-header">
      <PowerToggle on={model.on} onToggle={setOn} label="EQ: power" />
      <span className="qf-dialog-title">EQ</span>
      <div className="qf-pair">
        <Tooltip label="Before the effects - shapes what they are fed" withinPortal><button type="button" className={pos === 0 ? 'qf-active' : ''} onClick={() => setPos(0)}>Pre</button></Tooltip>
        <Tooltip label="After the effects - shapes the finished sound, wet and dry" withinPortal><button type="button" className={pos === 1 ? 'qf-active' : ''} onClick={() => setPos(1)}>Post</button></Tooltip>
      </div>
      <div className="qf-pair">
        <button type="button" className={mode === 0 ? 'qf-active' : ''} onClick={() => setMode(0)}>Simple</button>
        <button type="button" className={mode === 1 ? 'qf-active' : ''} onClick={() => setMode(1)}>Advanced</button>
      </div>
      <Tooltip label={mode === 0 ? 'Reset Low, Mid and High to 0 dB' : 'Reset all eight bands'} withinPortal>
        <Button variant="default" size="xs" onClick={reset}>Reset</Button>
      </Tooltip>
    </div>
  );
  return (
    <Modal opened={opened} onClose={onClose} centered size="auto" title={title} classNames={{ content: 'qf-dialog qf-eq-dialog' }} closeButtonProps={{ 'aria-label': 'Close EQ' }}>
      <div key={rebuild} className={`qf-eq-body ${model.on ? '' : 'qf-off'}`} inert={model.on ? undefined : ''}>
        {mode === 0 ? (
          <>
            <Graph bands={simpleBands} db={db} editable={false} />
            <div className="qf-eq-knobs">
              {kSimpleBands.map((b) => (
                <div key={b.id} className="qf-eq-simple-knob">
                  <JuceKnob parameterId={b.id} absolute caption={b.caption} scaleFrom="centre" size={40} />
                  <span className="qf-detail">{b.detail}</span>
                </div>
              ))}
            </div>
          </>
        ) : (
          <>
            <Graph bands={model.bands.map((b) => ({ ...b, id: true }))} db={db} editable selected={selected} onSelect={setSelected} />
            <div className="qf-eq-band-row">
              <EngineStepper engines={['1', '2', '3', '4', '5', '6', '7', '8'].map((n) => `Band ${n}`)} value={selected - 1} label="Band" onChange={(i) => setSelected(i + 1)} />
              <PowerToggle on={bandOn} onToggle={setBandOn} label={`Band ${selected}`} />
              <Select size="xs" data={kEqTypes.map((t, i) => ({ value: String(i), label: t }))} value={String(bandType)} onChange={(v) => v !== null && setBandType(Number(v))} allowDeselect={false} comboboxProps={{ withinPortal: true }} aria-label="Type" />
              <JuceKnob parameterId={bandId(selected, 'gain')} absolute caption="Gain" scaleFrom="centre" inactive={!kGainTypes.has(band.type)} />
              <JuceKnob parameterId={bandId(selected, 'freq')} absolute caption="Freq" />
              <JuceKnob parameterId={bandId(selected, 'q')} absolute caption="Q" />
            </div>
          </>
        )}
      </div>
    </Modal>
  );
}
