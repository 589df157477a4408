// Sentences of the updates tab, from the face status.
export function updateStatusLine(s) {
  const v = s.version || '';
  if (!s.enabled) return `You have version ${v}. Update checks are off in this build.`;
  if (s.checking) return 'Checking…';
  if (s.available) return `Version ${s.latest} is out - you have ${v}. Updates are free: download it and run the installer.`;
  if (s.reached && s.checked) return `You have the latest version, ${v}.`;
  if (s.reached) return `You have version ${v}.`;
  return `You have version ${v}. The last check for updates did not get an answer - try again in a while.`;
}

const kMonths = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];

export function checkedText(iso) {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  const hh = String(d.getHours()).padStart(2, '0');
  const mm = String(d.getMinutes()).padStart(2, '0');
  return `Last checked ${d.getDate()} ${kMonths[d.getMonth()]}, ${hh}:${mm}`;
}

// The status the page keeps, from the update natives' reply {product, version, updates: {...}}.
// "announce" says whether "latest" is still to be announced.
export function faceStatusFrom(reply) {
  if (!reply || typeof reply !== 'object') return null;
  const u = reply.updates && typeof reply.updates === 'object' ? reply.updates : {};
  return {
    product: typeof reply.product === 'string' ? reply.product : '', version: typeof reply.version === 'string' ? reply.version : '',
    enabled: u.enabled === true, checking: u.checking === true, checked: typeof u.checked === 'string' ? u.checked : '',
    reached: u.reached !== false, available: u.available === true, latest: typeof u.latest === 'string' ? u.latest : '',
    automatic: u.automatic !== false, announce: u.announce === true,
  };
}

// The version the status asks the page to announce, or the empty string.
export const announcedVersion = (s) => (s && s.announce && s.latest ? s.latest : '');
