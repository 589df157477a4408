// The four module panels of the chain.
import {
  DelayFace, SideModule, JuceKnob, JucePill, JuceSwitch, ModulationPanel as KitModulationPanel, PickerStepper, useJuceToggleValue,
} from '@quillmere/face';
import { bandSubtitles, kAccent, kArtEngines, kOctaves, kRevEngines } from './halden.js';
import {
  CompPicture, CrasherPicture, DrivePicture, RingPicture, RustPicture, ShimmerPicture, SimplePicture, SpringPicture, StudioPicture,
} from './pictures.jsx';

const kSubtitles = bandSubtitles();

function Row({ children }) { return <div className="qf-knob-row">{children}</div>; }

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

export const DelayPanel = ({ headerProps }) => <DelayFace prefix="dly." levelId="level" headerProps={headerProps} />;
