// The page's small icons.
export const Svg = ({ d, size = 14, fill = 'none', width = 1.6 }) => (
  <svg viewBox="0 0 16 16" width={size} height={size} fill={fill} stroke={fill === 'none' ? 'currentColor' : 'none'} strokeWidth={width} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true"><path d={d} /></svg>
);
export const paths = {
  play: 'M5 3.5v9l7-4.5z', stop: 'M4.5 4.5h7v7h-7z', lock: 'M4.5 7.5h7v6h-7zM6 7.5V5.5a2 2 0 0 1 4 0v2', unlock: 'M4.5 7.5h7v6h-7zM6 7.5V5.5a2 2 0 0 1 3.8-.8',
  grip: 'M6 4h.01M10 4h.01M6 8h.01M10 8h.01M6 12h.01M10 12h.01', left: 'M10 3 5 8l5 5', right: 'M6 3l5 5-5 5', up: 'M3 10l5-5 5 5', down: 'M3 6l5 5 5-5',
  undo: 'M5 6H10a3 3 0 0 1 0 6H7M5 6l2.5-2.5M5 6l2.5 2.5', redo: 'M11 6H6a3 3 0 0 0 0 6h3M11 6 8.5 3.5M11 6 8.5 8.5',
  gear: 'M8 5.5a2.5 2.5 0 1 0 0 5 2.5 2.5 0 0 0 0-5zM8 1.5v2M8 12.5v2M1.5 8h2M12.5 8h2M3.4 3.4l1.4 1.4M11.2 11.2l1.4 1.4M3.4 12.6l1.4-1.4M11.2 4.8l1.4-1.4',
  menu: 'M3 4.5h10M3 8h10M3 11.5h10', reset: 'M3.5 8a4.5 4.5 0 1 0 1.3-3.2M3.5 3v2.5H6', mutate: 'M2.5 5.5h8l-2-2M13.5 10.5h-8l2 2', fold: 'M4 6l4 4 4-4', close: 'M4 4l8 8M12 4l-8 8',
};
const PIPS = { 1: [[8, 8]], 2: [[5, 5], [11, 11]], 3: [[5, 5], [8, 8], [11, 11]], 4: [[5, 5], [11, 5], [5, 11], [11, 11]], 5: [[5, 5], [11, 5], [8, 8], [5, 11], [11, 11]], 6: [[5, 4.5], [11, 4.5], [5, 8], [11, 8], [5, 11.5], [11, 11.5]] };
export const DieFace = ({ face, size = 16 }) => (
  <svg viewBox="0 0 16 16" width={size} height={size} aria-hidden="true">
    <rect x="1.5" y="1.5" width="13" height="13" rx="3" fill="none" stroke="currentColor" strokeWidth="1.5" />
    {PIPS[face].map(([x, y]) => <circle key={`${x}-${y}`} cx={x} cy={y} r="1.25" fill="currentColor" />)}
  </svg>
);
