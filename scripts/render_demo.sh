#!/usr/bin/env bash
# The main job: renders the project's demo phrase through built plug-ins with the project's
# own host, writing one WAV per plug-in and preset beside the demo sample, and one MIDI file
# per drum sequencer and preset.
#
#   scripts/render_demo.sh [build-dir [output-dir]]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
host="$build/host/quillmere_render_host"
out="${2:-$build/demo}"
mkdir -p "$out"
"$build/tools/quillmere_make_demo_sample" "$out/demo.wav"

# bundle|factory preset file in the build folder; none renders the preset the plug-in
# starts with ("Init")
renders=(
    "QuillmereHalden.vst3|plugins/halden/factory/Init.xml"
    "QuillmereHalden.vst3|plugins/halden/factory/Big Picture.xml"
    "QuillmereHalden.vst3|plugins/halden/factory/Demo Chain.xml"
    "QuillmereHalden.vst3|plugins/halden/factory/First Light.xml"
    "QuillmereHalden.lv2|"
    "QuillmereWavern.vst3|plugins/wavern/factory/Init.xml"
    "QuillmereWavern.vst3|plugins/wavern/factory/Synced Wobble.xml"
    "QuillmereVaulta.vst3|plugins/vaulta/factory/Init.xml"
    "QuillmereVaulta.vst3|plugins/vaulta/factory/Blackface Spring.xml"
    "QuillmereGrittle.vst3|plugins/grittle/factory/Init.xml"
    "QuillmereGrittle.vst3|plugins/grittle/factory/Broken Speaker.xml"
    "QuillmereReflet.vst3|plugins/reflet/factory/Init.xml"
    "QuillmereReflet.vst3|plugins/reflet/factory/Tape Bounce.xml"
    "QuillmerePollex.vst3|plugins/pollex/factory/Init.xml"
    "QuillmerePollex.vst3|plugins/pollex/factory/Clouds - Cotton Drift.xml"
    "QuillmerePollex.vst3|plugins/pollex/factory/Harmonic - Major Bloom.xml"
    "QuillmerePollex.vst3|plugins/pollex/factory/Rhythmic - Dub Grains.xml"
    "QuillmerePollex.lv2|"
)

# Renders go to a private data folder so they never touch the user's presets.
export QUILLMERE_USER_DATA="$(mktemp -d)"
trap 'rm -rf "$QUILLMERE_USER_DATA"' EXIT

for entry in "${renders[@]}"; do
    bundle="${entry%%|*}"
    preset="${entry#*|}"
    args=()
    stem="init"
    if [ -n "$preset" ]; then
        args=(--preset "$build/$preset")
        stem="$(basename "$preset" .xml)"
    fi
    name="${bundle%%.*}-${bundle##*.}-$(echo "$stem" | tr 'A-Z ' 'a-z-')"
    # Renders ring out for the reported tail; LV2 cannot report one, so its VST3 twin tells it.
    if [ "${bundle##*.}" = lv2 ]; then
        tail=$("$host" --plugin "$build/plugins/${bundle%.*}.vst3" "${args[@]}" --info | tr -d '\r' \
            | sed -n 's/^ *"tail": \([0-9.eE+-]*\),*$/\1/p')
        args+=(--tail "$tail")
    fi
    peak=$("$host" --plugin "$build/plugins/$bundle" --input "$out/demo.wav" --rate 48000 --block 512 \
        "${args[@]}" --output "$out/$name.wav" | awk '/^output peak/ { print $3 }')
    echo "rendered $out/$name.wav (peak $peak)"
done

# The MIDI effects play "Init" or a few presets for 8 s at 120 BPM into MIDI files.
midi_renders=(
    "QuillmereTambrel.vst3|"
    "QuillmereTambrel.vst3|plugins/tambrel/factory/Breaks - Big Beat.xml"
    "QuillmereTambrel.vst3|plugins/tambrel/factory/House - Deep Shuffle.xml"
    "QuillmereTambrel.lv2|plugins/tambrel/factory/Trap - Triplet Flow.xml"
    "QuillmereTambrelFree.vst3|"
    "QuillmereTambrelFree.lv2|plugins/tambrel/factory/Hip-Hop - Boom Bap.xml"
    "QuillmereOstin.vst3|plugins/ostin/factory/Acid - Acid Rain.xml"
    "QuillmereOstin.vst3|plugins/ostin/factory/Arp - Constellation.xml"
)
for entry in "${midi_renders[@]}"; do
    bundle="${entry%%|*}"
    preset="${entry#*|}"
    args=()
    stem="init"
    if [ -n "$preset" ]; then
        args=(--preset "$build/$preset")
        stem="$(basename "$preset" .xml)"
    fi
    name="${bundle%%.*}-${bundle##*.}-$(echo "$stem" | tr 'A-Z' 'a-z' | tr -cs 'a-z0-9' '-' | sed 's/-*$//')"
    "$host" --plugin "$build/plugins/$bundle" --tempo 120 --seconds 8 --tail 0 "${args[@]}" \
        --midi-out "$out/$name.mid" --midi-list "$out/$name.txt" > /dev/null
    notes=$(awk '{ s = substr($2, 1, 1) } s == "9" && $4 != "00" { n++ } END { print n + 0 }' "$out/$name.txt")
    rm -f "$out/$name.txt"
    echo "rendered $out/$name.mid ($notes notes)"
done
