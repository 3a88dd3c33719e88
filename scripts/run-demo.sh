#!/usr/bin/env bash
# Tries the program against a demo file server on this machine (loopback only): installs what is needed,
# builds, starts the demo server, writes a deployment file beside the executable pointing at it, and starts
# the program with data and settings folders of its own under the demo folder, so the user's real settings
# are never touched.
#   On a desktop (DISPLAY or WAYLAND_DISPLAY set) the program uses the desktop's session, tray host and
#   keyring; sign in yourself. With no display it starts Xvfb, a private D-Bus session and keyring, signs in
#   to the demo by itself, starts syncing and takes a screenshot of the window.
# The demo server listens on 127.0.0.1:18765 (KTC_DEMO_PORT to change it), so that an installed copy's
# deployment file and an update package can name it; its update address serves build/demo-run/updates
# (what scripts/make-update-package.sh writes there) and, while that holds no latest.json, a manifest naming
# the sources' own version.
# The demo's program runs under an identifier of its own (com.korrintarvine.cloud.demo), so it never hands
# itself over to an installed copy running on the same desktop.
# Every failure ends with a non-zero status and the last lines of the log that says why.
# Stop it with Ctrl-C (or the tray menu's "Quit" on a desktop).
# Usage: scripts/run-demo.sh [--program EXECUTABLE]
#   --program  run this program (e.g. an installed PREFIX/bin/korrin-tarvine-cloud, whose deployment file
#              names the demo server) instead of building one; its deployment file is left as it is
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
demo="${KTC_DEMO_DIR:-$repo/build/demo-run}"
port="${KTC_DEMO_PORT:-18765}"
exe="${KTC_DEMO_PROGRAM:-$repo/build/demo/app/korrin-tarvine-cloud}"
identifier=com.korrintarvine.cloud.demo
demo_user=demo
demo_password=korrin-demo
window_name='^Korrin Tarvine Cloud$'

# The demo's own lines go to descriptor 3, which is the terminal in both halves of a headless run (the private
# session's half has its standard output in session.log).
[ "${KTC_DEMO_STAGE:-}" = headless ] || exec 3>&1
say() { printf 'run-demo: %s\n' "$*" >&3; }
show_logs() {
  local log
  for log in "$@"; do
    [ -s "$log" ] || continue
    say "--- last lines of $log:"
    tail -n 20 "$log" | sed 's/^/    /' >&3
  done
}
# A failure says what went wrong and shows the logs that hold the reason, then ends the run with status 1.
fail() {
  local message=$1
  shift
  # The run is being stopped (Ctrl-C): what ends now was ended on purpose. The private session's half hears
  # of it from the outer half, a moment after its display went.
  [ "${KTC_DEMO_STAGE:-}" = headless ] && sleep 1
  [ -e "$demo/stopping" ] && exit 130
  say "$message"
  show_logs "$@"
  : >"$demo/failure.reported"
  exit 1
}

