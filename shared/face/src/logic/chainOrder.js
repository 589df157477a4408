// Chain order index 0..23: the lexicographic permutations of the four modules.
const kPlaceValues = [6, 2, 1, 1];

export function permutationForIndex(index) {
  let rest = Math.min(23, Math.max(0, Math.round(Number(index) || 0)));
  const pool = [0, 1, 2, 3];
  const order = [];
  for (const place of kPlaceValues) {
    const position = Math.floor(rest / place);
    order.push(pool.splice(position, 1)[0]);
    rest -= position * place;
  }
  return order;
}

export function indexForPermutation(order) {
  const pool = [0, 1, 2, 3];
  let index = 0;
  order.forEach((module, place) => {
    const position = pool.indexOf(module);
    index += position * kPlaceValues[place];
    pool.splice(position, 1);
  });
  return index;
}

// The dragged module takes the target's place, the others shift.
export function moveModule(order, from, to) {
  if (from === to || from < 0 || to < 0) return order.slice();
  const next = order.slice();
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}
