// The face: the header above the plate of sections, the cosmos with the looper, and the mixer.
import { useRef, useState } from 'react';
import {
  EqDialog, FaceMenuButton, JuceFader, JucePower, JucePresetBar, TunerDialog, VerticalTabs, useEqModel, useFaceTheme, useJuceToggleValue,
} from '@quillmere/face';
import { PlateContext } from './mod.jsx';
import { Cosmos } from './Cosmos.jsx';
import { LooperControls } from './Looper.jsx';
import { DelaySection, GrainSection, MixerSection, ModTab, PitchSection, RandomSection, ReverbSection } from './sections.jsx';

export const FACE_TABS = [{ key: 'effects', label: 'Effects' }, { key: 'mod', label: 'Mod' }];

export function Header({ card }) {
  const { toggleTheme } = useFaceTheme();
  const [tunerOpen, setTunerOpen] = useState(false);
  const [eqOpen, setEqOpen] = useState(false);
  const eq = useEqModel();
  return (
    <header className="qf-card-header px-header">
      <div className="qf-card-header-left">
        <div className="qf-title-block">
          <div className="qf-title" aria-label="Quillmere Pollex"><span className="qf-wordmark">Quillmere</span><span className="qf-product">Pollex</span></div>
        </div>
        <FaceMenuButton />
      </div>
      <div className="qf-card-header-center">
        <JucePresetBar variant="separated" showSteppers showDice showThemeSwitch showTuner showEq eqLit={eq.engaged}
          firstPreset="Init" card={card} onTuner={() => setTunerOpen(true)} onEq={() => setEqOpen(true)} onTheme={toggleTheme} />
      </div>
      <div className="qf-card-header-right px-host">
        <JuceFader parameterId="level" absolute caption="LEVEL" length={88} resetValue={0} />
        <JucePower parameterId="on" absolute label="Bypass" />
      </div>
      <TunerDialog opened={tunerOpen} onClose={() => setTunerOpen(false)} />
      <EqDialog opened={eqOpen} onClose={() => setEqOpen(false)} />
    </header>
  );
}

export function GrainFace({ card }) {
  const { theme } = useFaceTheme();
  const [on] = useJuceToggleValue('on', true, { absolute: true });
  const [tab, setTab] = useState(0);
  const plate = useRef(null);
  return (
    <div className="px-face">
      <Header card={card} />
      <PlateContext.Provider value={plate}>
        <div ref={plate} className={`px-plate ${on ? '' : 'px-bypassed'}`} data-active-tab={FACE_TABS[tab].key}>
          <div className="px-main">
            <div className="px-row1">
              <GrainSection />
              <div className="px-divider" />
              <PitchSection />
              <div className="px-divider" />
              <RandomSection />
            </div>
            <div className="px-hdivider" />
            <div className="px-row2">
              <VerticalTabs tabs={FACE_TABS.map((t) => t.label)} value={tab} onChange={setTab} />
              <div className="px-tab" hidden={tab !== 0} data-tab="effects">
                <DelaySection />
                <div className="px-divider" />
                <ReverbSection />
              </div>
              <div className="px-tab" hidden={tab !== 1} data-tab="mod"><ModTab /></div>
            </div>
          </div>
          <div className="px-divider" />
          <div className="px-cosmos-column">
            <Cosmos theme={theme} />
            <LooperControls />
          </div>
          <div className="px-divider" />
          <MixerSection />
        </div>
      </PlateContext.Provider>
    </div>
  );
}
