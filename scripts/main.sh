#!/usr/bin/env bash
# The main job: install what the plug-in and its tools need (no test
# libraries), build them with tests and benchmarks off, install the
# bundle to ~/.vst3/Thrumbo.vst3, print what a host sees of it (factory,
# class, buses, parameters with their value texts) through our host tool, and
# render the built-in demo (a bass line with a kick) through the installed
# bundle into $BUILD_DIR/thrumbo-demo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"

bash scripts/install-deps.sh main
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVAN_SANITIZE= \
  -DNORVAN_BUILD_TESTS=OFF -DNORVAN_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" -j"$(nproc)" --target Thrumbo vst3-host thrumbo-render

bundle="$BUILD_DIR/plugins/bass/thrumbo/vst3/Thrumbo.vst3"
dest="$HOME/.vst3/Thrumbo.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$dest"
cp -R "$bundle" "$dest"
echo "installed $dest"

"$BUILD_DIR/tools/vst3-host/vst3-host" "$dest"

echo
"$BUILD_DIR/tools/render/thrumbo-render" --plugin "$dest" \
  --set "Type=Divide" --set "Tune=55 Hz" --set "Order=8" --set "Level=80" \
  -o "$BUILD_DIR/thrumbo-demo.wav"
