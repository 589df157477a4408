#!/usr/bin/env bash
# Configures and builds one configuration: scripts/build.sh [Release|Debug]
set -euo pipefail
cd "$(dirname "$0")/.."

config="${1:-Release}"
dir="build/$(echo "$config" | tr '[:upper:]' '[:lower:]')"

cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$config" -DBUILD_TESTING=ON
cmake --build "$dir"
