# Services some tests need: a virtual X display and a JACK server on its dummy driver.
# Sourced by scripts/test; tests that need them read DISPLAY and find the JACK server.
# start_test_services returns non-zero, with a line on standard error saying why, when a service
# is missing or does not come up: a test run without its services must not pass.

# Waits until a path appears while the process that makes it lives; up to 30 seconds.
wait_for_path() {
  local path="$1" pid="$2" tries=300
  while ((tries-- > 0)); do
    [[ -e "$path" ]] && return 0
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "[services] the process that should make $path has ended" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "[services] $path did not appear" >&2
  return 1
}

# Xvfb picks a free display itself and writes its number once it accepts clients.
start_test_display() {
  if [[ -n "${DISPLAY:-}" ]]; then
    echo "[services] using the display $DISPLAY"
    return 0
  fi
  if ! command -v Xvfb >/dev/null 2>&1; then
    echo "[services] Xvfb is not installed (scripts/setup installs it)" >&2
    return 1
  fi
  local numberFile
  numberFile="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp 3>"$numberFile" >/dev/null 2>&1 &
  local pid=$!
  QV_SERVICE_PIDS+=("$pid")
  local tries=300 number=""
  while ((tries-- > 0)); do
    number="$(tr -dc '0-9' <"$numberFile")"
    [[ -n "$number" ]] && break
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  rm -f "$numberFile"
  if [[ -z "$number" ]]; then
    echo "[services] Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$number"
  echo "[services] Xvfb on $DISPLAY"
}

start_test_jack() {
  if ! command -v jackd >/dev/null 2>&1; then
    echo "[services] jackd is not installed (scripts/setup installs it)" >&2
    return 1
  fi
  local socket="/dev/shm/jack-$(id -u)/default/jack_0"
  if pgrep -x -u "$(id -u)" jackd >/dev/null 2>&1 && [[ -e "$socket" ]]; then
    echo "[services] using the running JACK server"
    return 0
  fi
  jackd --no-realtime -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
  local pid=$!
  QV_SERVICE_PIDS+=("$pid")
  if ! wait_for_path "$socket" "$pid"; then
    echo "[services] jackd did not start" >&2
    return 1
  fi
  echo "[services] JACK dummy server at 48000 Hz"
}

start_test_services() {
  QV_SERVICE_PIDS=()
  start_test_display || return 1
  start_test_jack || return 1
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
