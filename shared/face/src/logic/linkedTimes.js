// Two delay times that a link switch ties together.
export const kSameTime = 1e-6;

export function shownTimes({ linked, lastSide, left, right }) {
  if (!linked) return { left, right };
  const v = lastSide === 'right' ? right : left;
  return { left: v, right: v };
}

// The side that leads while linked. The processor keeps the rule (the side whose time
// changed last, from the page or the host; the left after a preset or a restored session)
// and reports it as 0 or 1; without a report the page's own last move stands.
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

// The page's side of the rule as a reducer over { linked, lastSide, left, right }. Actions:
// turn (the page turns a side), moved (a side's value changed from the host), link (the link
// changed, from anywhere), preset (a preset load or a restored session), pill (the link pill
// clicked). It answers the next state and what to write, in order: { gesture: [sides],
// values: { left, right } } for the times, then { link } for the switch.
export function linkedTimesStep(state, action) {
  switch (action.type) {
    case 'turn': {
      const w = turnWrites(state, action.side, action.value);
      const values = Object.fromEntries(writeOrder(action.side).filter((s) => w[s] !== undefined).map((s) => [s, w[s]]));
      return { state: { ...state, ...values, lastSide: action.side }, writes: [{ values }] };
    }
    case 'moved':
      return { state: { ...state, [action.side]: action.value, lastSide: action.side }, writes: [] };
    case 'link':
      // Linking hands both sides to the left, as the processor does.
      return { state: { ...state, linked: action.on, lastSide: action.on && !state.linked ? 'left' : state.lastSide }, writes: [] };
    case 'preset':
      return { state: { ...state, lastSide: 'left' }, writes: [] };
    case 'pill': {
      if (!state.linked) return { state: { ...state, linked: true, lastSide: 'left' }, writes: [{ link: true }] };
      const values = unlinkWrites(state);
      const sides = Object.keys(values);
      const writes = sides.length ? [{ gesture: sides, values }, { link: false }] : [{ link: false }];
      return { state: { ...state, ...values, linked: false }, writes };
    }
    default:
      return { state, writes: [] };
  }
}
