// The notes dialog, the settings dialog with its theme and how-to tabs, and the host
// notice's content.
import { useEffect, useRef, useState } from 'react';
import { Modal } from '@mantine/core';
import { NoteKeyboard, callNative, hasNative, keyboardOctaveFor, keyboardOctaveShowing, noteName, useShellDialog } from '@quillmere/face';
import { KitMenu } from './Controls.jsx';
import { FREE } from './edition.js';
import { Svg, paths } from './icons.jsx';
import { displayRows, noteTitle, rowName } from './logic/song.js';
import { GM_NAMES, PALETTES } from './logic/tables.js';
import { HOSTS, HOW_TO_HINT, NOTICE, pictureCaption, pictureText } from './texts.js';

export const PICTURE = FREE ? './assets/live-midi-from-tambrel-free.png' : './assets/live-midi-from-tambrel.png';

function CloseButton({ label = 'Close', onClose }) {
  return <button type="button" className="qf-icon-button qf-dialog-close" aria-label={label} onClick={onClose}><Svg d={paths.close} /></button>;
}

export function LivePicture() {
  return (
    <figure className="tb-picture">
      <img src={PICTURE} alt={pictureText} width="560" height="220" />
      <figcaption>{pictureCaption}</figcaption>
    </figure>
  );
}

export const hostNotices = {
  liveSetupTambrel: {
    title: NOTICE.title,
    content: (
      <div className="tb-notice">
        <ol>{NOTICE.steps.map((s) => <li key={s}>{s}</li>)}</ol>
        <LivePicture />
      </div>
    ),
    paragraphs: [NOTICE.paragraph],
  },
};

export function NotesDialog({ opened, onClose, song, edit, selected, colours }) {
  useShellDialog(opened);
  const [row, setRow] = useState(selected);
  const [octave, setOctave] = useState(() => keyboardOctaveFor(song.notes[selected]));
  const [learning, setLearning] = useState(false);
  const learnRef = useRef(false);
  learnRef.current = learning;
  const stopLearning = () => { if (learnRef.current) { setLearning(false); callNative('tambrelLearn', -1); } };
  useEffect(() => { if (opened) { setRow(selected); setOctave(keyboardOctaveFor(song.notes[selected])); } }, [opened]); // eslint-disable-line react-hooks/exhaustive-deps
  // Any new song ends learning: the plug-in sends one when it has learned the note.
  const first = useRef(true);
  useEffect(() => { if (first.current) { first.current = false; return; } stopLearning(); }, [song]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!opened) return null;
  const close = () => { stopLearning(); onClose(); };
  const choose = (r) => { if (r !== row) stopLearning(); setRow(r); setOctave((o) => keyboardOctaveShowing(o, song.notes[r])); };
  const name = rowName(song, row);
  const note = song.notes[row];
  const drum = GM_NAMES[note];
  const rowsPlaying = (n) => displayRows(song).filter((r) => song.notes[r] === n);
  return (
    <Modal opened onClose={close} centered size={720} title="Notes" classNames={{ content: 'qf-dialog tb-notes-dialog' }}>
      <div className="tb-notes">
        <div className="tb-notes-rows" role="radiogroup" aria-label="Row">
          {displayRows(song).map((r) => (
            <div key={r} className={`tb-notes-row ${r === row ? 'tb-on' : ''}`} style={{ '--tb-row': colours[r] }}>
              <button type="button" role="radio" aria-checked={r === row} title={noteTitle(song.notes[r])} onClick={() => choose(r)}>
                <span className="tb-swatch" /><span>{rowName(song, r)}</span><span className="tb-dim">{noteName(song.notes[r])}</span>
              </button>
              <button type="button" className="tb-play" aria-label={`Play ${rowName(song, r)}'s note`} title={`Hear ${rowName(song, r)}: sends its note once`}
                onClick={() => { choose(r); callNative('tambrelAudition', r); }}><Svg d={paths.play} fill="currentColor" size={10} /></button>
            </div>
          ))}
        </div>
        <div className="tb-notes-main">
          <div className="tb-notes-head">
            <b>{name}</b>{learning ? ' - hit a pad' : ` ${noteName(note)}${drum ? ` · ${drum} in a GM kit` : ''}`}
          </div>
          <div className="tb-notes-tools">
            {hasNative('tambrelLearn') && (
              <button type="button" className={`tb-text-button ${learning ? 'tb-on' : ''}`}
                title={learning ? 'Listening - hit a pad or key. Click to stop' : `Learn ${name}'s note: hit a pad on your drum machine or controller`}
                onClick={() => { if (learning) stopLearning(); else { setLearning(true); callNative('tambrelLearn', row); } }}>{learning ? 'Listening...' : 'Learn'}</button>
            )}
            <KitMenu song={song} edit={edit} />
          </div>
          <NoteKeyboard firstOctave={octave} onOctave={setOctave} selected={note}
            dots={(n) => rowsPlaying(n).filter((r) => r !== row).map((r) => colours[r])}
            title={(n) => [noteName(n), GM_NAMES[n], ...rowsPlaying(n).map((r) => rowName(song, r))].filter(Boolean).join(' - ')}
            onKey={(n) => {
              callNative('tambrelAuditionNote', n);
              edit((s) => { s.kit = 7; s.notes[row] = Math.min(127, Math.max(0, n)); }, true);
            }} />
          <p className="tb-hint">Pick a row, then the key it should play. A dot marks a key another row plays.</p>
        </div>
      </div>
    </Modal>
  );
}

