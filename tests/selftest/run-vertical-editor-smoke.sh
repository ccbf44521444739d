#!/bin/sh
# The vertical editor self-test of the executable in a scratch working folder.
#
# run-vertical-editor-smoke.sh <executable> <mode>
#   pass        fresh VELMORA_APPDATA: exit 0, 31 PASS lines in build/vertical-editor-verification/
#               report.txt (the same as printed) with "\r\n" line ends, and its six pictures
#   no-appdata  without VELMORA_APPDATA: exit 2, nothing printed and no folder made
#   broken      VELMORA_VERTICAL_SMOKE_OUTPUT names a file: exit 1 with "FAIL vertical-playing.png",
#               and the picture comparisons still pass
exe=$1 mode=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/png-size.sh"
mkdir -p "$work/app"

case "$mode" in
pass)
    (cd "$work" && HOME="$work" VELMORA_APPDATA="$work/app" "$exe" --vertical-editor-smoke > "$work/out.txt" 2> "$work/err.txt")
    rc=$?
    cat "$work/out.txt"
    [ $rc -eq 0 ] || { cat "$work/err.txt"; fail "exit code $rc"; }
    out="$work/build/vertical-editor-verification"
    report="$out/report.txt"
    [ "$(wc -l < "$report")" -eq 31 ] || fail "$(wc -l < "$report") report lines, expected 31"
    [ "$(grep -c '^PASS ' "$report")" -eq 31 ] || fail "a report line is not PASS"
    [ "$(tail -c 2 "$report" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "report end"
    [ "$(grep -c "$(printf '\r')\$" "$report")" -eq 31 ] || fail "report line ends"
    [ "$(tr -d '\r' < "$report")" = "$(cat "$work/out.txt")" ] || fail "report and printed lines differ"
    for picture in vertical-playing vertical-paused vertical-tracks-hidden vertical-all-hidden vertical-scrolled; do
        [ "$(png_size "$out/$picture.png")" = "1200 x 720" ] || fail "$picture.png"
    done
    [ "$(png_size "$out/vertical-small-full-range.png")" = "600 x 400" ] || fail "vertical-small-full-range.png"
    ;;
no-appdata)
    (cd "$work" && env -u VELMORA_APPDATA HOME="$work" "$exe" --vertical-editor-smoke > "$work/out.txt" 2>&1)
    rc=$?
    cat "$work/out.txt"
    [ $rc -eq 2 ] || fail "exit code $rc, expected 2"
    [ -s "$work/out.txt" ] && fail "output without VELMORA_APPDATA"
    [ -e "$work/build" ] && fail "an output folder without VELMORA_APPDATA"
    ;;
broken)
    echo "not a folder" > "$work/blocker"
    (cd "$work" && HOME="$work" VELMORA_APPDATA="$work/app" VELMORA_VERTICAL_SMOKE_OUTPUT="$work/blocker" \
        "$exe" --vertical-editor-smoke > "$work/out.txt" 2> "$work/err.txt")
    rc=$?
    cat "$work/out.txt"
    [ $rc -eq 1 ] || fail "exit code $rc, expected 1"
    grep -qx 'FAIL vertical-playing.png' "$work/out.txt" || fail "no FAIL vertical-playing.png"
    for label in "native pixels confirm all six keys change on playback/pause" \
                 "native pixels confirm hidden tracks lose their keyboard effects" \
                 "hide all removes every playback keyboard effect" "rightmost sounding key fills the window edge"; do
        grep -qxF "PASS $label" "$work/out.txt" || fail "no PASS $label"
    done
    [ "$(cat "$work/blocker")" = "not a folder" ] || fail "the file named as output folder was changed"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "$mode: PASS"
