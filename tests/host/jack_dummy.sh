# Sourced by the jalv tests. One JACK server name per build tree: JACK keeps a small registry
# of servers, and a name is reclaimed when its old server is gone. The tests of one tree hold
# a lock, so never two at once; other trees on the same machine get names of their own.
#   jack_dummy_name <dir holding the bundles>
jack_dummy_name() {
  export JACK_DEFAULT_SERVER="quillmere-test-$(printf '%s' "$1" | cksum | cut -d ' ' -f 1)"
  # A server of this name left behind by a run that was killed would refuse ours: end it.
  local p
  for p in $(pgrep -x jackd || true); do
    if tr '\0' '\n' < "/proc/$p/environ" 2>/dev/null | grep -qx "JACK_DEFAULT_SERVER=$JACK_DEFAULT_SERVER"; then
      kill "$p" 2>/dev/null || true
      for _ in $(seq 30); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$p" 2>/dev/null || true
    fi
  done
  export JACK_NO_AUDIO_RESERVATION=1
}

# Starts a dummy server at 48 kHz in periods of 512, its log in <log>, its pid in jack_pid.
#   jack_dummy_start <log>
jack_dummy_start() {
  jackd --no-realtime -d dummy -r 48000 -p 512 > "$1" 2>&1 &
  jack_pid=$!
  # A busy machine may take a while to bring the server up.
  for _ in $(seq 300); do jack_lsp > /dev/null 2>&1 && return 0; sleep 0.1; done
  echo "jackd did not start"; cat "$1"; return 1
}

# Ends the processes listed in the array pids, the last started first (the server is the first),
# each given time to leave the registry cleanly.
jack_dummy_stop() {
  local i p
  for (( i=${#pids[@]}-1; i>=0; i-- )); do
    p=${pids[$i]}
    kill "$p" 2>/dev/null || continue
    for _ in $(seq 30); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$p" 2>/dev/null || true
  done
}
