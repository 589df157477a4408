#!/usr/bin/env bash
# A frozen loop survives the session in Debian's lilv-based host: Quillmere Pollex with Freeze
# on plays noise in the render host, which saves its state as an LV2 host does; jalv opens that
# state from a save directory (-l) on a dummy JACK server with nothing at its inputs, and what
# comes out is the loop replaying. A fresh instance in jalv, without the state, is silent.
#   jalv_frozen_loop_test.sh <render host> <dir holding the bundles> <work dir>
set -euo pipefail
host="$1"; bundles="$2"; work="$3"
rm -rf "$work"; mkdir -p "$work/state"
export QUILLMERE_USER_DATA="$work/user"
mkdir -p "$QUILLMERE_USER_DATA"
export LV2_PATH="$bundles:/usr/lib/lv2"
uri=urn:quillmere:quillmerepollex

# No dry signal, no delay or reverb: what is heard is the loop's replay alone.
timeout 120 "$host" --plugin "$bundles/QuillmerePollex.lv2" --tempo 120 --tail 0 --param freeze=1 --param dry=0 \
  --param delon=0 --param revon=0 --signal noise --seconds 6 --output "$work/first.wav" \
  --save-state "$work/frozen.state" > /dev/null 2>&1
# A save directory as jalv reads it: the state described under its file's own URI.
{
  printf '@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n'
  printf '@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n'
  sed '1s|^<[^>]*>|<>|' "$work/frozen.state"
} > "$work/state/state.ttl"

. "$(dirname "$0")/jack_dummy.sh"
jack_dummy_name "$bundles"
pids=()
cleanup() {
  exec 3>&- 2>/dev/null || true
  jack_dummy_stop
}
trap cleanup EXIT
jack_dummy_start "$work/jackd.log"
pids+=($jack_pid)

# Runs jalv with the given arguments, records 3 s of its first output after a second to settle,
# and leaves the recording's RMS in rms.
listen() {
  local name="$1"; shift
  mkfifo "$work/$name.commands"
  jalv -n "$name" "$@" < "$work/$name.commands" > "$work/$name.log" 2>&1 &
  local jalv=$!
  pids+=($jalv)
  exec 3> "$work/$name.commands"
  local out=""
  for _ in $(seq 300); do
    out=$(jack_lsp 2>/dev/null | grep "^$name:" | grep -i "out" | head -n 1 || true)
    [ -n "$out" ] && break
    sleep 0.1
  done
  [ -n "$out" ] || { echo "jalv $name has no output port"; cat "$work/$name.log"; exit 1; }
  sleep 1
  jack_rec -f "$work/$name.wav" -d 3 "$out" > /dev/null 2>&1 || true
  exec 3>&-
  kill "$jalv" 2>/dev/null || true
  wait "$jalv" 2>/dev/null || true
  rms=$(sox "$work/$name.wav" -n stat 2>&1 | sed -n 's/^RMS *amplitude: *//p')
}

listen restored -l "$work/state"
restored=$rms
listen fresh "$uri"
fresh=$rms
echo "jalv: the restored session's output RMS $restored, a fresh instance's $fresh"
awk -v r="$restored" -v f="$fresh" 'BEGIN { exit !(r > 0.01 && f < 0.1 * r) }' \
  || { echo "jalv does not replay the frozen loop of the saved session"; exit 1; }
