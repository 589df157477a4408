// The die's next face: a random face 1..6 other than the last.
export function nextDieFace(last, random = Math.random) {
  const f = 1 + Math.floor(random() * 5);
  return f >= last ? f + 1 : f;
}
