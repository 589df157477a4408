// Two time knobs that a link switch ties together.
import { useCallback, useState } from 'react';
import { gesture, setToggle } from './bridge.js';
import { useJuceSliderValue, useJuceToggleValue } from './hooks.js';
import { shownTimes, turnWrites, unlinkWrites } from './logic/linkedTimes.js';

export function useLinkedTimes({ link, left, right, linkDefault = true }) {
  const [linked, , linkId] = useJuceToggleValue(link, linkDefault);
  const l = useJuceSliderValue(left);
  const r = useJuceSliderValue(right);
  const [lastSide, setLastSide] = useState('left');
  const [turning, setTurning] = useState(false);
  const state = { linked, lastSide, left: l.position, right: r.position };
  const shown = shownTimes(state);
  const write = (w) => { if (w.left !== undefined) l.set(w.left); if (w.right !== undefined) r.set(w.right); };
  const side = (name) => {
    const own = name === 'left' ? l : r;
    return {
      id: own.id,
      position: shown[name],
      onChange: (p) => { setLastSide(name); write(turnWrites(state, name, p)); },
      onBegin: () => { setTurning(true); if (linked) { l.begin(); r.begin(); } else own.begin(); },
      onEnd: () => { setTurning(false); if (linked) { l.end(); r.end(); } else own.end(); },
    };
  };
  const setLinked = useCallback((on) => {
    if (!on && linked) {
      const w = unlinkWrites(state);
      const ids = [w.left !== undefined ? l.id : null, w.right !== undefined ? r.id : null].filter(Boolean);
      if (ids.length) gesture(ids, () => write(w));
    }
    setToggle(linkId, on);
  }, [linked, state.left, state.right, state.lastSide, linkId]); // eslint-disable-line react-hooks/exhaustive-deps
  return { linked, setLinked, left: side('left'), right: side('right'), turning, lastSide };
}
