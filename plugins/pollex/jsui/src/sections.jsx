// The plate's sections: Grain, Pitch, Random, Mixer, Delay, Reverb and the Mod tab.
import {
  Knob, JuceKnob, JucePill, JuceRoutingSelect, LinkPill, Pill, PickerStepper, PowerToggle, kReverbScope, rangePosition, reverbDisplay,
  DECAY_RANGE, sliderListed, useFormattedText, useJuceChoiceValue, useJuceSliderValue, useJuceToggleValue, useLinkedTimes, usePresetGlide,
} from '@quillmere/face';
import { ModdableFader, ModdableKnob } from './mod.jsx';
import { FilterCurve, GrainEnvelope, MixerMeter, PitchWeights, RandomField } from './displays.jsx';
import { LfoEditor } from './LfoEditor.jsx';

export const kShapeFamilies = ['Trian', 'Gaus', 'Sinc', 'Spike'];
export const kRoots = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
export const kScales = ['Major', 'Minor', 'Penta Maj', 'Penta Min', 'Chromatic'];
export const kDelayTypes = ['Normal', 'Wide', 'Ping Pong'];
export const kRoutes = ['Dry / Wet', 'Wet Only', 'Dry Only'];
const kDriveLit = '#c60000';

function Section({ name, accent, className = '', headerRight, children, power }) {
  return (
    <section className={`px-section ${className}`} style={{ '--px-accent': accent }} aria-label={name}>
      <header className="px-section-head">
        {power}
        <span className="px-section-name">{name}</span>
        <span className="qf-spacer" />
        {headerRight}
      </header>
      {children}
    </section>
  );
}

// A click selects the next choice, wrapping after the last.
export function ChoicePill({ parameterId, labels, label, defaultIndex = 0, disabled }) {
  const [index, set] = useJuceChoiceValue(parameterId, labels.length, defaultIndex, { absolute: true });
  const i = Math.min(index, labels.length - 1);
  return <Pill pressed onClick={() => set((i + 1) % labels.length)} label={label} disabled={disabled} className="px-choice">{labels[i]}</Pill>;
}

export function GrainSection() {
  const [freeze] = useJuceToggleValue('freeze', false, { absolute: true });
  return (
    <Section name="Grain" accent="var(--px-grain)" className="px-grain">
      <div className="px-knobs px-three">
        <ModdableKnob parameterId="density" caption="Rate" frozen={freeze} />
        <ModdableKnob parameterId="offset" caption="Offset" />
        <ModdableKnob parameterId="size" caption="Size" />
        <ModdableKnob parameterId="stereo" caption="Wide" />
        <ModdableKnob parameterId="shape" caption="Shape" inverted />
        <ModdableKnob parameterId="stretch" caption="Stretch" frozen={freeze} />
      </div>
      <div className="px-family"><PickerStepper paramId="shapefamily" options={kShapeFamilies} label="Shape family" defaultIndex={0} /></div>
      <GrainEnvelope />
    </Section>
  );
}

export function PitchSection() {
  const [scaleOn, setScaleOn] = useJuceToggleValue('scaleon', true, { absolute: true });
  return (
    <Section name="Pitch" accent="var(--px-pitch)" className="px-pitch">
      <div className="px-knobs px-three">
        <ModdableKnob parameterId="plow" caption="Low" />
        <ModdableKnob parameterId="puni" caption="Unison" />
        <ModdableKnob parameterId="phigh" caption="High" />
      </div>
      <PitchWeights />
      <div className={`px-scale ${scaleOn ? '' : 'px-dim'}`}>
        <PowerToggle on={scaleOn} onToggle={setScaleOn} label="Scale" />
        <div className="px-scale-body" inert={scaleOn ? undefined : ''}>
          <ChoicePill parameterId="root" labels={kRoots} label="Root" disabled={!scaleOn} />
          <ChoicePill parameterId="scale" labels={kScales} label="Scale" disabled={!scaleOn} />
          <ModdableKnob parameterId="pmix" caption="Mix" />
        </div>
      </div>
    </Section>
  );
}

export function RandomSection() {
  return (
    <Section name="Random" accent="var(--px-random)" className="px-random">
      <div className="px-knobs px-two">
        <ModdableKnob parameterId="scatter" caption="Scatter" />
        <ModdableKnob parameterId="reverse" caption="Reverse" />
        <ModdableKnob parameterId="chance" caption="Chance" scaleFrom="max" />
        <ModdableKnob parameterId="mod" caption="Mod" />
      </div>
      <RandomField />
    </Section>
  );
}

const kLinkGlyph = (
  <svg viewBox="0 0 16 16" width="12" height="12" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" aria-hidden="true">
    <path d="M6.5 9.5l3-3M7 4.5l1-1a2.5 2.5 0 0 1 3.5 3.5l-1 1M9 11.5l-1 1A2.5 2.5 0 0 1 4.5 9l1-1" />
  </svg>
);

