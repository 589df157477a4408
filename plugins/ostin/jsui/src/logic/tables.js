// The page's fixed lists: styles, scales, rates, modes, the built-in synth profiles and the
// lane palettes.

export const kStyles = [
  'Acid: a 303 line - root and octave, pushes, accents, slides into the jumps',
  'Acid 2: a raw 303 line - a handful of notes shuffled, mostly root, wide octaves',
  'Techno: a rolling bass round the kick, few notes, hypnotic',
  'Bass: root and fifth, short and syncopated - electro, EBM',
  'Arp: chord tones over a progression',
  'Melodic: hooks and leads - motifs, phrases that ask and answer',
];
export const styleName = (i) => (kStyles[i] || '').split(':')[0];

const scale = (name, weights, group) => ({ name, weight: weights.split(' ').map(Number), group });
export const kScales = [
  scale('Major', '3 0 1 0 1.5 1 0 2 0 1 0 1', 'Classic'),
  scale('Minor', '3 0 1 1.5 0 1 0 2 1 0 1 0', 'Classic'),
  scale('Dorian', '3 0 1 1.5 0 1 0 2 0 1 1 0', 'Classic'),
  scale('Phrygian', '3 1 0 1.5 0 1 0 2 1 0 1 0', 'Classic'),
  scale('Mixolydian', '3 0 1 0 1.5 1 0 2 0 1 1 0', 'Classic'),
  scale('Harmonic minor', '3 0 1 1.5 0 1 0 2 1 0 0 1', 'Classic'),
  scale('Minor pentatonic', '3 0 0 1.5 0 1 0 2 0 0 1 0', 'Classic'),
  scale('Major pentatonic', '3 0 1 0 1.5 0 0 2 0 1 0 0', 'Classic'),
  scale('Blues', '3 0 0 1.5 0 1 1 2 0 0 1 0', 'Classic'),
  scale('Root & Fifth', '6 0 0 1 0 1 0 4 0 0 1 0', 'Generative'),
  scale('Dark Minor', '5 0 1 3 0 1 0 4 2 0 2 0', 'Generative'),
  scale('Bright', '4 0 2 0 3 0 0 4 0 2 0 1', 'Generative'),
  scale('Hypnotic', '7 3 0 1 0 0 0 3 0 0 1 0', 'Generative'),
  scale('Acid', '5 3 0 3.5 0 1 0 3.5 1 0 2.5 0', 'Generative'),
  scale('Acid 2', '5 0 0 3 0 0 3 0 0 3 0 0', 'Generative'),
  scale('Striker', '5 3.5 0 0 0 2 0 3.5 0 0 3.5 0', 'Generative'),
];
export const kWeightedNote = 'Weighted: some notes come up more often. A brighter key is picked more.';

export const kRates = ['1/4', '1/8D', '1/4T', '1/8', '1/16D', '1/8T', '1/16', '1/32D', '1/16T', '1/32'];
export const rateText = (r) => r.replace(/D$/, '.');
export const kAutoRates = ['½ bar', '1 bar', '2 bars', '4 bars', '8 bars'];
export const autoRateText = (r) => `every ${r.replace('½', 'half').replace('1 bar', 'bar')}`;
export const kKeysModes = ['Off', 'Transpose', 'Gate'];
export const kDirections = [
  'Forward: first step to last',
  'Reverse: last step to first',
  'Ping-Pong: there and back, the ends once a turn',
  'Random: any step, the same one every time the song comes back to it',
];
export const kChanceModes = [
  { name: 'Chance', note: 'How likely each step is to play.' },
  { name: 'Gate', note: 'Simply turn a step on or off.' },
];
export const kFollowModes = [
  { name: 'Auto', note: 'By the style: Acid and Techno roll round the kick, Bass plays with it, Arp rides the hats, Melodic answers the snare' },
  { name: 'With kick', note: 'A note on every kick - the bass and the kick as one' },
  { name: 'Around kick', note: 'Every kick a rest, the off-beats between them favoured - a rolling bass' },
  { name: 'With hats', note: 'Notes where the hats and the ride play' },
  { name: 'Answer snare', note: 'The snare and clap left clear, notes just after them - call and response' },
];

