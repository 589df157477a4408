// Ostin's natives on top of the face kit's bridge stand-in (installed after it, before the
// page loads). They answer with the editor's recorded replies (config.replies: one edition of
// ostin-native-replies.json); only what the page's own edits change is kept here: the song
// text the page set (so undo and redo give it back) and the custom synth list it saved
// (which the real native reads back from its file). Each call notes the animation frame.
export function installOstinNatives(config) {
  const r = config.replies;
  const state = window.__standIn;
  let frame = 0;
  const tick = () => { frame += 1; requestAnimationFrame(tick); };
  requestAnimationFrame(tick);
  const o = {
    song: r.ostinGet, undo: 0, redo: 0, history: r.ostinAction.history.history, undoTexts: [], redoTexts: [],
    exportReply: r.ostinMidiExport.reveal, dragReply: r.ostinMidiExport.drag, custom: r.synthGet.empty.custom, sets: [],
  };
  state.ostin = o;
  const emit = (id, payload) => queueMicrotask(() => window.__JUCE__.backend.emitByBackend(id, JSON.stringify(payload)));
  const own = () => ({ ...r.ostinAction.history, song: o.song, undo: o.undo, redo: o.redo, history: o.history, flash: [] });
  const followReply = (text) => {
    let v = {};
    try { v = JSON.parse(text); } catch { v = {}; }
    if (v.on !== true) return r.followSet.off;
    return v.mode !== undefined && v.mode !== 1 ? r.followSet.mode : r.followSet.on;
  };
  const natives = {
    ostinGet: () => o.song,
    ostinSet: (text, undoable) => {
      o.sets.push({ frame, undoable: undoable === true, song: text });
      if (undoable === true) { o.undoTexts.push(o.song); o.undo += 1; o.redo = 0; o.redoTexts = []; }
      o.song = text;
      return r.ostinSet;
    },
    ostinAction: (action, index) => {
      if (action === 'undo' || action === 'redo') {
        const [from, to] = action === 'undo' ? [o.undoTexts, o.redoTexts] : [o.redoTexts, o.undoTexts];
        if (from.length) { to.push(o.song); o.song = from.pop(); o.undo += action === 'undo' ? -1 : 1; o.redo += action === 'undo' ? 1 : -1; }
        return own();
      }
      if (action === 'history') return own();
      const recorded = r.ostinAction[action === 'dice' && index >= 0 ? 'diceLane' : action];
      if (!recorded) return recorded === undefined ? null : recorded;
      o.undoTexts.push(o.song); o.undo = recorded.undo; o.redo = recorded.redo;
      o.song = recorded.song; o.history = recorded.history;
      return recorded;
    },
    ostinMidiExport: (mode) => (mode === 'drag' ? o.dragReply : o.exportReply),
    paletteGet: () => r.paletteGet,
    paletteSet: (i) => (r.paletteSet[String(i)] !== undefined ? r.paletteSet[String(i)] : i),
    followGet: () => r.followGet,
    followSet: (text) => followReply(text),
    synthGet: () => ({ selected: r.synthGet.empty.selected, custom: o.custom }),
    synthSelect: () => r.synthSelect,
    ccLearn: (lane) => (lane === 0 ? r.ccLearn.cc1 : lane === 1 ? r.ccLearn.cc2 : r.ccLearn.cancel),
    synthSaveCustom: (text) => { o.custom = text; return o.custom; },
    reportContentSize: () => r.reportContentSize,
    hostNoticeStatus: () => (config.hostNotice ? r.hostNoticeStatus.due : r.hostNoticeStatus.none),
    hostNoticeShown: () => null,
    hostNoticeDismiss: () => null,
  };
  const inner = window.__JUCE__.postMessage;
  window.__JUCE__.postMessage = (message) => {
    const { eventId, payload } = JSON.parse(message);
    if (eventId === '__juce__invoke' && natives[payload.name]) {
      state.log.push({ eventId, payload });
      state.calls.push({ name: payload.name, params: payload.params, frame });
      if (payload.name === 'reportContentSize') state.reportedAt = { w: payload.params[0], h: payload.params[1] };
      emit('__juce__complete', { promiseId: payload.resultId, result: natives[payload.name](...payload.params) });
      return;
    }
    inner(message);
  };
}
