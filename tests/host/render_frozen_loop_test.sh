#!/usr/bin/env bash
# A frozen loop survives the session in the render host: Quillmere Pollex with Freeze on plays
# noise, its state is saved at the end (--save-state), and a fresh instance restored from it
# (--state) on silence replays what the first instance went on playing past that point.
#   render_frozen_loop_test.sh <render host> <dir holding the bundles> <work dir>
set -euo pipefail
host="$1"; bundles="$2"; work="$3"
rm -rf "$work"; mkdir -p "$work"
export QUILLMERE_USER_DATA="$work/user"
mkdir -p "$QUILLMERE_USER_DATA"

plugin="$bundles/QuillmerePollex.vst3"
# No dry signal, no delay or reverb: what is heard is the loop's replay alone.
common=(--plugin "$plugin" --tempo 120 --tail 0 --param freeze=1 --param dry=0 --param delon=0 --param revon=0)

timeout 120 "$host" "${common[@]}" --signal noise --seconds 6 --output "$work/first.wav" \
  --save-state "$work/frozen.state" > /dev/null
timeout 120 "$host" "${common[@]}" --signal noise --seconds 10 --output "$work/through.wav" > /dev/null
timeout 120 "$host" --plugin "$plugin" --tempo 120 --tail 0 --state "$work/frozen.state" --start-beat 12 \
  --signal silence --seconds 4 --output "$work/restored.wav" > /dev/null

# Beats 14..16 of both: the restored loop has had a second to realign and fill its grains.
sox "$work/through.wav" "$work/through-part.wav" trim 7 2
sox "$work/restored.wav" "$work/restored-part.wav" trim 1 2
level=$(sox "$work/restored-part.wav" -n stat 2>&1 | sed -n 's/^RMS *amplitude: *//p')
sox -m -v 1 "$work/through-part.wav" -v -1 "$work/restored-part.wav" "$work/difference.wav"
difference=$(sox "$work/difference.wav" -n stat 2>&1 | sed -n 's/^RMS *amplitude: *//p')
echo "restored loop RMS $level, difference from the first instance RMS $difference"
awk -v l="$level" -v d="$difference" 'BEGIN { exit !(l > 0.01 && d < 0.1 * l) }' \
  || { echo "the restored instance does not replay the frozen loop"; exit 1; }