const profile = (name, list, note) => {
  const targets = list.split('; ').map((t) => {
    const at = t.indexOf(' ');
    return [Number(t.slice(0, at)), t.slice(at + 1)];
  });
  return note ? { name, targets, note } : { name, targets };
};
export const kBuiltInSynths = [
  profile('Generic', '74 Cutoff; 71 Resonance; 1 Mod wheel; 11 Expression; 5 Glide time; 73 Attack; 75 Decay; 72 Release',
    'General MIDI\'s numbers - most soft synths answer to them, or learn any CC.'),
  profile('Moog Subsequent 37', '19 Cutoff; 21 Resonance; 27 Filter EG amount; 18 Multidrive; 24 Filter decay; 29 Amp decay; 5 Glide time; 3 LFO 1 rate; 11 Mod 1 filter; 1 Mod wheel'),
  profile('Novation Bass Station II', '16 Cutoff; 82 Resonance; 85 Mod env depth; 114 Overdrive; 94 Distortion; 103 Mod env decay; 91 Amp decay; 5 Portamento; 18 LFO 1 speed'),
  profile('Korg minilogue xd', '43 Cutoff; 44 Resonance; 22 EG int; 84 Cutoff drive; 21 EG decay; 17 Amp decay; 5 Portamento; 24 LFO rate; 26 LFO int; 29 Mod FX depth; 107 Delay mix'),
  profile('Korg monologue', '43 Cutoff; 44 Resonance; 25 EG int; 28 Drive; 17 EG decay; 24 LFO rate; 26 LFO depth'),
  profile('Arturia MiniFreak', '74 Cutoff; 71 Resonance; 24 Filter env; 81 Env decay; 5 Glide; 85 LFO 1 rate; 15 Timbre 1; 16 Shape 1; 117 Macro 1; 118 Macro 2; 25 FX 1 amount'),
  profile('Korg volca bass', '48 Cutoff EG int; 47 EG decay; 49 Gate time; 5 Slide time; 41 LFO rate; 42 LFO int; 11 Expression',
    'No cutoff on a CC: the filter moves through its EG.'),
  profile('Arturia PolyBrute', '27 Master cutoff; 83 Steiner resonance; 23 Steiner cutoff; 25 Ladder cutoff; 87 Ladder resonance; 24 Steiner env amount; 26 Ladder env amount; 82 Brute Factor; 85 Ladder distortion; 103 Filter env decay; 106 Amp env decay; 5 Glide; 3 Morph; 91 LFO 1 rate',
    'Two filters: Steiner (VCF 1) and Ladder (VCF 2); Master cutoff sweeps both.'),
  profile('Sequential Prophet-6', '102 Low-pass cutoff; 103 Low-pass resonance; 47 Low-pass env amount; 9 Distortion; 51 Filter env decay; 44 Amp env decay; 106 High-pass cutoff; 8 Sub osc level; 70 Osc 1 shape',
    'Set Globals > Param Rcv to CC - it takes NRPN otherwise, and Ostin sends CCs.'),
  profile('Sequential Prophet-5', '73 Cutoff; 31 Resonance; 89 Filter env amount; 105 Filter env decay; 106 Amp env decay; 59 Poly mod filter env; 85 Vintage; 26 Glide rate; 46 LFO rate',
    'Rev 4. Set Globals > Param Rcv to CC. Most of its controls run 0-120: the lane\'s top steps all read as full.'),
  profile('Sequential Take 5', '33 Cutoff; 34 Resonance; 50 Env 1 amount; 35 Filter drive; 67 Distortion; 47 Env 1 decay; 54 Env 2 decay; 37 Vintage; 65 Osc 1 glide rate; 75 LFO 1 rate',
    'Set Globals > MIDI Param Rcv to CC - it takes NRPN otherwise, and Ostin sends CCs.'),
  profile('Arturia MicroFreak', '23 Cutoff; 83 Resonance; 26 Filter amount; 106 Env decay; 24 Cycling env amount; 5 Glide; 93 LFO rate; 10 Wave; 12 Timbre; 13 Shape; 2 Spice',
    'Not the MiniFreak\'s numbers - pick that one for a MiniFreak.'),
  profile('Roland JU-06A', '74 Cutoff; 71 Resonance; 22 Filter env; 23 Filter LFO; 75 Env decay; 20 High-pass; 5 Portamento time; 3 LFO rate; 91 Delay level'),
  profile('Korg minilogue', '43 Cutoff; 44 Resonance; 45 EG int; 21 EG decay; 17 Amp EG decay; 24 LFO rate; 26 LFO depth; 27 Voice depth; 30 Delay time; 31 Delay feedback',
    'The original minilogue (not the xd). Set Global > MIDI Rx CC to On.'),
];

