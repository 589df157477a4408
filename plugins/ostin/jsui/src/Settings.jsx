// The settings dialog: Lanes, Theme (full edition), MIDI with synth profiles and learn, How to use.
import { useEffect, useState } from 'react';
import { Modal } from '@mantine/core';
import { DndContext, KeyboardSensor, PointerSensor, closestCenter, useSensor, useSensors } from '@dnd-kit/core';
import { SortableContext, sortableKeyboardCoordinates, useSortable, verticalListSortingStrategy } from '@dnd-kit/sortable';
import { CSS } from '@dnd-kit/utilities';
import { EngineStepper, callNative, hasNative, useBackendEvent, useJuceChoiceValue } from '@quillmere/face';
import { kFree, kProduct } from './edition.js';
import { useIntParam } from './bridgeHooks.js';
import { hosts, kHowToIntro } from './howto.js';
import { NOTES, controllerLabel } from './logic/lanes.js';
import { moveLane } from './logic/grid.js';
import {
  addRow, clampController, draftOf, draftProblem, kGeneric, kMaxTargets, newDraft, profileList, profileText, savedList,
} from './logic/panels.js';
import { kKeysModes, kPalettes } from './logic/tables.js';
import { setupPicture } from './pictures.js';

export const kTabs = kFree ? ['Lanes', 'MIDI', 'How to use'] : ['Lanes', 'Theme', 'MIDI', 'How to use'];

function LaneItem({ lane, index, count, name, shown, onMove, onShow }) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition } = useSortable({ id: `set-${lane}` });
  const notes = lane === NOTES;
  return (
    <li ref={setNodeRef} className="os-lane-item" style={{ transform: CSS.Translate.toString(transform), transition }} data-lane={lane}>
      <button type="button" className="os-grip" ref={setActivatorNodeRef} {...listeners} {...attributes} aria-label={`Move ${name}`}>⋮⋮</button>
      <span className="os-lane-item-name" style={{ '--lane': `var(--os-lane-${lane})` }}>{name}</span>
      <button type="button" className="os-icon" aria-label={`${name} up`} disabled={index === 0} onClick={() => onMove(-1)}>▲</button>
      <button type="button" className="os-icon" aria-label={`${name} down`} disabled={index === count - 1} onClick={() => onMove(1)}>▼</button>
      <button type="button" role="switch" aria-checked={shown} aria-label={`Show ${name}`} disabled={notes}
        title={notes ? 'The Notes lane is always shown' : undefined} className={`qf-switch-toggle ${shown ? 'qf-on' : ''}`} onClick={onShow}>
        <span className="qf-switch-knob" />
      </button>
    </li>
  );
}

function LanesTab({ song, edit, names }) {
  const order = Array.isArray(song.order) && song.order.length === 8 ? song.order : [0, 1, 2, 3, 4, 5, 6, 7];
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 3 } }),
    useSensor(KeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
  const reorder = (next) => edit((s) => { s.order = next; }, true);
  return (
    <div>
      <p className="os-hint">Drag a row by its grip to reorder. Dice leaves hidden lanes alone.</p>
      <DndContext sensors={sensors} collisionDetection={closestCenter}
        onDragEnd={({ active, over }) => { if (over && active.id !== over.id) reorder(moveLane(order, Number(active.id.slice(4)), Number(over.id.slice(4)))); }}>
        <SortableContext items={order.map((l) => `set-${l}`)} strategy={verticalListSortingStrategy}>
          <ul className="os-lane-list">
            {order.map((lane, i) => (
              <LaneItem key={lane} lane={lane} index={i} count={order.length} name={names[lane]} shown={lane === NOTES || !!song.shown[lane]}
                onMove={(d) => reorder(moveLane(order, lane, order[i + d]))}
                onShow={() => edit((s) => { s.shown = s.shown.slice(); s.shown[lane] = !s.shown[lane]; s.shown[NOTES] = true; })} />
            ))}
          </ul>
        </SortableContext>
      </DndContext>
    </div>
  );
}

function ThemeTab({ palette, onPalette, theme }) {
  return (
    <div>
      <p className="os-hint">The lanes' colours, remembered on this computer. Each palette has a light and a dark side; the half-moon button by the presets switches the face between them.</p>
      <div className="os-palettes">
        {kPalettes.map((p, i) => (
          <button key={p.name} type="button" className={`os-palette ${i === palette ? 'os-lit' : ''}`} aria-pressed={i === palette} onClick={() => onPalette(i)}>
            <span className="os-swatch">{(theme === 'light' ? p.light : p.dark).map((c, k) => <i key={k} style={{ background: c }} />)}</span>
            <b>{p.name}</b><span className="os-palette-note">{p.note}</span>
          </button>
        ))}
      </div>
    </div>
  );
}

