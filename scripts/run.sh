#!/usr/bin/env bash
# Sets up the machine and builds everything.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh Release
echo "Built into build/release."
