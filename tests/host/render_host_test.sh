#!/usr/bin/env bash
# The render host as the README uses it: --help lists the options, a preset renders the same
# through VST3 and LV2, and a render runs past its input by the plug-in's reported tail.
#   render_host_test.sh <render host> <dir holding the bundles> <factory preset file> <work dir>
set -euo pipefail
host="$1"; bundles="$2"; preset="$3"; work="$4"
rm -rf "$work"; mkdir -p "$work"
export QUILLMERE_USER_DATA="$work/user"
mkdir -p "$QUILLMERE_USER_DATA"

"$host" --help > "$work/help.txt"
for option in --plugin --input --output --preset --tail --info; do
  grep -q -- "$option" "$work/help.txt" || { echo "--help does not list $option"; exit 1; }
done

for format in vst3 lv2; do
  timeout 120 "$host" --plugin "$bundles/QuillmereHalden.$format" --preset "$preset" --signal noise --seconds 0.5 \
    --tail 0.5 --output "$work/preset-$format.wav" > "$work/preset-$format.txt"
done
cmp "$work/preset-vst3.wav" "$work/preset-lv2.wav" || { echo "the preset renders differently in VST3 and LV2"; exit 1; }

# The reported tail, from --info, decides the render's length past the input.
timeout 120 "$host" --plugin "$bundles/QuillmereHalden.vst3" --preset "$preset" --info > "$work/info.json"
tail=$(tr -d "\r" < "$work/info.json" | sed -n 's/^ *"tail": \([0-9.eE+-]*\),*$/\1/p')
timeout 300 "$host" --plugin "$bundles/QuillmereHalden.vst3" --preset "$preset" --signal noise --seconds 0.5 \
  --output "$work/tail.wav" > "$work/tail.txt"
seconds=$(sed -n 's/^output seconds \([0-9.eE+-]*\) .*/\1/p' "$work/tail.txt")
awk -v s="$seconds" -v t="$tail" 'BEGIN { exit !(t > 0.5 && s > 0.5 + t - 0.01 && s < 0.5 + t + 0.01) }' \
  || { echo "rendered $seconds s for 0.5 s of input and a reported tail of $tail s"; exit 1; }
echo "tail $tail s, rendered $seconds s"
