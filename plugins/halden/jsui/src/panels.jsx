// The four module panels of the chain.
import { useEffect, useMemo, useState } from 'react';
import {
  EngineStepper, SideModule, JuceKnob, JuceModuleLevel, JucePill, JuceSwitch, Knob, ModulationPanel as KitModulationPanel, ModulePanel,
  ParamScope, Pill, PickerStepper, callNative, dryHeight, flashFadeMs, repeatCount, tapFeedback, taps, useBackendEvent,
  useFormattedText, useJuceChoiceValue, useJuceSliderValue, useJuceToggleValue, useLinkedTimes, usePresetGlide, windowMs,
} from '@quillmere/face';
import { ArtifactPanel as KitArtifactPanel } from '@quillmere/face';
import { bandSubtitles, kAccent, kDelayTypes, kOctaves, kRevEngines } from './halden.js';
import { ShimmerPicture, SimplePicture, SpringPicture, StudioPicture, useStrikeFlashes } from './pictures.jsx';

const kSubtitles = bandSubtitles();

function Row({ children }) { return <div className="qf-knob-row">{children}</div>; }

function useModule(prefix) {
  const [on, setOn] = useJuceToggleValue(`${prefix}on`, true, { absolute: true });
  return { on, setOn };
}

const table = (engines, bodies, pictures, noMix = []) =>
  engines.map((e, i) => ({ ...e, Body: bodies[i], Picture: pictures[i], noMix: noMix.includes(i) }));

export const ArtifactPanel = ({ headerProps }) => (
  <KitArtifactPanel prefix="art." subtitles={kSubtitles} headerProps={headerProps} />
);

export const ModulationPanel = ({ headerProps }) => (
  <KitModulationPanel prefix="mod." engineDefault={1} subtitles={kSubtitles} headerProps={headerProps} />
);

// Reverb
const Spring = () => (<><Row><JuceKnob parameterId="spring.decay" caption="Decay" /><JuceKnob parameterId="spring.tension" caption="Tension" /></Row>
  <Row><JuceKnob parameterId="spring.locut" caption="Low Cut" size={28} /><JuceKnob parameterId="spring.hicut" caption="High Cut" size={28} scaleFrom="max" /></Row>
  <JucePill parameterId="spring.amp" label="Amp" /></>);
const Shimmer = () => (<><Row><JuceKnob parameterId="space.decay" caption="Decay" /><JuceKnob parameterId="space.damping" caption="Damping" /></Row>
  <Row><JuceKnob parameterId="space.locut" caption="Low Cut" /><JuceKnob parameterId="space.hicut" caption="High Cut" scaleFrom="max" /></Row>
  <PickerStepper prefix="rev." paramId="space.octave" options={kOctaves} label="Shimmer octave" defaultIndex={2} /></>);
const Studio = () => (<><Row><JuceKnob parameterId="studio.decay" caption="Decay" /><JuceKnob parameterId="studio.size" caption="Size" /></Row>
  <Row><JuceKnob parameterId="studio.predelay" caption="Pre-delay" /><JuceKnob parameterId="studio.damping" caption="Damping" /></Row>
  <Row><JuceKnob parameterId="studio.locut" caption="Low Cut" /><JuceKnob parameterId="studio.hicut" caption="High Cut" scaleFrom="max" /></Row></>);
const Simple = () => <Row><JuceKnob parameterId="simple.amount" caption="Amount" /></Row>;

const kRevTable = table(kRevEngines, [Spring, Shimmer, Studio, Simple], [SpringPicture, ShimmerPicture, StudioPicture, SimplePicture]);

export const ReverbPanel = ({ headerProps }) => (
  <SideModule prefix="rev." name="Reverb" accent={kAccent.rev} engines={kRevTable} engineDefault={2} label="Reverb engine"
    subtitles={kSubtitles} headerProps={headerProps} />
);

// Delay
function useDelayTimes(deps) {
  const [times, setTimes] = useState([500, 500]);
  useEffect(() => {
    callNative('getDelayTimesMs').then((r) => { if (Array.isArray(r) && r.length >= 2) setTimes([Number(r[0]) || 0, Number(r[1]) || 0]); });
  }, deps); // eslint-disable-line react-hooks/exhaustive-deps
  return times;
}

function TapScope({ times, fb, mix, meter }) {
  const f = tapFeedback(fb);
  const n = repeatCount(f);
  const longest = Math.max(times[0], times[1], 1);
  const win = windowMs(longest, n);
  const brightness = useStrikeFlashes(meter);
  const w = 320; const h = 72; const mid = h / 2;
  const lanes = [[times[0], -1], [times[1], 1]];
  return (
    <svg width={w} height={h} viewBox={`0 0 ${w} ${h}`} className="hd-picture hd-taps">
      <line x1="0" x2={w} y1={mid} y2={mid} className="hd-grid" />
      <text x="4" y="12" className="hd-text">L</text><text x="4" y={h - 4} className="hd-text">R</text>
      <rect x="14" width="3" y={mid - (dryHeight(mix) * mid) / 36} height={(dryHeight(mix) * mid) / 36} className="hd-dry" />
      {lanes.map(([t, dir]) => taps(t, f, mix, win).map((tap, i) => {
        const hgt = (tap.height * mid) / 36;
        return <rect key={`${dir}${i}`} x={16 + tap.x * (w - 20)} width="3" y={dir < 0 ? mid - hgt : mid} height={hgt}
          className="hd-tap" style={{ opacity: brightness(tap.delayMs, flashFadeMs(t)) }} />;
      }))}
    </svg>
  );
}

