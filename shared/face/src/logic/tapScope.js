// The delay's tap picture: how many repeats, over what window, how tall.
export function tapFeedback(fb) {
  return Math.min(0.999, fb * 0.86);
}

export function repeatCount(f) {
  if (f <= 0.001) return 1;
  return Math.min(26, Math.floor(Math.log(0.032) / Math.log(f)) + 1);
}

export function windowMs(longestMs, repeats) {
  return Math.max(24000 * Math.sqrt(longestMs / 3000), (repeats + 1) * longestMs);
}

export function taps(timeMs, f, mix, window) {
  const out = [];
  const repeats = repeatCount(f);
  const wet = Math.sin((mix * Math.PI) / 2);
  for (let i = 1; i <= repeats; ++i) {
    const x = (i * timeMs) / window;
    if (x > 1) break;
    out.push({ x, height: Math.max(2, 30 * Math.pow(Math.pow(f, i - 1), 0.4)) * wet, delayMs: i * timeMs });
  }
  return out;
}

export const dryHeight = (mix) => 35 * Math.cos((mix * Math.PI) / 2);
export const flashFadeMs = (spacingMs) => Math.min(260, Math.max(45, 0.55 * spacingMs));
