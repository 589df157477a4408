// The delay's tap picture: how many repeats, over what window, how tall and wide, and how
// each input strike flashes along them.
export const kTaps = {
  maxTapHeight: 30, minTapHeight: 2, maxDryHeight: 35, windowAtMaxMs: 24000, maxTimeMs: 3000, windowCompression: 0.5,
  tapWidthMax: 4, tapWidthMin: 1.5, tapWidthOfSpacing: 0.45, maxFeedback: 0.86, audibleFloor: 0.032, maxTaps: 26,
  tapDecayCurve: 0.4, flashOfSpacing: 0.55, flashMinMs: 45, flashMaxMs: 260, dim: 0.26, lit: 1, minStrikeBrightness: 0.4,
  maxStrikes: 8,
};
const K = kTaps;

export function tapFeedback(fb) {
  return Math.min(0.999, Math.max(0, fb) * K.maxFeedback);
}

export function repeatCount(f) {
  if (f <= 0.001) return 1;
  return Math.min(K.maxTaps, Math.max(1, Math.floor(Math.log(K.audibleFloor) / Math.log(f)) + 1));
}

export function windowMs(longestMs, repeats) {
  return Math.max(K.windowAtMaxMs * Math.pow(longestMs / K.maxTimeMs, K.windowCompression), (repeats + 1) * longestMs);
}

export function taps(timeMs, f, mix, window) {
  const out = [];
  const repeats = repeatCount(f);
  const wet = Math.sin((mix * Math.PI) / 2);
  for (let i = 1; i <= repeats; ++i) {
    const x = (i * timeMs) / window;
    if (x > 1) break;
    out.push({ x, height: Math.max(K.minTapHeight, K.maxTapHeight * Math.pow(Math.pow(f, i - 1), K.tapDecayCurve)) * wet, delayMs: i * timeMs });
  }
  return out;
}

export const dryHeight = (mix) => K.maxDryHeight * Math.cos((mix * Math.PI) / 2);
export const flashFadeMs = (spacingMs) => Math.min(K.flashMaxMs, Math.max(K.flashMinMs, K.flashOfSpacing * spacingMs));

// Both lanes of the display for times in ms and the normalised feedback and mix; laneWidth in
// px sizes the taps. Each tap: x 0..1 of the window, height, width in px, t (ms after the
// strike it repeats), and the lane's spacing.
export function tapLanes({ leftMs, rightMs, feedback, mix, laneWidth }) {
  const left = Math.max(1, leftMs);
  const right = Math.max(1, rightMs);
  const f = tapFeedback(feedback);
  const m = Math.min(1, Math.max(0, mix));
  const window = windowMs(Math.max(left, right), repeatCount(f));
  const lane = (spacing) => {
    const width = Math.min(K.tapWidthMax, Math.max(K.tapWidthMin, (spacing / window) * K.tapWidthOfSpacing * laneWidth));
    const dry = { x: 0, t: 0, height: dryHeight(m), width: K.tapWidthMax, spacing, dry: true };
    return [dry, ...taps(spacing, f, m, window).map((tap) => ({ x: tap.x, t: tap.delayMs, height: tap.height, width, spacing }))];
  };
  return { window, repeats: repeatCount(f), lanes: [lane(left), lane(right)] };
}

// A new strike count adds a flash, the 8 newest kept; an unchanged count or reduced motion
// adds none.
export function addStrike(strikes, { count, lastCount, level, now, reducedMotion }) {
  if (count === undefined || count === lastCount || reducedMotion) return strikes;
  const brightness = Math.max(K.minStrikeBrightness, Math.min(1, Number(level) || 0));
  return [...strikes, { at: now, brightness }].slice(-K.maxStrikes);
}

// The opacity of a tap t ms after a strike, its flash as long as its lane's spacing allows.
export function tapOpacity(strikes, now, tap) {
  const n = flashFadeMs(tap.spacing);
  let a = 0;
  for (const s of strikes) {
    const age = now - s.at - tap.t;
    if (age >= 0 && age < n) a = Math.max(a, s.brightness * (1 - age / n));
  }
  return K.dim + (K.lit - K.dim) * a;
}

// Whether any strike still lies ahead of or inside some tap's flash.
export function flashesRunning(strikes, now, lanes) {
  return strikes.some((s) => lanes.some((lane) => lane.some((tap) => now - s.at - tap.t < flashFadeMs(tap.spacing))));
}
