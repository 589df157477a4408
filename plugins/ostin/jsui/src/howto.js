// How to point a synth at the sequencer, per host: numbered steps and tips.
// The bundles are VST3, LV2 and a Standalone app.
export const kHowToIntro = 'Ostin makes no sound of its own - it plays a synth. Pick your DAW to see how to point a synth at it.';

export function liveSteps(product) {
  return [
    `Make a MIDI track and drop ${product} on it.`,
    'Make a second MIDI track and put your synth on it.',
    'On the synth\'s track, set MIDI From to the Ostin track.',
    `In the box under it, pick ${product}.`,
    'Set Monitor to In. Press play - you\'re ready.',
  ];
}
export const kLiveNoMidiFrom = 'No MIDI From? Show Live\'s In/Out section: Cmd+Option+I on a Mac, Ctrl+Alt+I on Windows. Settings > How to use has this too.';

export function hosts(product) {
  return [
    {
      name: 'Ableton Live', format: 'VST3',
      steps: liveSteps(product),
      tips: [
        kLiveNoMidiFrom,
        `Turn on VST3 plug-ins in Live's Plug-Ins settings and rescan if ${product} is missing from the browser.`,
        'Several synth tracks can listen to the same Ostin track.',
      ],
      picture: true,
    },
    {
      name: 'Logic Pro', format: 'Standalone',
      steps: [
        'Logic Pro loads only Audio Units, and this build has none: use the Standalone app instead.',
        `Start the ${product} Standalone app and open its Options > Audio/MIDI Settings.`,
        'Pick the IAC Driver bus as its MIDI output (turn the bus on in Audio MIDI Setup first).',
        'In Logic, make a Software Instrument track with your synth and record-enable it or select it.',
        'Press play in the app - Logic plays what arrives from the IAC bus on the selected track.',
      ],
      tips: [
        'The app keeps its own time: it does not follow Logic\'s transport.',
      ],
    },
    {
      name: 'Bitwig Studio', format: 'VST3',
      steps: [
        'Make an Instrument track.',
        `Drop ${product} (VST3) on it first, then your synth after it in the same device chain.`,
        'Ostin\'s notes go straight into the synth. Press play.',
      ],
      tips: [
        'For a hardware synth, put Bitwig\'s HW Instrument after Ostin and pick the synth\'s MIDI port.',
      ],
    },
    {
      name: 'Reaper', format: 'VST3 or LV2',
      steps: [
        'Insert a track and open its FX chain.',
        `Add ${product} (VST3 or LV2) first, then your synth below it in the same chain.`,
        'Reaper passes Ostin\'s MIDI down the chain to the synth. Press play.',
      ],
      tips: [
        'A synth on another track: give the Ostin track a send to it with MIDI only (audio: None).',
        'For a hardware synth, set the track\'s MIDI hardware output to the synth\'s port.',
      ],
    },
    {
      name: 'FL Studio', format: 'VST3',
      steps: [
        `Add ${product} (VST3) to the Channel Rack.`,
        'In its plug-in wrapper settings, set the MIDI output port to a free number, for example 1.',
        'Add your synth and set its MIDI input port to the same number.',
        'Press play - the synth plays Ostin\'s line.',
      ],
      tips: [
        'Patcher does the same inside one channel: wire Ostin\'s MIDI out to the synth.',
      ],
    },
    {
      name: 'Cubase', format: 'VST3',
      steps: [
        `Add ${product} as an instrument (VST3) on an Instrument track or in the rack.`,
        'Add your synth on a second Instrument track.',
        `On the synth's track, set the MIDI input to ${product}'s MIDI output.`,
        'Turn on the synth track\'s monitor button. Press play.',
      ],
      tips: [
        'For a hardware synth, use a MIDI track whose input is Ostin and whose output is the synth\'s port.',
      ],
    },
  ];
}
