// Modulation routing on the page: the stored list, its limits and the modulated values.
import { describe, expect, it } from 'vitest';
import { assign, depthText, modulatedValue, parseRouting, routingJson, setDepth, shownDepth, unassign } from '../src/logic/routing.js';

describe('routing parse', () => {
  it.each([
    ['an old "depth" is half the amount', '[{"paramId":"size","depth":0.3}]', [{ paramId: 'size', depth: 0.6 }]],
    ['"amount" is clamped', '[{"paramId":"size","amount":1.7},{"paramId":"dry","amount":-3}]', [{ paramId: 'size', depth: 1 }, { paramId: 'dry', depth: -1 }]],
    ['"amount" wins over "depth"', [{ paramId: 'mod', amount: 0.2, depth: 0.4 }], [{ paramId: 'mod', depth: 0.2 }]],
    ['a non-finite amount is 0', [{ paramId: 'a', amount: Infinity }, { paramId: 'b', amount: 'x' }, { paramId: 'c' }],
      [{ paramId: 'a', depth: 0 }, { paramId: 'b', depth: 0 }, { paramId: 'c', depth: 0 }]],
    ['entries without a text id are dropped', '[{"paramId":3,"amount":1},null,{"amount":1},{"paramId":"x","amount":0.5}]', [{ paramId: 'x', depth: 0.5 }]],
  ])('%s', (name, input, want) => {
    expect(parseRouting(input)).toEqual(want);
  });

  it('ignores what is not a list', () => {
    for (const bad of ['', '{', '{"paramId":"size"}', 4, null, { a: 1 }]) expect(parseRouting(bad)).toBeNull();
  });

  it('writes the depth as "amount", the whole list in order', () => {
    expect(JSON.parse(routingJson([{ paramId: 'size', depth: 0.6 }, { paramId: 'shape', depth: -0.6 }])))
      .toEqual([{ paramId: 'size', amount: 0.6 }, { paramId: 'shape', amount: -0.6 }]);
  });
});

describe('assignments', () => {
  it('adds 0.6 once per parameter, -0.6 on a mirrored one, at most eight', () => {
    let list = assign([], 'size');
    expect(list).toEqual([{ paramId: 'size', depth: 0.6 }]);
    expect(assign(list, 'size')).toBe(list);
    list = assign(list, 'shape', true);
    expect(list[1]).toEqual({ paramId: 'shape', depth: -0.6 });
    // The mirrored knob's popover reads the way the knob moves.
    expect(depthText(shownDepth(list[1].depth, true))).toBe('+60%');
    for (const id of ['a', 'b', 'c', 'd', 'e', 'f']) list = assign(list, id);
    expect(list).toHaveLength(8);
    expect(assign(list, 'ninth')).toBe(list);
    expect(unassign(list, 'a')).toHaveLength(7);
    expect(setDepth(list, 'size', 4)[0].depth).toBe(1);
  });

  it('texts the depth as a whole signed percentage', () => {
    expect([0.6, -0.25, 0, -0.004, 1].map(depthText)).toEqual(['+60%', '-25%', '0%', '0%', '+100%']);
  });
});

describe('modulated indicator', () => {
  it.each([
    // v, d, l, indicator
    [0.5, 0.6, 1, 0.8],
    [0.5, 0.6, -1, 0.2],
    [0.5, -0.6, 1, 0.2],
    [0, 0.6, 0, 0.3],
    [1, 0.6, 1, 1],
    [0.9, 1, -1, 0],
    [0.2, 2, 0.5, 0.75],
    [0.4, 0, 1, 0.4],
  ])('v %f, depth %f, lfo %f gives %f', (v, d, l, want) => {
    expect(modulatedValue(v, d, l)).toBeCloseTo(want, 9);
  });
});
