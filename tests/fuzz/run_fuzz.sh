#!/usr/bin/env bash
# Fuzzes one target for a fixed time from its committed seeds:
#   run_fuzz.sh <fuzzer> <seconds>
# New inputs, the log and any crash go beside the fuzzer (<fuzzer>.work/); the seeds stay as
# they are. A crash, hang, leak or sanitizer finding fails the run.
set -uo pipefail
fuzzer="$1"
seconds="$2"
name=$(basename "$fuzzer")
name="${name#quillmere_fuzz_}"
here="$(cd "$(dirname "$0")" && pwd)"
seeds=$(find "$here/corpus" -mindepth 1 -maxdepth 1 -type d -iname "$name")
work="$fuzzer.work"
mkdir -p "$work/corpus" "$work/crashes"
rm -f "$work/summary"

# A hang of 10 s is a failure too: the XML parser can loop for ever on what the guard refuses.
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=8192 -print_final_stats=1 \
    -artifact_prefix="$work/crashes/" "$work/corpus" "$seeds" > "$work/log" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  grep -m1 '^INFO: Seed:' "$work/log"
  tail -n 80 "$work/log"
  echo "$name: failed (exit $status); the input is in $work/crashes/" >&2
  exit "$status"
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log")
echo "$name: $runs inputs in $seconds s, corpus $(ls "$work/corpus" | wc -l) files" | tee "$work/summary"
