#!/usr/bin/env bash
# Runs a MIDI-effect LV2 bundle in Debian's lilv-based host on a dummy JACK server and reads
# its MIDI output with jack_midi_dump: (a) with no timebase master the plug-in keeps its own
# 120 BPM clock; (b) with jack_transport as timebase master rolling at another tempo, which
# jalv passes on only when the transport changes, the plug-in follows that tempo.
#   jalv_midi_test.sh <dir holding NAME.lv2> <plugin URI> <work dir> <note> <beats apart>
# The note-ons of <note> must come <beats apart> beats apart, at 120 BPM and then at 100 BPM.
set -euo pipefail
bundles="$1"; uri="$2"; work="$3"; note="$4"; beats="$5"
rm -rf "$work"; mkdir -p "$work"
export LV2_PATH="$bundles:/usr/lib/lv2"
export QUILLMERE_USER_DATA="$work/user"
mkdir -p "$QUILLMERE_USER_DATA"
. "$(dirname "$0")/jack_dummy.sh"
jack_dummy_name "$bundles"
export JACK_NO_START_SERVER=1

pids=()
cleanup() {
  exec 3>&- 4>&- 2>/dev/null || true
  jack_dummy_stop
}
trap cleanup EXIT

jack_dummy_start "$work/jackd.log"
pids+=($jack_pid)

mkfifo "$work/commands"
jalv -n quillmere-under-test "$uri" < "$work/commands" > "$work/jalv.log" 2>&1 &
pids+=($!)
exec 3> "$work/commands"
for _ in $(seq 300); do
  jack_lsp -t > "$work/ports.txt" 2>/dev/null || true
  grep -A1 "^quillmere-under-test:" "$work/ports.txt" | grep -q "midi" && break
  sleep 0.1
done
jack_lsp -t > "$work/ports.txt"
# The MIDI output: the plug-in's port followed by its type line.
out=$(awk '/^quillmere-under-test:/ { port = $0; next } port != "" && /midi/ { print port } { port = "" }' "$work/ports.txt" \
      | grep -i "out" | head -n 1)
[ -n "$out" ] || { echo "no MIDI output port"; cat "$work/ports.txt" "$work/jalv.log"; exit 1; }

# Dumps the output for a while into $1 and prints the spacing of the note-ons of $note in
# samples, one a line.
listen() {
  local name="dump-$1"
  jack_midi_dump -a "$name" > "$work/$1.txt" 2>&1 &
  local dump=$!
  pids+=($dump)
  for _ in $(seq 50); do jack_connect "$out" "$name:input" 2>/dev/null && break; sleep 0.1; done
  sleep 5
  kill "$dump" 2>/dev/null || true
  wait "$dump" 2>/dev/null || true
  awk -v n="$note" '$2 ~ /^9/ && $9 == "pitch" { p = $10; sub(",", "", p); if (p + 0 == n && $12 + 0 > 0) { t = $1; sub(":", "", t); if (seen) print t - last; last = t; seen = 1 } }' "$work/$1.txt"
}

# A spacing within a sample of beats at bpm, at least four of them. On a loaded machine the
# dummy driver can lose whole periods (512 frames), which the transport then jumps over: a
# spacing off by whole periods is that, not the plug-in, as long as most spacings are exact.
check() {
  awk -v bpm="$2" -v b="$beats" -v what="$1" '
    { n++; want = b * 60 / bpm * 48000; d = $1 - want
      if (d >= -1 && d <= 1) { exact++; next }
      r = d % 512; if (r < 0) r += 512
      if (r <= 1 || r >= 511) { lost++; print what ": note-ons " $1 " samples apart (lost periods), not " want > "/dev/stderr"; next }
      print what ": note-ons " $1 " samples apart, not " want; bad = 1 }
    END { if (exact < 4 || lost > exact) { print what ": " exact + 0 " exact spacings of " n + 0; bad = 1 } exit bad }'
}

listen own | check "own clock" 120

mkfifo "$work/transport"
jack_transport < "$work/transport" > "$work/transport.log" 2>&1 &
pids+=($!)
exec 4> "$work/transport"
echo "master" >&4
echo "tempo 100" >&4
echo "play" >&4
sleep 0.5
listen master | check "timebase master" 100
echo "note $note every $beats beat(s): at 120 BPM on its own clock and at 100 BPM under a timebase master"