# The private-session half of the headless run: inside Xvfb and the private bus, with the environment set.
if [ "${KTC_DEMO_STAGE:-}" = headless ]; then
  set -E
  trap '[ -e "$demo/stopping" ] && exit 130
        say "the headless run stopped at line $LINENO ($BASH_COMMAND)"
        show_logs "$demo/session.log" "$demo/program.log"
        : >"$demo/failure.reported"' ERR
  # The session's bus outlives a Ctrl-C of the session runner: the outer half ends it by this id.
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.DBus |
    sed -n 's/^ *uint32 //p' >"$demo/session-bus.pid" || true
  "$exe" >>"$demo/program.log" 2>&1 3>&- &
  program_pid=$!
  trap 'kill "$program_pid" 2>/dev/null || true; wait "$program_pid" 2>/dev/null || true' EXIT
  # Ends the run when the program has ended, with what it left in its log.
  check_program() {
    kill -0 "$program_pid" 2>/dev/null && return 0
    local status=0
    wait "$program_pid" || status=$?
    fail "the program ended with status $status $1" "$demo/program.log" "$demo/session.log"
  }
  # The window is looked for again and again rather than waited for in one search: a window that vanishes
  # while a search walks the window tree (start-up makes and drops some) makes that search fail.
  window=
  for _ in $(seq 300); do
    check_program "before its window appeared"
    window=$(xdotool search --all --onlyvisible --pid "$program_pid" --name "$window_name" 2>/dev/null |
      head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.2
  done
  [ -n "$window" ] || fail "the window did not appear within a minute" "$demo/program.log" "$demo/session.log"
  settings="$XDG_DATA_HOME/KorrinTarvineCloud/settings.json"
  # A sign-in stores the session token in this run's own keyring, which starts empty: that tells a sign-in of
  # this run. Keys typed while the page still loads are lost, so a sign-in that did not take is typed again
  # from the top of the page (a click on its empty corner, then Tab to the user name; the fields emptied first):
  # the page is still on the sign-in view then.
  signed_in() { secret-tool lookup service KorrinTarvineCloud account "$demo_user" >/dev/null 2>&1; }
  for attempt in 1 2 3 4 5; do
    sleep $((attempt * 2))  # the page loads and asks for a remembered session
    check_program "during the automatic sign-in"
    xdotool windowfocus --sync "$window"
    xdotool mousemove --window "$window" 4 4 click 1
    xdotool key Tab ctrl+a BackSpace
    xdotool type --delay 40 "$demo_user"
    xdotool key Tab ctrl+a BackSpace
    xdotool type --delay 40 "$demo_password"
    xdotool key Return
    for _ in $(seq 30); do signed_in && break; sleep 0.5; done
    signed_in && break
  done
  signed_in || { import -window "$window" "$demo/screenshot.png" || true
    fail "the automatic sign-in did not succeed; screenshot of the window: $demo/screenshot.png" \
      "$demo/program.log" "$demo/demo-server.log"; }
  for _ in $(seq 60); do grep -q "\"remembered_username\": \"$demo_user\"" "$settings" 2>/dev/null && break; sleep 0.5; done
  if ! grep -q '"folder_confirmed": true' "$settings" 2>/dev/null; then
    sleep 2
    check_program "after the sign-in"
    # From the hidden sign-in button the next stop is "Start Syncing" in the folder view.
    xdotool key Tab Return
  fi
  welcome="$HOME/Korrin Tarvine Cloud/Welcome.txt"
  for _ in $(seq 120); do [ -f "$welcome" ] && break; check_program "during the first sync"; sleep 0.5; done
  sleep 3
  check_program "during the first sync"
  import -window "$window" "$demo/screenshot.png"
  if [ -f "$welcome" ]; then say "signed in as '$demo_user'; the demo's Welcome.txt arrived in $HOME/Korrin Tarvine Cloud"
  else say "the first sync has not finished yet; see $demo/program.log"; fi
  say "screenshot of the window: $demo/screenshot.png"
  say "running; stop with Ctrl-C"
  status=0
  wait "$program_pid" || status=$?
  [ "$status" -eq 0 ] || fail "the program ended with status $status" "$demo/program.log" "$demo/session.log"
  exit 0
fi

# Whatever else stops the run says where.
trap 'say "stopped at line $LINENO ($BASH_COMMAND)"' ERR

own_program=1
case "${1:-}" in
  --program)
    [ -n "${2:-}" ] && [ -x "$2" ] || { say "--program needs an executable"; exit 2; }
    exe=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
    own_program= ;;
  "") ;;
  *) sed -n '17,19p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2 ;;
esac
export KTC_DEMO_PROGRAM="$exe"

mkdir -p "$demo"/{home,data,config,cache,updates,storage/KORRIN-CLOUD-TEST}
rm -f "$demo/server.port" "$demo/session-bus.pid" "$demo/failure.reported" "$demo/stopping"
# This run's logs only, so that the lines shown on a failure are this run's.
: >"$demo/program.log"
: >"$demo/session.log"

"$repo/scripts/setup.sh"
if [ -n "$own_program" ]; then
  build_log="$demo/build.log"
  say "building build/demo (a few minutes from clean; its output: $build_log)"
  cmake -S "$repo" -B "$repo/build/demo" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build_log" 2>&1 ||
    fail "configuring build/demo failed" "$build_log"
  cmake --build "$repo/build/demo" -j4 --target korrin-tarvine-cloud >>"$build_log" 2>&1 3>&- &
  build_pid=$!
  shown= ticks=0
  while kill -0 "$build_pid" 2>/dev/null; do
    sleep 1
    ticks=$((ticks + 1))
    [ $((ticks % 15)) -eq 0 ] || continue
    step=$(grep -o '^\[[0-9]*/[0-9]*\]' "$build_log" | tail -n 1 || true)
    [ -n "$step" ] && [ "$step" != "$shown" ] && { say "building… $step"; shown=$step; }
  done
  wait "$build_pid" || fail "the build failed" "$build_log"
