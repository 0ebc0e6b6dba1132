#!/usr/bin/env bash
# Installs the test dependencies, builds everything and runs all tests (the
# README's test command), each stage from its preset in CMakePresets.json:
#   1. the release build with every test, the Ardour real-host test included;
#   2. an ASan/UBSan build running every test that can load a sanitized module
#      (leaks are reported by LeakSanitizer);
#   3. a TSan build of the binaries with stress cases, running those cases;
#   4. the state-loader fuzzer for 60 seconds.
# NORVAN_TEST_STAGES picks stages (default "release asan tsan fuzz"); NORVAN_JOBS
# caps the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
JOBS="${NORVAN_JOBS:-$(nproc)}"
STAGES="${NORVAN_TEST_STAGES:-release asan tsan fuzz}"
status=0

passed=0
failed=0
stage() { echo; echo "==== $* ===="; }
# Runs ctest, keeps its summary for the closing total. A run that fails
# without counting a failed test of its own (it died, or found no tests)
# counts as one failure, so the total never reads "0 failed" for a failed run.
run_ctest() {
  local log
  log=$(mktemp)
  set +e
  ctest "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  set -e
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1 || true)
  local f=0 t=0
  if [ -n "$line" ]; then
    f=$(sed -E 's/.*passed, ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.*passed, ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  fi
  rm -f "$log"
  passed=$((passed + t - f))
  if [ "$rc" -ne 0 ]; then
    status=1
    [ "$f" -gt 0 ] || f=1
  fi
  failed=$((failed + f))
}

if [[ " $STAGES " == *" release "* ]]; then
  stage "release build and tests"
  cmake --preset release
  cmake --build --preset release -j"$JOBS"
  run_ctest --preset release -j"$JOBS"
fi

if [[ " $STAGES " == *" asan "* ]]; then
  stage "address and undefined-behaviour sanitizer build and tests"
  cmake --preset asan-ubsan
  cmake --build --preset asan-ubsan -j"$JOBS"
  run_ctest --preset asan-ubsan -j"$JOBS"
fi

if [[ " $STAGES " == *" tsan "* ]]; then
  stage "thread sanitizer build and stress tests"
  cmake --preset tsan
  cmake --build --preset tsan -j"$JOBS"
  run_ctest --preset tsan -j"$JOBS"
fi

if [[ " $STAGES " == *" fuzz "* ]]; then
  stage "state loader fuzzing, 60 seconds"
  # One check in the total, like a test.
  if bash scripts/fuzz-state.sh 60; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    status=1
  fi
fi

echo
if [ "$status" -ne 0 ]; then
  echo "some stages failed" >&2
fi
echo "total: $passed passed, $failed failed"
exit "$status"
