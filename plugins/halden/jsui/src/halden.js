// The multi-effect's module and engine tables.
import { kModEngines } from '@quillmere/face';

export const kAccent = { art: 'var(--qf-art)', mod: 'var(--qf-mod)', dly: 'var(--qf-dly)', rev: 'var(--qf-rev)' };

export const kArtEngines = [
  { name: 'Ring', key: 'ring', title: 'Ring' }, { name: 'Crasher', key: 'crush', title: 'Crasher' },
  { name: 'Rust', key: 'rust', title: 'Rust' }, { name: 'Drive', key: 'amp', title: 'Drive' }, { name: 'Comp', key: 'cmp', title: 'Comp' },
];
export const kRevEngines = [
  { name: 'Spring', key: 'spring' }, { name: 'Shimmer', key: 'space' }, { name: 'Studio', key: 'studio' }, { name: 'Simple', key: 'simple' },
];
export const kOctaves = ['-1 Oct', '0', '+1 Oct'];

const kModuleTitle = { art: 'Artifact', mod: 'Modulation', rev: 'Reverb' };

// Band-split dialog subtitles by engine prefix: module title, " · ", engine title.
export function bandSubtitles() {
  const out = {};
  const add = (mod, engines) => engines.forEach((e) => { out[`${mod}.${e.key}.`] = `${kModuleTitle[mod]} · ${e.name}`; });
  add('art', kArtEngines); add('mod', kModEngines); add('rev', kRevEngines);
  return out;
}

