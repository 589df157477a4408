// Small line icons the grid uses.
const stroke = { fill: 'none', stroke: 'currentColor', strokeWidth: 1.5, strokeLinecap: 'round', strokeLinejoin: 'round' };

export function LockIcon({ open }) {
  return (
    <svg viewBox="0 0 16 16" width="12" height="12" aria-hidden {...stroke}>
      <rect x="3.5" y="7" width="9" height="6.5" rx="1.5" />
      <path d={open ? 'M5.5 7V5a2.5 2.5 0 0 1 5 0' : 'M5.5 7V5a2.5 2.5 0 0 1 5 0V7'} />
    </svg>
  );
}

export function LinkIcon() {
  return (
    <svg viewBox="0 0 16 16" width="13" height="13" aria-hidden {...stroke}>
      <path d="M6.5 9.5l3-3M7 4.5l1-1a2.5 2.5 0 0 1 3.5 3.5l-1 1M9 11.5l-1 1A2.5 2.5 0 0 1 4.5 9l1-1" />
    </svg>
  );
}
