#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test: the release suite, then the unit and host tests
# under AddressSanitizer and UndefinedBehaviorSanitizer (build/asan), then a short run of
# each fuzz target (build/fuzz, clang and libFuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."

start=$(date +%s)
bash scripts/setup.sh
bash scripts/build.sh Release
built=$(date +%s)

# The host tests drive real web views, X servers and JACK beside everything else the run
# loads the machine with: a test gets one more try, so only one that fails twice fails the run
# (ctest still prints the first failure).
ctest --test-dir build/release --output-on-failure -j "$(nproc)" --repeat until-pass:2
released=$(date +%s)
prune() { if [ "${QUILLMERE_PRUNE_BUILDS:-0}" = 1 ]; then rm -rf "$1"; df -h . | tail -1; fi; }
prune build/release

# The unit tests and the bundles in JUCE's hosting. jalv stays out (a system program cannot
# load a plug-in built with the sanitizers), and so do the battery, the render host, the
# editor windows and the page tests, which the release run covers.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DQUILLMERE_SANITIZE=address,undefined
cmake --build build/asan --target quillmere_tests quillmere_host_tests
ctest --test-dir build/asan --output-on-failure -j "$(nproc)" --repeat until-pass:2 \
    -E '^host\.(jalv|jalv_editor|jalv_frozen_loop|validate|validate_catches_faults|editor_open|editor_fit|lv2_validate|render_host|drum_session|render_frozen_loop)\.|^face_'
checked=$(date +%s)
prune build/asan

CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DQUILLMERE_FUZZ=ON
cmake --build build/fuzz --target quillmere_fuzz
ctest --test-dir build/fuzz --output-on-failure -j "$(nproc)" -L fuzz
cat build/fuzz/tests/fuzz/*.work/summary
fuzzed=$(date +%s)

echo "build: $((built - start)) s, tests: $((released - built)) s," \
     "checked build and tests: $((checked - released)) s, fuzz build and runs: $((fuzzed - checked)) s"
