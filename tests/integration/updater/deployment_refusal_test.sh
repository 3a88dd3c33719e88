#!/usr/bin/env bash
# Configure refuses a deployment file it could not install, before anything is built: each case must fail
# with its message, where the install would otherwise stop halfway (after the executable, before the
# launcher, the desktop entry and the icons). Only the install rules are used, in a small project of their own.
# Usage: deployment_refusal_test.sh SOURCE_DIR
set -euo pipefail
source "$(dirname "$0")/install_rules_project.sh"
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/ktc-refusal.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir "$work/a folder"
write_install_rules_project "$work/project" "$source_dir"

# name | -D argument | words the refusal must hold. A relative path given without a type is made absolute by
# CMake itself (against the working folder); typed as text it stays relative and would be read against the
# project's folder at install time.
missing="$work/path/to/deployment.json"
cases=(
  "missing file|-DKTC_DEPLOYMENT_FILE=$missing|KTC_DEPLOYMENT_FILE names no file: $missing"
  "a folder|-DKTC_DEPLOYMENT_FILE=$work/a folder|KTC_DEPLOYMENT_FILE names no file: $work/a folder"
  "relative path|-DKTC_DEPLOYMENT_FILE:STRING=deployment.json|KTC_DEPLOYMENT_FILE must be an absolute path: \
deployment.json"
)
failed=0
for case in "${cases[@]}"; do
  IFS='|' read -r name argument expected <<<"$case"
  rm -rf "$work/build"
  if cmake -S "$work/project" -B "$work/build" "$argument" -DKTC_RCLONE=/usr/bin/true \
       -DKTC_EXECUTABLE_TARGET=none >"$work/configure.log" 2>&1; then
    echo "FAIL $name: configure accepted it"; failed=1; continue
  fi
  # CMake wraps long messages: compare with the lines joined.
  if ! tr -s ' \n' ' ' <"$work/configure.log" | grep -qF "$expected"; then
    echo "FAIL $name: the message is not there; configure said:"; cat "$work/configure.log"; failed=1; continue
  fi
  echo "ok $name"
done

# A real file is still taken, blanks in its path included.
echo '{}' >"$work/a folder/deployment.json"
rm -rf "$work/build"
cmake -S "$work/project" -B "$work/build" -DKTC_DEPLOYMENT_FILE="$work/a folder/deployment.json" \
  -DKTC_RCLONE=/usr/bin/true -DKTC_EXECUTABLE_TARGET=none >"$work/configure.log" 2>&1 ||
  { echo "FAIL an existing file was refused:"; cat "$work/configure.log"; failed=1; }
exit $failed
