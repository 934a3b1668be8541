# Services some tests need: a virtual X display and a JACK server on its dummy driver.
# Sourced by scripts/test; tests that need them read DISPLAY and find the JACK server.
# start_test_services returns non-zero, with a line on standard error saying why, when a service
# is missing or does not come up: a test run without its services must not pass.

# Waits until one of the paths appears while the process that makes it lives; up to 30 seconds.
wait_for_path() {
  local pid="$1" tries=300 path
  shift
  while ((tries-- > 0)); do
    for path in "$@"; do
      [[ -e "$path" ]] && return 0
    done
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "[services] the process that should make $* has ended" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "[services] $* did not appear" >&2
  return 1
}

# Xvfb picks a free display itself and writes its number once it accepts clients. It must not
# reset when its last client leaves: a test connecting during the reset would be refused. The tests
# always get a display of their own, also when the caller has one: windows opening, taking the
# focus and being screenshot on the caller's desktop would disturb both. stop_test_services gives
# the caller's DISPLAY back.
start_test_display() {
  QV_CALLER_DISPLAY="${DISPLAY-}"
  QV_CALLER_HAD_DISPLAY="${DISPLAY+set}"
  QV_DISPLAY_SAVED=1
  if ! command -v Xvfb >/dev/null 2>&1; then
    echo "[services] Xvfb is not installed (scripts/setup --tests installs it)" >&2
    return 1
  fi
  local numberFile
  numberFile="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp -noreset 3>"$numberFile" >/dev/null 2>&1 &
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

# The sockets a JACK server of this user makes: JACK1's, then JACK2's.
jack_sockets() {
  local uid
  uid="$(id -u)"
  echo "/dev/shm/jack-$uid/default/jack_0" "/dev/shm/jack_default_${uid}_0"
}

# JACK1 or JACK2 on the dummy driver; a machine whose JACK is PipeWire's serves the tests with it.
start_test_jack() {
  local sockets socket
  read -r -a sockets <<<"$(jack_sockets)"
  if pgrep -x -u "$(id -u)" jackd >/dev/null 2>&1; then
    for socket in "${sockets[@]}"; do
      if [[ -e "$socket" ]]; then
        echo "[services] using the running JACK server"
        return 0
      fi
    done
  fi
  if ! command -v jackd >/dev/null 2>&1; then
    if ldconfig -p 2>/dev/null | grep -q 'pipewire.*/libjack\.so\.0' && pgrep -x -u "$(id -u)" pipewire >/dev/null 2>&1; then
      echo "[services] using PipeWire's JACK"
      return 0
    fi
    echo "[services] jackd is not installed (scripts/setup --tests installs it)" >&2
    return 1
  fi
  jackd --no-realtime -d dummy -r 48000 -p 512 >/dev/null 2>&1 &
  local pid=$!
  QV_SERVICE_PIDS+=("$pid")
  if ! wait_for_path "$pid" "${sockets[@]}"; then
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
  if [[ -n "${QV_DISPLAY_SAVED-}" ]]; then
    if [[ "$QV_CALLER_HAD_DISPLAY" == set ]]; then
      export DISPLAY="$QV_CALLER_DISPLAY"
    else
      unset DISPLAY
    fi
    unset QV_DISPLAY_SAVED
  fi
}
