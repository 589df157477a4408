#!/usr/bin/env bash
# lv2_validate over a built bundle. JUCE's manifest writer is known to produce a few
# errors (doap fields on the plug-in, port properties on parameters, the program
# property, UI extension data and the options interface); anything else fails.
#   lv2_validate.sh <NAME.lv2> <report file>
set -euo pipefail
bundle="$1"; report="$2"
mkdir -p "$(dirname "$report")"
lv2_validate "$bundle"/*.ttl > "$report" 2>&1 || true

unexpected=$(awk '
  function flush() {
    if (block == "") return
    known = block ~ /doap#Project/ \
         || (block ~ /lv2core#Port/ && block ~ /portProperty/) \
         || (block ~ /:Program/ && (block ~ /undefined property/ || block ~ /has no label/)) \
         || block ~ /noUserResize/ \
         || block ~ /options#interface/
    if (!known) print block
    block = ""
  }
  /^error:/ { flush(); block = $0; next }
  # Some reports put a blank line between an error and its subject lines.
  /^$/ { next }
  /^       / { if (block != "") block = block "\n" $0; next }
  { flush() }
  END { flush() }
' "$report")

errors=$(grep -c '^error:' "$report" || true)
echo "lv2_validate: $errors errors, report in $report"
if [ -n "$unexpected" ]; then
  echo "errors outside the known set:"
  echo "$unexpected"
  exit 1
fi
