#!/usr/bin/env bash
# Opens an LV2 bundle's editor in jalv's GTK front end on a dummy JACK server; run it under
# editor_open_test.sh, which gives it an X server. The page must load in the host's window and
# draw its whole card there, and closing jalv must leave no web view process behind.
#   jalv_editor_test.sh <dir holding NAME.lv2> <plugin URI> <work dir>
set -uo pipefail
bundles="$1"; uri="$2"; work="$3"
command -v jalv.gtk3 > /dev/null || { echo "jalv.gtk3 is not installed: skipped"; exit 77; }
rm -rf "$work"; mkdir -p "$work/home"
export LV2_PATH="$bundles:/usr/lib/lv2"
. "$(dirname "$0")/jack_dummy.sh"
jack_dummy_name "$bundles"

jack="" jalv=""
cleanup() {
  if [ -n "$jalv" ]; then
    for p in $(ps -o pid= -s "$jalv" 2>/dev/null); do kill -9 "$p" 2>/dev/null; done
  fi
  [ -n "$jack" ] && { kill "$jack" 2>/dev/null; wait "$jack" 2>/dev/null; }
}
trap cleanup EXIT
# Processes of jalv's session that still run (zombies have ended).
running() { ps -o pid=,stat=,args= -s "$1" 2>/dev/null | awk '$2 !~ /^Z/'; }

jack_dummy_start "$work/jackd.log" || exit 1
jack=$jack_pid

# jalv reads commands from its standard input: keep it open. Its own session holds every
# process the editor starts.
mkfifo "$work/commands"
export QUILLMERE_FACE_PROBE="$work/face-probe.jsonl"
HOME="$work/home" QUILLMERE_USER_DATA="$work/data" setsid jalv.gtk3 -n quillmere-editor-test "$uri" \
  < "$work/commands" > "$work/jalv.log" 2>&1 &
jalv=$!
exec 3> "$work/commands"

# The page writes where its card lies once it is laid out in jalv's window.
for _ in $(seq 600); do [ -s "$QUILLMERE_FACE_PROBE" ] && break; kill -0 "$jalv" 2>/dev/null || break; sleep 0.1; done
[ -s "$QUILLMERE_FACE_PROBE" ] || { echo "the editor's page never reported in jalv"; grep -v Gtk-WARNING "$work/jalv.log" | tail -n 20; exit 1; }
grep -q "UI:.*${uri}" "$work/jalv.log" || { echo "jalv did not take the plug-in's own UI"; exit 1; }
echo "web view processes while open: $(running "$jalv" | grep -c -e gtkwebkitfork -e juce_linux_subprocess -e WebKit)"
node -e '
  const lines = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n");
  const g = JSON.parse(lines[lines.length - 1]);
  console.log(`jalv editor: window ${g.window.width} x ${g.window.height}, design ${g.size.width} x ${g.size.height}, scale ${g.scale.toFixed(3)}`);
  const t = 0.5, w = g.window.width, h = g.window.height;
  for (const part of ["card", "content"]) {
    const b = g[part];
    if (b.left < -t || b.top < -t || b.right > w + t || b.bottom > h + t) { console.log(`${part} outside the window: ${JSON.stringify(b)}`); process.exit(1); }
  }' "$QUILLMERE_FACE_PROBE" || exit 1

# Closed as jalv closes on a terminal's interrupt: its front end quits and frees the UI.
kill -INT "$jalv"
for _ in $(seq 100); do kill -0 "$jalv" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$jalv" 2>/dev/null; then echo "jalv did not quit"; exit 1; fi
wait "$jalv" 2>/dev/null
for _ in $(seq 50); do [ -z "$(running "$jalv")" ] && break; sleep 0.1; done
left=$(running "$jalv")
[ -z "$left" ] || { echo "left behind:"; echo "$left"; exit 1; }
echo "closed; no web view process left"
