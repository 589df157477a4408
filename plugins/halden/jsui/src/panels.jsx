// The four module panels of the chain.
import { useEffect, useMemo, useState } from 'react';
import { Modal } from '@mantine/core';
import {
  EngineStepper, SideModule, JuceKnob, JuceModuleLevel, JucePill, JuceSwitch, Knob, ModulePanel, ParamScope,
  Pill, PickerStepper, callNative, dryHeight, flashFadeMs, hasNative, positionFromSemitones, repeatCount, semitoneText,
  semitonesFromPosition, semitonesFromTravel, tapFeedback, taps, travelFromSemitones, useBackendEvent, useFormattedText,
  useJuceChoiceValue, useJuceSliderValue, useJuceToggleValue, useLinkedTimes, usePresetGlide, gesture, windowMs,
} from '@quillmere/face';
import { bandSubtitles, kAccent, kArtEngines, kDelayTypes, kFilterWaves, kModEngines, kOctaves, kRevEngines, wavesFromChoices } from './halden.js';
import {
  ChorusPicture, CompPicture, CrasherPicture, DrivePicture, FilterPicture, PhaserPicture, PitchPicture, RingPicture, RustPicture,
  ShimmerPicture, SimplePicture, SpringPicture, StudioPicture, TapePicture, TremPicture, kPicH, kPicW, useStrikeFlashes,
} from './pictures.jsx';

const kSubtitles = bandSubtitles();

function Row({ children }) { return <div className="qf-knob-row">{children}</div>; }

function useModule(prefix) {
  const [on, setOn] = useJuceToggleValue(`${prefix}on`, true, { absolute: true });
  return { on, setOn };
}

const table = (engines, bodies, pictures, noMix = []) =>
  engines.map((e, i) => ({ ...e, Body: bodies[i], Picture: pictures[i], noMix: noMix.includes(i) }));

// Artifact
const Ring = () => (<><Row><JuceKnob parameterId="ring.freq" caption="Freq" /><JuceKnob parameterId="ring.tweak" caption="Tweak" /></Row>
  <Row><JuceKnob parameterId="ring.lp" caption="High Cut" /><JuceKnob parameterId="ring.rect" caption="Rectify" scaleFrom="centre" /></Row>
  <JuceSwitch parameterId="ring.mode" choice off="Wobble" on="Octave" /></>);
const Crasher = () => (<><Row><JuceKnob parameterId="crush.bits" caption="Bits" /><JuceKnob parameterId="crush.rate" caption="Rate" /></Row>
  <Row><JuceKnob parameterId="crush.lp" caption="Filter" /><JuceKnob parameterId="crush.jitter" caption="Jitter" /></Row></>);
const Rust = () => (<><Row><JuceKnob parameterId="rust.grind" caption="Grind" /></Row><JuceSwitch parameterId="rust.mode" choice off="Oxide" on="Contact" /></>);
const Drive = () => (<><Row><JuceKnob parameterId="amp.drive" caption="Drive" /><JuceKnob parameterId="amp.mids" caption="Mids" /></Row>
  <Row><JuceKnob parameterId="amp.bit" caption="Bit" /><JuceKnob parameterId="amp.tone" caption="Tone" scaleFrom="centre" /></Row></>);
function Comp() {
  const [auto] = useJuceToggleValue('cmp.automakeup', false);
  return (<><Row><JuceKnob parameterId="cmp.sensitivity" caption="Sensitivity" /><JuceKnob parameterId="cmp.ratio" caption="Ratio" /></Row>
    <Row><JuceKnob parameterId="cmp.attack" caption="Attack" /><JuceKnob parameterId="cmp.release" caption="Release" /></Row>
    <Row>
      <div className="hd-makeup">
        <JuceKnob parameterId="cmp.gain" caption="Makeup" size={28} />
        {auto && <span className="hd-lock" title="Auto Makeup is setting this">🔒</span>}
      </div>
      <JucePill parameterId="cmp.automakeup" label="A" />
      <JucePill parameterId="cmp.scfilter" label="SC HPF" />
    </Row></>);
}

