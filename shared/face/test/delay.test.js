// The delay panel's pure models: the linked times as a reducer, and the tap display.
import { describe, expect, it } from 'vitest';
import { addStrike, flashesRunning, kTaps, linkedTimesStep, tapLanes, tapOpacity } from '../src/index.js';

const run = (state, actions) => actions.reduce(({ state: s, writes }, a) => {
  const step = linkedTimesStep(s, a);
  return { state: step.state, writes: [...writes, ...step.writes] };
}, { state, writes: [] });

describe('linked times', () => {
  const linked = { linked: true, lastSide: 'left', left: 0.2, right: 0.2 };
  const cases = [
    { name: 'a right move while linked moves both, the right written last',
      start: linked, actions: [{ type: 'turn', side: 'right', value: 0.7 }],
      end: { linked: true, lastSide: 'right', left: 0.7, right: 0.7 }, writes: [{ values: { left: 0.7, right: 0.7 } }] },
    { name: 'a left move while unlinked moves the left alone',
      start: { ...linked, linked: false }, actions: [{ type: 'turn', side: 'left', value: 0.4 }],
      end: { linked: false, lastSide: 'left', left: 0.4, right: 0.2 }, writes: [{ values: { left: 0.4 } }] },
    { name: 'a pill click while linked writes the other side in one gesture, then unlinks',
      start: { linked: true, lastSide: 'right', left: 0.2, right: 0.6 }, actions: [{ type: 'pill' }],
      end: { linked: false, lastSide: 'right', left: 0.6, right: 0.6 }, writes: [{ gesture: ['left'], values: { left: 0.6 } }, { link: false }] },
    { name: 'a pill click while linked with equal sides only unlinks',
      start: { linked: true, lastSide: 'right', left: 0.6, right: 0.6 + 1e-7 }, actions: [{ type: 'pill' }],
      end: { linked: false, lastSide: 'right', left: 0.6, right: 0.6 + 1e-7 }, writes: [{ link: false }] },
    { name: 'a pill click while unlinked writes nothing of the times, and the shown side becomes the left',
      start: { linked: false, lastSide: 'right', left: 0.2, right: 0.6 }, actions: [{ type: 'pill' }],
      end: { linked: true, lastSide: 'left', left: 0.2, right: 0.6 }, writes: [{ link: true }] },
    { name: 'the host linking hands the lead to the left, as the processor does',
      start: { linked: false, lastSide: 'left', left: 0.2, right: 0.6 },
      actions: [{ type: 'moved', side: 'right', value: 0.5 }, { type: 'link', on: true }],
      end: { linked: true, lastSide: 'left', left: 0.2, right: 0.5 }, writes: [] },
    { name: 'a right time arriving last with a preset leads no longer once the preset is in',
      start: linked, actions: [{ type: 'moved', side: 'left', value: 0.3 }, { type: 'moved', side: 'right', value: 0.8 }, { type: 'preset' }],
      end: { linked: true, lastSide: 'left', left: 0.3, right: 0.8 }, writes: [] },
    { name: 'a host move of the right time while linked leads with it',
      start: linked, actions: [{ type: 'moved', side: 'right', value: 0.9 }],
      end: { linked: true, lastSide: 'right', left: 0.2, right: 0.9 }, writes: [] },
  ];
  it.each(cases)('$name', ({ start, actions, end, writes }) => {
    const got = run(start, actions);
    expect(got.state).toEqual(end);
    expect(got.writes).toEqual(writes);
  });
});

