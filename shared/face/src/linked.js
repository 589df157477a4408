// Two time knobs that a link switch ties together.
import { useCallback, useRef, useState } from 'react';
import { gesture, setToggle } from './bridge.js';
import { useBackendEvent, useJuceSliderValue, useJuceToggleValue } from './hooks.js';
import { kSameTime, leadingSide, linkedTimesStep, shownTimes, showsTimeValues } from './logic/linkedTimes.js';
import { presetMotionArmed } from './motion.js';

// leading: the side the processor reports as leading (0 left, 1 right), when it reports one.
export function useLinkedTimes({ link, left, right, linkDefault = true, leading }) {
  const [linked, , linkId] = useJuceToggleValue(link, linkDefault);
  const l = useJuceSliderValue(left);
  const r = useJuceSliderValue(right);
  const [lastMoved, setLastMoved] = useState('left');
  const [turning, setTurning] = useState(false);
  const now = { linked, left: l.position, right: r.position };
  const seen = useRef(now);

  // Changes from the host or the processor: a moved side leads, a new link or a preset hands
  // the lead to the left. The page's own writes are seen already.
  let moved = lastMoved;
  const prev = seen.current;
  if (now.linked !== prev.linked || now.left !== prev.left || now.right !== prev.right) {
    let s = { ...prev, lastSide: moved };
    if (now.linked !== prev.linked) s = linkedTimesStep(s, { type: 'link', on: now.linked }).state;
    for (const side of ['left', 'right'])
      if (Math.abs(now[side] - prev[side]) > kSameTime) s = linkedTimesStep(s, { type: 'moved', side, value: now[side] }).state;
    if (presetMotionArmed()) s = linkedTimesStep(s, { type: 'preset' }).state;
    seen.current = now;
    moved = s.lastSide;
    if (moved !== lastMoved) setLastMoved(moved);
  }
  useBackendEvent('presetSelection', () => setLastMoved('left'));

  const lastSide = leadingSide(leading, moved);
  const state = { linked, lastSide, left: l.position, right: r.position };
  const shown = shownTimes(state);
  const apply = (step) => {
    for (const w of step.writes) {
      if (w.link !== undefined) { setToggle(linkId, w.link); continue; }
      const write = () => { for (const side of Object.keys(w.values)) (side === 'left' ? l : r).set(w.values[side]); };
      if (w.gesture) gesture(w.gesture.map((side) => (side === 'left' ? l : r).id), write);
      else write();
    }
    seen.current = { linked: step.state.linked, left: step.state.left, right: step.state.right };
    setLastMoved(step.state.lastSide);
  };
  const side = (name) => {
    const own = name === 'left' ? l : r;
    return {
      id: own.id,
      position: shown[name],
      onChange: (p) => apply(linkedTimesStep(state, { type: 'turn', side: name, value: Math.min(1, Math.max(0, p)) })),
      onBegin: () => { setTurning(true); if (linked) { l.begin(); r.begin(); } else own.begin(); },
      onEnd: () => { setTurning(false); if (linked) { l.end(); r.end(); } else own.end(); },
    };
  };
  const clickPill = useCallback(() => apply(linkedTimesStep(state, { type: 'pill' })),
    [linked, state.left, state.right, state.lastSide, linkId]); // eslint-disable-line react-hooks/exhaustive-deps
  // setLinked(on) for a caller that names the state it wants; a click toggles.
  const setLinked = useCallback((on) => { if (on !== linked) clickPill(); }, [linked, clickPill]);
  return {
    linked, setLinked, clickPill, left: side('left'), right: side('right'), turning, lastSide,
    showValues: showsTimeValues({ linked, turning }),
  };
}
