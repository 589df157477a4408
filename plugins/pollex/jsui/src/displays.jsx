// The sections' displays, drawn from the (modulated) normalised parameter values.
import { useEffect, useRef } from 'react';
import { sliderListed, useFormattedText, useJuceChoiceValue, useJuceSliderValue, useSleepingLoop } from '@quillmere/face';
import { useModulatedPosition } from './mod.jsx';
import {
  dotLit, dotPhase, dotSwing, faderPct, filterResponse, grainEnvelopes, kFieldDots, kMeterTicks, pitchBars, sizeSpan, tickTop,
} from './logic/displays.js';

const usePos = (id) => {
  const s = useJuceSliderValue(id, { absolute: true });
  const m = useModulatedPosition(id, s.position, true);
  return [m.position, s, m.live];
};

export function GrainEnvelope() {
  const [shape] = usePos('shape');
  const [size, sizeSlider, sizeModulated] = usePos('size');
  const [density] = usePos('density');
  const [feedback] = usePos('feedback');
  const [family] = useJuceChoiceValue('shapefamily', 4, 0, { absolute: true });
  const sizeText = useFormattedText('size', sizeSlider.position);
  const span = sizeModulated ? size : sizeSpan(sizeText, size);
  const envelopes = grainEnvelopes({ shape, span, density, feedback, family: Math.min(family, 3) });
  return (
    <svg className="px-display px-envelope" viewBox="0 0 240 48" preserveAspectRatio="none" role="img" aria-label="Grain envelope">
      <line x1="0" x2="240" y1="42" y2="42" className="px-base" />
      {envelopes.map((e, i) => (
        <path key={i} d={e.filled ? `${e.d} Z` : e.d}
          className={e.filled ? 'px-env-fill' : 'px-env-line'} style={{ opacity: e.filled ? undefined : e.opacity, fillOpacity: e.filled ? e.opacity : undefined }} />
      ))}
    </svg>
  );
}

export function PitchWeights() {
  const [low] = usePos('plow');
  const [unison] = usePos('puni');
  const [high] = usePos('phigh');
  const bars = pitchBars({ low, unison, high });
  const column = (name, near, far) => (
    <div className="px-weight" key={name}>
      <div className="px-weight-bars">
        {far > 0 && <span className="px-bar px-far" style={{ height: far }} />}
        <span className="px-bar" style={{ height: near }} />
      </div>
      <span className="px-weight-name">{name}</span>
    </div>
  );
  return (
    <div className="px-display px-weights" role="img" aria-label="Pitch weights">
      {column('Low', bars.low.near, bars.low.far)}
      {column('Unison', bars.unison, 0)}
      {column('High', bars.high.near, bars.high.far)}
    </div>
  );
}

export function RandomField() {
  const [scatter] = usePos('scatter');
  const [chanceNorm, chanceSlider] = usePos('chance');
  const chance = sliderListed('chance') ? (chanceSlider.properties.start + chanceNorm * (chanceSlider.properties.end - chanceSlider.properties.start)) / 100 : 1;
  const dots = useRef([]);
  const box = useRef(null);
  const params = useRef({ scatter });
  params.current = { scatter };
  // The swing runs while there is any scatter; without it the dots rest.
  const loop = useSleepingLoop((t) => {
    const el = box.current;
    if (!el) return false;
    const sc = params.current.scatter;
    dots.current.forEach((d, i) => {
      if (d) d.style.transform = `translateX(${dotSwing(dotPhase(i, t, sc), sc).toFixed(2)}px)`;
    });
    return sc > 0;
  });
  useEffect(() => { if (scatter > 0 && loop.current) loop.current.wake(); }, [scatter, loop]);
  return (
    <div ref={box} className="px-display px-field" role="img" aria-label="Random field">
      <span className="px-field-side">L</span>
      {kFieldDots.map(([x, y, r], i) => (
        <span key={i} ref={(el) => { dots.current[i] = el; }} className="px-dot"
          style={{ left: `${x * 100}%`, top: y, width: 2 * r, height: 2 * r, margin: `${-r}px 0 0 ${-r}px`, opacity: dotLit(i, chance) ? 0.5 + r / 6 : 0.08 }} />
      ))}
      <span className="px-field-side px-right">R</span>
    </div>
  );
}

const kGridHz = [100, 1000, 10000];
const fx = (f) => (Math.log(f / 20) / Math.log(1000)) * 120;
const dby = (db) => ((15 - db) / 75) * 44;

export function FilterCurve() {
  const [x] = usePos('filter');
  const [r] = usePos('reso');
  const points = filterResponse(x, r);
  const d = points.map((p, i) => `${i ? 'L' : 'M'}${fx(p.f).toFixed(2)} ${dby(p.db).toFixed(2)}`).join(' ');
  return (
    <svg className="px-display px-filter" viewBox="0 0 120 44" preserveAspectRatio="none" role="img" aria-label="Filter curve">
      {kGridHz.map((f) => <line key={f} x1={fx(f)} x2={fx(f)} y1="0" y2="44" className="px-grid" />)}
      <line x1="0" x2="120" y1={dby(0)} y2={dby(0)} className="px-grid" />
      <path d={`${d} L120 44 L0 44 Z`} className="px-filter-fill" />
      <path d={d} className="px-filter-line" />
    </svg>
  );
}

export function MixerMeter({ height = 100, thumb = 18, side = 'right' }) {
  return (
    <div className={`px-meter px-meter-${side}`} style={{ height }} aria-hidden="true">
      {kMeterTicks.map(([db, label]) => (
        <span key={db} className={`px-tick ${label ? '' : 'px-minor'}`} style={{ top: tickTop(faderPct(db), height, thumb) }}>{label}</span>
      ))}
    </div>
  );
}
