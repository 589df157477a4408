// Two delay times that a link switch ties together.
export const kSameTime = 1e-6;

export function shownTimes({ linked, lastSide, left, right }) {
  if (!linked) return { left, right };
  const v = lastSide === 'right' ? right : left;
  return { left: v, right: v };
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
