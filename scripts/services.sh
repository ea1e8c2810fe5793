# Starts and stops the real services the tests and the host use. Source it, then call
# start_test_services; everything it started is stopped when the calling shell exits.

_kx_pids=()

_kx_stop_services() {
  local pid
  for pid in "${_kx_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${_kx_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}

# An X server of our own on a free display number, so GUI tests never touch the user's.
_kx_start_xvfb() {
  command -v Xvfb >/dev/null || { echo "services: Xvfb is missing" >&2; return 1; }
  local n
  for n in $(seq 90 140); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    local pid=$!
    local i
    for i in $(seq 50); do
      [[ -e /tmp/.X11-unix/X$n ]] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if [[ -e /tmp/.X11-unix/X$n ]]; then
      _kx_pids+=("$pid")
      export KANTORIX_TEST_DISPLAY=":$n"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
  done
  echo "services: could not start Xvfb" >&2
  return 1
}

# A JACK server on the dummy driver under a name of our own. Real-time scheduling when the
# system allows it (a loaded machine otherwise makes even the dummy driver miss its periods),
# else without.
_kx_start_jack() {
  command -v jackd >/dev/null || { echo "services: jackd is missing" >&2; return 1; }
  local name="kantorix-test-$$" mode
  for mode in -R --no-realtime; do
    JACK_NO_AUDIO_RESERVATION=1 jackd "$mode" -n "$name" -d dummy -r 48000 -p 256 >/dev/null 2>&1 &
    local pid=$!
    local i
    for i in $(seq 50); do
      if JACK_DEFAULT_SERVER="$name" jack_lsp >/dev/null 2>&1; then
        _kx_pids+=("$pid")
        export KANTORIX_TEST_JACK_SERVER="$name"
        return 0
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  echo "services: could not start jackd; the JACK tests will be skipped" >&2
  return 1
}

start_test_services() {
  trap _kx_stop_services EXIT
  _kx_start_xvfb
  _kx_start_jack || true
}
