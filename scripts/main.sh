#!/usr/bin/env bash
# The main job: install what the plug-in and its tools need (no test
# libraries), build them with tests and benchmarks off, install the
# bundle to ~/.vst3/Thrumbo.vst3, print what a host sees of it (factory,
# class, buses, parameters with their value texts) through our host tool, and
# render the built-in demo (a bass line with a kick) through the installed
# bundle into $BUILD_DIR/thrumbo-demo.wav, and photograph the editor under
# a private X server into $BUILD_DIR/thrumbo-editor.png.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${BUILD_DIR:-build}"

bash scripts/install-deps.sh main
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVAN_SANITIZE= \
  -DNORVAN_BUILD_TESTS=OFF -DNORVAN_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" -j"$(nproc)" --target Thrumbo vst3-host thrumbo-render thrumbo-preview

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

# The editor as a user first sees it, through the preview host, under an X
# server of our own (Xvfb picks a free display and reports it).
echo
shot="$BUILD_DIR/thrumbo-editor.png"
fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$fifo" 2>/dev/null &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
read -r display <"$fifo" || true
rm -f "$fifo"
if [ -z "${display:-}" ]; then echo "Xvfb did not start" >&2; exit 1; fi
DISPLAY=":$display" "$BUILD_DIR/tools/thrumbo-preview/thrumbo-preview" --plugin "$dest" --screenshot "$shot"
kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
trap - EXIT
echo "editor screenshot: $shot"
