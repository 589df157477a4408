#!/usr/bin/env bash
# Runs one target once over each input that once crashed or hung it:
#   replay_fuzz.sh <fuzzer>
# The inputs are regressions/<Name>/*; any crash, hang or sanitizer finding fails the run.
set -uo pipefail
fuzzer="$1"
name=$(basename "$fuzzer")
name="${name#quillmere_fuzz_}"
here="$(cd "$(dirname "$0")" && pwd)"
dir=$(find "$here/regressions" -mindepth 1 -maxdepth 1 -type d -iname "$name")
if [ -z "$dir" ]; then
  echo "$name: no regression inputs" >&2
  exit 1
fi
mapfile -t inputs < <(find "$dir" -type f | sort)
work="$fuzzer.replay"
mkdir -p "$work"
"$fuzzer" -timeout=10 -rss_limit_mb=4096 -artifact_prefix="$work/" "${inputs[@]}" > "$work/log" 2>&1
status=$?
if [ "$status" -ne 0 ]; then
  tail -n 60 "$work/log"
  echo "$name: an input of $dir failed (exit $status)" >&2
  exit "$status"
fi
echo "$name: ${#inputs[@]} regression inputs replayed"