const kArtTable = table(kArtEngines, [Ring, Crasher, Rust, Drive, Comp], [RingPicture, CrasherPicture, RustPicture, DrivePicture, CompPicture]);

export const ArtifactPanel = ({ headerProps }) => (
  <SideModule prefix="art." name="Artifact" accent={kAccent.art} engines={kArtTable} engineDefault={0} label="Engine"
    subtitles={kSubtitles} headerProps={headerProps} />
);

// Modulation
const Tape = () => (<><Row><JuceKnob parameterId="tape.sat" caption="Saturation" /><JuceKnob parameterId="tape.flutter" caption="Flutter" /></Row>
  <Row><JuceKnob parameterId="tape.wear" caption="Wear" /><JuceKnob parameterId="tape.noise" caption="Noise" /></Row>
  <JuceSwitch parameterId="tape.stereo" off="Mono" on="Stereo" defaultValue /></>);
const Trem = () => (<><Row><JuceKnob parameterId="trem.amount" caption="Amount" /><JuceKnob parameterId="trem.rate" caption="Rate" /></Row>
  <Row><JuceKnob parameterId="trem.shape" caption="Shape" /><JuceKnob parameterId="trem.tube" caption="Tube" /></Row>
  <Row><JuceKnob parameterId="trem.attack" caption="Attack" size={28} /><JucePill parameterId="trem.sync" label="Sync" /></Row></>);
const Chorus = () => (<><Row><JuceKnob parameterId="chorus.rate" caption="Rate" /><JuceKnob parameterId="chorus.depth" caption="Depth" /></Row>
  <Row><JuceKnob parameterId="chorus.phase" caption="Phase" /></Row></>);
const Phaser = () => <Row><JuceKnob parameterId="phase.rate" caption="Rate" /><JuceKnob parameterId="phase.depth" caption="Depth" /></Row>;
const Filter = () => (<><Row><JuceKnob parameterId="filter.freq" caption="Freq" /><JuceKnob parameterId="filter.q" caption="Q" /></Row>
  <Row>
    <div className="hd-stack"><JuceKnob parameterId="filter.range" caption="Range" /><PickerStepper prefix="mod." paramId="filter.wave" options={kFilterWaves} label="Filter wave" /></div>
    <div className="hd-stack"><JuceKnob parameterId="filter.time" caption="Time" /><JucePill parameterId="filter.sync" label="Sync" /></div>
  </Row>
  <JuceSwitch parameterId="filter.stereo" off="Mono" on="Stereo" /></>);

function RangeKnob({ caption, position, onChange, onBegin, onEnd }) {
  const drawn = usePresetGlide(position);
  const travel = travelFromSemitones(semitonesFromPosition(drawn));
  return (
    <Knob position={travel} caption={caption} scaleFrom="centre" valueText={semitoneText(semitonesFromPosition(position))}
      onChange={(t) => onChange(positionFromSemitones(semitonesFromTravel(t)))} onBegin={onBegin} onEnd={onEnd} />
  );
}

// The wave table is asked for once per page.
let waveTable = null;
function usePitchWaves() {
  const [, , choices] = useJuceChoiceValue('pitch.wave', 24, 0);
  const [table, setTable] = useState(null);
  useEffect(() => {
    if (!hasNative('getPitchWaves')) return;
    if (!waveTable) waveTable = callNative('getPitchWaves').then((r) => (r && Array.isArray(r.waves) ? r.waves : null));
    let live = true;
    waveTable.then((w) => { if (live && w) setTable(w); });
    return () => { live = false; };
  }, []);
  return table || wavesFromChoices(choices.length ? choices : []);
}

