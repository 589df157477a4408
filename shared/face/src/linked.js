// Two time knobs that a link switch ties together.
import { useCallback, useState } from 'react';
import { gesture, setToggle } from './bridge.js';
import { useJuceSliderValue, useJuceToggleValue } from './hooks.js';
import { leadingSide, shownTimes, showsTimeValues, turnWrites, unlinkWrites, writeOrder } from './logic/linkedTimes.js';

// leading: the side the processor reports as leading (0 left, 1 right), when it reports one.
export function useLinkedTimes({ link, left, right, linkDefault = true, leading }) {
  const [linked, , linkId] = useJuceToggleValue(link, linkDefault);
  const l = useJuceSliderValue(left);
  const r = useJuceSliderValue(right);
  const [lastTurned, setLastTurned] = useState('left');
  const [turning, setTurning] = useState(false);
  const lastSide = leadingSide(leading, lastTurned);
  const state = { linked, lastSide, left: l.position, right: r.position };
  const shown = shownTimes(state);
  const write = (w, turned = lastSide) => {
    for (const name of writeOrder(turned)) if (w[name] !== undefined) (name === 'left' ? l : r).set(w[name]);
  };
  const side = (name) => {
    const own = name === 'left' ? l : r;
    return {
      id: own.id,
      position: shown[name],
      onChange: (p) => { setLastTurned(name); write(turnWrites(state, name, p), name); },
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
  return { linked, setLinked, left: side('left'), right: side('right'), turning, lastSide, showValues: showsTimeValues({ linked, turning }) };
}
