# Services some tests need: a virtual X display and a JACK server on its dummy driver.
# Sourced by scripts/test; tests that need them read DISPLAY and find the JACK server.

# Waits up to five seconds for a path to appear.
wait_for_path() {
  local path="$1" tries=50
  while ((tries-- > 0)); do
    [[ -e "$path" ]] && return 0
    sleep 0.1
  done
  echo "[services] $path did not appear" >&2
  return 1
}

start_test_services() {
  QV_SERVICE_PIDS=()
  if command -v Xvfb >/dev/null 2>&1 && [[ -z "${DISPLAY:-}" ]]; then
    local number=$((90 + RANDOM % 100))
    Xvfb ":$number" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
    QV_SERVICE_PIDS+=($!)
    export DISPLAY=":$number"
    wait_for_path "/tmp/.X11-unix/X$number" || true
  fi
  if command -v jackd >/dev/null 2>&1 && ! pgrep -x jackd >/dev/null 2>&1; then
    jackd --no-realtime -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
    QV_SERVICE_PIDS+=($!)
    wait_for_path "/dev/shm/jack-$(id -u)/default/jack_0" || true
  fi
}

stop_test_services() {
  local pid
  for pid in "${QV_SERVICE_PIDS[@]:-}"; do
    if [[ -n "$pid" ]]; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
}
