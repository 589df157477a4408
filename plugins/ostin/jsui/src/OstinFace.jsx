// The step sequencer's face: header, lane grid, control strip and settings around one song.
import { useEffect, useRef, useState } from 'react';
import {
  Card, JuceKnob, JucePresetBar, MidiExportButton, installControlIndex, installHostKeys, installResizableFace, useFaceTheme,
  useJuceChoiceValue, useJuceToggleValue,
} from '@quillmere/face';
import { kFree } from './edition.js';
import { useIntParam, usePalette, useSongSession, useSynths, useTambrelFollow } from './bridgeHooks.js';
import { LaneGrid, laneNames } from './LaneGrid.jsx';
import { ControlStrip, Run } from './ControlStrip.jsx';
import { SettingsDialog } from './Settings.jsx';
import { exportLabel } from './logic/panels.js';
import { laneColours } from './logic/tables.js';

// Press and release saves and shows the file; moving 4 px hands it to the host as a drag.
export function ExportButton({ position }) {
  const [chain] = useJuceToggleValue('chain', false, { absolute: true });
  const chainEnd = useIntParam('chainEnd', 1, 8, 1);
  const what = exportLabel({ chain, chainEnd: chainEnd.value, clipBars: position.clipBars || 0 });
  return (
    <MidiExportButton className="os-export" label={`Export MIDI: ${what}`} lines={['MIDI', what]}
      title={`Drag into a track for a clip, or click to save and show the file: ${what}`} />
  );
}

function Placeholder() {
  return <div className="os-placeholder" aria-busy="true" />;
}

export default function OstinFace() {
  const card = useRef(null);
  const { theme, toggleTheme } = useFaceTheme();
  const { session, state, playhead, position, actions, inPlugin, whenSong } = useSongSession();
  const [patternParam, setPattern] = useJuceChoiceValue('pattern', 8, 0, { absolute: true });
  const [direction] = useJuceChoiceValue('direction', 4, 0, { absolute: true });
  const [run] = useJuceToggleValue('run', true, { absolute: true });
  const transposeParam = useIntParam('transpose', -32, 32, 0);
  const cc1 = useIntParam('cc1', 0, 119, 74);
  const cc2 = useIntParam('cc2', 0, 119, 71);
  const synths = useSynths(whenSong);
  const [palette, setPalette] = usePalette(whenSong);
  const follow = useTambrelFollow(!kFree);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [tab, setTab] = useState(0);
  const [folded, setFolded] = useState(false);
  const patternIndex = kFree ? 0 : patternParam;
  const { song, undo, redo, history, flash } = state;
  const edit = session.edit;
  useEffect(() => {
    installResizableFace({ card: () => card.current, padding: 4 });
    installHostKeys();
    installControlIndex();
  }, []);
  const colours = laneColours(kFree ? 0 : palette, theme);
  // On the root, so the header and the settings dialog (in a portal) take the lane colours too.
  useEffect(() => { colours.forEach((c, i) => document.documentElement.style.setProperty(`--os-lane-${i}`, c)); }, [colours.join()]); // eslint-disable-line react-hooks/exhaustive-deps
  const names = laneNames(song, synths.profile, cc1.value, cc2.value);
  const transpose = transposeParam.value + (position.keys || 0);
  return (
    <Card cardRef={card} className={`os-card ${kFree ? 'os-free' : ''}`} title={kFree ? 'Ostin Free' : 'Ostin'} showLogo
      headerLeftExtra={!kFree ? <ExportButton position={position} /> : null}
      headerCenter={<JucePresetBar variant="separated" showDice={false} showThemeSwitch firstPreset="Init" card={card} onTheme={toggleTheme} />}
      headerRight={(
        <div className="os-header-right">
          {folded && <div className="os-run-slot"><Run position={position} /></div>}
          <div title="Swing: every other step late, 50 % (straight) to 75 %"><JuceKnob parameterId="swing" absolute caption="Swing" /></div>
          <div title="Gate: every note's length, 10 % to 200 % - held steps stay held"><JuceKnob parameterId="gate" absolute caption="Gate" /></div>
          <button type="button" className="os-button" disabled={inPlugin ? undo <= 0 : false} onClick={() => actions.run('undo', -1)}>Undo</button>
          <button type="button" className="os-button" aria-label="Redo" disabled={!(redo > 0)} onClick={() => actions.run('redo', -1)}>Redo</button>
          <button type="button" className="os-icon os-settings-button" aria-label="Settings" onClick={() => setSettingsOpen(true)}>⚙</button>
        </div>
      )}>
      <div className="os-body">
        {song ? (
          <>
            <LaneGrid song={song} patternIndex={patternIndex} session={session} edit={edit} playhead={playhead}
              position={{ ...position, runOff: !run }} flash={flash} direction={direction} transpose={transpose} names={names} actions={actions} />
            <ControlStrip song={song} patternIndex={patternIndex} setPattern={setPattern} edit={edit} actions={actions} history={history}
              position={position} follow={kFree ? null : follow} folded={folded} onFold={() => setFolded((f) => !f)} />
          </>
        ) : <Placeholder />}
      </div>
      <SettingsDialog opened={settingsOpen} onClose={() => setSettingsOpen(false)} tab={tab} setTab={setTab} song={song} edit={edit}
        names={names} synths={synths} palette={palette} onPalette={setPalette} theme={theme} />
    </Card>
  );
}
