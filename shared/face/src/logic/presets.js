// Preset grouping, listed order, stepping and search of the preset bar.

export const kEssentials = 'Essentials';
export const kUserPresets = 'User Presets';

export function splitPresetName(name) {
  const at = name.indexOf(' - ');
  if (at < 0) return { category: '', label: name };
  return { category: name.slice(0, at), label: name.slice(at + 3) };
}

export function groupFactory(factory = [], user = [], firstPreset = 'Init') {
  const essentials = [];
  const categories = new Map();
  for (const name of factory) {
    const { category } = splitPresetName(name);
    if (!category) essentials.push(name);
    else {
      if (!categories.has(category)) categories.set(category, []);
      categories.get(category).push(name);
    }
  }
  const first = essentials.indexOf(firstPreset);
  if (first > 0) essentials.unshift(essentials.splice(first, 1)[0]);
  const groups = [];
  if (essentials.length) groups.push({ title: kEssentials, kind: 'factory', names: essentials });
  [...categories.keys()]
    .sort((a, b) => a.localeCompare(b))
    .forEach((title) => groups.push({ title, kind: 'factory', names: categories.get(title) }));
  groups.push({ title: kUserPresets, kind: 'user', names: user.slice() });
  return groups;
}

export function listedOrder(groups) {
  const out = [];
  for (const g of groups) for (const name of g.names) out.push({ kind: g.kind, name });
  return out;
}

// Target of a step of +1 or -1 from the selection, null for an empty list.
export function stepTarget(listed, selection, step) {
  const n = listed.length;
  if (!n) return null;
  const index = listed.findIndex((p) => p.kind === selection.kind && p.name === selection.name);
  if (index < 0 || !selection.name) return step > 0 ? listed[0] : listed[n - 1];
  return listed[(((index + step) % n) + n) % n];
}

export function searchPresets(groups, text) {
  const parts = text.toLowerCase().split(/\s+/).filter(Boolean);
  if (!parts.length) return [];
  const hits = [];
  for (const g of groups)
    for (const name of g.names) {
      const lower = name.toLowerCase();
      if (parts.every((p) => lower.includes(p))) hits.push({ kind: g.kind, name, group: g.title });
    }
  return hits;
}

export function groupOfSelection(groups, selection) {
  return groups.findIndex((g) => g.kind === selection.kind && g.names.includes(selection.name));
}

// What the picker box shows for a selection.
export function pickerParts(kind, name) {
  if (!name) return null;
  if (kind === 'user') return { pill: 'User', label: name };
  const { category, label } = splitPresetName(name);
  return { pill: category || kEssentials, label };
}
