// Two delay times that a link switch ties together.
export const kSameTime = 1e-6;

export function shownTimes({ linked, lastSide, left, right }) {
  if (!linked) return { left, right };
  const v = lastSide === 'right' ? right : left;
  return { left: v, right: v };
}

// The side that leads while linked. The processor keeps the rule (the side whose time
// changed last, from the page or the host; the left after a preset or a restored session)
// and reports it as 0 or 1; without a report the page's own last turn stands.
export function leadingSide(reported, lastTurned = 'left') {
  if (reported === 0) return 'left';
  if (reported === 1) return 'right';
  return lastTurned;
}

// Linked writes set the turned side last, so that the processor's rule leads with it too.
export function writeOrder(turned) {
  return turned === 'right' ? ['left', 'right'] : ['right', 'left'];
}

// While linked and either knob is turned, both show their value text.
export function showsTimeValues({ linked, turning }) {
  return Boolean(linked && turning);
}

// The parameter writes for turning one side to a position.
export function turnWrites({ linked }, side, value) {
  if (linked) return { left: value, right: value };
  return side === 'left' ? { left: value } : { right: value };
}

// Unlinking keeps what was shown: the other side takes the shown value first.
export function unlinkWrites(state) {
  const { left, right } = state;
  if (Math.abs(left - right) <= kSameTime) return {};
  const shown = shownTimes({ ...state, linked: true }).left;
  return state.lastSide === 'right' ? { left: shown } : { right: shown };
}
