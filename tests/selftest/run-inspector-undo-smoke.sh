#!/bin/bash
# Runs the inspector undo self-test in a fresh scratch folder (its working folder, HOME and
# application data, with a plug-in folder of its own) and checks one case.
#
# run-inspector-undo-smoke.sh <executable> <fixture A bundle> <fixture B bundle> <case>
# cases: fixture-a (passes whole), no-plugin, fixture-b (no "Bright Piano"), no-appdata
exe=$1 fixture_a=$2 fixture_b=$3 case=$4
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app" "$work/vst3"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="plugins.vstFolders" val="%s"/>\n</PROPERTIES>\n' \
    "$work/vst3" > "$work/app/Velmora.settings"
out="$work/out"
report="$out/inspector-undo-report.txt"

appdata="$work/app" plugin=""
install() { cp -R "$1" "$work/vst3/" || exit 1; plugin="$work/vst3/$(basename "$1")"; }
case "$case" in
    fixture-a) install "$fixture_a" ;;
    fixture-b) install "$fixture_b" ;;
    no-plugin) ;;
    no-appdata) appdata="" ;;
    *) echo "unknown case $case"; exit 1 ;;
esac

cd "$work" || exit 1
HOME="$work" VELMORA_APPDATA="$appdata" VELMORA_INSPECTOR_UNDO_OUTPUT="$out" VELMORA_TEST_VST3="$plugin" \
    "$exe" --inspector-undo-smoke > "$work/stdout.txt" 2> "$work/stderr.txt"
rc=$?
cat "$work/stdout.txt"
status=0
fail() { echo "FAILED CHECK: $*"; status=1; }
expect_rc() { [ "$rc" -eq "$1" ] || fail "exit code $rc, expected $1"; }
# The report as text with Unix line ends.
lines() { tr -d '\r' < "$report"; }
has_line() { lines | grep -qxF -- "$1" || fail "report lacks: $1"; }
lacks_label() { lines | grep -qE -- "^(PASS|FAIL) $1\$" && fail "report holds: $1"; }

real_labels=("requested VST and sound are actually loaded" "effect undo preserves live VST instance and selected sound"
             "following undo restores prior instrument without swallowing effect edit"
             "redo reloads real VST sound then restores effect edit")

if [ "$case" = no-appdata ]; then
    expect_rc 1
    [ -s "$work/stdout.txt" ] && fail "standard output is not empty"
    [ -e "$out" ] && fail "the output folder was created"
    exit $status
fi

[ -f "$report" ] || { echo "FAILED CHECK: no report"; exit 1; }
# Every line of the report ends in CR LF on disk, and the report holds exactly the check lines that
# standard output shows, in the same order, and none of its INFO lines.
[ "$(grep -c $'\r$' "$report")" -eq "$(wc -l < "$report")" ] || fail "a report line does not end in CR LF"
diff <(lines) <(grep -E '^(PASS|FAIL) ' "$work/stdout.txt") > /dev/null || fail "report and printed checks differ"
# Four key presses per undo cycle: ten cycles, and the real plug-in's when a plug-in was found.
presses=44
[ "$case" = no-plugin ] && presses=40
[ "$(grep -c '^INFO \(undo\|redo\) GM=' "$work/stdout.txt")" -eq $presses ] || fail "not $presses INFO lines"
lines | grep -q '^INFO' && fail "INFO line in the report"

case "$case" in
    fixture-a)
        expect_rc 0
        lines | grep -q '^FAIL ' && fail "FAIL line in the report"
        for label in "tempo drag" "EQ drag" "master EQ" "compressor" "master compressor" "reverb" "delay" "effect reset" \
                     "note edit" "volume"; do
            has_line "PASS $label undo leaves selected instrument intact"
        done
        has_line "PASS requested VST and sound are actually loaded"
        has_line "PASS redo reloads real VST sound then restores effect edit"
        has_line "PASS detached tooltip is rendered inside existing window"
        has_line "PASS routing returns to main window"
        for picture in inspector-Japanese inspector-English MSI-Japanese MSI-English detached-hover-hint; do
            [ -s "$out/$picture.png" ] || fail "no picture $picture.png"
        done
        for language in Japanese English; do
            size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]))' \
                   "$out/inspector-$language.png" 2>/dev/null)
            [ "$size" = 500x1556 ] || fail "inspector-$language.png is $size, expected 500x1556"
        done
        ;;
    no-plugin)
        expect_rc 1
        has_line "FAIL real VST fixture is available"
        for label in "${real_labels[@]}"; do lacks_label "$label"; done
        [ "$(lines | grep -c '^FAIL ')" -eq 1 ] || fail "other FAIL lines than the missing fixture"
        ;;
    fixture-b)
        expect_rc 1
        has_line "PASS real VST fixture is available"
        has_line "FAIL requested VST and sound are actually loaded"
        ;;
esac
exit $status