function ProfileEditor({ draft: start, custom, onSave, onDelete, onCancel }) {
  const [draft, setDraft] = useState(start);
  const problem = draftProblem(draft, custom);
  const setRow = (i, row) => setDraft((d) => ({ ...d, rows: d.rows.map((r, k) => (k === i ? row : r)) }));
  return (
    <div className="os-profile-editor" role="group" aria-label="Synth profile">
      <input className="os-input" placeholder="Synth name" maxLength={40} value={draft.name} aria-label="Synth name"
        onChange={(e) => setDraft({ ...draft, name: e.target.value.slice(0, 40) })} />
      <ul className="os-target-rows">
        {draft.rows.map((r, i) => (
          <li key={i}>
            <input className="os-input os-cc-input" type="number" min={0} max={119} value={r[0]} aria-label={`Controller ${i + 1}`}
              onChange={(e) => setRow(i, [e.target.value === '' ? 0 : clampController(e.target.value), r[1]])} />
            <input className="os-input" placeholder="Cutoff, Drive, ..." maxLength={24} value={r[1]} aria-label={`Label ${i + 1}`}
              onChange={(e) => setRow(i, [r[0], e.target.value.slice(0, 24)])} />
            <button type="button" className="os-icon" aria-label={`Remove control ${i + 1}`} onClick={() => setDraft({ ...draft, rows: draft.rows.filter((_, k) => k !== i) })}>×</button>
          </li>
        ))}
      </ul>
      {draft.rows.length < kMaxTargets && <button type="button" className="os-button" onClick={() => setDraft({ ...draft, rows: addRow(draft.rows) })}>+ Add control</button>}
      {problem && <p className="os-problem" role="status">{problem}</p>}
      <div className="os-editor-buttons">
        {draft.original !== null && <button type="button" className="os-button" onClick={() => onDelete(draft.original)}>Delete</button>}
        <button type="button" className="os-button" onClick={onCancel}>Cancel</button>
        <button type="button" className="os-button os-primary" disabled={!!problem} onClick={() => onSave(draft)}>Save</button>
      </div>
    </div>
  );
}

function CcRow({ label, which, cc, profile, learning, onLearn }) {
  const targets = (profile && profile.targets) || [];
  const armed = learning === which;
  return (
    <div className="os-cc-row" data-cc={which + 1}>
      <span className="os-cc-title">{label}</span>
      <span className="os-cc-label">{controllerLabel(profile, cc.value)}</span>
      {hasNative('ccLearn') && (
        <button type="button" className={`os-button ${armed ? 'os-lit' : ''}`} onClick={() => onLearn(armed ? -1 : which)}>{armed ? 'Cancel' : 'Learn'}</button>
      )}
      {armed && <span className="os-learning">Move a knob...</span>}
      <EngineStepper engines={Array.from({ length: 120 }, (_, i) => `CC ${i}`)} value={cc.value} label={`${label} number`}
        onChange={(v) => { cc.begin(); cc.set(v); cc.end(); }} />
      <div className="os-chips">
        {targets.map((t) => (
          <button key={`${t[0]}-${t[1]}`} type="button" className={`os-chip ${t[0] === cc.value ? 'os-lit' : ''}`} aria-pressed={t[0] === cc.value}
            onClick={() => { cc.begin(); cc.set(t[0]); cc.end(); }}>{t[1]}</button>
        ))}
      </div>
    </div>
  );
}

const kKeysHints = [
  'Notes coming in do nothing.',
  'A key transposes the line and stays until the next (the root nearest middle C plays it as written).',
  'The line plays only while a key is held, transposed by it - like an arpeggiator.',
];