export function MixerSection() {
  const [linked, setLinked] = useJuceToggleValue('mlink', false, { absolute: true });
  return (
    <Section name="Mixer" accent="var(--px-mixer)" className="px-mixer">
      <div className="px-faders">
        <ModdableFader parameterId="dry" caption="Dry" length={100} resetValue={75} meterRight={<MixerMeter side="right" />} />
        <Pill pressed={linked} onClick={() => setLinked(!linked)} label="Link the levels" title="Link Dry and Grains" className="px-mlink">{kLinkGlyph}</Pill>
        <ModdableFader parameterId="grains" caption="Grains" length={100} resetValue={75} meterLeft={<MixerMeter side="left" />} />
      </div>
      <div className="px-knobs px-two">
        <ModdableKnob parameterId="drive" caption="Drive" size={36} lit={kDriveLit} />
        <ModdableKnob parameterId="bit" caption="Bit" size={36} lit={kDriveLit} />
      </div>
      <div className="px-knobs"><ModdableKnob parameterId="feedback" caption="Fback" size={26} /></div>
      <div className="px-filter-box"><FilterCurve /></div>
      <div className="px-knobs px-two">
        <ModdableKnob parameterId="filter" caption="Filter" size={36} scaleFrom="max" noText />
        <ModdableKnob parameterId="reso" caption="Reso" size={36} />
      </div>
    </Section>
  );
}

function TimeKnob({ side, caption, showValue, textKey }) {
  const drawn = usePresetGlide(side.position);
  const text = useFormattedText(side.id, textKey);
  return (
    <div className="px-time">
      <Knob position={drawn} onChange={side.onChange} onBegin={side.onBegin} onEnd={side.onEnd} caption={caption} label={caption === 'L' ? 'Left Time' : 'Right Time'}
        valueText={text} showValueText={showValue} size={32} bare />
      <span className="px-time-caption">{caption}</span>
      <span className="px-readout" data-side={caption}>{text}</span>
    </div>
  );
}

export function DelaySection() {
  const [on, setOn] = useJuceToggleValue('delon', true, { absolute: true });
  const [sync] = useJuceToggleValue('dtsync', true, { absolute: true });
  const linked = useLinkedTimes({ link: 'dlink', left: 'ltime', right: 'rtime', linkDefault: true });
  const textKey = `${linked.left.position}:${linked.right.position}:${sync}:${linked.linked}:${linked.lastSide}`;
  return (
    <Section name="Delay" accent="var(--px-fx)" className={`px-delay ${on ? '' : 'px-dim'}`}
      power={<PowerToggle on={on} onToggle={setOn} label="Delay: power" />}
      headerRight={<div className="px-head-tools" inert={on ? undefined : ''}><JucePill parameterId="dtsync" absolute label="SYNC" defaultValue />
        <ChoicePill parameterId="dtype" labels={kDelayTypes} label="Delay type" /></div>}>
      <div className="px-delay-body" inert={on ? undefined : ''}>
        <JuceKnob parameterId="dmix" absolute caption="Mix" size={42} />
        <JuceKnob parameterId="dfb" absolute caption="Feedback" size={42} />
        <div className="px-times">
          <TimeKnob side={linked.left} caption="L" showValue={linked.showValues} textKey={textKey} />
          <LinkPill linked={linked.linked} onClick={linked.clickPill} />
          <TimeKnob side={linked.right} caption="R" showValue={linked.showValues} textKey={textKey} />
        </div>
        <JuceRoutingSelect parameterId="droute" absolute title="Delay Routing" labels={kRoutes} defaultIndex={1} disabled={!on} />
      </div>
    </Section>
  );
}

function ReverbDisplay() {
  const decay = useJuceSliderValue('decay', { absolute: true });
  const locut = useJuceSliderValue('rlocut', { absolute: true });
  const mix = useJuceSliderValue('rmix', { absolute: true });
  const seconds = sliderListed('decay') ? decay.value : 3;
  const mixUnits = sliderListed('rmix') ? mix.value : 30;
  const { trace, band } = reverbDisplay('studio', {
    decay: rangePosition(DECAY_RANGE.studio, seconds), size: 0.5, predelay: 0, damping: 0.25, locut: locut.position, hicut: 1,
  });
  const level = Math.sqrt(Math.max(0, mixUnits) / 100);
  const { width, height, left, span, centre } = kReverbScope;
  return (
    <svg className="px-display px-reverb-scope" viewBox={`0 0 ${width} ${height}`} preserveAspectRatio="none" role="img" aria-label="Reverb decay">
      <line x1={left} x2={left + span} y1={centre} y2={centre} className="px-grid" vectorEffect="non-scaling-stroke" />
      <g transform={`translate(0 ${centre * (1 - level)}) scale(1 ${level})`}>
        <path d={band} className="px-rev-band" />
        <path d={trace} className="px-rev-line" vectorEffect="non-scaling-stroke" />
      </g>
    </svg>
  );
}

export function ReverbSection() {
  const [on, setOn] = useJuceToggleValue('revon', true, { absolute: true });
  return (
    <Section name="Reverb" accent="var(--px-fx)" className={`px-reverb ${on ? '' : 'px-dim'}`}
      power={<PowerToggle on={on} onToggle={setOn} label="Reverb: power" />}>
      <div className="px-reverb-body" inert={on ? undefined : ''}>
        <ReverbDisplay />
        <div className="px-knobs px-three">
          <JuceKnob parameterId="rmix" absolute caption="Mix" size={26} />
          <JuceKnob parameterId="decay" absolute caption="Decay" size={26} />
          <JuceKnob parameterId="rlocut" absolute caption="Low Cut" size={26} />
        </div>
        <JuceRoutingSelect parameterId="rroute" absolute title="Reverb Routing" labels={kRoutes} defaultIndex={1} disabled={!on} />
      </div>
    </Section>
  );
}

export function ModTab() {
  return <div className="px-modtab"><LfoEditor /></div>;
}
