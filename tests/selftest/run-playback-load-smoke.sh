#!/bin/sh
# The playback-load self-test of the executable in a scratch working folder that is its HOME.
#
# run-playback-load-smoke.sh <executable> <mode>
#   pass        fresh VELMORA_APPDATA: exit 0, no FAIL, the five playhead probes with no differing
#               pixel, the wheel and edge-scroll lines, the audio settings lines with their
#               picture "audio-settings-v10.png" (beside the executable, else in the application
#               data) and the stop-flow lines, then "Playback load UI smoke: PASS"
#   no-appdata  without VELMORA_APPDATA: exit 1 and nothing printed
exe=$1 mode=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
. "$(dirname "$0")/png-size.sh"
mkdir -p "$work/app"

case "$mode" in
pass)
    started=$(date +%s)
    touch "$work/stamp"
    (cd "$work" && HOME="$work" VELMORA_APPDATA="$work/app" "$exe" --playback-load-smoke > "$work/out.txt" 2> "$work/err.txt")
    rc=$?
    cat "$work/out.txt"
    [ $rc -eq 0 ] || { cat "$work/err.txt"; fail "exit code $rc"; }
    grep -q '^FAIL' "$work/out.txt" && fail "a FAIL line"
    grep -q '^pixel \|^direct_full_repaint_pixel=' "$work/out.txt" && fail "pixel diagnostics of a passing run"
    [ "$(grep -c '^PASS playhead partial redraw ' "$work/out.txt")" -eq 5 ] || fail "not five playhead probes"
    for tick in 160 9000 320 610 611; do
        grep -qxF "PASS playhead partial redraw tick=$tick different_pixels=0 max_channel_error=0 bounds=0 0 0 0" "$work/out.txt" \
            || fail "probe $tick"
    done
    while IFS= read -r line; do
        grep -qxF "$line" "$work/out.txt" || fail "no line: $line"
    done <<'LINES'
PASS plain wheel preserves horizontal position
PASS Shift wheel still pans horizontally
PASS track header wheel preserves horizontal position
PASS held right edge scrolls and seeks while stopped
PASS left edge scrolls backwards
PASS leaving edge stops scrolling timer
PASS release ends edge scrolling
PASS audio settings mock opens without hardware
PASS mock selects physical output pair 3+4
PASS physical outputs 3+4 receive stereo through compact JUCE callback slots 0+1
PASS audio device type uses a fixed full-width row
PASS audio output device uses a fixed full-width row
PASS combined ASIO device does not expose a separate input selector
PASS sample rate buffer size and active-channel controls are not exposed
PASS localized driver settings button has a fixed 232x32 size
PASS driver settings button leaves ASIO reset ownership to the driver
PASS control panel does not replay a host-side buffer-size request
PASS actual audio settings rendered without a native window
Audio settings v10 smoke: PASS
PASS stop flow instrument installed
PASS held note sounds before the stop
PASS note-offs arrive at the instrument
PASS output is silent within the release
PASS transport position returns to 0
PASS stop reads no plugin state
Audio stop flow smoke: PASS
LINES
    [ "$(tail -n 1 "$work/out.txt")" = "Playback load UI smoke: PASS" ] || fail "summary line"
    picture="$(dirname "$exe")/v9-evidence/audio-settings-v10.png"
    [ -f "$picture" ] || picture="$work/app/v9-evidence/audio-settings-v10.png"
    [ "$(png_size "$picture")" = "1180 x 780" ] || fail "audio-settings-v10.png"
    [ -n "$(find "$picture" -newer "$work/stamp")" ] || fail "audio-settings-v10.png was not written by this run"
    [ $(( $(date +%s) - started )) -le 60 ] || fail "the run took over a minute"
    ;;
no-appdata)
    (cd "$work" && env -u VELMORA_APPDATA HOME="$work" "$exe" --playback-load-smoke > "$work/out.txt" 2>&1)
    rc=$?
    cat "$work/out.txt"
    [ $rc -eq 1 ] || fail "exit code $rc, expected 1"
    [ -s "$work/out.txt" ] && fail "output without VELMORA_APPDATA"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "$mode: PASS"
