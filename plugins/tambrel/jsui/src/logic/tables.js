// The page's fixed vocabulary: voices, styles, rates, kits, palettes and drum names.

export const VOICES = ['Kick', 'Snare', 'Clap', 'Cl Hat', 'Op Hat', 'Tom', 'Perc', 'Ride'];
export const STYLES = ['Techno', 'House', 'D&B', 'Breaks', 'Hip-Hop', 'Trap', 'Garage', 'Electro'];
export const RATES = ['1/4', '1/8D', '1/4T', '1/8', '1/16D', '1/8T', '1/16', '1/32D', '1/16T', '1/32'];
export const RATE_DEFAULT = 6;
export const TRIPLET_RATES = [2, 5, 8];
export const rateText = (rate) => rate.replace(/D$/, '.');
export const AUTO_RATES = ['½ bar', '1 bar', '2 bars', '4 bars', '8 bars'];
export const AUTO_RATE_DEFAULT = 3;
export const CHANNELS = Array.from({ length: 16 }, (_, i) => `Ch ${i + 1}`);
export const CHANNEL_DEFAULT = 10;

export const HIT = 0.75;
export const GHOST = 0.35;
export const ACCENT = 1.0;
export const MAX_NUDGE = 0.5;
export const MAX_STEPS = 64;
export const CUSTOM_KIT = 7;

export const KITS = [
  { name: 'Most drum samplers', notes: [36, 38, 39, 42, 46, 45, 37, 51], rows: null, order: null,
    hint: "General MIDI, the standard drum map: Ableton Live's Drum Racks, Logic's Drum Machine Designer kits, FL Studio's FPC, most drum samplers and many Battery kits" },
  { name: 'Pads', notes: [36, 37, 38, 39, 40, 41, 42, 43], rows: null, order: null,
    hint: "One pad each from C1 up, in row order - Maschine's pads, and most pad samplers" },
  { name: 'XLN XO', notes: [36, 38, 39, 40, 41, 37, 42, 43], rows: ['Kick 1', 'Snare', 'Clap', 'Cl HH', 'Op HH', 'Kick 2', 'Flex 1', 'Flex 2'], order: [0, 5, 1, 2, 3, 4, 6, 7],
    hint: "XO's eight slots, C1 to G1: Kick 1, Kick 2, Snare, Clap, the hats and the two Flex slots - the rows take XO's names and order" },
  { name: 'Roland TR-8S / TR-8', notes: [36, 38, 39, 42, 46, 43, 37, 51], rows: ['BD', 'SD', 'HC', 'CH', 'OH', 'LT', 'RS', 'RC'], order: null,
    hint: "Roland's default notes: the tom is the Low Tom (43), Perc the Rim Shot, Ride the RC" },
  { name: 'Behringer RD-8', notes: [36, 40, 39, 42, 46, 45, 37, 51], rows: ['BD', 'SD', 'CP', 'CH', 'OH', 'LT', 'RS', 'CY'], order: null,
    hint: "Behringer's default notes: the snare is on 40, Ride plays the Cymbal" },
  { name: 'Behringer RD-9', notes: [36, 38, 39, 42, 46, 45, 37, 51], rows: ['BD', 'SD', 'Clap', 'CH', 'OH', 'LT', 'RS', 'Ride'], order: null,
    hint: "Behringer's default notes - General MIDI's" },
  { name: 'Korg volca beats', notes: [36, 38, 39, 42, 46, 43, 50, 49], rows: ['Kick', 'Snare', 'Clap', 'Cl Hat', 'Op Hat', 'Lo Tom', 'Hi Tom', 'Silent'], order: null,
    hint: "Korg's notes: Perc plays the Hi Tom; the last row is silent (the volca's crash, claves and agogo take no note)" },
];
export const CUSTOM_KIT_ENTRY = { name: 'Custom', hint: "Each row's own note, set in the Notes window or learned" };
export const KIT_NOTE = 'Which note each drum sends. Pick yours, or set each row\'s own in the Notes window - Learn takes it from a pad you hit.';

export const PALETTES = [
  { name: 'Studio', note: 'Red kick, amber snares, teal cymbals', colours: ['#e5484d', '#f2a65a', '#f5b56e', '#7cc8bf', '#86cec5', '#8aa5e0', '#c29ad1', '#91d3cb'] },
  { name: 'Mono', note: 'One ink, the kick a little stronger', colours: ['#d8dcdd', '#aab0b2', '#b4babc', '#8c9294', '#959b9d', '#9fa5a7', '#a5abad', '#9a9fa1'] },
  { name: 'Ember', note: 'Warm all over: reds, oranges, sand', colours: ['#e04f3a', '#f08a3c', '#f39a52', '#e8c37a', '#ecca86', '#d9784f', '#c9925f', '#efd292'] },
  { name: 'Ocean', note: 'Cool all over: blues and greens', colours: ['#4f8fe0', '#55b7d8', '#62c0de', '#5fc9a3', '#6ad0ab', '#7e8fe6', '#9a86e0', '#74d5b3'] },
  { name: 'Neon', note: 'Bright on the dark face', colours: ['#ff4d6d', '#ffb703', '#ffc933', '#3ef0c5', '#4cf5cc', '#4d8cff', '#c77dff', '#5cf7d3'] },
  { name: 'Pastel', note: 'Soft, for the light face', colours: ['#e88a8f', '#efc08d', '#f2c99a', '#9fd2c4', '#a8d7ca', '#a9b9e6', '#cdb2e0', '#b1dccf'] },
  { name: 'Green', note: 'Shades of green, the kick the deepest', colours: ['#1f9e57', '#45b879', '#58c287', '#86d6a8', '#95dcb3', '#34ad6a', '#70cd99', '#a8e3c0'] },
  { name: 'Blue', note: 'Shades of blue, the kick the deepest', colours: ['#2a62d6', '#5085e8', '#6293ec', '#8fb5f3', '#9dbff4', '#3f74e0', '#78a4ef', '#b0cbf6'] },
  { name: 'Yellow', note: 'Shades of yellow, the kick the deepest', colours: ['#c98f00', '#e0ab1d', '#e6b532', '#efcc6c', '#f1d27b', '#d69e0a', '#ebc24f', '#f4dc95'] },
];

export const GM_NAMES = {
  35: 'Acoustic Kick', 36: 'Kick', 37: 'Side Stick', 38: 'Snare', 39: 'Clap', 40: 'Electric Snare', 41: 'Low Floor Tom', 42: 'Closed Hat',
  43: 'High Floor Tom', 44: 'Pedal Hat', 45: 'Low Tom', 46: 'Open Hat', 47: 'Low-Mid Tom', 48: 'Hi-Mid Tom', 49: 'Crash', 50: 'High Tom',
  51: 'Ride', 52: 'China', 53: 'Ride Bell', 54: 'Tambourine', 55: 'Splash', 56: 'Cowbell', 57: 'Crash 2', 58: 'Vibraslap', 59: 'Ride 2',
  60: 'Hi Bongo', 61: 'Low Bongo', 62: 'Mute Hi Conga', 63: 'Open Hi Conga', 64: 'Low Conga', 65: 'High Timbale', 66: 'Low Timbale',
  67: 'High Agogo', 68: 'Low Agogo', 69: 'Cabasa', 70: 'Maracas', 71: 'Short Whistle', 72: 'Long Whistle', 73: 'Short Guiro',
  74: 'Long Guiro', 75: 'Claves', 76: 'Hi Wood Block', 77: 'Low Wood Block', 78: 'Mute Cuica', 79: 'Open Cuica', 80: 'Mute Triangle',
  81: 'Open Triangle',
};
