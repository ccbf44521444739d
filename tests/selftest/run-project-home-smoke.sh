#!/bin/sh
# The project home self-test of the executable in a scratch working folder that is its HOME.
#
# run-project-home-smoke.sh <executable> <mode>
#   pass          fresh VELMORA_APPDATA: exit 0, no FAIL, the named lines, ten localised homes and
#                 the picture sizes in docs/project-home-smoke
#   no-appdata    without VELMORA_APPDATA: "Set isolated VELMORA_APPDATA." on standard error, exit 1
#   audio-flag    --saved-project-audio-smoke still reaches its own runner (its first output line)
#   blocked       "docs" is a file: "FAIL empty home screenshot", the pictures and fixtures fail, exit 1
exe=$1 mode=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/png-size.sh"
run() { # run <arguments>...
    (cd "$work" && HOME="$work" VELMORA_APPDATA="$work/app" "$exe" "$@" > "$work/out.txt" 2> "$work/err.txt")
}
mkdir -p "$work/app"

case "$mode" in
pass)
    run --project-home-smoke
    rc=$?
    cat "$work/out.txt"
    [ $rc -eq 0 ] || { cat "$work/err.txt"; fail "exit code $rc"; }
    grep -q '^FAIL' "$work/out.txt" && fail "a FAIL line"
    for line in "PASS audio export dialog stops active playback before file selection" \
                "PASS export suspension silences callback and parks transport" \
                "PASS tilt wheel over saved project scrolls vertical list" "PASS scrollbar reaches final project" \
                "PASS recovery resumes without disposable save destination" \
                "PASS missing auto-resume setting resumes recent by default"; do
        grep -qxF "$line" "$work/out.txt" || fail "no line: $line"
    done
    [ "$(grep -cx 'PASS localized home screenshot' "$work/out.txt")" -eq 10 ] || fail "ten localised home lines"
    out="$work/docs/project-home-smoke"
    for picture in "home-empty 1588 x 992" "home-recent 1588 x 992" "home-approved 3136 x 1914" "home-overlay 3176 x 1984" \
                   "home-compact 1000 x 680" "home-scrolled 1000 x 680" "editor-after-selection 2000 x 1360" \
                   "new-project-shell 2000 x 1360" "home-Japanese 2200 x 1460" "home-Russian 2200 x 1460" \
                   "home-ChineseTraditional 2200 x 1460"; do
        name=${picture%% *} size=${picture#* }
        [ "$(png_size "$out/$name.png")" = "$size" ] || fail "$name.png is not $size"
    done
    [ -n "$(png_size "$out/timeline-new-empty.png")" ] || fail "timeline-new-empty.png"
    ;;
no-appdata)
    (cd "$work" && env -u VELMORA_APPDATA HOME="$work" "$exe" --project-home-smoke > "$work/out.txt" 2> "$work/err.txt")
    rc=$?
    [ $rc -eq 1 ] || fail "exit code $rc, expected 1"
    [ "$(cat "$work/err.txt")" = "Set isolated VELMORA_APPDATA." ] || { cat "$work/err.txt"; fail "standard error"; }
    [ -s "$work/out.txt" ] && fail "standard output"
    ;;
audio-flag)
    # No project to play: the saved-project audio runner says so first, and no home check runs.
    (cd "$work" && HOME="$work" VELMORA_APPDATA="$work/app" "$exe" --saved-project-audio-smoke 2>&1 | grep -v '^ALSA lib' > "$work/out.txt")
    cat "$work/out.txt"
    grep -q 'export suspension\|home screenshot' "$work/out.txt" && fail "the home self-test ran"
    head -n 1 "$work/out.txt" | grep -q '^Project file not found: ' || fail "first line is not the saved-project audio runner's"
    ;;
blocked)
    echo "not a folder" > "$work/docs"
    run --project-home-smoke
    rc=$?
    cat "$work/out.txt"
    [ $rc -eq 1 ] || fail "exit code $rc, expected 1"
    for line in "FAIL empty home screenshot" "FAIL home reference size screenshot" "FAIL fixture saved" \
                "FAIL localized home screenshot" "FAIL recent opens exact path without chooser"; do
        grep -qxF "$line" "$work/out.txt" || fail "no line: $line"
    done
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "$mode: PASS"
