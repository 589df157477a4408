import { describe, expect, it } from 'vitest';
import { indexForPermutation, moveModule, permutationForIndex } from '../src/logic/chainOrder.js';

describe('chain order', () => {
  it('round-trips all 24 orders, each a distinct permutation', () => {
    const seen = new Set();
    for (let i = 0; i < 24; ++i) {
      const order = permutationForIndex(i);
      expect([...order].sort()).toEqual([0, 1, 2, 3]);
      expect(indexForPermutation(order)).toBe(i);
      seen.add(order.join(''));
    }
    expect(seen.size).toBe(24);
  });

  it('runs lexicographically from the first order to its reverse and clamps', () => {
    expect(permutationForIndex(0)).toEqual([0, 1, 2, 3]);
    expect(permutationForIndex(1)).toEqual([0, 1, 3, 2]);
    expect(permutationForIndex(23)).toEqual([3, 2, 1, 0]);
    expect(permutationForIndex(-4)).toEqual([0, 1, 2, 3]);
    expect(permutationForIndex(99)).toEqual([3, 2, 1, 0]);
  });

  it('moves a dropped module to the target place and shifts the others', () => {
    const order = moveModule(permutationForIndex(0), 3, 0);
    expect(order).toEqual([3, 0, 1, 2]);
    expect(indexForPermutation(order)).toBe(18);
    expect(moveModule([0, 1, 2, 3], 0, 2)).toEqual([1, 2, 0, 3]);
    expect(moveModule([0, 1, 2, 3], 2, 2)).toEqual([0, 1, 2, 3]);
  });
});
