// The artifact module's panel, the same in the multi-effect (prefix "art.") and in the
// module's own product (prefix ""): five engines, their displays and the makeup lock.
import { createContext, useContext } from 'react';
import { AmpScope, CrushScope, RingScope, RustScope } from './ArtifactDisplays.jsx';
import { CompScope } from './CompScope.jsx';
import { JuceKnob, JucePill, JuceSwitch, Pill } from './controls.jsx';
import { Icon } from './icons.jsx';
import { useJuceChoiceValue, useJuceSliderValue, useJuceToggleValue } from './hooks.js';
import { kArtEngines } from './logic/artifact.js';
import { SideModule } from './SideModule.jsx';

const Variant = createContext('flat');
const Row = ({ children }) => <div className="qf-knob-row">{children}</div>;
function K(props) { return <JuceKnob variant={useContext(Variant)} {...props} />; }
const P = (id) => useJuceSliderValue(id).position; // eslint-disable-line react-hooks/rules-of-hooks

const Ring = () => (<><Row><K parameterId="ring.freq" caption="Freq" /><K parameterId="ring.tweak" caption="Tweak" /></Row>
  <Row><K parameterId="ring.lp" caption="High Cut" /><K parameterId="ring.rect" caption="Rectify" scaleFrom="centre" /></Row>
  <JuceSwitch parameterId="ring.mode" choice off="Wobble" on="Octave" /></>);
const Crasher = () => (<><Row><K parameterId="crush.bits" caption="Bits" /><K parameterId="crush.rate" caption="Rate" /></Row>
  <Row><K parameterId="crush.lp" caption="Filter" /><K parameterId="crush.jitter" caption="Jitter" /></Row></>);
const Rust = () => (<><Row><K parameterId="rust.grind" caption="Grind" /></Row><JuceSwitch parameterId="rust.mode" choice off="Oxide" on="Contact" /></>);
const Drive = () => (<><Row><K parameterId="amp.drive" caption="Drive" /><K parameterId="amp.mids" caption="Mids" /></Row>
  <Row><K parameterId="amp.bit" caption="Bit" /><K parameterId="amp.tone" caption="Tone" scaleFrom="centre" /></Row></>);

// While auto makeup sets the gain, the knob is locked; the "A" pill stays free.
export function MakeupKnob() {
  const [auto, setAuto] = useJuceToggleValue('cmp.automakeup', false);
  return (
    <div className={`qf-makeup ${auto ? 'qf-makeup-locked' : ''}`}>
      <div className="qf-makeup-knob">
        <div inert={auto ? '' : undefined}><K parameterId="cmp.gain" caption="Makeup" size={28} inactive={auto} /></div>
        {auto && (
          <span className="qf-makeup-lock" title="Auto Makeup is setting this" role="img" aria-label="Auto Makeup is setting this">
            <Icon d="M4.5 7.5h7v6h-7zM6 7.5V5.5a2 2 0 0 1 4 0v2" size={12} />
          </span>
        )}
      </div>
      <Pill pressed={auto} onClick={() => setAuto(!auto)} label="Auto Makeup" className="qf-makeup-auto">A</Pill>
    </div>
  );
}

const Comp = () => (<><Row><K parameterId="cmp.sensitivity" caption="Sensitivity" /><K parameterId="cmp.ratio" caption="Ratio" /></Row>
  <Row><K parameterId="cmp.attack" caption="Attack" /><K parameterId="cmp.release" caption="Release" /></Row>
  <Row><MakeupKnob /><JucePill parameterId="cmp.scfilter" label="SC HPF" /></Row></>);

function RingDisplay() {
  const [mode] = useJuceChoiceValue('ring.mode', 2, 0);
  // Rectify rests at its centre without the editor.
  const rect = useJuceSliderValue('ring.rect', { defaultPosition: 0.5 }).position;
  return <RingScope freq={P('ring.freq')} tweak={P('ring.tweak')} rect={2 * rect - 1} mode={mode} />;
}
const CrushDisplay = () => <CrushScope bits={P('crush.bits')} rate={P('crush.rate')} jitter={P('crush.jitter')} />;
function RustDisplay() {
  const [mode] = useJuceChoiceValue('rust.mode', 2, 0);
  return <RustScope grind={P('rust.grind')} mode={mode} />;
}
const AmpDisplay = () => <AmpScope drive={P('amp.drive')} bit={P('amp.bit')} />;
const CompDisplay = () => <CompScope />;

const kIcons = {
  ring: <Icon d="M1 5c1.5-2 3-2 4.5 0s3 2 4.5 0M3 8.5c1.5-2 3-2 4.5 0s3 2 4.5 0M5.5 12c1.5-2 3-2 4.5 0s3 2 4.5 0" />,
  crush: <Icon d="M1.5 13h3v-3h3V7h3V4h3.5" />,
  rust: <Icon d="M1 11c2.5 0 3.5-6 6-6 1.5 0 2 2 2.5 3l1-2 1 3 1-2 1 2" />,
  amp: <Icon d="M1 12c3 0 4-7 7-7h1.5v2H11v2h1.5v2H15" />,
  cmp: <Icon d="M1 4h2M5 4h2M9 4h2M13 4h2M1 13c3 0 4-5 7-5s4 5 7 5" />,
};
const kBodies = { ring: Ring, crush: Crasher, rust: Rust, amp: Drive, cmp: Comp };
const kDisplays = { ring: RingDisplay, crush: CrushDisplay, rust: RustDisplay, amp: AmpDisplay, cmp: CompDisplay };
const kTable = kArtEngines.map((e) => ({ ...e, Body: kBodies[e.key], Picture: kDisplays[e.key], icon: kIcons[e.key] }));

// prefix: "art." or ""; bandsDialog: the band split's edit dialog; knobVariant for the
// engines' knobs, footerKnobVariant for Mix and Tone.
export function ArtifactPanel({ prefix = '', bandsDialog = true, knobVariant = 'flat', footerKnobVariant = 'spun', engineDefault = 0, ...rest }) {
  return (
    <Variant.Provider value={knobVariant}>
      <SideModule prefix={prefix} name="Artifact" accent="var(--qf-art)" engines={kTable} engineDefault={engineDefault} label="Engine"
        footerKnobVariant={footerKnobVariant} bandsDialog={bandsDialog} {...rest} />
    </Variant.Provider>
  );
}
