#!/bin/sh
# Runs --quor-composition-smoke without an application-data folder and checks its summary lines,
# the four transport lines, the cancellation time (under 3000 ms), the absence of any FAIL, the
# whole run under 15 s and that nothing was written to the working folder.
# Usage: run-quor-composition-smoke.sh <Velmora>
velmora="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/run"
cd "$work/run" || exit 1
start=$(date +%s%N)
env -u VELMORA_APPDATA HOME="$work/run" "$velmora" --quor-composition-smoke >"$work/out" 2>"$work/err"
rc=$?
took=$((($(date +%s%N) - start) / 1000000))
cat "$work/out"
status=0
fail() { echo "$1"; status=1; }
[ "$rc" -eq 0 ] || fail "exit code $rc, expected 0"
grep -q "FAIL" "$work/out" && fail "output holds FAIL"
for line in "PASS Quor command smoke checks=61 failures=0 (scripted model responses; no live API)" \
            "PASS Quor composer checks=14 failures=0 (scripted responses, not live prompt-following proof)" \
            "PASS Quor transient HTTP 429/529 errors retry with valid response readback" \
            "PASS Stop interrupts a stalled Quor response without waiting for network timeout"; do
    grep -qxF -- "$line" "$work/out" || fail "missing line: $line"
done
[ "$(grep -cxF "PASS Quor permanent HTTP errors do not retry" "$work/out")" -eq 2 ] || fail "expected two permanent-error lines"
ms=$(sed -n 's/^Quor cancellation milliseconds=\([0-9][0-9]*\)$/\1/p' "$work/out")
[ -n "$ms" ] && [ "$ms" -lt 3000 ] || fail "cancellation milliseconds missing or not under 3000: '$ms'"
[ "$took" -lt 15000 ] || fail "the run took $took ms, not under 15 s"
[ -z "$(ls -A "$work/run")" ] || fail "the run wrote files: $(ls -A "$work/run")"
[ "$status" -eq 0 ] || cat "$work/err"
exit $status
