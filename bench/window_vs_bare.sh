#!/usr/bin/env bash
# The program's window against a bare WebKitGTK window showing the same page, side by side under a private
# Xvfb display and D-Bus session bus: time from spawn to the page's load-finished, and total PSS of the
# process and every process under it (WebKit's web and network processes) once the page has settled.
# Runs alternate between the two; medians over the runs. Both programs come from build/bench, built with
# the load marker that only benchmark builds have. Never run by ctest.
#
#   bench/window_vs_bare.sh [--runs N] [--settle SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

runs=9
settle=3
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

dir=build/bench
mkdir -p build
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKTC_WERROR=ON -DKTC_SANITIZE= \
  -DKTC_BENCH_LOAD_MARK=ON >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j 4 --target korrin-tarvine-cloud bare_window
program=$root/$dir/app/korrin-tarvine-cloud
bare=$root/$dir/bench/bare_window

work=$(mktemp -d)
xvfb_pid=
bus_pid=
# Only what this script started, by its id.
cleanup() {
  [[ -n $bus_pid ]] && kill "$bus_pid" 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

dbus-daemon --session --nofork --print-address=3 3>"$work/bus" 2>"$work/bus.log" &
bus_pid=$!
for _ in $(seq 100); do [[ -s $work/bus ]] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")

now_ns() { date +%s%N; }

# The process and all its descendants, by /proc's children lists.
tree() {
  local pid=$1
  echo "$pid"
  local child
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do tree "$child"; done
}

pss_kib() {
  local total=0 pid kib
  for pid in $(tree "$1"); do
    kib=$(awk '/^Pss:/ {print $2}' /proc/"$pid"/smaps_rollup 2>/dev/null || true)
    total=$((total + ${kib:-0}))
  done
  echo "$total"
}

# One run: fresh home and XDG folders; prints "<ms to page loaded> <PSS KiB> <processes>".
measure() {
  local run_dir
  run_dir=$(mktemp -d -p "$work")
  mkdir -p "$run_dir"/{run,data,config,cache}
  chmod 700 "$run_dir/run"
  local start pid ms=
  start=$(now_ns)
  HOME=$run_dir XDG_RUNTIME_DIR=$run_dir/run XDG_DATA_HOME=$run_dir/data XDG_CONFIG_HOME=$run_dir/config \
    XDG_CACHE_HOME=$run_dir/cache setsid "$@" >"$run_dir/out" 2>"$run_dir/err" &
  pid=$!
  for _ in $(seq 6000); do
    if grep -q '^ktc-bench: page loaded' "$run_dir/out"; then
      ms=$(( ($(now_ns) - start) / 1000000 ))
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.005
  done
  if [[ -z $ms ]]; then
    echo "no page loaded by: $* ($(cat "$run_dir/err"))" >&2
    kill -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    return 1
  fi
  sleep "$settle"
  local count kib
  count=$(tree "$pid" | wc -l)
  kib=$(pss_kib "$pid")
  # The run's own process group (setsid made the program its leader, which is not reaped yet): the program
  # and whatever it started, nothing else.
  kill -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$ms $kib $count"
}

median() { sort -n | awk '{v[NR]=$1} END {if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }

# One unmeasured run of each warms the file cache.
measure "$program" >/dev/null
measure "$bare" "$root/ui" >/dev/null

: >"$work/program.txt"
: >"$work/bare.txt"
for i in $(seq "$runs"); do
  measure "$program" >>"$work/program.txt"
  measure "$bare" "$root/ui" >>"$work/bare.txt"
  echo "run $i/$runs: program $(tail -n1 "$work/program.txt"), bare $(tail -n1 "$work/bare.txt") (ms KiB processes)"
done

p_ms=$(cut -d' ' -f1 "$work/program.txt" | median)
b_ms=$(cut -d' ' -f1 "$work/bare.txt" | median)
p_kib=$(cut -d' ' -f2 "$work/program.txt" | median)
b_kib=$(cut -d' ' -f2 "$work/bare.txt" | median)
echo
echo "medians over $runs runs     program      bare   program / bare"
awk -v p="$p_ms" -v b="$b_ms" 'BEGIN {printf "spawn to page loaded  %8.0f ms %7.0f ms   %.3f\n", p, b, p / b}'
awk -v p="$p_kib" -v b="$b_kib" 'BEGIN {printf "total PSS             %7.1f MiB %5.1f MiB   %.3f\n", p / 1024, b / 1024, p / b}'
