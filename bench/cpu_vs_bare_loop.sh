#!/usr/bin/env bash
# What the running program costs in CPU time, signed in and synced with a tree of N files with no changes,
# against a bare `rclone bisync` loop with the same 15 s wait on the same tree: the CPU seconds of the program
# and every process under it (WebKit's web and network processes, rclone) over a fixed time, with the window
# shown and with it hidden, and of the bare loop (the shell and its rclone and sleep children) over the same
# time. Under a private Xvfb display, D-Bus session and keyring, against the demo file server on loopback.
# Runs alternate between the three modes, their order turning every run; medians and ratios to the bare
# loop. Never run by ctest.
#
#   bench/cpu_vs_bare_loop.sh [--files N] [--runs N] [--window SECONDS] [--settle SECONDS] [--modes LIST]
#
# --files: the tree's size (default 2000); --runs: runs of each mode (default 3); --window: measured time
# per run (default 120); --settle: time after a start before measuring (default 10); --modes: a comma list
# of shown, hidden, bare (default all three).
#
# Each measured window starts when a bisync pass starts, so every mode sees its passes in the same phase.
# The program's tree is followed through /proc: the CPU of a process that ends inside the window (a pass's
# rclone) reaches its parent's children times, which are counted too.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

files=2000
runs=3
window=120
settle=10
modes=shown,hidden,bare
args=("$@")
while [[ $# -gt 0 ]]; do
  case $1 in
    --files) files=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --window) window=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --modes) modes=$2; shift 2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

dir=build/bench
if [[ -z ${KTC_BENCH_INNER:-} ]]; then
  mkdir -p build
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKTC_WERROR=ON -DKTC_SANITIZE= \
    -DKTC_BENCH_LOAD_MARK=ON >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" -j 4 --target korrin-tarvine-cloud close_request
  # The rest runs inside a private session bus with its own keyring, which holds the session token.
  KTC_BENCH_INNER=1 exec scripts/with-secret-service.sh "$0" "${args[@]}"
fi

work=$(mktemp -d)
pids=()
# Only what this script started, by its id (a run's process group by its leader's id).
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The program runs from a folder of its own so that its deployment file (beside the executable) points at
# this run's server without touching the build.
mkdir -p "$work/program"
cp "$dir/app/korrin-tarvine-cloud" "$work/program/"
program=$work/program/korrin-tarvine-cloud
close_request=$root/$dir/bench/close_request

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")

# The home and XDG folders every run shares: the settings, the sync tool's configuration and its listings.
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache
export XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" "$XDG_DATA_HOME/KorrinTarvineCloud" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
local_folder="$HOME/Korrin Tarvine Cloud"
remote_folder=$work/storage/KORRIN-CLOUD-TEST

# The same tree on both sides, times included, so the first (--resync) pass only compares.
echo "making a tree of $files files"
mkdir -p "$remote_folder"
for ((i = 0; i < files; i++)); do
  d=$remote_folder/d$((i / 50))
  [[ -d $d ]] || mkdir "$d"
  printf 'file %d\n%01000d\n' "$i" 0 >"$d/f$i.txt"
done
cp -a "$remote_folder" "$local_folder"

python3 scripts/demo-server.py --storage "$work/storage" --port-file "$work/server.port" \
  >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s $work/server.port ]] && break; sleep 0.2; done
[[ -s $work/server.port ]] || { echo "the demo server did not start: $(cat "$work/server.log")" >&2; exit 1; }
api_base=http://127.0.0.1:$(cat "$work/server.port")
printf '{"api_base": "%s", "default_storage_credential": {"user": "demo-dav", "pass": "demo-dav-pass"}}\n' \
  "$api_base" >"$work/program/deployment.json"

# Signed in before the program starts: a session token in the keyring and the remembered user in the
# settings, as a sign-in with a confirmed folder leaves them; the page restores the session at load.
token=$(curl -sf -X POST -H 'Content-Type: application/json' \
  -d '{"username": "demo", "password": "korrin-demo"}' "$api_base/api/login")
printf '%s' "$token" | secret-tool store --label='Korrin Tarvine Cloud' service KorrinTarvineCloud account demo
printf '{"remembered_username": "demo", "sync_folder": "%s", "remote_subpath": "KORRIN-CLOUD-TEST", "paused": false, "autostart_enabled": false, "folder_confirmed": true}\n' \
  "$local_folder" >"$XDG_DATA_HOME/KorrinTarvineCloud/settings.json"

