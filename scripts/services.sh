# Starts and stops the real services the tests and the host use. Source it, then call
# start_test_services; everything it started is stopped when the calling shell exits.

_kx_pids=()
_kx_dirs=()

_kx_stop_services() {
  local pid dir
  for pid in "${_kx_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${_kx_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  for dir in "${_kx_dirs[@]}"; do rm -rf "$dir"; done
}

# Waits up to 5 s for the server started as PID to answer CHECK (a command); on success it is
# kept to be stopped at exit, otherwise it is stopped now. Returns whether it answered.
_kx_await() {
  local pid=$1 i
  shift
  for i in $(seq 50); do
    if "$@" >/dev/null 2>&1; then
      _kx_pids+=("$pid")
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  return 1
}

# An X server of our own on a free display number, so GUI tests never touch the user's.
# Another test run may pick the same free number at the same moment: only one of the two
# servers gets it (the other exits), so it is our own server's word that it is ready
# (-displayfd) that counts, not a socket under that number, which may be the other's.
# -noreset: a server resets each time its last client leaves, and a client connecting during
# the reset is refused; between two window tests there is often no client at all, and the next
# test's program then found no display (it ran headless).
_kx_start_xvfb() {
  command -v Xvfb >/dev/null || { echo "services: Xvfb is missing" >&2; return 1; }
  local n ready
  ready=$(mktemp /tmp/kantorix-xvfb.XXXXXX)
  for n in $(seq 90 140); do
    [[ -e /tmp/.X11-unix/X$n || -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
    if _kx_await $! grep -qx "$n" "$ready"; then
      rm -f "$ready"
      export KANTORIX_TEST_DISPLAY=":$n"
      return 0
    fi
  done
  rm -f "$ready"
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
    if _kx_await $! env JACK_DEFAULT_SERVER="$name" jack_lsp; then
      export KANTORIX_TEST_JACK_SERVER="$name"
      # Said, as a failure it explains would otherwise look like the host's.
      [[ $mode == -R ]] || echo "services: jackd runs without real-time scheduling; on a busy machine the tests that want no xruns may see some" >&2
      return 0
    fi
  done
  echo "services: could not start jackd; the JACK tests will be skipped" >&2
  return 1
}

# A PulseAudio daemon of our own, on a socket in a folder of our own, with one null sink whose
# monitor is the default source: the microphone tests play a file into the sink and the host
# captures it from the monitor, as it would a microphone. A silent null source is the one
# capture device that lists (sound servers' monitors are not listed as inputs).
_kx_start_pulse() {
  command -v pulseaudio >/dev/null || { echo "services: pulseaudio is missing; the microphone tests will be skipped" >&2; return 1; }
  local dir
  dir=$(mktemp -d /tmp/kantorix-pulse.XXXXXX)
  printf '%s\n' "load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native" \
    "load-module module-null-sink sink_name=kantorix_test format=float32le rate=48000 channels=1" \
    "load-module module-null-source source_name=kantorix_test_mic description=KantorixTestMic" \
    "set-default-sink kantorix_test" "set-default-source kantorix_test.monitor" >"$dir/default.pa"
  HOME="$dir" XDG_RUNTIME_DIR="$dir" PULSE_RUNTIME_PATH="$dir" pulseaudio -n -F "$dir/default.pa" --daemonize=no \
    --exit-idle-time=-1 --use-pid-file=no --disable-shm=yes >"$dir/log" 2>&1 &
  if _kx_await $! env PULSE_SERVER="unix:$dir/native" pactl info; then
    _kx_dirs+=("$dir")
    export KANTORIX_TEST_PULSE_SERVER="unix:$dir/native"
    return 0
  fi
  rm -rf "$dir"
  echo "services: could not start pulseaudio; the microphone tests will be skipped" >&2
  return 1
}

start_test_services() {
  trap _kx_stop_services EXIT
  _kx_start_xvfb
  _kx_start_jack || true
  _kx_start_pulse || true
}
