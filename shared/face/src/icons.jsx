// Small line icons of the header tools.
export const Icon = ({ d, size = 14 }) => (
  <svg viewBox="0 0 16 16" width={size} height={size} fill="none" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" strokeLinejoin="round"><path d={d} /></svg>
);
export const icons = {
  prev: 'M10 3 5 8l5 5', next: 'M6 3l5 5-5 5', save: 'M3 3h8l2 2v8H3zM5 3v4h5V3M5 13v-3h6v3',
  dice: 'M3 3h10v10H3zM6 6h.01M10 10h.01M10 6h.01M6 10h.01', tuner: 'M2 12a6 6 0 0 1 12 0M8 12 11 6', eq: 'M4 2v12M8 2v12M12 2v12M2 10h4M6 5h4M10 9h4',
  theme: 'M8 2a6 6 0 1 0 6 6 4.5 4.5 0 0 1-6-6z', close: 'M4 4l8 8M12 4l-8 8', check: 'M3 8.5 6.5 12 13 4', dots: 'M3 8h.01M8 8h.01M13 8h.01',
};

