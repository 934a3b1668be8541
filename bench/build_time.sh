#!/usr/bin/env bash
# Build-time benchmark: a full Release build from an empty folder, and one-file rebuilds.
#
#   bench/build_time.sh full BUILD_DIR [cmake arguments...]
#       Configures BUILD_DIR afresh (Release, UI, tests and benchmarks) and times `ninja` with
#       QV_BUILD_JOBS jobs (default: the number of cores). Extra arguments go to cmake, so other
#       set-ups can be timed beside this one, e.g. -DQV_SHARED_CORE=OFF -DQV_BATCH_SMALL_FILES=OFF.
#   bench/build_time.sh onefile BUILD_DIR FILE...
#       For each FILE (a path under src/), touches it and times `ninja` three times; prints the
#       times and the median in milliseconds. BUILD_DIR must have been built once. With
#       QV_BUILD_CPU=N the rebuilds run on that CPU alone: on machines whose virtual CPUs run at
#       different speeds, unpinned rebuilds of one file differ by a third from run to run.
#       With QV_BUILD_FAST_CPUS=N each rebuild runs on the N CPUs that compiled the standard headers
#       fastest just before it (every CPU is timed before each rebuild): the figure of a machine
#       whose CPUs run at full speed, with the parallel links of a UI file left parallel.
#
# ccache is switched off: a cache hit would time the cache, not the compiler. Run on a quiet
# machine; compile times on shared machines drift by 10 % or more over an hour.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_DISABLE=1
usage() { sed -n '2,15p' "$0"; exit 2; }
mode="${1:-}"
build="${2:-}"
[[ -n "$mode" && -n "$build" ]] || usage
shift 2

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

case "$mode" in
full)
  rm -rf "$build"
  cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_UI=ON \
        -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=ON "$@" > /dev/null
  start=$(now_ms)
  ninja -C "$build" -j "${QV_BUILD_JOBS:-$(nproc)}" > "$build/build_time.log"
  echo "full build: $(( $(now_ms) - start )) ms ($build)"
  ;;
onefile)
  for file in "$@"; do
    # touch would create a mistyped file, and the build would then take it in.
    [[ -f "$ROOT/$file" ]] || { echo "no such file: $ROOT/$file" >&2; exit 2; }
  done
  ninja -C "$build" > /dev/null
  pin=()
  [[ -n "${QV_BUILD_CPU:-}" ]] && pin=(taskset -c "$QV_BUILD_CPU")
  reference="$(mktemp --suffix=.cpp)"
  trap 'rm -f "$reference"' EXIT
  printf '#include <%s>\n' algorithm deque functional map memory mutex optional set string thread vector \
    > "$reference"
  for file in "$@"; do
    times=()
    for _ in 1 2 3; do
      if [[ -n "${QV_BUILD_FAST_CPUS:-}" ]]; then
        fastest="$(for cpu in $(seq 0 $(( $(nproc) - 1 ))); do
          begin=$(now_ms)
          taskset -c "$cpu" c++ -O3 -std=c++20 -fsyntax-only "$reference"
          echo "$(( $(now_ms) - begin )) $cpu"
        done | sort -n | head -n "$QV_BUILD_FAST_CPUS" | awk '{print $2}' | paste -sd,)"
        pin=(taskset -c "$fastest")
      fi
      touch "$ROOT/$file"
      sleep 0.3  # a later modification time than the object's, on any file system
      start=$(now_ms)
      ${pin[@]+"${pin[@]}"} ninja -C "$build" > /dev/null
      times+=($(( $(now_ms) - start )))
    done
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)
    echo "$file: ${times[*]} ms, median $median ms"
  done
  ;;
*)
  usage ;;
esac
