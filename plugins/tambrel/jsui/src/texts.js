// The how-to and the host notice, with the edition's product name.
import { FREE, PRODUCT } from './edition.js';

export const pictureText = `Live's MIDI From set to the Tambrel track and ${PRODUCT}, Monitor on In`;
export const pictureCaption = 'The Drum Rack track\'s In/Out, set up';
export const HOW_TO_HINT = 'Tambrel makes no sound of its own - it plays a drum sampler or drum rack. Pick your DAW to see how to point one at it.';

const name = PRODUCT;
const liveTips = [
  "Each row's ▶ sends its note once, so you can hear which pad it plays.",
  'Hold Shift and drag a hit: sideways nudges it early or late, up or down sets its velocity.',
  ...(FREE ? [] : ['Drag the MIDI pill beside the logo onto a track to get the pattern as a clip.']),
  "Quillmere Ostin follows Tambrel: in Ostin' Style menu, turn Tambrel on.",
];

export const HOSTS = [
  { name: 'Ableton Live', format: 'VST3', picture: true, tips: liveTips, steps: [
    `Make a MIDI track and drop ${name} on it (the VST3 - Live doesn't load AU MIDI effects).`,
    `On the Drum Rack's track, set MIDI From to the Tambrel track, and in the box under it pick ${name}.`,
    "Set the Drum Rack track's Monitor to In.",
    "Press play: Tambrel follows Live's transport. Kit Most drum samplers (General MIDI) matches Live's own kits; Pads sends one pad each from C1 up.",
  ] },
  { name: 'Logic Pro', format: 'AU', steps: [
    `On a Drum Machine Designer or drum sampler track, click the MIDI FX slot and choose Audio Units > Quillmere > ${name}.`,
    "Press play: Tambrel plays the kit on that track. Kit Most drum samplers (General MIDI) matches Logic's Drum Machine Designer kits.",
  ], tips: FREE ? [] : ["Logic doesn't record what a MIDI FX plays - drag the MIDI pill onto a track to get it as a region."] },
  { name: 'Bitwig Studio', format: 'VST3', steps: [`Put ${name} before the drum machine in the track's device chain.`, 'Press play.'], tips: [] },
  { name: 'Reaper', format: 'VST3', steps: [`Add ${name} first in the track's FX chain, then your drum sampler below it.`, 'Press play.'], tips: [] },
  { name: 'FL Studio', format: 'VST3', steps: [
    `Add ${name} to the Channel rack.`,
    "In its wrapper settings (the gear, then Processing) set the MIDI Output port to a number, and the drum sampler's MIDI Input port to the same number.",
    'Press play.',
  ], tips: [] },
  { name: 'Cubase', format: 'VST3', steps: [
    `Add an Instrument track with ${name} on it.`,
    `On the drum sampler's track, set the MIDI input to ${name} and turn Monitor on.`,
    'Press play.',
  ], tips: [] },
];

export const NOTICE = {
  title: 'Setting up Tambrel in Live',
  steps: [
    `Make a MIDI track and drop ${name} on it.`,
    'Make a second MIDI track and put your drums on it - a Drum Rack, or any drum instrument.',
    'On the drums\' track, set MIDI From to the Tambrel track.',
    `In the box under it, pick ${name}.`,
    "Set Monitor to In. Press play - you're ready.",
  ],
  paragraph: "No MIDI From? Show Live's In/Out section: Cmd+Option+I on a Mac, Ctrl+Alt+I on Windows. Settings > How to use has this too.",
};
