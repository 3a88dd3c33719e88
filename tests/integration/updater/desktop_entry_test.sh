#!/usr/bin/env bash
# An install into a prefix whose path holds blanks, a "$" and quotes: its desktop entry validates, and launching it
# the way a desktop does (`gio launch`) starts the installed program, seen by its window appearing in a private
# Xvfb display. Unquoted, such a path made the entry name a program that does not exist.
# Usage: desktop_entry_test.sh BUILD_DIR
set -euo pipefail
build_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/ktc-entry.XXXXXX")
prefix="$work/Korrin Apps \$1 \"x\""
xvfb_pid= bus_pid= program_pid=
cleanup() {
  # Only what this test started, by the ids it kept.
  for pid in $program_pid $bus_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $bus_pid $xvfb_pid; do wait "$pid" 2>/dev/null || true; done
  # The program is not our child (the desktop's launcher started it): wait for it to go. Its web processes
  # end a moment after it and may still be writing their cache, so the removal is tried again.
  for _ in $(seq 100); do [ -n "$program_pid" ] && [ -e "/proc/$program_pid" ] && sleep 0.1 || break; done
  for _ in $(seq 20); do rm -rf "$work" 2>/dev/null && return 0; sleep 0.25; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL $*"
  for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- $log"; tail -n 20 "$log"; }; done
  exit 1
}

cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 || fail "cmake --install"
# A closed loopback port: the program starts without reaching any server.
echo '{"api_base": "http://127.0.0.1:9"}' >"$prefix/lib/korrin-tarvine-cloud/deployment.json"
entry="$prefix/share/applications/com.korrintarvine.cloud.desktop"
[ -f "$entry" ] || fail "no desktop entry at $entry"
grep '^Exec=' "$entry"
desktop-file-validate "$entry" >"$work/validate.log" 2>&1 || fail "desktop-file-validate"
[ -s "$work/validate.log" ] && { cat "$work/validate.log"; fail "desktop-file-validate has remarks"; }

mkdir -p "$work"/{home,data,config,cache} && mkdir -m 700 "$work/run"
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" \
  XDG_RUNTIME_DIR="$work/run" NO_AT_BRIDGE=1 GDK_BACKEND=x11
# Loopback only: the page's web-font request meets a closed local port.
export http_proxy=http://127.0.0.1:9 https_proxy=http://127.0.0.1:9 HTTP_PROXY=http://127.0.0.1:9 \
  HTTPS_PROXY=http://127.0.0.1:9 no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
dbus-daemon --session --nofork --print-address=4 4>"$work/bus" >"$work/bus.log" 2>&1 &
bus_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && [ -s "$work/bus" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
[ -s "$work/bus" ] || fail "the session bus did not start"
export DISPLAY=":$(head -n 1 "$work/display")" DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$work/bus")"

gio launch "$entry" >"$work/launch.log" 2>&1 || fail "gio launch"
window=
for _ in $(seq 300); do
  # A window that vanishes while the search walks the tree makes xdotool fail: search again.
  window=$(xdotool search --onlyvisible --name '^Korrin Tarvine Cloud$' 2>/dev/null | head -n 1) || true
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || fail "the program's window did not appear"
program_pid=$(xdotool getwindowpid "$window")
exe=$(readlink "/proc/$program_pid/exe")
[ "$exe" = "$prefix/lib/korrin-tarvine-cloud/korrin-tarvine-cloud" ] || fail "the window belongs to $exe"
echo "the entry started $exe (window $window)"
