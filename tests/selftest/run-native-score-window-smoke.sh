#!/bin/sh
# The native score window self-test of the executable on an X server and window manager of its own
# (Xvfb and openbox), whose single desktop has the given name, in a scratch working folder.
#
# run-native-score-window-smoke.sh <executable> <mode>
#   smoke-desktop  desktop "VelmoraSmoke-ci": exit 0 and six PASS lines in
#                  build/ai-control-verification/native-score-window-report.txt
#   user-desktop   desktop "Desktop": exit 1, no report, and no window ever managed
#                  (_NET_CLIENT_LIST stays empty the whole run)
# Exits 77 (skipped) when openbox or xprop is not installed.
exe=$1 mode=$2
for tool in Xvfb openbox xprop; do
    command -v $tool > /dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
case "$mode" in
    smoke-desktop) desktop=VelmoraSmoke-ci ;;
    user-desktop) desktop=Desktop ;;
    *) echo "unknown mode $mode"; exit 1 ;;
esac

work=$(mktemp -d) || exit 1
xvfb= wm= spy=
cleanup() {
    for pid in $spy $wm $xvfb; do kill "$pid" 2> /dev/null; done
    for pid in $spy $wm $xvfb; do wait "$pid" 2> /dev/null; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }
# Waits for the command to succeed while the process runs, for up to 60 s (a limit that only ends a
# hang: a busy machine's start takes what it takes).
wait_while_running() {
    pid=$1 n=0
    shift
    until "$@" > /dev/null 2>&1; do
        n=$((n + 1))
        kill -0 "$pid" 2> /dev/null && [ $n -le 600 ] || return 1
        sleep 0.1
    done
}

# A server that does not reset (-noreset): one that does resets when its last client leaves (the
# first xprop below), and a client connecting during that reset (openbox) cannot open the display.
. "$(dirname "$0")/../x-server.sh"
start_x_server "$work" 1920x1080x24
started=$?
xvfb=$x_server_pid
[ "$started" -eq 0 ] || fail "Xvfb did not start"
DISPLAY=":$x_server_number"
export DISPLAY
wait_while_running "$xvfb" xprop -root _NET_SUPPORTED || fail "the X server $DISPLAY does not answer"

mkdir -p "$work/openbox"
cat > "$work/openbox/rc.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <desktops>
    <number>1</number>
    <firstdesk>1</firstdesk>
    <names><name>$desktop</name></names>
  </desktops>
</openbox_config>
XML
HOME="$work" openbox --config-file "$work/openbox/rc.xml" > "$work/openbox.txt" 2>&1 &
wm=$!
desktop_named() { xprop -root _NET_DESKTOP_NAMES | grep -qF "\"$desktop\""; }
wait_while_running "$wm" desktop_named || { cat "$work/openbox.txt"; fail "openbox did not name the desktop $desktop"; }

# Every change of the managed-window list during the run.
xprop -root -spy _NET_CLIENT_LIST > "$work/clients.txt" 2>&1 &
spy=$!
wait_while_running "$spy" test -s "$work/clients.txt"

mkdir -p "$work/app"
started=$(date +%s%N)
(cd "$work" && HOME="$work" VELMORA_APPDATA="$work/app" "$exe" --native-score-window-smoke > "$work/out.txt" 2> "$work/err.txt")
rc=$?
echo "the run took $((($(date +%s%N) - started) / 1000000)) ms"
report="$work/build/ai-control-verification/native-score-window-report.txt"
[ -s "$work/out.txt" ] && { cat "$work/out.txt"; fail "the run printed on standard output"; }

case "$mode" in
smoke-desktop)
    cat "$report"
    [ $rc -eq 0 ] || { cat "$work/err.txt"; fail "exit code $rc"; }
    [ "$(grep -c '^PASS ' "$report")" -eq 6 ] && [ "$(wc -l < "$report")" -eq 6 ] || fail "six PASS lines"
    grep -q '0x' "$work/clients.txt" || fail "no window was managed"
    ;;
user-desktop)
    [ $rc -eq 1 ] || fail "exit code $rc, expected 1"
    [ -e "$report" ] && fail "a report on the user's desktop"
    [ -e "$work/build" ] && fail "an output folder on the user's desktop"
    cat "$work/clients.txt"
    grep -q '0x' "$work/clients.txt" && fail "a window was managed on the user's desktop"
    ;;
esac
echo "$mode: PASS"
