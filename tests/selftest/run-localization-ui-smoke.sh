#!/bin/sh
# The localisation self-test in a fresh application-data and output folder, then once more into the
# same folders (its fixtures exist: it must fail), and without VELMORA_APPDATA (exit 2, silent).
#
#   run-localization-ui-smoke.sh <executable>
exe=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app"
status=0
fail() { echo "$1"; status=1; }

run() {
    (cd "$work" && HOME="$work" VELMORA_APPDATA="$work/app" VELMORA_UI_REVIEW_OUTPUT=review "$exe" --localization-ui-smoke \
        > "$work/out.txt" 2> "$work/err.txt")
}

run; rc=$?
cat "$work/out.txt"
[ "$rc" -eq 0 ] || fail "first run: exit code $rc, expected 0"
[ "$(head -n 1 "$work/out.txt")" = "Localization review tests: PASS; failures=0" ] || fail "first run: wrong first line"
[ "$(tail -n 1 "$work/out.txt")" = "Localization UI smoke: PASS" ] || fail "first run: wrong last line"
[ -s "$work/err.txt" ] && { fail "first run: standard error is not empty:"; cat "$work/err.txt"; }
for lang in English Japanese ChineseSimplified Korean Spanish French German Portuguese Russian ChineseTraditional; do
    [ -s "$work/review/backup-$lang.png" ] || fail "backup-$lang.png missing"
done

run; rc=$?
[ "$rc" -eq 1 ] || fail "second run: exit code $rc, expected 1"
grep -qx "FAIL backup fixture written" "$work/out.txt" || fail "second run: no failing fixture line"
grep -qx "Localization UI smoke: FAIL" "$work/out.txt" || fail "second run: no failing summary"

out=$(cd "$work" && env -u VELMORA_APPDATA HOME="$work" "$exe" --localization-ui-smoke 2>&1); rc=$?
[ "$rc" -eq 2 ] || fail "without VELMORA_APPDATA: exit code $rc, expected 2"
[ -z "$out" ] || fail "without VELMORA_APPDATA: output \"$out\""
exit $status
