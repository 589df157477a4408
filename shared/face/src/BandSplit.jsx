// Three-band split over an engine's picture, and its dialog.
import { createContext, useContext, useEffect, useRef, useState } from 'react';
import { useShellDialog } from './shellDialogs.js';
import { Modal, Tooltip, Button } from '@mantine/core';
import { useJuceSliderValue } from './hooks.js';
import { gesture, setNormalised, sliderState } from './bridge.js';
import { Knob, wantsPointerLock } from './Knob.jsx';
import { useEqSpectrum, SpectrumArea } from './spectrum.jsx';
import {
  bandReading, bandTabLabel, bandTooltip, displaySplits, dragMix, hzForX, kDefaultSplits, limitSplitX, splitDragScale,
  splitReading, stepSplit, toggleBandMute, xForHz,
} from './logic/bandSplit.js';
import { normalisedFromValue } from './logic/paramMath.js';

const BandsContext = createContext({ enabled: true, dialog: true, open: () => {} });

const remembered = new Map();

function useBandParams(prefix) {
  const mixes = [useJuceSliderValue(`${prefix}band.lo`, { absolute: true, defaultPosition: 1 }),
    useJuceSliderValue(`${prefix}band.mid`, { absolute: true, defaultPosition: 1 }),
    useJuceSliderValue(`${prefix}band.hi`, { absolute: true, defaultPosition: 1 })];
  const lo = useJuceSliderValue(`${prefix}split.lo`, { absolute: true });
  const hi = useJuceSliderValue(`${prefix}split.hi`, { absolute: true });
  const loHz = lo.known ? lo.value : kDefaultSplits.lo;
  const hiHz = hi.known ? hi.value : kDefaultSplits.hi;
  return { mixes, lo, hi, loHz, hiHz };
}

const setHz = (id, hz) => setNormalised(id, normalisedFromValue(hz, sliderState(id).properties));

export function BandSplit({ prefix, width, height, inDialog = false, alwaysRead = false, onOpenDialog, children }) {
  const { mixes, lo, hi, loHz, hiHz } = useBandParams(prefix);
  const shown = displaySplits(loHz, hiHz);
  const [held, setHeld] = useState(null);
  const swallow = useRef(false);
  const xs = [xForHz(shown.lo, width), xForHz(shown.hi, width)];
  const bands = [[0, xs[0]], [xs[0], xs[1]], [xs[1], width]];

  const bandDown = (band) => (e) => {
    if (e.button !== 0 || e.target.closest('button')) return;
    const start = { x: e.clientX, y: e.clientY, mix: mixes[band].position, active: false, last: e.clientY };
    const el = e.currentTarget;
    el.setPointerCapture && el.setPointerCapture(e.pointerId);
    const move = (ev) => {
      const dx = ev.clientX - start.x; const dy = ev.clientY - start.y;
      if (!start.active) {
        if (Math.hypot(dx, dy) < 3 || Math.abs(dy) <= Math.abs(dx)) return;
        start.active = true; mixes[band].begin(); setHeld(band); start.last = ev.clientY;
      }
      start.mix = dragMix(start.mix, ev.clientY - start.last, ev.shiftKey);
      start.last = ev.clientY;
      mixes[band].set(start.mix);
    };
    const up = () => {
      el.removeEventListener('pointermove', move); el.removeEventListener('pointerup', up); el.removeEventListener('pointercancel', up);
      if (start.active) { mixes[band].end(); setHeld(null); swallow.current = true; setTimeout(() => { swallow.current = false; }, 0); }
    };
    el.addEventListener('pointermove', move); el.addEventListener('pointerup', up); el.addEventListener('pointercancel', up);
  };

  const tabClick = (band) => (e) => {
    e.stopPropagation();
    if (swallow.current) return;
    const m = mixes[band];
    const next = toggleBandMute(m.position, remembered.get(m.id));
    if (next.remembered === undefined) remembered.delete(m.id); else remembered.set(m.id, next.remembered);
    gesture(m.id, () => m.set(next.mix));
  };

  const splitDown = (which) => (e) => {
    if (e.button !== 0) return;
    e.preventDefault(); e.stopPropagation();
    const el = e.currentTarget;
    el.setPointerCapture && el.setPointerCapture(e.pointerId);
    // Locked, the pointer cannot stop at the screen edge and the drag goes on.
    if (wantsPointerLock() && el.requestPointerLock) {
      try { el.requestPointerLock(); } catch { /* not granted */ }
    }
    const param = which === 'lo' ? lo : hi;
    let x = xs[which === 'lo' ? 0 : 1];
    let lastX = e.clientX;
    param.begin(); setHeld(which);
    const move = (ev) => {
      const locked = document.pointerLockElement === el;
      const dx = locked ? ev.movementX : ev.clientX - lastX;
      lastX = ev.clientX;
      x = limitSplitX(which, x + dx * splitDragScale(inDialog, ev.shiftKey), xs[which === 'lo' ? 1 : 0], width);
      setHz(param.id, hzForX(x, width));
    };
    const up = () => {
      el.removeEventListener('pointermove', move); el.removeEventListener('pointerup', up); el.removeEventListener('pointercancel', up);
      if (document.pointerLockElement && document.exitPointerLock) document.exitPointerLock();
      param.end(); setHeld(null);
    };
    el.addEventListener('pointermove', move); el.addEventListener('pointerup', up); el.addEventListener('pointercancel', up);
  };
  const splitKey = (which) => (e) => {
    const dir = e.key === 'ArrowRight' || e.key === 'ArrowUp' ? 1 : e.key === 'ArrowLeft' || e.key === 'ArrowDown' ? -1 : 0;
    if (!dir) return;
    e.preventDefault();
    const param = which === 'lo' ? lo : hi;
    const hz = which === 'lo' ? shown.lo : shown.hi;
    const other = xs[which === 'lo' ? 1 : 0];
    const x = limitSplitX(which, xForHz(stepSplit(hz, dir, e.shiftKey), width), other, width);
    gesture(param.id, () => setHz(param.id, hzForX(x, width)));
  };
  const splitReset = (which) => (e) => {
    e.stopPropagation();
    const param = which === 'lo' ? lo : hi;
    gesture(param.id, () => setHz(param.id, kDefaultSplits[which]));
  };

  return (
    <div className={`qf-bandsplit ${inDialog ? 'qf-in-dialog' : ''}`} style={{ width, height }}
      onDoubleClick={(e) => { if (!e.target.closest('button') && onOpenDialog) onOpenDialog(); }}>
      <div className="qf-bandsplit-picture">{children}</div>
      {bands.map(([a, b], band) => (
        <div key={band} className="qf-band" style={{ left: a, width: Math.max(0, b - a) }} onPointerDown={bandDown(band)}>
          <div className="qf-band-veil" style={{ opacity: 1 - mixes[band].position }} />
          <Tooltip label={bandTooltip(band, mixes[band].position)} withinPortal>
            <button type="button" className={`qf-band-tab ${mixes[band].position <= 0 ? 'qf-muted' : ''}`} onClick={tabClick(band)}>
              {bandTabLabel(band, b - a)}
            </button>
          </Tooltip>
          {held === band && <div className="qf-band-reading">{bandReading(band, mixes[band].position)}</div>}
        </div>
      ))}
      {['lo', 'hi'].map((which, i) => (
        <div key={which} role="slider" tabIndex={0} aria-label={which === 'lo' ? 'Low split' : 'High split'}
          aria-valuetext={splitReading(i ? shown.hi : shown.lo)} className="qf-split-line" style={{ left: xs[i] }}
          onPointerDown={splitDown(which)} onKeyDown={splitKey(which)} onDoubleClick={splitReset(which)}>
          {(alwaysRead || held === which) && <span className="qf-split-reading">{splitReading(i ? shown.hi : shown.lo)}</span>}
        </div>
      ))}
    </div>
  );
}

