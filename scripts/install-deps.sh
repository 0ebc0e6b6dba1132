#!/usr/bin/env bash
# Installs the Debian packages the project needs.
#
#   scripts/install-deps.sh main   what building and running the plug-in and
#                                  its tools needs (the main job)
#   scripts/install-deps.sh test   that and what the tests, benchmarks,
#                                  sanitizer and fuzzing stages need (default)
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
LIST="${1:-test}"

# The plug-in (the editor included), the tools, and the X server the main
# job photographs the editor under.
MAIN_PACKAGES=(
  build-essential g++ cmake ninja-build pkg-config binutils
  libfmt-dev nettle-dev
  libxcb1-dev
  libpng-dev
  libstb-dev libdeflate-dev
  libsndfile1-dev
  xvfb
)
# Tests, benchmarks, the reference rasterizer, the sanitizer and fuzzing
# compilers, the X server for window tests, a real host, and a second reader
# of the rendered files.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev fonts-liberation2 zlib1g-dev
  libcairo2-dev
  clang-16 libclang-rt-16-dev
  xauth libxcb-xtest0-dev
  ardour
  sox
)

case "$LIST" in
  main) PACKAGES=("${MAIN_PACKAGES[@]}") ;;
  test) PACKAGES=("${MAIN_PACKAGES[@]}" "${TEST_PACKAGES[@]}") ;;
  *) echo "usage: install-deps.sh [main|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
