#!/usr/bin/env bash
# The whole test run: set-up, then the suite in three builds (plain, ASan+UBSan, TSan), warnings as errors.
# Ends with one line "N passed, N failed". Extra arguments go to ctest (e.g. -L config, -R Settings).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/setup.sh || { echo "set-up failed"; echo "0 passed, 1 failed"; exit 1; }

jobs=$(nproc)
builds=${KTC_BUILDS:-"plain address thread"}
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0:${LSAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:halt_on_error=1:second_deadlock_stack=1:${TSAN_OPTIONS:-}"

passed=0
failed=0
for build in $builds; do
  dir="build/$build"
  sanitize=""
  [ "$build" != plain ] && sanitize="$build"
  echo "=== build: $build"
  mkdir -p build
  if ! { cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKTC_WERROR=ON -DKTC_SANITIZE="$sanitize" \
          >"$dir.configure.log" 2>&1 && cmake --build "$dir" -j "$jobs"; }; then
    cat "$dir.configure.log" 2>/dev/null
    echo "build $build failed"
    failed=$((failed + 1))
    continue
  fi
  # Address-space randomisation of newer kernels breaks the thread sanitizer's fixed memory layout.
  runner=()
  [ "$build" = thread ] && runner=(setarch "$(uname -m)" -R)
  log="$dir/ctest.log"
  "${runner[@]}" scripts/with-secret-service.sh ctest --test-dir "$dir" -j "$jobs" --output-on-failure \
    --timeout 300 "$@" 2>&1 | tee "$log"
  summary=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -z "$summary" ]; then
    echo "build $build: no test summary"
    failed=$((failed + 1))
    continue
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  bad=$(sed -E 's/.*, ([0-9]+) tests? failed.*/\1/' <<<"$summary")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