function MidiTab({ synths }) {
  const cc1 = useIntParam('cc1', 0, 119, 74);
  const cc2 = useIntParam('cc2', 0, 119, 71);
  const channel = useIntParam('channel', 1, 16, 1);
  const [keys, setKeys] = useJuceChoiceValue('keys', 3, 1, { absolute: true });
  const [editing, setEditing] = useState(null);
  const [learning, setLearning] = useState(-1);
  const { builtIn, custom } = profileList(synths.custom);
  const current = synths.profile;
  useBackendEvent('ostinLearn', () => setLearning(-1));
  // Leaving the tab (or closing the dialog) cancels an armed learn.
  useEffect(() => () => { callNative('ccLearn', -1); }, []);
  const learn = (which) => { setLearning(which); callNative('ccLearn', which); };

  const pick = (p) => {
    synths.setSelected(p);
    callNative('synthSelect', profileText(p));
    if (p.targets[0]) { cc1.begin(); cc1.set(p.targets[0][0]); cc1.end(); }
    if (p.targets[1]) { cc2.begin(); cc2.set(p.targets[1][0]); cc2.end(); }
  };
  const saveList = (list) => {
    synths.setCustom(list);
    return callNative('synthSaveCustom', JSON.stringify(list)).then((reply) => {
      let read = null;
      try { const v = JSON.parse(reply); if (Array.isArray(v)) read = v; } catch { /* keep the page's list */ }
      const final = read || list;
      synths.setCustom(final);
      return final;
    });
  };
  const save = (draft) => {
    const { list, saved } = savedList(draft, synths.custom);
    setEditing(null);
    saveList(list).then(() => pick(saved));
  };
  const remove = (name) => {
    const list = synths.custom.filter((p) => p.name !== name);
    setEditing(null);
    saveList(list).then(() => { if (current.name === name) pick(kGeneric); });
  };
  const item = (p, mine) => (
    <li key={p.name} className={`os-synth ${p.name === current.name ? 'os-lit' : ''}`}>
      <button type="button" aria-pressed={p.name === current.name} onClick={() => pick(p)}>{p.name}</button>
      {mine && <button type="button" className="os-icon" aria-label={`Edit ${p.name}`} onClick={() => setEditing(draftOf(p))}>✎</button>}
    </li>
  );
  return (
    <div className="os-midi">
      <p className="os-hint">These settings are about your setup, not the pattern: <b>loading a preset never changes them</b>. This computer remembers the last ones you chose, so every new Ostin starts with them; a saved project keeps its own.</p>
      <div className="os-midi-columns">
        <div className="os-synth-list">
          <ul aria-label="Synths">{builtIn.map((p) => item(p, false))}</ul>
          {custom.length > 0 && <><div className="os-menu-head">Your synths</div><ul>{custom.map((p) => item(p, true))}</ul></>}
          <button type="button" className="os-button" onClick={() => setEditing(newDraft())}>+ New synth</button>
          {current.note && <p className="os-hint">{current.note}</p>}
        </div>
        <div className="os-midi-setup">
          {editing ? (
            <ProfileEditor key={editing.original || '+'} draft={editing} custom={synths.custom} onSave={save} onDelete={remove} onCancel={() => setEditing(null)} />
          ) : (
            <>
              <div className="os-channel">
                <span>Channel</span>
                <EngineStepper engines={Array.from({ length: 16 }, (_, i) => String(i + 1))} value={channel.value - 1} label="Channel"
                  onChange={(v) => { channel.begin(); channel.set(v + 1); channel.end(); }} />
              </div>
              <CcRow label="CC 1" which={0} cc={cc1} profile={current} learning={learning} onLearn={(w) => (w < 0 ? learn(-1) : learn(w))} />
              <CcRow label="CC 2" which={1} cc={cc2} profile={current} learning={learning} onLearn={(w) => (w < 0 ? learn(-1) : learn(w))} />
              {hasNative('ccLearn') && <p className="os-hint">Learn takes the next controller that comes in, on any channel: it needs a hardware synth or controller whose MIDI comes into this plug-in's track.</p>}
              <div className="os-keys">
                <span>Keys</span>
                <div className="qf-switch os-three" role="radiogroup" aria-label="Keys">
                  {kKeysModes.map((m, i) => (
                    <button key={m} type="button" role="radio" aria-checked={keys === i} className={`qf-switch-side ${keys === i ? 'qf-active' : ''}`} onClick={() => setKeys(i)}>{m}</button>
                  ))}
                </div>
                <p className="os-hint">{kKeysHints[keys]}</p>
                {keys !== 0 && !kFree && <p className="os-hint">C0 to G0 (MIDI notes 24-31) pick patterns 1-8 from the next step.</p>}
              </div>
            </>
          )}
        </div>
      </div>
    </div>
  );
}

export function HowToSteps({ steps }) {
  return <ol className="os-steps">{steps.map((s) => <li key={s}>{s}</li>)}</ol>;
}

function HowToTab() {
  const list = hosts(kProduct);
  const [host, setHost] = useState(0);
  const h = list[host];
  return (
    <div className="os-howto">
      <p>{kHowToIntro}</p>
      <div className="os-chips" role="tablist" aria-label="DAW">
        {list.map((x, i) => (
          <button key={x.name} type="button" role="tab" aria-selected={i === host} className={`os-chip ${i === host ? 'os-lit' : ''}`} onClick={() => setHost(i)}>{x.name}</button>
        ))}
      </div>
      <h4>{h.name} <span className="os-format">({h.format})</span></h4>
      <HowToSteps steps={h.steps} />
      {h.picture && <img className="os-setup-picture" src={setupPicture} alt={`${h.name}: two MIDI tracks, the synth's track listening to the Ostin track`} />}
      <ul className="os-tips">{h.tips.map((t) => <li key={t}>{t}</li>)}</ul>
    </div>
  );
}

export function SettingsDialog({ opened, onClose, tab, setTab, song, edit, names, synths, palette, onPalette, theme }) {
  const name = kTabs[tab] || kTabs[0];
  return (
    <Modal opened={opened} onClose={onClose} centered yOffset={16} size={760} title="Settings"
      classNames={{ content: `qf-dialog os-settings ${kFree ? 'os-free-dialog' : ''}` }}>
      <div className="os-tabs" role="tablist">
        {kTabs.map((t, i) => <button key={t} type="button" role="tab" aria-selected={i === tab} className={i === tab ? 'os-lit' : ''} onClick={() => setTab(i)}>{t}</button>)}
      </div>
      <div className="os-tab-body" role="tabpanel" aria-label={name}>
        {name === 'Lanes' && song && <LanesTab song={song} edit={edit} names={names} />}
        {name === 'Theme' && <ThemeTab palette={palette} onPalette={onPalette} theme={theme} />}
        {name === 'MIDI' && <MidiTab synths={synths} />}
        {name === 'How to use' && <HowToTab />}
      </div>
    </Modal>
  );
}
