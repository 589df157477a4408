#!/usr/bin/env bash
# Sets up the machine, builds everything, and renders the demo phrase through the built
# plug-ins with the project's own host (results in build/release/demo).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
bash scripts/build.sh Release
bash scripts/render_demo.sh build/release
echo "Built into build/release; renders in build/release/demo."
