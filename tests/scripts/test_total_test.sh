#!/usr/bin/env bash
# scripts/test.sh closes with "total: N passed, N failed" and its exit status.
# Each case runs a copy of it in a scratch tree whose cmake, ctest and stage
# scripts are stand-ins, and checks both: a stage that fails must show in the
# failed count, not only in the exit status.
#   test_total_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
src="$1" work="$2"
rm -rf "$work"
mkdir -p "$work/bin"
fails=0

# ctest stand-in: FAKE_CTEST_<preset> holds "exit status|summary line".
cat >"$work/bin/ctest" <<'SH'
#!/usr/bin/env bash
preset=""
while [ $# -gt 0 ]; do
  if [ "$1" = --preset ]; then preset="$2"; fi
  shift
done
var="FAKE_CTEST_${preset//-/_}"
IFS='|' read -r rc summary <<<"${!var:-0|}"
if [ -n "$summary" ]; then echo "$summary"; fi
exit "$rc"
SH
printf '#!/usr/bin/env bash\nexit 0\n' >"$work/bin/cmake"
chmod +x "$work/bin/ctest" "$work/bin/cmake"

ok5='0|100% tests passed, 0 tests failed out of 5'
# name ; stages ; release ctest ; asan ctest ; fuzz exit status ; expected closing line ; expected exit status
cases=(
  "all-pass;release fuzz;$ok5;;0;total: 6 passed, 0 failed;0"
  "fuzz-fails;release fuzz;$ok5;;1;total: 5 passed, 1 failed;1"
  "ctest-dies-without-summary;release;8|;;0;total: 0 passed, 1 failed;1"
  "ctest-fails-after-all-passed;release;8|100% tests passed, 0 tests failed out of 5;;0;total: 5 passed, 1 failed;1"
  "ctest-counts-its-own-failures;release;8|80% tests passed, 1 tests failed out of 5;;0;total: 4 passed, 1 failed;1"
  "stages-add-up;release asan;$ok5;8|67% tests passed, 1 tests failed out of 3;0;total: 7 passed, 1 failed;1"
)
for c in "${cases[@]}"; do
  IFS=';' read -r name stages release asan fuzz want_total want_rc <<<"$c"
  root="$work/$name"
  mkdir -p "$root/scripts"
  cp "$src/scripts/test.sh" "$root/scripts/"
  printf '#!/usr/bin/env bash\nexit 0\n' >"$root/scripts/install-deps.sh"
  printf '#!/usr/bin/env bash\nexit %s\n' "$fuzz" >"$root/scripts/fuzz-state.sh"
  out=$(PATH="$work/bin:$PATH" NORVAN_TEST_STAGES="$stages" \
        FAKE_CTEST_release="$release" FAKE_CTEST_asan_ubsan="$asan" \
        bash "$root/scripts/test.sh" </dev/null 2>&1)
  rc=$?
  last=$(tail -1 <<<"$out")
  if [ "$last" != "$want_total" ] || [ "$rc" -ne "$want_rc" ]; then
    echo "FAIL $name: closed with \"$last\" and status $rc, want \"$want_total\" and status $want_rc"
    echo "$out" | tail -15
    fails=$((fails + 1))
  else
    echo "ok   $name"
  fi
done
rm -rf "$work"
exit "$fails"
