// The preset bar: stepping, picker panel, save dialog, dice and header tools.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { Button, Modal, TextInput, Tooltip } from '@mantine/core';
import { callNative, onBackendEvent } from './bridge.js';
import { withPresetMotion } from './motion.js';
import { Icon, icons } from './icons.jsx';
import { useShellDialog } from './shellDialogs.js';
import {
  groupFactory, groupOfSelection, kUserPresets, listedOrder, pickerParts, searchPresets, splitPresetName, stepTarget,
} from './logic/presets.js';

export const kEmptyPresetState = { factory: [], user: [], currentKind: 'factory', currentName: '', modified: false, canAuthor: false };

export function usePresetBridge() {
  const [state, setState] = useState(kEmptyPresetState);
  const alive = useRef(true);
  const take = useCallback((reply) => {
    if (alive.current && reply && Array.isArray(reply.factory)) setState({ ...kEmptyPresetState, ...reply, user: reply.user || [] });
    return reply;
  }, []);
  const refresh = useCallback(() => callNative('presetList').then(take), [take]);
  useEffect(() => {
    alive.current = true;
    refresh();
    const off = onBackendEvent('presetSelection', () => refresh());
    return () => { alive.current = false; off(); };
  }, [refresh]);
  const load = useCallback((kind, name) => withPresetMotion(() => callNative('presetLoad', kind, name)).then(take), [take]);
  const save = useCallback((name) => callNative('presetSave', 'user', name).then(take), [take]);
  const randomize = useCallback(() => withPresetMotion(() => callNative('presetRandomize')).then(take), [take]);
  return { state, refresh, load, save, randomize };
}

export function IconButton({ label, tooltip, icon, onClick, lit, className = '', children, ...rest }) {
  return (
    <Tooltip label={tooltip || label} withinPortal>
      <button type="button" className={`qf-icon-button ${lit ? 'qf-lit' : ''} ${className}`} aria-label={label} onClick={onClick} {...rest}>
        {icon && <Icon d={icons[icon] || icon} />}{children}
      </button>
    </Tooltip>
  );
}

