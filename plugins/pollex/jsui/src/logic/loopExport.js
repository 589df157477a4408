// The loop export button's press: a drag of 4 px asks for an external drag once, a still
// click asks for the file to be revealed; a false or empty reply shows "Play first" a while.
export const kDragPixels = 4;
export const kWaitMs = 1600;

export function createExportPress({ call, onWaiting, setTimer = setTimeout, clearTimer = clearTimeout }) {
  let press = null;
  let timer = null;
  let alive = true;
  const answer = (reply) => {
    if (!alive || (reply !== false && reply !== undefined && reply !== null && reply !== '')) return;
    if (timer !== null) clearTimer(timer);
    onWaiting(true);
    timer = setTimer(() => { timer = null; if (alive) onWaiting(false); }, kWaitMs);
  };
  const send = (mode) => Promise.resolve(call(mode)).then(answer, () => {});
  return {
    down(x, y, button = 0) {
      if (button !== 0) return false;
      press = { x, y, dragged: false };
      return true;
    },
    // Answers true when the press has just turned into a drag (release the capture then).
    move(x, y) {
      if (!press || press.dragged) return false;
      if (Math.hypot(x - press.x, y - press.y) < kDragPixels) return false;
      press.dragged = true;
      send('drag');
      return true;
    },
    up() {
      const p = press;
      press = null;
      if (p && !p.dragged) send('reveal');
    },
    cancel() { press = null; },
    // A drag's press ends with the pointer leaving the page; the next press starts fresh.
    dispose() { alive = false; if (timer !== null) clearTimer(timer); },
  };
}