export function HowTo() {
  const [host, setHost] = useState(0);
  const h = HOSTS[host];
  return (
    <div className="tb-howto">
      <p className="tb-hint">{HOW_TO_HINT}</p>
      <div className="tb-hosts" role="radiogroup" aria-label="DAW">
        {HOSTS.map((x, i) => <button key={x.name} type="button" role="radio" aria-checked={i === host} className={i === host ? 'tb-on' : ''} onClick={() => setHost(i)}>{x.name}</button>)}
      </div>
      <h3>{h.name} <span className="tb-dim">{h.format}</span></h3>
      <ol>{h.steps.map((s) => <li key={s}>{s}</li>)}</ol>
      {h.picture && <LivePicture />}
      {h.tips.length > 0 && <ul className="tb-tips">{h.tips.map((t) => <li key={t}>{t}</li>)}</ul>}
    </div>
  );
}

export function SettingsDialog({ opened, onClose, tab, setTab, palette, setPalette }) {
  useShellDialog(opened);
  if (!opened) return null;
  const tabs = FREE ? ['How to use'] : ['Theme', 'How to use'];
  const current = FREE ? 'How to use' : tab;
  return (
    <Modal opened onClose={onClose} centered size={640} withCloseButton={false} title={null} classNames={{ content: 'qf-dialog tb-settings' }}>
      <div role="dialog" aria-label="Settings">
        <div className="tb-tabs" role="tablist">
          {tabs.map((t) => <button key={t} type="button" role="tab" aria-selected={t === current} className={t === current ? 'tb-on' : ''} onClick={() => setTab(t)}>{t}</button>)}
          <span className="qf-spacer" />
          <CloseButton label="Close settings" onClose={onClose} />
        </div>
        {current === 'Theme' && (
          <div className="tb-theme">
            <p className="tb-hint">The voices' colours, kept with this project. The half-moon button by the presets switches the face between light and dark.</p>
            <div className="tb-palettes" role="radiogroup" aria-label="Voice colours">
              {PALETTES.map((p, i) => (
                <button key={p.name} type="button" role="radio" aria-checked={i === palette} className={i === palette ? 'tb-on' : ''} onClick={() => setPalette(i)}>
                  <span className="tb-swatches">{p.colours.slice().reverse().map((c, k) => <span key={k} style={{ background: c }} />)}</span>
                  <b>{p.name}</b><span className="tb-dim">{p.note}</span>
                </button>
              ))}
            </div>
          </div>
        )}
        {current === 'How to use' && <HowTo />}
      </div>
    </Modal>
  );
}
