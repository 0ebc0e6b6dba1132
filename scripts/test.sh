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
  bash scripts/fuzz-state.sh 60 || status=1
fi

echo
if [ "$status" -ne 0 ]; then
  echo "some stages failed" >&2
fi
echo "total: $passed passed, $failed failed"
exit "$status"
