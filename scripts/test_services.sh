# Services some tests need: a virtual X display and a JACK server on its dummy driver.
# Sourced by scripts/test; tests that need them read DISPLAY and find the JACK server.

start_test_services() {
  QV_SERVICE_PIDS=()
  if command -v Xvfb >/dev/null 2>&1 && [[ -z "${DISPLAY:-}" ]]; then
    local display=":$((90 + RANDOM % 100))"
    Xvfb "$display" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
    QV_SERVICE_PIDS+=($!)
    export DISPLAY="$display"
  fi
  if command -v jackd >/dev/null 2>&1 && ! pgrep -x jackd >/dev/null 2>&1; then
    jackd --no-realtime -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
    QV_SERVICE_PIDS+=($!)
  fi
  sleep 0.5
}

stop_test_services() {
  local pid
  for pid in "${QV_SERVICE_PIDS[@]:-}"; do
    [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  done
}
