#!/usr/bin/env bash
# The test presets of CMakePresets.json, each run on a small project: a stage
# whose filter selects no test must fail, not pass having run nothing.
#   test_presets_test.sh SOURCE_DIR WORK_DIR CMAKE CTEST
set -uo pipefail
src="$1" work="$2" cmake="$3" ctest="$4"
rm -rf "$work"
mkdir -p "$work"
fails=0

# name | labels of the project's one test (none: no test at all) | preset | expected: pass or fail
cases=(
  "release-runs-a-unit-test|unit|release|pass"
  "tsan-runs-a-stress-test|stress|tsan|pass"
  "tsan-without-stress-tests|unit|tsan|fail"
  "asan-without-tests|none|asan-ubsan|fail"
  "release-without-tests|none|release|fail"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name labels preset want <<<"$c"
  dir="$work/$name"
  mkdir -p "$dir"
  cp "$src/CMakePresets.json" "$dir/"
  {
    echo 'cmake_minimum_required(VERSION 3.25)'
    echo 'project(presets NONE)'
    echo 'enable_testing()'
    if [ "$labels" != none ]; then
      echo 'add_test(NAME one COMMAND true)'
      echo "set_tests_properties(one PROPERTIES LABELS $labels)"
    fi
  } >"$dir/CMakeLists.txt"
  if ! out=$(cd "$dir" && "$cmake" --preset "$preset" 2>&1); then
    echo "FAIL $name: configure failed"; echo "$out" | tail -10; fails=$((fails + 1)); continue
  fi
  out=$(cd "$dir" && "$ctest" --preset "$preset" 2>&1)
  rc=$?
  if { [ "$want" = pass ] && [ "$rc" -ne 0 ]; } || { [ "$want" = fail ] && [ "$rc" -eq 0 ]; }; then
    echo "FAIL $name: ctest --preset $preset exited $rc, want $want"; echo "$out" | tail -10
    fails=$((fails + 1))
  else
    echo "ok   $name"
  fi
done
rm -rf "$work"
exit "$fails"