export function DelayPanel({ headerProps }) {
  const { on, setOn } = useModule('dly.');
  return (
    <ParamScope prefix="dly.">
      <ModulePanel name="Delay" accent={kAccent.dly} width={344} on={on} onToggle={setOn} headerProps={headerProps}
        headerRight={<JuceModuleLevel parameterId="level" />}
        footer={<><JuceKnob parameterId="mix" caption="Mix" size={44} variant="spun" /><JuceKnob parameterId="locut" caption="Low Cut" variant="spun" />
          <JuceKnob parameterId="hicut" caption="High Cut" variant="spun" scaleFrom="max" /></>}>
        <DelayBody />
      </ModulePanel>
    </ParamScope>
  );
}

function TimeReading({ id, tempo, value, unit }) {
  const text = useFormattedText(id, `${value}:${unit}`);
  const ms = useFormattedText(`${id}Ms`, `${value}:${unit}`);
  // Both lines keep their room while their text is on its way and in time mode, so the card
  // keeps its size.
  return (
    <div className="hd-time-reading">
      <div>{text}</div>
      <div className={`hd-dim-text ${tempo ? '' : 'hd-unseen'}`} aria-hidden={tempo ? undefined : true}>{tempo ? ms : ''}</div>
    </div>
  );
}

function DelayBody() {
  const [dtype, setDtype] = useJuceChoiceValue('dtype', 3, 0);
  const [msUnit] = useJuceToggleValue('timeunit', false);
  const fb = useJuceSliderValue('fb'); const mix = useJuceSliderValue('mix');
  const [meter, setMeter] = useState({ level: 0, strikes: undefined, bpm: 120, side: undefined });
  useBackendEvent('delayMeter', (p) => p && setMeter({
    level: Number(p.level) || 0, strikes: p.strikes, bpm: Number(p.bpm) || 120, side: p.side === 0 || p.side === 1 ? p.side : undefined,
  }));
  const linked = useLinkedTimes({ link: 'sync', left: 'ltime', right: 'rtime', leading: meter.side });
  const l = useJuceSliderValue('ltime'); const r = useJuceSliderValue('rtime');
  // Texts and times change with either side while linked, with the leading side and the tempo.
  const timeKey = `${l.position}:${r.position}:${msUnit}:${linked.linked}:${linked.lastSide}:${meter.bpm}`;
  const times = useDelayTimes([timeKey]);
  const knob = (side, caption) => (
    <LinkedKnob side={side} caption={caption} showValue={linked.showValues} textKey={timeKey} />
  );
  const LinkedKnob = useMemo(() => function LinkedKnobInner({ side, caption, showValue, textKey }) {
    const drawn = usePresetGlide(side.position);
    const text = useFormattedText(side.id, textKey);
    return <Knob position={drawn} onChange={side.onChange} onBegin={side.onBegin} onEnd={side.onEnd} caption={caption}
      valueText={text} showValueText={showValue} />;
  }, []);
  return (
    <>
      <EngineStepper engines={kDelayTypes} value={Math.min(dtype, 2)} label="Delay type" menu onChange={setDtype} />
      <div className="hd-taps-box">
        <TapScope times={times} fb={fb.position} mix={mix.position} meter={meter} />
        <div className="hd-time-readings">
          <TimeReading id="dly.ltime" tempo={!msUnit} value={timeKey} unit={msUnit} />
          <TimeReading id="dly.rtime" tempo={!msUnit} value={timeKey} unit={msUnit} />
        </div>
      </div>
      <Row>
        {knob(linked.left, 'Left Time')}
        <Pill pressed={linked.linked} onClick={() => linked.setLinked(!linked.linked)} label="Link">Link</Pill>
        {knob(linked.right, 'Right Time')}
        <JuceKnob parameterId="fb" caption="Feedback" />
      </Row>
      <fieldset className="hd-delay-mod">
        <legend>Delay modulation</legend>
        <Row>
          <JuceKnob parameterId="tape" caption="Wear" size={28} /><JuceKnob parameterId="flutter" caption="Flutter" size={28} />
          <JuceKnob parameterId="mod" caption="Drift" size={28} /><JuceKnob parameterId="phaser" caption="Phaser" size={28} />
        </Row>
      </fieldset>
      <JuceSwitch parameterId="timeunit" off="Sync" on="Ms" onFirst />
    </>
  );
}
