#!/usr/bin/env bash
# A drum sequencer's songs in the render host: a factory preset plays its groove (the kick of
# its first pattern, bar after bar), and a session saved after it restores the same song in a
# fresh process, as VST3 and LV2.
#   render_drum_session_test.sh <render host> <dir holding the bundles> <bundle name> <preset file> <work dir>
set -euo pipefail
host="$1"; bundles="$2"; name="$3"; preset="$4"; work="$5"
rm -rf "$work"; mkdir -p "$work"
export QUILLMERE_USER_DATA="$work/user"
mkdir -p "$QUILLMERE_USER_DATA"

render() { timeout 120 "$host" --plugin "$bundles/$name.$1" "${@:2}" > /dev/null 2>> "$work/stderr.txt"; }

# note-ons of a list as "sample note" in decimal, channel 10 only
kicks() {
  awk 'function hex(t,  i, v) { v = 0; for (i = 1; i <= length(t); i++) v = v * 16 + index("0123456789abcdef", substr(t, i, 1)) - 1; return v }
       hex($2) == 153 && hex($3) == 36 && hex($4) > 0 { print $1 }' "$1"
}

# The kick's steps from the preset's song: the first "on" list is pattern 1's row 0, the kick.
steps=$(grep -o '&quot;on&quot;: \[[0-9, ]*\]' "$preset" | head -n 1 | sed 's/.*\[\(.*\)\]/\1/')
[ -n "$steps" ] || { echo "no kick row in $preset"; exit 1; }
# 1/16 at 120 BPM and 48 kHz is 6000 samples; two bars of a 16-step row, whose even steps
# no swing moves.
echo "$steps" | tr -d ' ' | tr ',' '\n' \
  | awk '{ on[NR - 1] = $1; n = NR } END { for (b = 0; b < 2; b++) for (s = 0; s < n; s++) if (on[s] == 1) print (b * n + s) * 6000 }' \
  > "$work/expected.txt"
[ -s "$work/expected.txt" ] || { echo "the preset's kick row is empty"; exit 1; }

for format in vst3 lv2; do
  render $format --preset "$preset" --tempo 120 --seconds 4 --midi-list "$work/preset-$format.txt" \
    --save-state "$work/state-$format.bin"
  kicks "$work/preset-$format.txt" > "$work/kicks-$format.txt"
  cmp -s "$work/expected.txt" "$work/kicks-$format.txt" \
    || { echo "$format: the preset does not play its groove's kick"; diff "$work/expected.txt" "$work/kicks-$format.txt" | head; exit 1; }

  render $format --state "$work/state-$format.bin" --tempo 120 --seconds 4 --midi-list "$work/restored-$format.txt"
  cmp -s "$work/preset-$format.txt" "$work/restored-$format.txt" \
    || { echo "$format: the restored session plays another song"; diff "$work/preset-$format.txt" "$work/restored-$format.txt" | head; exit 1; }
done
echo "$name: $(basename "$preset" .xml) plays its groove and its session restores it"
