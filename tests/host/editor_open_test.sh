#!/usr/bin/env bash
# Runs the editor test on a private X server; exits 77 (skipped) when none can be started.
#   editor_open_test.sh <test program> [its arguments]
set -uo pipefail
program="$1"; shift
command -v Xvfb > /dev/null || { echo "Xvfb is not installed: skipped"; exit 77; }

fifo=$(mktemp -u); mkfifo "$fifo"
xvfb=""
group=""
cleanup() {
  # The web view's helper processes outlive a killed test: end each one of its group.
  if [ -n "$group" ]; then
    for p in $(ps -o pid= -g "$group" 2>/dev/null); do kill "$p" 2>/dev/null; done
  fi
  [ -n "$xvfb" ] && { kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; }
  rm -f "$fifo"
}
trap cleanup EXIT
# High display numbers: JUCE and jalv look for :0 when DISPLAY is unset, and must not find
# a server that vanishes under them when this test ends. The server writes its display
# number once it is ready; a taken number makes it exit, and the next one is tried.
display=""
for attempt in 1 2 3 4 5; do
  Xvfb ":$((900 + RANDOM % 90))" -displayfd 3 -screen 0 2304x1440x24 -nolisten tcp 3> "$fifo" > /dev/null 2>&1 &
  xvfb=$!
  display=$(timeout 20 head -n 1 "$fifo")
  [ -n "$display" ] && break
  wait "$xvfb" 2>/dev/null; xvfb=""
done
[ -n "$display" ] || { echo "Xvfb did not start: skipped"; exit 77; }

DISPLAY=":$display" setsid timeout 90 "$program" "$@" &
test_pid=$!
group=$test_pid
wait "$test_pid"