function PitchEnginePicture() {
  const low = useJuceSliderValue('pitch.low'); const high = useJuceSliderValue('pitch.high');
  const [link] = useJuceToggleValue('pitch.link', true);
  const [wave] = useJuceChoiceValue('pitch.wave', 24, 0);
  const waves = usePitchWaves();
  return <PitchPicture wave={waves[wave]} low={semitonesFromPosition(link ? high.position : low.position)} high={semitonesFromPosition(high.position)} />;
}

function Pitch() {
  const low = useJuceSliderValue('pitch.low'); const high = useJuceSliderValue('pitch.high');
  const [link, setLink] = useJuceToggleValue('pitch.link', true);
  const [wave, setWave] = useJuceChoiceValue('pitch.wave', 24, 0);
  const [rate, setRate, rateChoices] = useJuceChoiceValue('pitch.rate', 8, 4);
  const waves = usePitchWaves();
  const [palette, setPalette] = useState(false);
  const rateNames = rateChoices.length > 1 ? rateChoices : ['1 Bar'];
  const waveNames = waves.length ? waves.map((w) => w.name) : ['Wave'];
  const set = (which) => (p) => { if (link) { low.set(p); high.set(p); } else which.set(p); };
  const begin = (which) => () => { if (link) { low.begin(); high.begin(); } else which.begin(); };
  const end = (which) => () => { if (link) { low.end(); high.end(); } else which.end(); };
  const toggleLink = () => {
    if (!link) gesture(low.id, () => low.set(high.position));
    setLink(!link);
  };
  const lowShown = link ? high.position : low.position;
  const categories = [...new Set(waves.map((w) => w.category))];
  return (
    <>
      <Row>
        <RangeKnob caption="Low" position={lowShown} onChange={set(low)} onBegin={begin(low)} onEnd={end(low)} />
        <Pill pressed={link} onClick={toggleLink} label="Link">Link</Pill>
        <RangeKnob caption="High" position={high.position} onChange={set(high)} onBegin={begin(high)} onEnd={end(high)} />
      </Row>
      <EngineStepper engines={waveNames} value={Math.min(wave, waveNames.length - 1)} label="Wave" onChange={setWave} onNameClick={() => setPalette(true)} />
      <EngineStepper engines={rateNames} value={rateChoices.length > 1 ? rate : 0} label="Rate" onChange={setRate} />
      <Modal opened={palette} onClose={() => setPalette(false)} title="Wave" centered size="lg" classNames={{ content: 'qf-dialog' }}>
        {categories.map((c) => (
          <div key={c} className="hd-wave-group">
            <div className="hd-wave-category">{c}</div>
            <div className="hd-wave-grid">
              {waves.map((w, i) => (w.category === c ? (
                <button key={w.name} type="button" className={`hd-wave ${i === wave ? 'qf-active' : ''}`} onClick={() => { setWave(i); setPalette(false); }}>
                  <WaveThumb wave={w} /><span>{w.name}</span>
                </button>
              ) : null))}
            </div>
          </div>
        ))}
      </Modal>
    </>
  );
}

function WaveThumb({ wave }) {
  const pts = wave.points || [];
  let d = '';
  pts.forEach((v, i) => {
    const x = (i / Math.max(1, pts.length - 1)) * 48; const y = 20 - v * 18;
    if (wave.stepped && i) d += ` L ${x.toFixed(1)} ${(20 - pts[i - 1] * 18).toFixed(1)}`;
    d += `${i ? ' L' : 'M'} ${x.toFixed(1)} ${y.toFixed(1)}`;
  });
  return <svg width="48" height="22" viewBox="0 0 48 22"><path d={d} className="hd-line" /></svg>;
}

const kModTable = table(kModEngines, [Tape, Trem, Chorus, Phaser, Filter, Pitch],
  [TapePicture, TremPicture, ChorusPicture, PhaserPicture, FilterPicture, PitchEnginePicture], [0]);

export const ModulationPanel = ({ headerProps }) => (
  <SideModule prefix="mod." name="Mod" accent={kAccent.mod} engines={kModTable} engineDefault={1} label="Mod engine"
    subtitles={kSubtitles} headerProps={headerProps} />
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
