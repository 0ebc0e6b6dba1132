#!/usr/bin/env bash
# A real host's first look at the bundle: Ardour's VST3 scanner loads it,
# lists its class and buses, and writes its plug-in cache.
#
#   ardour_scan_test.sh BUNDLE CID
#
# BUNDLE is the Thrumbo.vst3 directory, CID the class ID as 32 hexadecimal
# digits. A failed scan usually still exits 0 and only writes no cache, so the
# verdict comes from the scanner's log and the cache file, not its exit code.
# Exits 77 (skip) when the scanner is not installed (Debian package ardour).
# Keeps its work directory when it fails.
set -euo pipefail

SKIP=77
bundle=${1:?usage: $0 BUNDLE CID}
cid=${2:?usage: $0 BUNDLE CID}
scanner_dir=${ARDOUR_LIB_DIR:-/usr/lib/ardour7}
scanner="$scanner_dir/ardour-vst3-scanner"

if [ ! -x "$scanner" ]; then
  echo "SKIP: $scanner is not installed (Debian package ardour)"
  exit $SKIP
fi
if [ ! -f "$bundle/Contents/x86_64-linux/Thrumbo.so" ]; then
  echo "FAIL: no plug-in bundle at $bundle"
  exit 1
fi
# The scanner is given the bundle by absolute path, as a host's scan list has it.
bundle=$(cd "$bundle" && pwd -P)

work=$(mktemp -d "${TMPDIR:-/tmp}/thrumbo-scan.XXXXXX")
status=1
finish() {
  if [ "$status" -eq 0 ]; then rm -rf "$work"; else echo "work directory kept: $work"; fi
}
trap finish EXIT

# A fresh home and cache: nothing from an earlier scan can stand in for this one.
export HOME="$work/home"
export XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME" "$XDG_CACHE_HOME"

rc=0
LD_LIBRARY_PATH="$scanner_dir" timeout -k 5 60 "$scanner" -f -v "$bundle" >"$work/scan.log" 2>&1 || rc=$?

fail() {
  echo "---- scanner log (exit $rc) ----"
  cat "$work/scan.log"
  echo "----"
  echo "FAIL: $*"
  exit 1
}

if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then fail "the scanner did not finish within 60 s"; fi
grep -q 'Found Plugin: Thrumbo$' "$work/scan.log" || fail "the scanner did not find the Thrumbo class"
grep -q 'Saved VST3 plugin cache' "$work/scan.log" || fail "the scanner saved no plug-in cache"

shopt -s nullglob
caches=("$XDG_CACHE_HOME"/ardour7/vst/*.v3i)
[ "${#caches[@]}" -eq 1 ] || fail "expected one cache file in $XDG_CACHE_HOME/ardour7/vst, found ${#caches[@]}"
cache=${caches[0]}
echo "cache file $cache:"
cat "$cache"

# The one class entry, as the host will offer it: our name, our class ID and
# the stereo main buses, with nothing auxiliary and no MIDI.
entry=$(grep -o '<VST3Info [^>]*>' "$cache" || true)
[ "$(grep -c . <<<"$entry")" -eq 1 ] || fail "expected one VST3Info entry in the cache"
for want in "name=\"Thrumbo\"" "uid=\"$cid\"" 'n_inputs="2"' 'n_outputs="2"' 'n_aux_inputs="0"' \
            'n_aux_outputs="0"' 'n_midi_inputs="0"' 'n_midi_outputs="0"'; do
  grep -qF " $want" <<<"$entry" || fail "the cache entry lacks $want"
done
grep -qF "module=\"$bundle/Contents/x86_64-linux/Thrumbo.so\"" "$cache" ||
  fail "the cache does not name the scanned module"

status=0
echo "PASS"
