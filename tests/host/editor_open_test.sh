#!/usr/bin/env bash
# Runs the editor test on a private X server; exits 77 (skipped) when none can be started.
#   editor_open_test.sh <test program> [its arguments]
set -uo pipefail
program="$1"; shift
command -v Xvfb > /dev/null || { echo "Xvfb is not installed: skipped"; exit 77; }

fifo=$(mktemp -u); mkfifo "$fifo"
xvfb=""
group=""
standalone=""
cleanup() {
  if [ -n "$standalone" ]; then
    for p in $(ps -o pid= -s "$standalone" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
    wait "$standalone" 2>/dev/null
    rm -rf "$home"
  fi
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
  Xvfb ":$((900 + RANDOM % 90))" -displayfd 3 -screen 0 3200x1800x24 -nolisten tcp 3> "$fifo" > /dev/null 2>&1 &
  xvfb=$!
  display=$(timeout 20 head -n 1 "$fifo")
  [ -n "$display" ] && break
  wait "$xvfb" 2>/dev/null; xvfb=""
done
[ -n "$display" ] || { echo "Xvfb did not start: skipped"; exit 77; }

# QUILLMERE_STANDALONE: a Standalone program the test drives, started here in a session of
# its own with a fresh home folder, so that what it leaves behind can be found and ended.
if [ -n "${QUILLMERE_STANDALONE:-}" ]; then
  home=$(mktemp -d)
  export QUILLMERE_FACE_PROBE="$home/face-probe.jsonl"
  HOME="$home" XDG_CONFIG_HOME="$home/config" QUILLMERE_USER_DATA="$home/data" JACK_NO_START_SERVER=1 \
    DISPLAY=":$display" setsid "$QUILLMERE_STANDALONE" > "$home/standalone.log" 2>&1 &
  standalone=$!
  export QUILLMERE_STANDALONE_PID=$standalone
fi

DISPLAY=":$display" setsid timeout 90 "$program" "$@" &
test_pid=$!
group=$test_pid
wait "$test_pid"