describe('tap display', () => {
  const lanes = (o) => tapLanes({ leftMs: 500, rightMs: 375, feedback: 0.5, mix: 0.5, laneWidth: 294, ...o });
  it('draws one repeat per lane without feedback', () => {
    const m = lanes({ feedback: 0 });
    expect(m.repeats).toBe(1);
    for (const lane of m.lanes) expect(lane.filter((t) => !t.dry)).toHaveLength(1);
  });
  it('draws 23 repeats at full feedback, all inside the window', () => {
    for (const [leftMs, rightMs] of [[3000, 3000], [62.5, 3000], [250, 125], [1, 1]]) {
      const m = lanes({ feedback: 1, leftMs, rightMs });
      expect(m.repeats).toBe(23);
      const longest = m.lanes[leftMs >= rightMs ? 0 : 1];
      expect(longest.filter((t) => !t.dry)).toHaveLength(23);
      for (const lane of m.lanes) for (const t of lane) expect(t.x).toBeLessThanOrEqual(1);
    }
    expect(tapLanes({ leftMs: 3000, rightMs: 3000, feedback: 1, mix: 1, laneWidth: 294 }).lanes[0][2].height)
      .toBeCloseTo(30 * Math.pow(0.86, 0.4), 9);
  });
  it('trades the dry tap against the repeats with the mix', () => {
    const dry = lanes({ mix: 0 }).lanes[0];
    expect(dry[0].height).toBeCloseTo(35, 9);
    for (const t of dry.slice(1)) expect(t.height).toBeCloseTo(0, 9);
    const wet = lanes({ mix: 1 }).lanes[0];
    expect(wet[0].height).toBeCloseTo(0, 9);
    expect(wet[1].height).toBeCloseTo(30, 9);
    // Out of range: clamped.
    expect(lanes({ mix: 2 }).lanes[0][0].height).toBeCloseTo(0, 9);
  });
  it('sizes the taps from their spacing, within 1.5 and 4 px', () => {
    const widths = (leftMs) => lanes({ leftMs, rightMs: 3000 }).lanes[0][1].width;
    expect(widths(62.5)).toBe(kTaps.tapWidthMin);
    expect(widths(3000)).toBe(kTaps.tapWidthMax);
    const m = lanes({ leftMs: 1000, rightMs: 1000, feedback: 0.2 });
    expect(m.lanes[0][1].width).toBeCloseTo(Math.min(4, Math.max(1.5, (1000 / m.window) * 0.45 * 294)), 9);
    expect(m.lanes[0][0].width).toBe(4);
  });
  it('flashes a new strike at 0.4 even at level 0, and not an unchanged count', () => {
    const tap = { t: 0, spacing: 500 };
    const one = addStrike([], { count: 4, lastCount: 3, level: 0, now: 1000 });
    expect(one).toEqual([{ at: 1000, brightness: 0.4 }]);
    expect(tapOpacity(one, 1000, tap)).toBeCloseTo(0.26 + 0.74 * 0.4, 9);
    expect(addStrike(one, { count: 4, lastCount: 4, level: 1, now: 1100 })).toBe(one);
    expect(addStrike(one, { count: 5, lastCount: 4, level: 1, now: 1100, reducedMotion: true })).toBe(one);
    // A repeat flashes when the strike reaches it, over clamp(0.55 * spacing, 45, 260) ms.
    const repeat = { t: 500, spacing: 500 };
    expect(tapOpacity(one, 1499, repeat)).toBe(0.26);
    expect(tapOpacity(one, 1500 + 130, repeat)).toBeCloseTo(0.26 + 0.74 * 0.4 * 0.5, 9);
    expect(tapOpacity(one, 1500 + 260, repeat)).toBe(0.26);
  });
  it('keeps the 8 newest strikes and stops once every flash has passed', () => {
    let strikes = [];
    for (let i = 0; i < 10; ++i) strikes = addStrike(strikes, { count: i + 1, lastCount: i, level: 2, now: i * 10 });
    expect(strikes.map((s) => s.at)).toEqual([20, 30, 40, 50, 60, 70, 80, 90]);
    expect(strikes[0].brightness).toBe(1);
    // One repeat at 1000 ms, its flash 260 ms long.
    const { lanes: l } = tapLanes({ leftMs: 1000, rightMs: 1000, feedback: 0, mix: 0.5, laneWidth: 294 });
    expect(flashesRunning(strikes, 90 + 1000 + 259, l)).toBe(true);
    expect(flashesRunning(strikes, 90 + 1000 + 260, l)).toBe(false);
  });
});