// Where the picker's panel lies: below the box, across the card, in the card's own pixels;
// a press outside it closes it.
function usePanelPlace(anchor, card, panel, onClose) {
  const [rect, setRect] = useState(null);
  useEffect(() => {
    const place = () => {
      const a = anchor.current && anchor.current.getBoundingClientRect();
      const el = card && card.current ? card.current : document.body;
      const c = el.getBoundingClientRect();
      if (!a) return;
      // Measured on screen, placed in the card's own (unscaled) pixels.
      const scale = el.offsetWidth > 0 ? c.width / el.offsetWidth : 1;
      const width = c.width / scale; const height = c.height / scale;
      const top = (a.bottom - c.top) / scale + 10;
      setRect({ left: 16, top, width: width - 32, height: Math.max(160, height - top - 16) });
    };
    place();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, [anchor, card]);
  useEffect(() => {
    const outside = (e) => { if (panel.current && !panel.current.contains(e.target) && !(anchor.current && anchor.current.contains(e.target))) onClose(); };
    window.addEventListener('pointerdown', outside, true);
    return () => window.removeEventListener('pointerdown', outside, true);
  }, [onClose, anchor, panel]);
  return rect;
}

function PresetPanel({ groups, state, anchor, card, onPick, onClose }) {
  const selection = { kind: state.currentKind, name: state.currentName };
  const first = Math.max(0, groupOfSelection(groups, selection));
  const [group, setGroup] = useState(first);
  const [search, setSearch] = useState('');
  const panel = useRef(null);
  const field = useRef(null);
  const rect = usePanelPlace(anchor, card, panel, onClose);
  useEffect(() => { field.current && field.current.focus(); }, [rect !== null]);
  const searching = search.trim().length > 0;
  const hits = searching ? searchPresets(groups, search) : null;
  const items = searching ? hits : (groups[group] ? groups[group].names.map((name) => ({ kind: groups[group].kind, name })) : []);
  const onKeyDown = (e) => {
    if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); if (search) setSearch(''); else onClose(); }
    if (e.key === 'Enter' && searching && hits.length) { e.preventDefault(); onPick(hits[0]); }
  };
  const columns = rect && rect.width - 184 >= 620 ? 3 : 2;
  const empty = searching ? `No presets match "${search.trim()}"`
    : groups[group] && groups[group].kind === 'user' ? 'Nothing saved yet - the save button beside this box keeps the current sound here.' : 'Empty';
  const factoryGroups = groups.filter((g) => g.kind === 'factory');
  const userIndex = groups.findIndex((g) => g.kind === 'user');
  const selectedGroup = groupOfSelection(groups, selection);
  const label = (p) => (p.kind === 'user' ? p.name : splitPresetName(p.name).label);
  if (!rect) return null;
  return (
    <div className="qf-preset-panel" ref={panel} style={rect} onKeyDown={onKeyDown} role="dialog" aria-label="Presets">
      <nav className="qf-preset-sidebar">
        {factoryGroups.map((g, i) => (
          <button key={g.title} type="button" className={!searching && group === i ? 'qf-active' : ''} onClick={() => { setGroup(i); setSearch(''); }}>
            <span>{g.title}</span><span className="qf-count">{g.names.length}</span>{selectedGroup === i && <span className="qf-dot" />}
          </button>
        ))}
        <hr />
        <button type="button" className={!searching && group === userIndex ? 'qf-active' : ''} onClick={() => { setGroup(userIndex); setSearch(''); }}>
          <span>{kUserPresets}</span><span className="qf-count">{groups[userIndex].names.length}</span>{selectedGroup === userIndex && <span className="qf-dot" />}
        </button>
      </nav>
      <div className="qf-preset-main">
        <div className="qf-preset-main-header">
          <span className="qf-preset-group-title">{searching ? 'All Presets' : groups[group] && groups[group].title}</span>
          <input ref={field} className="qf-preset-search" placeholder="Search presets" value={search} onChange={(e) => setSearch(e.target.value)} />
          <IconButton label="Close presets" icon="close" onClick={onClose} />
        </div>
        {items.length === 0 ? <div className="qf-preset-empty">{empty}</div> : (
          <div className="qf-preset-grid" style={{ gridTemplateColumns: `repeat(${columns}, 1fr)`, gridAutoRows: '33.5px' }}>
            {items.map((p) => {
              const current = p.kind === selection.kind && p.name === selection.name;
              return (
                <button key={`${p.kind}:${p.name}`} type="button" className={`qf-preset-item ${current ? 'qf-current' : ''}`} onClick={() => onPick(p)}>
                  <span>{label(p)}</span>
                  {searching && <span className="qf-hint">{p.group}</span>}
                  {current && <Icon d={icons.check} />}
                </button>
              );
            })}
          </div>
        )}
      </div>
    </div>
  );
}

// The plain list: the factory names in the order the arrows step ("Init" first), a rule, the
// user names.
function PresetList({ groups, state, anchor, card, onPick, onClose }) {
  const panel = useRef(null);
  const rect = usePanelPlace(anchor, card, panel, onClose);
  const onKeyDown = (e) => { if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); onClose(); } };
  if (!rect) return null;
  const item = (kind) => (name) => {
    const current = kind === state.currentKind && name === state.currentName;
    return (
      <button key={`${kind}:${name}`} type="button" className={`qf-preset-item ${current ? 'qf-current' : ''}`} aria-current={current || undefined}
        onClick={() => onPick({ kind, name })}>
        <span>{name}</span>{current && <Icon d={icons.check} />}
      </button>
    );
  };
  const empty = !state.factory.length && !state.user.length;
  return (
    <div className="qf-preset-panel qf-preset-list" ref={panel} style={rect} onKeyDown={onKeyDown} role="dialog" aria-label="Presets">
      <div className="qf-preset-main-header">
        <span className="qf-preset-group-title">Presets</span>
        <IconButton label="Close presets" icon="close" onClick={onClose} />
      </div>
      <div className="qf-preset-list-items">
        {empty ? <div className="qf-preset-empty">No presets yet</div> : (
          <>
            {groups.filter((g) => g.kind === 'factory').flatMap((g) => g.names).map(item('factory'))}
            {state.user.length > 0 && <hr />}
            {state.user.map(item('user'))}
          </>
        )}
      </div>
    </div>
  );
}