const palette = (name, note, light, dark) => ({ name, note, light: light.split(' '), dark: dark.split(' ') });
const seven = (first, rest) => `${first} ${Array(7).fill(rest).join(' ')}`;
export const kPalettes = [
  palette('Warm sunset', 'Reds, ambers, plums', '#c2562b #c98a1e #b86b2e #9a3f53 #a3462f #7d4a8a #6b5b4e #8a6a50', '#f08a5d #f2c14e #e9a46a #e07a8f #e07a62 #c29ad1 #c0ad9c #d4b896'),
  palette('Ink and accent', 'Notes coloured, the rest neutral', seven('#1b7f8f', '#7d7b74'), seven('#7fdcea', '#8f999c')),
  palette('Mono teal', 'One hue, many shades', '#136c7a #3c8f99 #579ea6 #6aa8ae #2a7f8c #7fb2b6 #4d6b70 #63858a', '#7fdcea #5fb3bd #4f9ea8 #448c95 #6cc7d4 #3b7a82 #8aa9ad #7a9a9e'),
  palette('Quillmere', 'The original teal look', '#1b7f8f #9a6c1f #4f7d3b #6c55a0 #3a6a82 #8f5530 #566676 #7a5872', '#7fdcea #d9b36c #9cc48a #b7a3d9 #79b3c4 #d1a072 #a3b2c2 #c2a3b8'),
  palette('Cool ocean', 'Blues, teals, indigos', '#1f5fa8 #2f8f86 #4a6fb5 #5a5aa6 #2c7a9e #3d7d6a #4e6478 #657591', '#7fb2f0 #6fd2c4 #99b3ec #a6a3ea #6cc0e0 #86c9b2 #a7b9cb #b3bfd6'),
  palette('Earth', 'Ochre, clay, olive, sage', '#7a6a2a #a35d2a #5f7340 #8a5a4a #6b5a3e #4f6658 #6e6a60 #85705a', '#d4c27a #e0a06e #a8bf86 #d1a294 #c9b48c #97b3a3 #b8b3a6 #cdb79e'),
  palette('Bold primaries', 'A colour per lane', '#d23c3c #e0a10e #2e9b4f #8b3fd6 #2f6fd6 #e06a10 #1d9aa6 #c83c8c', '#ff7a7a #ffd24a #6fe08f #c39bff #7aa8ff #ffa24a #5fe0ea #ff8ac8'),
  palette('Grouped by job', 'Pitch violet, dynamics amber, CCs slate', '#1b7f8f #9a6c1f #b5862f #c9a25a #6c55a0 #8a72bf #566676 #6f8090', '#7fdcea #d9b36c #e6c78a #efd9a8 #b7a3d9 #c9b8e8 #a3b2c2 #bcc8d4'),
  palette('Periwinkle', 'Lilac, periwinkle, slate, mist', '#424874 #6a62a8 #5e7e7a #7b72c0 #5d6470 #4f5a9a #6e7682 #6f8c88', '#a6b1e1 #dcd6f7 #d6e5e3 #c3bcf0 #cacfd6 #8f98cf #b7c4cf #c5d6d3'),
  palette('Cherry and sand', 'Cherry, apricot, caramel, charcoal blue', '#a4243b #b87a22 #8a7b45 #bd632f #273e47 #8c3a2a #7a6f55 #4a6470', '#e0566b #e3a24a #d8c99b #d9784a #7fa3b0 #c98a6a #b8ad88 #a9bcc2'),
  palette('Baltic', 'Baltic, cerulean, sky, alabaster', '#2f6690 #7a7d75 #3a7ca5 #16425b #4a8fae #5d7f99 #8a8d86 #2c5470', '#81c3d7 #d9dcd6 #6f9fd0 #a9dbe8 #4f86b8 #b8c6d4 #c9ccc4 #8fb4c9'),
  palette('Golden hour', 'Pollen, sunflower, pumpkin', '#b8860b #a8741a #9a7a3a #c2581a #8f6a10 #b0602a #8a7240 #9a6a20', '#ffd151 #edb230 #ffdda1 #e77728 #f8c537 #f0975a #e8c98a #d9a35a'),
];

// Lane colours the face draws with while palette 0 is chosen.
export const laneColours = (palette, theme) => {
  const p = kPalettes[palette] || kPalettes[0];
  return theme === 'light' ? p.light : p.dark;
};
