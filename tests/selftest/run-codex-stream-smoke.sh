#!/bin/sh
# Runs the codex stream self-test against the fake Codex agent: fresh app-data and home folders,
# the fake first on PATH. Usage: run-codex-stream-smoke.sh <Velmora> <fake folder> stream|one-piece
#   stream:    the default model streams in pieces and the request is cancelled -> exit 0, PASS
#   one-piece: the answer arrives whole (model given after "=") -> exit 1, FAIL
velmora="$1"; fake="$2"; mode="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/appdata" "$work/home"

run() {
    HOME="$work/home" VELMORA_APPDATA="$work/appdata" PATH="$fake:$PATH" "$@" >"$work/out" 2>&1
    rc=$?
    cat "$work/out"
}
expect() {
    grep -q -- "$1" "$work/out" || { echo "missing in output: $1"; exit 1; }
}

case "$mode" in
    stream)
        run "$velmora" --codex-stream-smoke
        [ "$rc" -eq 0 ] || { echo "exit code $rc, expected 0"; exit 1; }
        expect "^model=local/codex-app-server/gpt-6-astra deltas=4 firstDeltaMs=[0-9]* totalMs=[0-9]* error=\$"
        expect "^answer=Soft rain taps the window, / gutters hum a quiet tune, / puddles hold the grey sky, / and the streets shine silver.\$"
        expect "^cancel: error=Generation was stopped. stopLatencyMs=[0-9]* totalMs=[0-9]*\$"
        expect "^Codex stream smoke: PASS\$"
        ;;
    one-piece)
        touch "$work/home/.fake-codex-one-piece"
        run "$velmora" "--codex-stream-smoke=local/codex-app-server/gpt-5.5" --other
        [ "$rc" -eq 1 ] || { echo "exit code $rc, expected 1"; exit 1; }
        expect "^model=local/codex-app-server/gpt-5.5 deltas=1 "
        expect "^Codex stream smoke: FAIL\$"
        ;;
    *)
        echo "unknown mode: $mode"; exit 2 ;;
esac
