#!/usr/bin/env bash
# The demo renders with the hot loops on their AVX2 build (where the processor has it) and on
# their baseline build must be the same files, byte for byte.
#
#   render_instruction_sets.sh <build-dir> <work-dir>
set -euo pipefail
build="$(cd "$1" && pwd)"
work="$2"
scripts="$(cd "$(dirname "$0")/../../scripts" && pwd)"
rm -rf "$work"
mkdir -p "$work/native" "$work/baseline"

env -u QUILLMERE_CPU timeout 120 bash "$scripts/render_demo.sh" "$build" "$work/native"
QUILLMERE_CPU=baseline timeout 120 bash "$scripts/render_demo.sh" "$build" "$work/baseline"

count=0
for native in "$work/native"/*.wav; do
    name="$(basename "$native")"
    [ "$name" = demo.wav ] && continue
    cmp "$native" "$work/baseline/$name"
    count=$((count + 1))
done
if [ "$count" -lt 5 ]; then
    echo "only $count renders to compare" >&2
    exit 1
fi
echo "$count renders the same on both instruction sets"
