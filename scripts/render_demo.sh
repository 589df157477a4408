#!/usr/bin/env bash
# The main job: renders the project's demo phrase through built plug-ins with the project's
# own host, writing one WAV per plug-in and preset beside the demo sample.
#
#   scripts/render_demo.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
host="$build/host/quillmere_render_host"
out="$build/demo"
mkdir -p "$out"
"$build/tools/quillmere_make_demo_sample" "$out/demo.wav"

# bundle|program name
renders=(
    "QuillmereHalden.vst3|Init"
    "QuillmereHalden.vst3|Big Picture"
    "QuillmereHalden.vst3|Demo Chain"
    "QuillmereHalden.vst3|First Light"
    "QuillmereHalden.lv2|Init"
)

# Renders go to a private data folder so they never touch the user's presets.
export QUILLMERE_USER_DATA="$(mktemp -d)"
trap 'rm -rf "$QUILLMERE_USER_DATA"' EXIT

for entry in "${renders[@]}"; do
    bundle="${entry%%|*}"
    program="${entry#*|}"
    name="${bundle%%.*}-${bundle##*.}-$(echo "$program" | tr 'A-Z ' 'a-z-')"
    "$host" --plugin "$build/plugins/$bundle" --input "$out/demo.wav" --rate 48000 --block 512 \
        --program-name "$program" --output "$out/$name.wav"
    peak=$(sox "$out/$name.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
    echo "rendered $out/$name.wav (peak $peak)"
done
