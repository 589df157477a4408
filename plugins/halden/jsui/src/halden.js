// The multi-effect's module and engine tables.
import { kArtEngines, REVERB_ENGINES, kModEngines } from '@quillmere/face';

export const kAccent = { art: 'var(--qf-art)', mod: 'var(--qf-mod)', dly: 'var(--qf-dly)', rev: 'var(--qf-rev)' };


const kModuleTitle = { art: 'Artifact', mod: 'Modulation', rev: 'Reverb' };

// Band-split dialog subtitles by engine prefix: module title, " · ", engine title.
export function bandSubtitles() {
  const out = {};
  const add = (mod, engines) => engines.forEach((e) => { out[`${mod}.${e.key}.`] = `${kModuleTitle[mod]} · ${e.name}`; });
  add('art', kArtEngines); add('mod', kModEngines); add('rev', REVERB_ENGINES);
  return out;
}

