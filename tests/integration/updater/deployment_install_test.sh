#!/usr/bin/env bash
# `cmake --install` lays deployment.json into the program folder readable by every local user (0644), from
# a source file that is owner-only. Only the install rules are used: a small project includes them with a
# deployment file given and no executable to install.
# Usage: deployment_install_test.sh SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/install_rules_project.sh"
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/ktc-install.XXXXXX")
trap 'rm -rf "$work"' EXIT

write_install_rules_project "$work/project" "$source_dir"
(umask 077 && echo '{"api_base": "https://files.example.com"}' >"$work/deployment.json")

cmake -S "$work/project" -B "$work/build" -DKTC_DEPLOYMENT_FILE="$work/deployment.json" \
  -DKTC_RCLONE=/usr/bin/true -DKTC_EXECUTABLE_TARGET=none >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
(umask 077 && cmake --install "$work/build" --prefix "$work/prefix" >"$work/install.log" 2>&1) ||
  { cat "$work/install.log"; exit 1; }

mode=$(stat -c %a "$work/prefix/lib/korrin-tarvine-cloud/deployment.json")
if [ "$mode" != 644 ]; then
  echo "deployment.json installed with mode $mode, not 644"
  exit 1
fi
echo "deployment.json installed with mode $mode"