export function BandsProvider({ enabled = true, dialog = true, subtitles = {}, accent, children }) {
  const [openPrefix, setOpenPrefix] = useState(null);
  return (
    <BandsContext.Provider value={{ enabled, dialog, open: setOpenPrefix }}>
      {children}
      {dialog && openPrefix && (
        <BandSplitDialog prefix={openPrefix} subtitle={subtitles[openPrefix] || ''} accent={accent} onClose={() => setOpenPrefix(null)} />
      )}
    </BandsContext.Provider>
  );
}

export function BoundBandSplit({ prefix, width = 152, height = 64, children }) {
  const ctx = useContext(BandsContext);
  if (!ctx.enabled) return <div className="qf-picture" style={{ width, height }}>{children}</div>;
  return <BandSplit prefix={prefix} width={width} height={height} onOpenDialog={ctx.dialog ? () => ctx.open(prefix) : undefined}>{children}</BandSplit>;
}

export const JuceBandSplit = ({ engine, ...rest }) => <BoundBandSplit prefix={engine} {...rest} />;

function MixKnob({ param, caption, range }) {
  return (
    <div className="qf-band-knob">
      <Knob position={param.position} onChange={param.set} onBegin={param.begin} onEnd={param.end} size={40}
        caption={caption} valueText={`${Math.round(param.position * 100)} %`}
        resetPosition={1} />
      <div className="qf-band-knob-range">{range}</div>
    </div>
  );
}

export function BandSplitDialog({ prefix, subtitle, accent, onClose }) {
  useShellDialog(true);
  const { mixes, lo, hi, loHz, hiHz } = useBandParams(prefix);
  const db = useEqSpectrum(true);
  const shown = displaySplits(loHz, hiHz);
  const reset = () => {
    mixes.forEach((m) => gesture(m.id, () => m.set(1)));
    gesture(lo.id, () => setHz(lo.id, kDefaultSplits.lo));
    gesture(hi.id, () => setHz(hi.id, kDefaultSplits.hi));
  };
  const ref = useRef(null);
  useEffect(() => { /* keeps the modal's focus trap inside */ }, []);
  return (
    <Modal opened onClose={onClose} centered size="auto" title={<div><div className="qf-dialog-title">Band split</div><div className="qf-dialog-subtitle">{subtitle}</div></div>}
      classNames={{ content: 'qf-dialog qf-bandsplit-dialog' }} styles={{ content: { '--qf-accent': accent } }}>
      <div ref={ref} className="qf-bandsplit-dialog-strip">
        <BandSplit prefix={prefix} width={560} height={160} inDialog alwaysRead>
          <SpectrumArea db={db} width={560} height={160} />
        </BandSplit>
      </div>
      <div className="qf-bandsplit-dialog-knobs">
        <MixKnob param={mixes[0]} caption="Low Mix" range={`below ${splitReading(shown.lo)}`} />
        <MixKnob param={mixes[1]} caption="Mid Mix" range={`${splitReading(shown.lo)} – ${splitReading(shown.hi)}`} />
        <MixKnob param={mixes[2]} caption="High Mix" range={`above ${splitReading(shown.hi)}`} />
      </div>
      <Tooltip label="All three bands through the effect, splits at 250 Hz and 2.5 kHz" withinPortal>
        <Button variant="default" size="xs" onClick={reset}>Reset</Button>
      </Tooltip>
    </Modal>
  );
}
