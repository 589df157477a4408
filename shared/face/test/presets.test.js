import { describe, expect, it } from 'vitest';
import { groupFactory, listedOrder, pickerParts, searchPresets, stepTarget } from '../src/logic/presets.js';

const factory = ['Warm', 'Pads - Glass', 'Init', 'Drums - Crush', 'Pads - Air', 'Bright'];

describe('preset grouping and listed order', () => {
  it('puts Essentials first with Init at its front, categories sorted, user presets last', () => {
    const groups = groupFactory(factory, ['Mine', 'Alpha']);
    expect(groups.map((g) => g.title)).toEqual(['Essentials', 'Drums', 'Pads', 'User Presets']);
    expect(groups[0].names).toEqual(['Init', 'Warm', 'Bright']);
    expect(groups[2].names).toEqual(['Pads - Glass', 'Pads - Air']);
    expect(listedOrder(groups).map((p) => p.name)).toEqual(['Init', 'Warm', 'Bright', 'Drums - Crush', 'Pads - Glass', 'Pads - Air', 'Mine', 'Alpha']);
  });

  it('leaves out an empty Essentials group but always keeps the user group', () => {
    const groups = groupFactory(['A - x'], []);
    expect(groups.map((g) => g.title)).toEqual(['A', 'User Presets']);
  });

  it('steps in listed order, wrapping, and from no selection to the first or last entry', () => {
    const withUser = listedOrder(groupFactory(factory, ['Mine']));
    const none = { kind: 'factory', name: '' };
    expect(stepTarget(withUser, none, 1)).toEqual({ kind: 'factory', name: 'Init' });
    expect(stepTarget(withUser, none, -1)).toEqual({ kind: 'user', name: 'Mine' });
    const noUser = listedOrder(groupFactory(factory, []));
    expect(stepTarget(noUser, none, -1)).toEqual({ kind: 'factory', name: 'Pads - Air' });
    expect(stepTarget(withUser, { kind: 'user', name: 'Mine' }, 1).name).toBe('Init');
    expect(stepTarget(withUser, { kind: 'factory', name: 'Init' }, -1).name).toBe('Mine');
    expect(stepTarget(withUser, { kind: 'factory', name: 'Bright' }, 1).name).toBe('Drums - Crush');
    expect(stepTarget(withUser, { kind: 'user', name: 'Init' }, 1).name).toBe('Init');
    expect(stepTarget([], none, 1)).toBeNull();
  });

  it('finds presets holding every word of the search, in any order and case', () => {
    const groups = groupFactory(factory, ['Glass Mine']);
    expect(searchPresets(groups, '  GLASS  pads ').map((p) => p.name)).toEqual(['Pads - Glass']);
    expect(searchPresets(groups, 'glass').map((p) => [p.name, p.group])).toEqual([['Pads - Glass', 'Pads'], ['Glass Mine', 'User Presets']]);
    expect(searchPresets(groups, '   ')).toEqual([]);
  });

  it('shows the category pill and label of a selection', () => {
    expect(pickerParts('factory', 'Pads - Glass')).toEqual({ pill: 'Pads', label: 'Glass' });
    expect(pickerParts('factory', 'Init')).toEqual({ pill: 'Essentials', label: 'Init' });
    expect(pickerParts('user', 'My - Sound')).toEqual({ pill: 'User', label: 'My - Sound' });
    expect(pickerParts('factory', '')).toBeNull();
  });
});
