#!/usr/bin/env bash
# A MIDI effect's bundles in the render host: the layout, MIDI in and out, the "Init" beat at
# 120 BPM on the computed samples, a stopped transport, an LV2 position sent in the first
# block only against one in every block, and the state in a fresh instance.
#   render_midi_test.sh <render host> <dir holding the bundles> <bundle name> <work dir>
#                       [<parameters> <status of the Init note-on> through|consumes]
# (by default 13 parameters, note-ons on channel 10 and the incoming MIDI passed through)
set -euo pipefail
host="$1"; bundles="$2"; name="$3"; work="$4"
parameters="${5:-13}"; status="${6:-153}"; input="${7:-through}"
rm -rf "$work"; mkdir -p "$work"
export QUILLMERE_USER_DATA="$work/user"
mkdir -p "$QUILLMERE_USER_DATA"

render() { timeout 120 "$host" --plugin "$bundles/$name.$1" "${@:2}" > /dev/null 2>> "$work/stderr.txt"; }

# Note 60 on channel 1 at tick 0, off at tick 480 (0.25 s at the file's default 120 BPM).
printf 'MThd\0\0\0\006\0\0\0\001\003\300MTrk\0\0\0\015\0\220\074\144\203\140\200\074\0\0\377\057\0' > "$work/in.mid"

# note-ons of the list: "sample status note velocity" in decimal
ons() {
  awk 'function hex(t,  i, v) { v = 0; for (i = 1; i <= length(t); i++) v = v * 16 + index("0123456789abcdef", substr(t, i, 1)) - 1; return v }
       { s = hex($2) } s >= 144 && s < 160 && hex($4) > 0 { print $1, s, hex($3), hex($4) }' "$1"
}

for format in vst3 lv2; do
  timeout 120 "$host" --plugin "$bundles/$name.$format" --info > "$work/info-$format.json" 2>> "$work/stderr.txt"
  # JUCE's VST3 client adds a parameter per MIDI controller and channel ("MIDI CC c|n").
  count=$(( $(grep -c '"text":' "$work/info-$format.json") - $(grep -c '"name": "MIDI CC ' "$work/info-$format.json" || true) ))
  [ "$count" -eq $((parameters + 1)) ] || { echo "$format: $count parameters, not the $parameters and the bypass"; exit 1; }
  grep -q '"MIDI Channel"' "$work/info-$format.json" || { echo "$format: no MIDI Channel"; exit 1; }

  render $format --tempo 120 --seconds 4 --midi "$work/in.mid" --midi-list "$work/init-$format.txt" --midi-out "$work/init-$format.mid"
  ons "$work/init-$format.txt" > "$work/ons-$format.txt"
  # The Init note (36) at every beat: 24000 samples apart at 48 kHz.
  awk -v status="$status" '$2 == status { if ($3 != 36 || $1 != n * 24000) { print "kick " n " at " $1 ": " $0; bad = 1 } n++ }
       END { if (n != 8) { print n " kicks, not 8"; bad = 1 } exit bad }' "$work/ons-$format.txt" \
    || { echo "$format: the Init beat is off"; exit 1; }
  if [ "$input" = through ]; then
    grep -q '^0 144 60 100$' "$work/ons-$format.txt" || { echo "$format: the incoming note did not come through"; exit 1; }
    grep -q '^12000 80 3c 00$' "$work/init-$format.txt" || { echo "$format: the incoming note-off did not come through"; exit 1; }
    # The plug-in's own events come first at sample 0.
    [ "$(sed -n 2p "$work/init-$format.txt")" = "0 99 24 5f" ] || { echo "$format: order at sample 0"; exit 1; }
  else
    ! grep -q -e '^0 90 3c 64$' -e '^12000 80 3c 00$' "$work/init-$format.txt" || { echo "$format: the incoming note came through"; exit 1; }
  fi
  [ -s "$work/init-$format.mid" ] && head -c 4 "$work/init-$format.mid" | grep -q MThd || { echo "$format: no MIDI file"; exit 1; }

  render $format --tempo 120 --stopped --seconds 2 --midi-list "$work/stopped-$format.txt"
  [ -z "$(ons "$work/stopped-$format.txt")" ] || { echo "$format: a stopped transport plays"; exit 1; }

  # A fresh process restores the channel from the saved state.
  render $format --param channel=0.0666667 --save-state "$work/state-$format.bin"
  render $format --state "$work/state-$format.bin" --tempo 120 --seconds 1 --midi-list "$work/restored-$format.txt"
  [ "$(ons "$work/restored-$format.txt" | awk '{ print $2 }' | sort -u)" = "145" ] \
    || { echo "$format: the restored instance does not play on channel 2"; exit 1; }
done

# 90 BPM from beat 2.5: JUCE's LV2 hosting sends a position only in the blocks the play head
# answers in; a plug-in that loses the transport between them would drift or restart.
for every in 1 0 5; do
  render lv2 --tempo 90 --start-beat 2.5 --seconds 6 --position-every $every --midi-list "$work/lv2-every-$every.txt"
done
render vst3 --tempo 90 --start-beat 2.5 --seconds 6 --midi-list "$work/vst3-every-1.txt"
for f in lv2-every-0 lv2-every-5 vst3-every-1; do
  cmp -s "$work/lv2-every-1.txt" "$work/$f.txt" || { echo "$f differs from a position in every block"; diff "$work/lv2-every-1.txt" "$work/$f.txt" | head; exit 1; }
done
# Beat 3 is half a beat (16000 samples) in; then one kick a beat.
[ "$(ons "$work/lv2-every-1.txt" | head -n 1 | awk '{ print $1 }')" = "16000" ] || { echo "the first kick is not at beat 3"; exit 1; }
echo "$name: Init beat, MIDI input, stop, state and LV2 positions as expected"
