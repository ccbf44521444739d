#!/bin/bash
# Runs "--instrument-browser-smoke" in a fresh scratch folder (working folder, HOME, application
# data "app") and checks one case.
#
# run-instrument-browser-smoke.sh <executable> <case>
#   pass        the report, its five pictures, and the thumbnail removed again
#   docs-file   "docs" is a file: the run fails and no picture line is reported
#   no-appdata  VELMORA_APPDATA empty: the refusal on standard error, exit 1
exe=$1 case=$2
. "$(dirname "$0")/scripted-run.sh"
scratch_folder
case "$case" in
    pass) ;;
    docs-file) echo "not a folder" > "$work/docs" ;;
    no-appdata) appdata="" ;;
    *) echo "unknown case $case"; exit 1 ;;
esac

cd "$work" || exit 1
HOME="$work" VELMORA_APPDATA="$appdata" "$exe" --instrument-browser-smoke > "$work/out.txt" 2> "$work/err.txt"
rc=$?
cat "$work/out.txt"
out="$work/docs/finish-vst-20260908"
report="$out/browser-smoke-report.txt"
in_report() { # <line> <count>
    local n; n=$(tr -d '\r' < "$report" | grep -cxF -- "$1"); [ "$n" -eq "$2" ] || fail "$n report lines \"$1\", expected $2"
}
png_size() { # <file> <width> <height>
    [ "$(python3 -c "import struct,sys; print('%dx%d' % struct.unpack('>II', open(sys.argv[1],'rb').read(24)[16:24]))" "$1")" = "$2x$3" ] \
        || fail "$1 is not $2 x $3"
}
case "$case" in
    pass)
        expect_rc 0
        [ "$(cat "$work/out.txt")" = "Instrument browser smoke: PASS" ] || fail "standard output: $(cat "$work/out.txt")"
        [ -f "$report" ] || { fail "no report"; exit 1; }
        [ "$(tail -c 18 "$report" | tr '\r\n' 'RN')" = "Result: ALL PASSRN" ] || fail "the report does not end with the result"
        grep -q $'[^\r]$' "$report" && fail "a report line without CRLF"
        grep -q ": FAIL" "$report" && fail "failed checks in the report"
        in_report "selecting same VST product preserves loaded sound: PASS" 1
        # Four product rows at each of three widths.
        in_report "flat product row remains readable at supported widths: PASS" 12
        in_report "GM is available only after explicit opt-in: PASS" 1
        in_report "render never creates a native window: PASS" 5
        for f in browser-list-320 browser-sounds-320 browser-status-320 browser-empty-320; do
            png_size "$out/$f.png" 640 1280
        done
        png_size "$out/browser-list-480.png" 960 1280
        [ -z "$(find "$work/app" -name '*.png')" ] || fail "thumbnail left behind: $(find "$work/app" -name '*.png')" ;;
    docs-file)
        expect_rc 1
        [ "$(cat "$work/out.txt")" = "Instrument browser smoke: FAIL" ] || fail "standard output: $(cat "$work/out.txt")"
        grep -rq "render never creates a native window" "$work" 2>/dev/null && fail "a picture line was reported" ;;
    no-appdata)
        expect_quiet_failure
        [ "$(cat "$work/err.txt")" = "Set isolated VELMORA_APPDATA for browser smoke." ] || fail "refusal: $(cat "$work/err.txt")" ;;
esac
[ "$status" -eq 0 ] || { echo "standard error:"; cat "$work/err.txt"; }
exit $status
