#!/usr/bin/env bash
# Runs the validation battery on the faulty fixture: it must exit non-zero and name each
# planted fault in the check that should catch it.
#   validate_catches_faults.sh <quillmere_validate> <bundle>
set -uo pipefail
validate="$1"; bundle="$2"
out=$("$validate" --plugin "$bundle" --layouts mono,stereo --no-editor --max-allocations 0 2>&1)
status=$?
echo "$out"
[ "$status" -ne 0 ] || { echo "the battery passed a faulty bundle"; exit 1; }
checks=("automation: .*non-finite" "automation: .*more than twice" "state fuzz: " "allocations in processBlock: " "programs: .*again")
# JUCE's LV2 hosting formats values itself: only VST3 reaches the plug-in's text functions.
[[ "$bundle" == *.vst3 ]] && checks+=("parameter accessors: .*Freq")
missing=0
for check in "${checks[@]}"; do
  grep -q "^FAIL  $check" <<< "$out" || { echo "not caught: $check"; missing=1; }
done
exit $missing
