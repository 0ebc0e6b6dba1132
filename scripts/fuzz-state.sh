#!/usr/bin/env bash
# Builds the Thrumbo state-loader fuzzer with clang and runs it.
#
#   scripts/fuzz-state.sh [SECONDS]     (default 60)
#
# New inputs go to build-fuzz-state/corpus (seeded from the committed corpus);
# a crashing input lands in build-fuzz-state/artifacts/. Copy it into
# plugins/bass/thrumbo/state/fuzz/regressions/ so the unit tests replay it forever.
#
# clang 16 is needed: libstdc++ 12's std::expected uses conditionally trivial
# special members, which clang 14 lacks. libstdc++ 12 gates <expected> on the
# C++20 concepts macro that clang 16 still reports as 201907 although it
# implements what <expected> uses, so the macro is raised for this build only.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-60}"
CXX="${FUZZ_CXX:-clang++-16}"
CC="${FUZZ_CC:-clang-16}"

if ! command -v "$CXX" >/dev/null; then
  echo "fuzz-state: $CXX not found; install clang-16 and libclang-rt-16-dev" >&2
  if [ "$(id -u)" -eq 0 ]; then
    apt-get install -y -qq --no-install-recommends clang-16 libclang-rt-16-dev
  else
    exit 1
  fi
fi

BUILD=build-fuzz-state
FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
FLAGS="$FLAGS -U__cpp_concepts -D__cpp_concepts=202002L -Wno-builtin-macro-redefined"
cmake -S . -B "$BUILD" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$CC" -DCMAKE_CXX_COMPILER="$CXX" \
  -DCMAKE_CXX_FLAGS="$FLAGS" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DNORVAN_FUZZ=ON -DNORVAN_BUILD_TESTS=OFF -DNORVAN_BUILD_BENCH=OFF \
  -DNORVAN_SUBDIRS="include/vst3;pkg/base;pkg/framework/param;pkg/vst3;pkg/framework/state;plugins/bass/thrumbo/params;plugins/bass/thrumbo/state" \
  >/dev/null
cmake --build "$BUILD" --target state_fuzz

mkdir -p "$BUILD/corpus" "$BUILD/artifacts"
"$BUILD/plugins/bass/thrumbo/state/fuzz/state_fuzz" \
  -max_total_time="$SECONDS_TO_RUN" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$BUILD/artifacts/" \
  "$BUILD/corpus" plugins/bass/thrumbo/state/fuzz/corpus plugins/bass/thrumbo/state/fuzz/regressions
