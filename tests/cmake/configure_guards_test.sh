#!/usr/bin/env bash
# Configures the source tree with NORVAN_SUBDIRS subsets: one that would drop
# test suites, and one naming a directory that does not exist, must fail
# with a message saying why; a subset without tests must configure. A small
# project linking a bare library name must fail the link-item check.
#   configure_guards_test.sh SOURCE_DIR WORK_DIR CMAKE
set -uo pipefail
src="$1" work="$2" cmake="$3"
rm -rf "$work"
mkdir -p "$work"
fails=0

# A project of one target, linked to a library by its bare name.
bare="$work/bare-src"
mkdir -p "$bare"
cat >"$bare/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(bare CXX)
find_package(PkgConfig REQUIRED)
include("$src/cmake/Norvan.cmake")
file(WRITE \${CMAKE_BINARY_DIR}/x.cpp "int x() { return 0; }")
add_library(bare_x STATIC \${CMAKE_BINARY_DIR}/x.cpp)
target_link_libraries(bare_x PRIVATE sndfile)
norvan_check_link_items()
EOF

# name | expected rc (0 or fail) | expected text | source | cache options
cases=(
  "drops-suites|fail|leaves out|$src|-DNORVAN_SUBDIRS=include/vst3;pkg/base"
  "missing-dir|fail|no subdirectory \"no/such\"|$src|-DNORVAN_BUILD_TESTS=OFF -DNORVAN_SUBDIRS=include/vst3;no/such"
  "subset-without-tests|0|Generating done|$src|-DNORVAN_BUILD_TESTS=OFF -DNORVAN_BUILD_BENCH=OFF -DNORVAN_SUBDIRS=include/vst3;pkg/base"
  "bare-library-name|fail|bare_x: sndfile|$bare|"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name want text source opts <<<"$c"
  # shellcheck disable=SC2086
  out=$("$cmake" -S "$source" -B "$work/$name" -G Ninja $opts 2>&1)
  rc=$?
  if [ "$want" = fail ] && [ "$rc" -eq 0 ]; then
    echo "FAIL $name: configure succeeded"; fails=$((fails + 1))
  elif [ "$want" = 0 ] && [ "$rc" -ne 0 ]; then
    echo "FAIL $name: configure failed with $rc"; fails=$((fails + 1))
  elif ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL $name: no \"$text\" in the output"; fails=$((fails + 1))
  else
    echo "ok   $name"
    continue
  fi
  echo "$out" | tail -20
done
rm -rf "$work"
exit "$fails"
