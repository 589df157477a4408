// Tambrel's natives for the kit's bridge stand-in, injected after it: they answer with the
// replies recorded from the real editor (TambrelNativeRepliesTest). The stand-in keeps the
// song texts the page sends, so Undo can hand back the song before an undoable edit, in
// the shape of the recorded undo reply.
export function installTambrelStandIn(E) {
  const state = window.__standIn;
  const t = { sets: [], learn: [], exports: [], auditions: [], notes: [], palette: [], undoStack: [], redoStack: [], exportReply: null, noticeDue: !!E.noticeDue };
  state.tambrel = t;
  let current = E.tambrelAction.state.song;
  const actionReply = (name, index) => {
    const recorded = E.tambrelAction[name];
    if (!recorded) return undefined;
    if (name === 'undo' || name === 'redo') {
      const from = name === 'undo' ? t.undoStack : t.redoStack;
      const to = name === 'undo' ? t.redoStack : t.undoStack;
      if (from.length) { to.push(current); current = from.pop(); }
      return { ...recorded, song: current, undo: t.undoStack.length, redo: t.redoStack.length };
    }
    if (name === 'state') return { ...recorded, song: current, undo: t.undoStack.length, redo: t.redoStack.length };
    t.undoStack.push(current);
    t.redoStack = [];
    current = recorded.song;
    t.lastAction = { name, index };
    return recorded;
  };
  const natives = {
    tambrelGet: () => current,
    tambrelSet: (text, undoable) => {
      t.sets.push({ text, undoable });
      if (undoable) { t.undoStack.push(current); t.redoStack = []; }
      current = text;
      return E.tambrelSet;
    },
    tambrelAction: (name, index) => actionReply(name, index),
    paletteGet: () => E.paletteGet,
    paletteSet: (i) => { t.palette.push(i); return E.paletteSet[String(i)] ?? i; },
    tambrelAudition: (r) => { t.auditions.push(r); return E.tambrelAudition; },
    tambrelAuditionNote: (n) => { t.notes.push(n); return E.tambrelAuditionNote; },
    tambrelLearn: (r) => { t.learn.push(r); return r >= 0 && r <= 7 ? r : E.tambrelLearn.off; },
    ostinMidiExport: (mode) => { t.exports.push(mode); return t.exportReply === null ? E.ostinMidiExport[mode] : t.exportReply; },
    formatKnobValue: (id) => (E.knobTexts && id in E.knobTexts ? E.knobTexts[id] : ''),
    presetStep: () => E.presetList,
    hostNoticeStatus: () => (t.noticeDue ? E.hostNoticeStatus.due : E.hostNoticeStatus.none),
    hostNoticeShown: (id) => { t.noticeShown = id; return null; },
    hostNoticeDismiss: (id) => { t.noticeDismissed = id; return null; },
  };
  const post = window.__JUCE__.postMessage;
  window.__JUCE__.postMessage = function (message) {
    const { eventId, payload } = JSON.parse(message);
    if (eventId === '__juce__invoke' && natives[payload.name] && E.functions.includes(payload.name)) {
      state.log.push({ eventId, payload });
      state.calls.push({ name: payload.name, params: payload.params });
      const result = natives[payload.name](...payload.params);
      queueMicrotask(() => window.__JUCE__.backend.emitByBackend('__juce__complete', JSON.stringify({ promiseId: payload.resultId, result: result === undefined ? null : result })));
      return;
    }
    post.call(this, message);
  };
  window.__emit = (id, payload) => window.__JUCE__.backend.emitByBackend(id, JSON.stringify(payload));
}
