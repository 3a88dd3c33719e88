#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with its own unlocked gnome-keyring, so tests use a real
# Secret Service and never touch the developer's own keyring. Usage: with-secret-service.sh CMD [ARGS...]
set -euo pipefail
if [ -z "${KTC_IN_PRIVATE_BUS:-}" ]; then
  export KTC_IN_PRIVATE_BUS=1
  exec dbus-run-session -- "$0" "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
fi
keyring_home=$(mktemp -d "${TMPDIR:-/tmp}/ktc-keyring.XXXXXX")
mkdir -m 700 "$keyring_home/data" "$keyring_home/run"
# The daemon keeps its keyrings under XDG_DATA_HOME: give it a throwaway one. The password (any text) unlocks,
# and first creates, the login collection.
printf 'ktc-test' | XDG_DATA_HOME="$keyring_home/data" XDG_RUNTIME_DIR="$keyring_home/run" \
  gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring_pid=$!
trap 'kill "$keyring_pid" 2>/dev/null || true; wait "$keyring_pid" 2>/dev/null || true; rm -rf "$keyring_home"' EXIT
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.1
done
status=0
"$@" || status=$?
# The session bus starts some services on demand (WebKit asks it for the accessibility bus), and those would
# outlive the session by a while: end each by the process id the bus gives for it.
for name in org.a11y.Bus; do
  # The bus refuses the question when nothing started the service: no pid, nothing to end.
  pid=$({ dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null || true; } | awk '/uint32/ {print $2}')
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
done
exit "$status"
