#!/usr/bin/env bash
# Runs an LV2 bundle in Debian's lilv-based host on a dummy JACK server: the manifest
# reads, the plug-in instantiates, and audio through it comes out.
#   jalv_test.sh <dir holding NAME.lv2> <plugin URI> <work dir> <lowest peak> <highest peak>
# The input is a 440 Hz click of amplitude 0.5; the output peak must fall in the range.
set -euo pipefail
bundles="$1"; uri="$2"; work="$3"; low="$4"; high="$5"
rm -rf "$work"; mkdir -p "$work"
export LV2_PATH="$bundles:/usr/lib/lv2"
. "$(dirname "$0")/jack_dummy.sh"
jack_dummy_name "$bundles"

pids=()
trap jack_dummy_stop EXIT

lv2info "$uri" > "$work/lv2info.txt"
grep -q "Class:" "$work/lv2info.txt"

jack_dummy_start "$work/jackd.log"
pids+=($jack_pid)

# jalv reads commands from its standard input: keep it open until this script ends.
mkfifo "$work/commands"
jalv -n quillmere-under-test "$uri" < "$work/commands" > "$work/jalv.log" 2>&1 &
pids+=($!)
exec 3> "$work/commands"
# jalv registers its ports one by one and activates after: wait for an input and an output.
for _ in $(seq 300); do
  jack_lsp > "$work/ports.txt" 2>/dev/null || true
  grep "^quillmere-under-test:" "$work/ports.txt" | grep -qi "in" \
    && grep "^quillmere-under-test:" "$work/ports.txt" | grep -qi "out" && break
  sleep 0.1
done
sleep 0.5
jack_lsp > "$work/ports.txt"
grep -q "quillmere-under-test:" "$work/ports.txt" || { cat "$work/jalv.log"; exit 1; }

inputs=$(grep "^quillmere-under-test:" "$work/ports.txt" | grep -i "in" | head -n 2)
outputs=$(grep "^quillmere-under-test:" "$work/ports.txt" | grep -i "out" | head -n 2)

jack_metro -n metro -b 120 -f 440 -a 0.5 -d 100 > /dev/null 2>&1 &
pids+=($!)
for _ in $(seq 300); do jack_lsp 2>/dev/null | grep -q "^metro:" && break; sleep 0.1; done
connect() {
  for _ in $(seq 50); do jack_connect "$1" "$2" 2>/dev/null && return 0; sleep 0.1; done
  jack_connect "$1" "$2"
}
for p in $inputs; do connect metro:120_bpm "$p"; done

out1=$(echo "$outputs" | sed -n 1p)
jack_rec -f "$work/out.wav" -d 2 "$out1" > /dev/null 2>&1 || true

peak=$(sox "$work/out.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
echo "jalv output peak: $peak"
awk -v p="$peak" -v lo="$low" -v hi="$high" 'BEGIN { exit !(p >= lo && p <= hi) }'