fi

[ -f "$demo/storage/KORRIN-CLOUD-TEST/Welcome.txt" ] ||
  echo "This file came from the demo file server." >"$demo/storage/KORRIN-CLOUD-TEST/Welcome.txt"

pids=()
cleanup() {
  # Tells the private session's half, which a Ctrl-C does not reach, that its program is ended on purpose.
  : >"$demo/stopping"
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ -s "$demo/session-bus.pid" ]; then
    bus_pid=$(cat "$demo/session-bus.pid")
    # Only while that id is still the bus this run started.
    [ "$(cat "/proc/$bus_pid/comm" 2>/dev/null)" = dbus-daemon ] && kill "$bus_pid" 2>/dev/null || true
    rm -f "$demo/session-bus.pid"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

version=$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["identity"]["version"])' \
  "$repo/app/manifest.json")
python3 "$repo/scripts/demo-server.py" --storage "$demo/storage" --port "$port" --port-file "$demo/server.port" \
  --updates "$demo/updates" --current-version "$version" >"$demo/demo-server.log" 2>&1 3>&- &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$demo/server.port" ] && break
  kill -0 "${pids[-1]}" 2>/dev/null || break
  sleep 0.2
done
[ -s "$demo/server.port" ] ||
  fail "the demo server did not start (is port $port taken? KTC_DEMO_PORT=N picks another)" "$demo/demo-server.log"
api_base="http://127.0.0.1:$(cat "$demo/server.port")"
say "demo file server at $api_base (storage: $demo/storage, updates: $demo/updates)"

if [ -n "$own_program" ]; then
  # The demo WebDAV account is the default storage credential of this deployment; the identifier of its own
  # keeps the demo apart from an installed copy's single-instance socket and start-at-login entry.
  (umask 077 && printf '{"api_base": "%s", "default_storage_credential": {"user": "demo-dav", "pass": "demo-dav-pass"},
 "app_identifier": "%s"}\n' "$api_base" "$identifier" >"$(dirname "$exe")/deployment.json")
fi
say "the program's output: $demo/program.log; the demo server's: $demo/demo-server.log"

export HOME="$demo/home" XDG_DATA_HOME="$demo/data" XDG_CONFIG_HOME="$demo/config" XDG_CACHE_HOME="$demo/cache"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  say "sign in with user name '$demo_user' and password '$demo_password'; stop with Ctrl-C or the tray's Quit"
  started=$SECONDS
  "$exe" >>"$demo/program.log" 2>&1 3>&- &
  pids+=($!)
  status=0
  wait "${pids[-1]}" || status=$?
  [ "$status" -eq 0 ] || fail "the program ended with status $status" "$demo/program.log"
  # A launch made while a copy with the same identifier runs hands over to that copy and ends at once.
  [ $((SECONDS - started)) -ge 3 ] || fail "the program ended at once (status 0), as it does when a copy with \
its identifier already runs on this desktop: it handed over to that copy, whose window is the one shown" \
    "$demo/program.log"
else
  display_file="$demo/xvfb.display"
  rm -f "$display_file"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >"$demo/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  [ -s "$display_file" ] || fail "Xvfb did not start" "$demo/xvfb.log"
  export DISPLAY=":$(head -n 1 "$display_file")"
  # No login session here: a private runtime folder for the program's single-instance socket.
  mkdir -p -m 700 "$demo/run"
  export XDG_RUNTIME_DIR="$demo/run"
  # Nobody reads a virtual display aloud: GTK's accessibility bridge stays off. (WebKit may still start the
  # accessibility bus; what it says goes to the session's log.)
  export NO_AT_BRIDGE=1 GTK_A11Y=none
  say "no display: Xvfb on $DISPLAY with a private D-Bus session and keyring (its messages: $demo/session.log)"
  KTC_DEMO_STAGE=headless "$repo/scripts/with-secret-service.sh" "$0" >>"$demo/session.log" 2>&1 &
  pids+=($!)
  status=0
  wait "${pids[-1]}" || status=$?
  case $status in
    0) ;;
    130 | 143) exit "$status" ;;
    *) [ -e "$demo/failure.reported" ] ||
         fail "the private session ended with status $status" "$demo/session.log" "$demo/program.log"
       exit "$status" ;;
  esac
fi
