// A small stand-in for the editor's side of the bridge, injected before the page loads.
// It answers relays and natives and records every message, so the test can read it. The
// natives answer with config.replies, recorded from the real ones (NativeRepliesTest); only
// the preset and value-text replies, which follow the stand-in's own presets and values, are
// made here.
export function installStandIn(config) {
  const { sliders, toggles, combos, presets, functions, replies } = config;
  const state = { log: [], calls: [], values: {}, presets: JSON.parse(JSON.stringify(presets)) };
  window.__standIn = state;
  document.addEventListener('DOMContentLoaded', () => {
    new MutationObserver(() => {
      if (!state.firstBodyWidth && document.body.style.width) state.firstBodyWidth = document.body.style.width;
    }).observe(document.body, { attributes: true, attributeFilter: ['style'] });
  });
  const emit = (id, payload) => queueMicrotask(() => window.__JUCE__.backend.emitByBackend(id, JSON.stringify(payload)));
  const relay = (prefix, table) => (name) => (Object.prototype.hasOwnProperty.call(table, name) ? { name, info: table[name] } : null);
  const slider = relay('__juce__slider', sliders);
  const toggle = relay('__juce__toggle', toggles);
  const combo = relay('__juce__comboBox', combos);
  Object.entries(sliders).forEach(([k, s]) => { state.values[k] = s.value; });
  Object.entries(toggles).forEach(([k, v]) => { state.values[k] = v; });
  Object.entries(combos).forEach(([k, c]) => { state.values[k] = c.index / Math.max(1, c.choices.length - 1); });
  const listReply = () => ({ ...state.presets, ok: true });
  const natives = {
    presetList: () => listReply(),
    presetLoad: (kind, name) => {
      // A loaded preset moves the parameters, which the editor echoes before it replies.
      const moves = (config.presetValues || {})[name] || {};
      Object.entries(moves).forEach(([id, value]) => { state.values[id] = value; emit(`__juce__slider${id}`, { eventType: 'valueChanged', value }); });
      state.presets.currentKind = kind; state.presets.currentName = name; state.presets.modified = false; return listReply();
    },
    presetSave: (kind, name) => {
      if (name === 'Forbidden') return { ok: false, error: 'Could not write to /nowhere' };
      state.presets.user.push(name); state.presets.currentKind = 'user'; state.presets.currentName = name; return listReply();
    },
    presetRandomize: () => { state.presets.modified = true; return listReply(); },
    // A recorded text that follows a switch (config.knobTexts: { id: { toggle, on, off } }),
    // else one made from the stand-in's own value.
    formatKnobValue: (id) => {
      const recorded = (config.knobTexts || {})[id];
      if (recorded) return state.values[recorded.toggle] ? recorded.on : recorded.off;
      return id in state.values ? `${id}=${Number(state.values[id]).toFixed(2)}` : '';
    },
    getPitchWaves: () => replies.getPitchWaves,
    getDelayTimesMs: () => replies.getDelayTimesMs,
    reportContentSize: (w, h) => { state.reportedAt = { w, h, bodyWidth: state.firstBodyWidth }; return replies.reportContentSize; },
    rememberFaceTheme: () => replies.rememberFaceTheme,
    updateStatus: () => replies.updateStatus[config.update || 'checksOn'],
    updateAnnounced: () => replies.updateAnnounced.available,
    hostNoticeStatus: () => replies.hostNoticeStatus.none,
    cornerResizeStart: () => replies.cornerResizeStart, cornerResizeDrag: () => replies.cornerResizeDrag,
    cornerResizeEnd: () => replies.cornerResizeEnd, cornerResizeInset: () => replies.cornerResizeInset,
    tunerSetOpen: (open) => replies.tunerSetOpen[open ? 'open' : 'closed'],
    tunerSetMute: (mute) => replies.tunerSetMute[mute ? 'muted' : 'unmuted'],
    eqSpectrumSetOpen: (open) => replies.eqSpectrumSetOpen[open ? 'open' : 'closed'],
    // The LFO's shape and routing: what the page last set, else the recorded text.
    lfoGetBreakpoints: () => (state.lfoBreakpoints !== undefined ? state.lfoBreakpoints : replies.lfoGetBreakpoints),
    lfoSetBreakpoints: (json) => { state.lfoBreakpoints = json; return replies.lfoSetBreakpoints; },
    lfoRoutingGet: () => (state.lfoRouting !== undefined ? state.lfoRouting : replies.lfoRoutingGet),
    lfoRoutingSet: (json) => { state.lfoRouting = json; return replies.lfoRoutingSet; },
    // state.noLoop: nothing played yet, so no file is written (the test switches it).
    loopExport: (mode) => (state.noLoop ? replies.loopExport.nothing : replies.loopExport[mode]),
  };
  window.__JUCE__ = {
    initialisationData: {
      __juce__platform: ['linux'], __juce__functions: functions, __juce__registeredGlobalEventIds: [],
      __juce__sliders: Object.keys(sliders), __juce__toggles: Object.keys(toggles), __juce__comboBoxes: Object.keys(combos),
      faceTheme: config.faceTheme || ['onyx'],
      ...(config.designSize ? { faceDesignSize: config.designSize } : {}),
    },
    postMessage(message) {
      const { eventId, payload } = JSON.parse(message);
      state.log.push({ eventId, payload });
      if (eventId === '__juce__invoke') {
        state.calls.push({ name: payload.name, params: payload.params });
        const fn = natives[payload.name];
        emit('__juce__complete', { promiseId: payload.resultId, result: fn ? fn(...payload.params) : null });
        return;
      }
      const kinds = [['__juce__slider', slider], ['__juce__toggle', toggle], ['__juce__comboBox', combo]];
      for (const [prefix, find] of kinds) {
        if (!eventId.startsWith(prefix)) continue;
        const hit = find(eventId.slice(prefix.length));
        if (!hit) return;
        if (payload.eventType === 'requestInitialUpdate') {
          if (prefix === '__juce__slider') emit(eventId, { eventType: 'propertiesChanged', start: hit.info.start, end: hit.info.end, skew: hit.info.skew || 1, name: hit.name, label: '', numSteps: 100, interval: 0, parameterIndex: -1 });
          if (prefix === '__juce__comboBox') emit(eventId, { eventType: 'propertiesChanged', name: hit.name, parameterIndex: -1, choices: hit.info.choices });
          emit(eventId, { eventType: 'valueChanged', value: state.values[hit.name] });
        } else if (payload.eventType === 'valueChanged') state.values[hit.name] = payload.value;
        return;
      }
    },
  };
}
