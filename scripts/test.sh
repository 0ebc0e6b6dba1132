#!/usr/bin/env bash
# Builds everything and runs all tests (the README's test command):
#   1. the release build with every test, the Ardour real-host test included;
#   2. an ASan/UBSan build running every test that can load a sanitized module
#      (leaks are reported by LeakSanitizer);
#   3. a TSan build running the concurrency stress tests;
#   4. the state-loader fuzzer for 60 seconds.
# NORVAN_TEST_STAGES picks stages (default "release asan tsan fuzz").
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=$(nproc)
STAGES="${NORVAN_TEST_STAGES:-release asan tsan fuzz}"
status=0

passed=0
failed=0
stage() { echo; echo "==== $* ===="; }
# Runs ctest, keeps its summary for the closing total.
run_ctest() {
  local log
  log=$(mktemp)
  set +e
  ctest "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  set -e
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
  if [ -n "$line" ]; then
    local f t
    f=$(sed -E 's/.*passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.*passed, ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + t - f))
    failed=$((failed + f))
  fi
  rm -f "$log"
  [ "$rc" -eq 0 ] || status=1
}

if [[ " $STAGES " == *" release "* ]]; then
  stage "release build and tests"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build -j"$JOBS"
  run_ctest --test-dir build --output-on-failure -j"$JOBS" --timeout 900
fi

if [[ " $STAGES " == *" asan "* ]]; then
  stage "address and undefined-behaviour sanitizer build and tests"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNORVAN_SANITIZE=address -DNORVAN_BUILD_BENCH=OFF
  cmake --build build-asan -j"$JOBS"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
    run_ctest --test-dir build-asan --output-on-failure -j"$JOBS" --timeout 900 -LE ardour
fi

if [[ " $STAGES " == *" tsan "* ]]; then
  stage "thread sanitizer build and stress tests"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNORVAN_SANITIZE=thread -DNORVAN_BUILD_BENCH=OFF
  cmake --build build-tsan -j"$JOBS"
  TSAN_OPTIONS=halt_on_error=1 \
    run_ctest --test-dir build-tsan --output-on-failure -j"$JOBS" --timeout 900 \
      -R 'Stress|stress|Concurren|Race|Reclaim|Thread' -LE 'ardour' 
fi

if [[ " $STAGES " == *" fuzz "* ]]; then
  stage "state loader fuzzing, 60 seconds"
  bash scripts/fuzz-state.sh 60 || status=1
fi

echo
if [ "$status" -ne 0 ]; then
  echo "some stages failed" >&2
fi
echo "total: $passed passed, $failed failed"
exit "$status"
