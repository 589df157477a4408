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

// The status the page keeps: the editor's reply, read leniently.
export function faceStatusFrom(reply) {
  if (!reply || typeof reply !== 'object') return null;
  return {
    product: reply.product || reply.slug || '', version: reply.version || '', enabled: !!(reply.enabled ?? reply.updatesEnabled),
    checking: !!reply.checking, checked: reply.checked || '', reached: reply.reached !== false, available: !!reply.available,
    latest: reply.latest || '', automatic: reply.automatic !== false, announce: reply.announce || '',
  };
}
