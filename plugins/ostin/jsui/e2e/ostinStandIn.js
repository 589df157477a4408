// Ostin's natives on top of the face kit's bridge stand-in (installed after it, before the
// page loads). Replies take the recorded shapes; the song, counts and settings are kept here
// so the page's edits and actions round-trip. Each call notes the animation frame it came in.
export function installOstinNatives(config) {
  const state = window.__standIn;
  let frame = 0;
  const tick = () => { frame += 1; requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  const o = {
    song: config.song, undo: 0, redo: 0, history: config.history || [], undoTexts: [], redoTexts: [],
    exportReply: config.exportReply === undefined ? true : config.exportReply,
    palette: 0, follow: config.follow || { follow: { on: false, mode: 1, id: '', name: '' }, drums: [], following: null },
    selected: config.selected || '', custom: config.custom || '[]', learnLane: -1, sets: [],
  };
  state.ostin = o;
  const emit = (id, payload) => queueMicrotask(() => window.__JUCE__.backend.emitByBackend(id, JSON.stringify(payload)));
  const reply = () => ({ song: o.song, flash: [], undo: o.undo, redo: o.redo, history: o.history });
  const natives = {
    ostinGet: () => o.song,
    ostinSet: (text, undoable) => {
      o.sets.push({ frame, undoable: undoable === true, song: text });
      if (undoable === true) { o.undoTexts.push(o.song); o.undo += 1; o.redo = 0; o.redoTexts = []; }
      o.song = text;
      return true;
    },
    ostinAction: (action, index) => {
      if (action === 'undo' && o.undoTexts.length) { o.redoTexts.push(o.song); o.song = o.undoTexts.pop(); o.undo -= 1; o.redo += 1; }
      else if (action === 'redo' && o.redoTexts.length) { o.undoTexts.push(o.song); o.song = o.redoTexts.pop(); o.undo += 1; o.redo -= 1; }
      else if (action === 'dice' || action === 'mutate') {
        const song = JSON.parse(o.song);
        const p = song.patterns[0];
        p.on = p.on.map((_, s) => s % 3 === 0);
        o.undoTexts.push(o.song); o.undo += 1; o.redo = 0;
        o.song = JSON.stringify(song);
        o.history = [...o.history, { id: o.history.length + 1, slot: 0, label: action === 'dice' ? 'Acid' : 'Mutate', on: p.on.slice(0, p.lengths[0]), degree: p.degree.slice(0, p.lengths[0]) }];
      }
      return { ...reply(), flash: action === 'dice' ? [0, 3] : [] };
    },
    ostinMidiExport: () => o.exportReply,
    paletteGet: () => o.palette,
    paletteSet: (i) => { o.palette = Math.max(0, Math.min(11, Math.round(Number(i) || 0))); return o.palette; },
    followGet: () => o.follow,
    followSet: (text) => {
      let v = {};
      try { v = JSON.parse(text); } catch { v = {}; }
      o.follow = { ...o.follow, follow: { on: v.on === true, mode: Math.min(5, Math.max(1, Math.round(v.mode) || 1)), id: String(v.id || '').slice(0, 64), name: String(v.name || '').slice(0, 80) } };
      o.follow.following = o.follow.follow.on ? (o.follow.follow.id || (o.follow.drums[0] || {}).id || null) : null;
      return o.follow;
    },
    synthGet: () => ({ selected: o.selected, custom: o.custom }),
    synthSelect: (text) => { o.selected = text; return o.selected; },
    ccLearn: (lane) => { o.learnLane = lane === 0 || lane === 1 ? lane : -1; return o.learnLane; },
    synthSaveCustom: (text) => { o.custom = config.failSave ? o.custom : text; return o.custom; },
  };
  if (config.hostNotice) {
    natives.hostNoticeStatus = () => config.hostNotice;
    natives.hostNoticeShown = () => null;
    natives.hostNoticeDismiss = () => null;
  }
  const inner = window.__JUCE__.postMessage;
  window.__JUCE__.postMessage = (message) => {
    const { eventId, payload } = JSON.parse(message);
    if (eventId === '__juce__invoke' && natives[payload.name]) {
      state.log.push({ eventId, payload });
      state.calls.push({ name: payload.name, params: payload.params, frame });
      emit('__juce__complete', { promiseId: payload.resultId, result: natives[payload.name](...payload.params) });
      return;
    }
    inner(message);
  };
}
