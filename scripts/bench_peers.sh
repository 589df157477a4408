#!/usr/bin/env bash
# Puts our bundles next to Debian's packaged LV2 effects of the same jobs: the same
# noise-burst input through each, in the project's render host, in one run, at 48 kHz
# stereo in 512-sample blocks, printing each one's real-time factor side by side.
# Not part of CI: it installs the peers' packages when they are missing.
#
#   scripts/bench_peers.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build/release}"
host="$build/host/quillmere_render_host"
seconds=60

# job|Debian package|URI pattern (lv2ls, case-insensitive). Each new product adds its
# peers here and one line to ours below.
peers=(
    "chorus|calf-plugins|calf.*/MultiChorus$"
    "chorus|swh-lv2|swh-plugins/multivoiceChorus$"
    "phaser|calf-plugins|calf.*/Phaser$"
    "phaser|swh-lv2|swh-plugins/autoPhaser$"
    "tremolo|calf-plugins|calf.*/Pulsator$"
    "tremolo|mda-lv2|mda/Leslie$"
    "reverb|calf-plugins|calf.*/Reverb$"
    "reverb|dragonfly-reverb-lv2|dragonfly.*[Rr]oom"
    "reverb|dragonfly-reverb-lv2|dragonfly:plate$"
    "reverb|dragonfly-reverb-lv2|/dragonfly-reverb$"
    "delay|calf-plugins|calf.*/VintageDelay$"
    "delay|mda-lv2|mda/Delay$"
    "bit crusher|calf-plugins|calf.*/Crusher$"
    "bit crusher|swh-lv2|swh-plugins/decimator$"
    "compressor|calf-plugins|calf.*/Compressor$"
    "compressor|swh-lv2|swh-plugins/sc4$"
    "ring mod|calf-plugins|calf.*/RingModulator$"
    "ring mod|mda-lv2|mda/RingMod$"
    "granular|zam-plugins|zamaudio.*ZamGrains$"
)
# job|bundle in the build's plug-in folder|preset file in the build folder, or none
ours=(
    "multi-effect|QuillmereHalden.vst3|plugins/halden/factory/Init.xml"
    "modulation|QuillmereWavern.vst3|plugins/wavern/factory/Init.xml"
    "reverb|QuillmereVaulta.vst3|plugins/vaulta/factory/Init.xml"
    "reverb|QuillmereVaulta.vst3|plugins/vaulta/factory/Blackface Spring.xml"
    "lo-fi|QuillmereGrittle.vst3|plugins/grittle/factory/Init.xml"
    "delay|QuillmereReflet.vst3|plugins/reflet/factory/Init.xml"
    "granular|QuillmerePollex.vst3|plugins/pollex/factory/Init.xml"
)

missing=()
for entry in "${peers[@]}"; do
    package="$(cut -d '|' -f 2 <<< "$entry")"
    dpkg -s "$package" > /dev/null 2>&1 || missing+=("$package")
done
if [ "${#missing[@]}" -gt 0 ]; then
    mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
    echo "installing ${missing[*]}"
    apt-get install -y --no-install-recommends "${missing[@]}" > /dev/null
fi

export QUILLMERE_USER_DATA="$(mktemp -d)"
work="$(mktemp -d)"
trap 'rm -rf "$QUILLMERE_USER_DATA" "$work"' EXIT
# Noise bursts: a quarter second on, a quarter off, for the length of the run.
python3 - "$work/bursts.wav" "$seconds" <<'PY'
import random, struct, sys, wave
path, seconds, rate = sys.argv[1], int(sys.argv[2]), 48000
random.seed(7)
frames = bytearray()
for i in range(seconds * rate):
    on = (i // (rate // 4)) % 2 == 0
    for _ in range(2):
        v = int(0.3 * 32767 * (random.random() * 2 - 1)) if on else 0
        frames += struct.pack('<h', v)
with wave.open(path, 'wb') as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate); w.writeframes(bytes(frames))
PY

# Real-time factor: audio seconds per second of the render, load time aside (a one-block
# render of the same plug-in is timed and taken off).
render_seconds() {
    local start end
    start=$(date +%s.%N)
    "$host" "$@" --rate 48000 --block 512 --tail 0 --output "$work/out.wav" > /dev/null 2>&1 || return 1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
factor() {
    local full short
    full=$(render_seconds "$@" --input "$work/bursts.wav") || { echo "failed"; return; }
    short=$(render_seconds "$@" --signal silence --seconds 0.0107) || { echo "failed"; return; }
    echo "$seconds / ($full - $short)" | bc -l | xargs printf '%.0f'
}

printf '%-13s %-58s %s\n' job plug-in "x realtime"
for entry in "${ours[@]}"; do
    IFS='|' read -r job bundle preset <<< "$entry"
    args=(--plugin "$build/plugins/$bundle")
    label="$bundle"
    [ -n "$preset" ] && args+=(--preset "$build/$preset") && label+=" ($(basename "$preset" .xml))"
    printf '%-13s %-58s %s\n' "$job" "$label" "$(factor "${args[@]}")"
done
for entry in "${peers[@]}"; do
    IFS='|' read -r job package pattern <<< "$entry"
    uri=$(lv2ls | grep -iE "$pattern" | head -n 1 || true)
    if [ -z "$uri" ]; then
        printf '%-13s %-58s %s\n' "$job" "($package: none matches $pattern)" "-"
        continue
    fi
    bundle=$(lv2info "$uri" | sed -n 's|^[[:space:]]*Bundle:[[:space:]]*file://\(.*\)/$|\1|p' | head -n 1)
    printf '%-13s %-58s %s\n' "$job" "$uri" "$(factor --plugin "$bundle" --uri "$uri")"
done
