#!/usr/bin/env bash
# Builds the benchmark optimised (build/bench) and runs it: the engine's sync pass against the same rclone
# bisync command line run bare, on the same trees against a loopback WebDAV server. Needs rclone on the
# search path (scripts/setup.sh installs it). Extra arguments go to the benchmark, e.g. --reps 9.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build/bench
mkdir -p build
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKTC_WERROR=ON -DKTC_SANITIZE= >"$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "$(nproc)" --target engine_vs_bare
"$dir/bench/engine_vs_bare" "$@"