function SaveDialog({ initial, onSave, onClose }) {
  useShellDialog(true);
  const [name, setName] = useState(initial);
  const [error, setError] = useState('');
  const field = useRef(null);
  const trimmed = name.trim();
  const submit = () => {
    if (!trimmed) return;
    onSave(trimmed).then((reply) => {
      if (reply && reply.ok === false) setError(reply.error || 'Could not save that preset.');
      else if (reply === undefined) setError('Could not save that preset.');
      else onClose();
    });
  };
  return (
    <Modal opened onClose={onClose} centered title="Save Preset" classNames={{ content: 'qf-dialog' }}
      onEnterTransitionEnd={() => field.current && field.current.select()}>
      <TextInput ref={field} data-autofocus placeholder="Preset name" value={name} onChange={(e) => { setName(e.target.value); }}
        onKeyDown={(e) => { if (e.key === 'Enter') { e.preventDefault(); submit(); } }} error={error || undefined} onFocus={(e) => e.target.select()} />
      <div className="qf-dialog-buttons">
        <Button variant="default" onClick={onClose}>Cancel</Button>
        <Button onClick={submit} disabled={!trimmed}>Save</Button>
      </div>
    </Modal>
  );
}

export function JucePresetBar({
  variant = 'separated', showSteppers = true, showDice = true, showThemeSwitch = true, showMenu, showTuner, showEq,
  pickerLayout = 'grouped', firstPreset = 'Init', card, onTuner, onEq, eqLit, onTheme, menu,
}) {
  const bridge = usePresetBridge();
  const { state } = bridge;
  const groups = useMemo(() => groupFactory(state.factory, state.user, firstPreset), [state.factory, state.user, firstPreset]);
  const listed = useMemo(() => listedOrder(groups), [groups]);
  const [panelOpen, setPanelOpen] = useState(false);
  const [saveOpen, setSaveOpen] = useState(false);
  const anchor = useRef(null);
  const step = (dir) => {
    const target = stepTarget(listed, { kind: state.currentKind, name: state.currentName }, dir);
    if (target) bridge.load(target.kind, target.name);
  };
  const parts = pickerParts(state.currentKind, state.currentName);
  return (
    <div className={`qf-preset-bar qf-preset-bar-${variant}`} data-layout={pickerLayout}>
      {showSteppers && <IconButton label="Previous preset" icon="prev" onClick={() => step(-1)} />}
      <button type="button" ref={anchor} className="qf-preset-box" aria-label="Presets" aria-expanded={panelOpen} onClick={() => setPanelOpen((o) => !o)}>
        {parts ? (
          <>
            {pickerLayout !== 'list' && <span className="qf-category-pill">{parts.pill}</span>}
            <span className="qf-preset-name">{parts.label}</span>
            {state.modified && <Tooltip label="Edited since it was loaded" withinPortal><span className="qf-edited"> *</span></Tooltip>}
          </>
        ) : <span className="qf-preset-name qf-placeholder">Presets</span>}
      </button>
      {showSteppers && <IconButton label="Next preset" icon="next" onClick={() => step(1)} />}
      <IconButton label="Save preset" icon="save" onClick={() => setSaveOpen(true)} />
      {showDice && <IconButton label="Randomise knobs" icon="dice" onClick={() => bridge.randomize()} />}
      {showTuner && <IconButton label="Tuner" icon="tuner" onClick={onTuner} />}
      {showEq && <IconButton label="EQ" tooltip={eqLit ? 'EQ - shaping the sound' : 'EQ'} icon="eq" lit={eqLit} onClick={onEq} />}
      {showThemeSwitch && <IconButton label="Switch theme" icon="theme" onClick={onTheme} />}
      {showMenu && menu}
      {panelOpen && (() => {
        const Panel = pickerLayout === 'list' ? PresetList : PresetPanel;
        return <Panel groups={groups} state={state} anchor={anchor} card={card}
          onPick={(p) => { setPanelOpen(false); bridge.load(p.kind, p.name); }} onClose={() => setPanelOpen(false)} />;
      })()}
      {saveOpen && <SaveDialog initial={state.currentName} onSave={bridge.save} onClose={() => setSaveOpen(false)} />}
    </div>
  );
}
