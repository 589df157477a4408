// Tambrel's page: the card with its header, the face (grid over the controls strip), the
// dialogs, and the song store they share.
import { useEffect, useRef, useState } from 'react';
import {
  Card, FaceMenuButton, JuceKnob, JucePresetBar, MidiExportButton, callNative, hasNative, installControlIndex, installHostKeys,
  installResizableFace, useFaceTheme, useJuceChoiceValue, useJuceToggleValue,
} from '@quillmere/face';
import { ControlsStrip, RunButton, useChain } from './Controls.jsx';
import { NotesDialog, SettingsDialog } from './Dialogs.jsx';
import { useDie } from './Die.jsx';
import { FREE, PRODUCT } from './edition.js';
import { Grid } from './Grid.jsx';
import { Svg, paths } from './icons.jsx';
import { PALETTES } from './logic/tables.js';
import { TambrelContext, useTambrel, useTambrelStore } from './logic/useTambrel.js';

export const FACE_WIDTH = 1160;
export const FACE_HEIGHT = 686;

// What the export handle will write.
export function exportTexts(chain, n, clipBars) {
  const what = chain && n > 1 ? `patterns 1-${n}` : chain ? 'pattern 1' : 'this pattern';
  const bars = clipBars === 1 ? `${clipBars} bar` : `${clipBars} bars`;
  return {
    what, bars,
    label: `Export ${what} as a MIDI clip, ${bars}`,
    title: `Drag onto a track in your DAW to get ${what} as a ${bars} MIDI clip - or click to save it and show the file`,
  };
}

export function MidiExport({ position }) {
  const { chain, length } = useChain();
  const t = exportTexts(chain, length, position.clipBars || 1);
  return <MidiExportButton className="tb-export" label={t.label} title={t.title} lines={[t.what, t.bars]} />;
}

function usePalette() {
  const [palette, setPaletteState] = useState(0);
  useEffect(() => {
    if (!FREE && hasNative('paletteGet')) callNative('paletteGet').then((v) => setPaletteState(typeof v === 'number' ? Math.min(8, Math.max(0, Math.round(v))) : 0));
  }, []);
  const setPalette = (i) => { setPaletteState(i); if (hasNative('paletteSet')) callNative('paletteSet', i); };
  return [FREE ? 0 : palette, setPalette];
}

export function TambrelFace({ faceRef, card }) {
  const { song, edit, action, undo, redo, flash, position } = useTambrel();
  const { toggleTheme } = useFaceTheme();
  const [patternIndex, setPattern] = useJuceChoiceValue('pattern', 8, 0, { absolute: true });
  const [rate] = useJuceChoiceValue('rate', 10, 6, { absolute: true });
  const [selected, setSelected] = useState(0);
  const [folded, setFolded] = useState(false);
  const [dialog, setDialog] = useState(null);
  const [tab, setTab] = useState(FREE ? 'How to use' : 'Theme');
  const [palette, setPalette] = usePalette();
  const die = useDie();
  const colours = PALETTES[palette].colours;
  const shownPattern = FREE ? 0 : patternIndex;
  const title = PRODUCT.replace(/^Quillmere /, '');
  return (
    <Card
      cardRef={card}
      className="tb-card"
      title={title}
      showLogo
      headerLeftExtra={<>{<FaceMenuButton />}{!FREE && <MidiExport position={position} />}</>}
      headerCenter={<JucePresetBar variant="separated" showSteppers showDice={false} showThemeSwitch firstPreset="Init" card={card} onTheme={toggleTheme} />}
      headerRight={(
        <div className="tb-header-right">
          <div className="tb-small-run">{folded && <RunButton small position={position} />}</div>
          <div title="Swing: every other step late, 50 % (straight) to 75 %"><JuceKnob parameterId="swing" absolute caption="Swing" size={26} /></div>
          <button type="button" className="qf-icon-button tb-undo" disabled={undo <= 0} aria-label="Undo the last dice, mutate or edit" onClick={() => action('undo', -1)}>
            <Svg d={paths.undo} /> Undo
          </button>
          <button type="button" className="qf-icon-button" disabled={redo <= 0} aria-label="Redo what Undo took back" title="Redo" onClick={() => action('redo', -1)}>
            <Svg d={paths.redo} />
          </button>
          <button type="button" className="qf-icon-button" aria-label={FREE ? 'Settings: how to use' : 'Settings: theme and how to use'}
            title={FREE ? 'Settings - how to use' : 'Settings - theme and how to use'} onClick={() => setDialog('settings')}><Svg d={paths.gear} /></button>
        </div>
      )}
    >
      <div className="tb-face" ref={faceRef} style={{ width: FACE_WIDTH, height: FACE_HEIGHT }}>
        {song && (
          <>
            <RunDim>
              <Grid song={song} edit={edit} action={action} patternIndex={shownPattern} rate={rate} colours={colours} selected={selected}
                onSelect={setSelected} position={position} flash={flash} faceRef={faceRef} />
            </RunDim>
            <ControlsStrip song={song} edit={edit} action={action} selected={selected} colours={colours} position={position}
              folded={folded} setFolded={setFolded} die={die} onNotes={() => setDialog('notes')} patternParam={[patternIndex, setPattern]} />
            <NotesDialog opened={dialog === 'notes'} onClose={() => setDialog(null)} song={song} edit={edit} selected={selected} colours={colours} />
          </>
        )}
        <SettingsDialog opened={dialog === 'settings'} onClose={() => setDialog(null)} tab={tab} setTab={setTab} palette={palette} setPalette={setPalette} />
      </div>
    </Card>
  );
}

// The grid at 55 % while Run is off.
function RunDim({ children }) {
  const [run] = useJuceToggleValue('run', true, { absolute: true });
  return <div className={`tb-grid-box ${run ? '' : 'tb-stopped'}`}>{children}</div>;
}

export default function App() {
  const card = useRef(null);
  const faceRef = useRef(null);
  const store = useTambrelStore();
  useEffect(() => {
    installResizableFace({ card: () => card.current, padding: 4 });
    installHostKeys();
    installControlIndex();
  }, []);
  return (
    <TambrelContext.Provider value={store}>
      <TambrelFace card={card} faceRef={faceRef} />
    </TambrelContext.Provider>
  );
}