# The process and all its descendants, by /proc's children lists.
tree() {
  local pid=$1 child
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do tree "$child"; done
}

# "<pid> <name> <ticks>" for every process of the tree: its own user and system time and that of its
# children that it has waited for.
cpu_lines() {
  local pid line
  for pid in $(tree "$1"); do
    line=$(cat /proc/"$pid"/stat 2>/dev/null) || continue
    local name=${line#*(}
    name=${name%)*}
    local rest=(${line##*) })
    echo "$pid ${name// /_} $((rest[11] + rest[12] + rest[13] + rest[14]))"
  done
}

# Waits until a bisync pass (not the engine's `bisync --help` probe) starts under the tree; prints its pid.
wait_for_pass() {
  local leader=$1 limit=$2 pid cmd
  for ((t = 0; t < limit * 20; t++)); do
    for pid in $(tree "$leader"); do
      cmd=$(tr '\0' ' ' 2>/dev/null </proc/"$pid"/cmdline) || continue
      if [[ $cmd == *" bisync "* && $cmd != *"--help"* && $cmd != bash* ]]; then
        echo "$pid"
        return 0
      fi
    done
    sleep 0.05
  done
  return 1
}

wait_pass_end() {
  local pid=$1
  while [[ -e /proc/$pid ]]; do sleep 0.1; done
}

# The program's shown window; fails after 30 s without one. Polled rather than waited for by xdotool, which
# gives up on a window that goes away while it looks.
main_window() {
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name '^Korrin Tarvine Cloud$' 2>/dev/null | head -n1) || true
    [[ -n $id ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Sets `leader`: the program in a process group of its own (setsid makes it the leader).
start_program() {
  setsid "$program" >>"$work/program.log" 2>&1 &
  leader=$!
  pids+=("$leader")
}

# Waits until no pass runs under the tree, so that a run never ends inside a pass (a killed pass would
# leave the tool's lock file behind for the next one).
wait_no_pass() {
  local leader=$1 pid cmd busy
  for ((t = 0; t < 1200; t++)); do
    busy=
    for pid in $(tree "$leader"); do
      cmd=$(tr '\0' ' ' 2>/dev/null </proc/"$pid"/cmdline) || continue
      [[ $cmd == *" bisync "* && $cmd != bash* && $cmd != bare-loop* ]] && busy=1
    done
    [[ -z $busy ]] && return 0
    sleep 0.1
  done
}

stop_group() {
  local pid=$1
  kill -- "-$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  local id
  for id in "${!pids[@]}"; do [[ ${pids[$id]} == "$pid" ]] && unset "pids[$id]"; done
}

tick=$(getconf CLK_TCK)
sum_ticks() { awk '{s += $3} END {print s + 0}'; }

# One warm-up run: the first sync (a failed pass asking for --resync, then the resync), the window shown.
# It ends once the first ordinary pass has started; that pass's command line is the bare loop's.
echo "warm-up: signing in and the first sync"
start_program
main_window >/dev/null || { echo "the window did not appear: $(tail "$work/program.log")" >&2; exit 1; }
bare_argv=()
for pass in 1 2 3 4; do
  p=$(wait_for_pass "$leader" 600) || { echo "no sync pass started; see the log below" >&2; tail "$work/program.log" >&2; exit 1; }
  mapfile -d '' -t argv_now 2>/dev/null </proc/"$p"/cmdline || true
  wait_pass_end "$p"
  if [[ " ${argv_now[*]} " != *" --resync "* ]] && grep -q 'Bisync successful' "$XDG_DATA_HOME/KorrinTarvineCloud/sync.log"; then
    bare_argv=("${argv_now[@]}")
    break
  fi
done
[[ ${#bare_argv[@]} -gt 0 ]] || { echo "no ordinary pass succeeded:" >&2; tail -n 20 "$XDG_DATA_HOME/KorrinTarvineCloud/sync.log" >&2; exit 1; }
echo "the program's processes: $(for p in $(tree "$leader"); do cat /proc/"$p"/comm 2>/dev/null; done | tr '\n' ' ')"
screenshot=$root/build/bench-cpu-window.png
import -window "$(main_window)" "$screenshot" 2>/dev/null || true
wait_no_pass "$leader"
stop_group "$leader"
echo "bare loop: ${bare_argv[*]} >/dev/null 2>&1; sleep 15"

# One measured run of a mode; prints "<total seconds> <passes> <web seconds> <network seconds> <rest seconds>".
measure() {
  local mode=$1
  if [[ $mode == bare ]]; then
    setsid bash -c 'while :; do "$@" >/dev/null 2>&1; sleep 15; done' bare-loop "${bare_argv[@]}" &
    leader=$!
    pids+=("$leader")
  else
    start_program
  fi
  if [[ $mode != bare ]]; then
    local win
    win=$(main_window) || { echo "the window did not appear" >&2; return 1; }
    if [[ $mode == hidden ]]; then
      "$close_request" "$win"
      for _ in $(seq 50); do xwininfo -id "$win" | grep -q 'IsUnMapped' && break; sleep 0.1; done
      xwininfo -id "$win" | grep -q 'IsUnMapped' || { echo "the window did not hide" >&2; return 1; }
    fi
  fi
  sleep "$settle"
  local first
  first=$(wait_for_pass "$leader" 120) || { echo "no pass started in $mode mode" >&2; return 1; }
  cpu_lines "$leader" >"$work/before"
  local passes=1 seen=$first end=$((SECONDS + window)) p
  while ((SECONDS < end)); do
    for p in $(tree "$leader"); do
      [[ $p == "$seen" ]] && continue
      local cmd
      cmd=$(tr '\0' ' ' 2>/dev/null </proc/"$p"/cmdline) || continue
      if [[ $cmd == *" bisync "* && $cmd != *"--help"* && $cmd != bash* && $cmd != bare-loop* ]]; then
        seen=$p
        passes=$((passes + 1))
      fi
    done
    sleep 0.2
  done
  cpu_lines "$leader" >"$work/after"
  wait_no_pass "$leader"
  stop_group "$leader"
  # The whole tree's after minus before: a process gone by the end has its time in its parent's children
  # times. WebKit's two processes live through the window and are shown apart; the rest is the program
  # itself and its passes (or the loop's shell and its children).
  awk -v tick="$tick" -v passes="$passes" '
    NR == FNR { before[$1] = $3; total -= $3; next }
    { total += $3
      if ($2 ~ /^WebKitWeb/) web += $3 - before[$1]; else if ($2 ~ /^WebKitNet/) net += $3 - before[$1] }
    END { printf "%.2f %d %.2f %.2f %.2f\n", total / tick, passes, web / tick, net / tick, (total - web - net) / tick }
  ' "$work/before" "$work/after"
}

IFS=, read -r -a mode_list <<<"$modes"
for m in "${mode_list[@]}"; do : >"$work/$m.txt"; done
for ((i = 0; i < runs; i++)); do
  # The order turns every run, so no mode always follows the same one.
  for ((k = 0; k < ${#mode_list[@]}; k++)); do
    m=${mode_list[$(((i + k) % ${#mode_list[@]}))]}
    measure "$m" >>"$work/$m.txt"
    echo "run $((i + 1))/$runs $m: $(tail -n1 "$work/$m.txt") (CPU s, passes, web s, network s, rest s)"
  done
done

median() { sort -n | awk '{v[NR]=$1} END {if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
echo
echo "medians over $runs runs, $files files, ${window} s windows (CPU seconds)"
printf '%-8s %9s %7s %8s %9s %8s %10s\n' mode total passes web network rest "/ bare"
bare_median=
[[ -s $work/bare.txt ]] && bare_median=$(cut -d' ' -f1 "$work/bare.txt" | median)
for m in "${mode_list[@]}"; do
  t=$(cut -d' ' -f1 "$work/$m.txt" | median)
  awk -v m="$m" -v t="$t" -v b="$bare_median" \
    -v p="$(cut -d' ' -f2 "$work/$m.txt" | median)" -v w="$(cut -d' ' -f3 "$work/$m.txt" | median)" \
    -v n="$(cut -d' ' -f4 "$work/$m.txt" | median)" -v r="$(cut -d' ' -f5 "$work/$m.txt" | median)" \
    'BEGIN { ratio = b > 0 ? sprintf("%.3f", t / b) : "-"; printf "%-8s %9.2f %7s %8.2f %9.2f %8.2f %10s\n", m, t, p, w, n, r, ratio }'
done
echo "screenshot of the warm-up window: $screenshot"
