#!/usr/bin/env bash
# Thrumbo in a real host: Ardour's headless session tool saves a session with
# every Thrumbo parameter changed, and a second process loads it and reads the
# values back.
#
#   ardour_host_test.sh values BUNDLE  the session as Ardour saved it: its own
#                                      copies of the values beside the plug-in's
#                                      state chunk (on load a chunk that is present
#                                      decides; the copies serve without one)
#   ardour_host_test.sh state BUNDLE   the same with Ardour's copies removed, so
#                                      that only the chunk (getState/setState)
#                                      can restore the values
#
# Exits 77 (skip) when ardour7-lua is not installed. Keeps its work directory
# when it fails; THRUMBO_ARDOUR_KEEP=1 keeps it always.
set -euo pipefail

SKIP=77
mode=${1:-}
bundle=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
session_name=thrumbo

case "$mode" in
  values|state) ;;
  *) echo "usage: $0 values|state BUNDLE"; exit 2 ;;
esac
if ! command -v ardour7-lua >/dev/null 2>&1; then
  echo "SKIP: ardour7-lua is not installed (Debian package ardour)"
  exit $SKIP
fi
if [ ! -f "$bundle/Contents/x86_64-linux/Thrumbo.so" ]; then
  echo "FAIL: no plug-in bundle at $bundle (build the Thrumbo target first)"
  exit 1
fi
bundle=$(cd "$bundle" && pwd)

scanner=${ARDOUR_VST3_SCANNER:-}
if [ -z "$scanner" ]; then
  for c in /usr/lib/ardour7/ardour-vst3-scanner /usr/lib/*/ardour7/ardour-vst3-scanner; do
    if [ -x "$c" ]; then scanner=$c; break; fi
  done
fi
if [ -z "$scanner" ]; then
  echo "FAIL: ardour7-lua is installed but its VST3 scanner (ardour-vst3-scanner) is not"
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/thrumbo-ardour.XXXXXX")
status=1
finish() {
  if [ "$status" -eq 0 ] && [ "${THRUMBO_ARDOUR_KEEP:-0}" != 1 ]; then
    rm -rf "$work"
  else
    echo "work directory kept: $work"
  fi
}
trap finish EXIT

# Ardour reads and writes its configuration, plug-in cache and scan log below
# these; a private set keeps the developer's own Ardour set-up out of the test.
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"

# A directory holding only our bundle, so that discovery finds nothing else.
mkdir -p "$work/vst3"
cp -R "$bundle" "$work/vst3/Thrumbo.vst3"
# Ardour ignores a cache entry that is not strictly newer than the module (in
# whole seconds), and a fresh copy would be as new as the cache it is about to
# get; dating the copy an hour back keeps the entry valid.
find "$work/vst3" -exec touch -h -d "@$(( $(date +%s) - 3600 ))" {} +
export VST3_PATH="$work/vst3"

# The session tool only reads the scan cache; the scanner writes it.
if ! LD_LIBRARY_PATH="$(dirname "$scanner")" timeout -k 5 60 \
     "$scanner" -f "$work/vst3/Thrumbo.vst3" >"$work/scan.log" 2>&1; then
  cat "$work/scan.log"
  echo "FAIL: the VST3 scanner could not index the bundle"
  exit 1
fi
if ! grep -qs 'name="Thrumbo"' "$XDG_CACHE_HOME"/ardour7/vst/*.v3i; then
  cat "$work/scan.log"
  echo "FAIL: the scanner left no cache entry for Thrumbo in $XDG_CACHE_HOME/ardour7/vst"
  exit 1
fi

# Runs one ardour7-lua process under a time limit; it must exit 0 and print
# its closing marker, so a script cut short cannot pass. Ardour's threads write
# diagnostics to standard error at any moment, so the marker is looked for in
# standard output alone.
run_lua() {
  local label=$1 marker=$2
  shift 2
  local out="$work/$label.out" err="$work/$label.err" rc=0
  timeout -k 10 120 ardour7-lua "$@" >"$out" 2>"$err" || rc=$?
  if [ "$rc" -eq 0 ] && grep -q "^THRUMBO-ARDOUR: $marker" "$out"; then
    grep '^THRUMBO-ARDOUR:' "$out"
    return 0
  fi
  echo "---- $label (exit $rc): standard output ----"
  cat "$out"
  echo "---- $label: standard error ----"
  cat "$err"
  echo "----"
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    echo "FAIL: $label: ardour7-lua did not finish within 120 s"
  else
    echo "FAIL: $label"
  fi
  return 1
}

session_dir="$work/session"
run_lua save saved "$here/save_session.lua" "$here" "$session_dir" "$session_name" || exit 1

if [ "$mode" = values ]; then
  run_lua load checked "$here/check_session.lua" "$here" "$session_dir" "$session_name" \
    "session as saved" || exit 1
else
  # Without a chunk, or with one that does not bring the values back, the
  # plug-in's own state handling is what is missing.
  if ! run_lua strip stripped "$here/strip_values.lua" "$here" "$session_dir/$session_name.ardour" Thrumbo ||
     ! run_lua load checked "$here/check_session.lua" "$here" "$session_dir" "$session_name" \
       "state chunk only"; then
    echo "FAIL: with Ardour's stored values removed, Thrumbo's own state (component"
    echo "      getState/setState) did not restore the parameters: state persistence"
    echo "      is missing or loses values"
    exit 1
  fi
fi
status=0
echo "PASS: $mode"
