#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$(date +%s)
bash scripts/setup.sh
bash scripts/build.sh Release
built=$(date +%s)

ctest --test-dir build/release --output-on-failure -j "$(nproc)"
echo "build: $((built - start)) s, tests: $(( $(date +%s) - built )) s"
