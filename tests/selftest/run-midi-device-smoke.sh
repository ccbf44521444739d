#!/bin/sh
# The MIDI device recovery self-test of the executable, in a fresh application-data and home folder.
#
# run-midi-device-smoke.sh <executable> <virtual port program> no-sequencer|virtual-port
#   no-sequencer  without the ALSA sequencer there is no input: only the FAIL summary, exit code 1
#   virtual-port  a virtual port is opened first and must be recovered: exit code 0
# Either case reports SKIP (exit code 77) where its sequencer condition does not hold.
exe=$1 port=$2 mode=$3
work=$(mktemp -d) || exit 1
portpid=
cleanup() { [ -n "$portpid" ] && kill "$portpid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/app"
name="Velmora Smoke Port"

case "$mode" in
    no-sequencer)
        if [ -e /dev/snd/seq ]; then echo "SKIP: /dev/snd/seq exists"; exit 77; fi ;;
    virtual-port)
        if [ ! -e /dev/snd/seq ]; then echo "SKIP: no /dev/snd/seq"; exit 77; fi
        mkfifo "$work/hold" || exit 1
        "$port" "$name" < "$work/hold" > "$work/port.txt" 2>&1 &
        portpid=$!
        exec 3> "$work/hold" # the port lives until this end closes
        i=0
        while ! grep -qx ready "$work/port.txt"; do
            i=$((i + 1))
            if [ $i -gt 100 ] || ! kill -0 "$portpid" 2>/dev/null; then
                echo "virtual port did not start"; cat "$work/port.txt"; exit 1
            fi
            sleep 0.1
        done ;;
    *) echo "run-midi-device-smoke.sh: unknown mode $mode"; exit 1 ;;
esac

HOME="$work" VELMORA_APPDATA="$work/app" "$exe" --midi-device-smoke > "$work/out.txt" 2> "$work/err.txt"
rc=$?
cat "$work/out.txt"
if [ "$mode" = no-sequencer ]; then
    [ "$rc" -eq 1 ] && [ "$(cat "$work/out.txt")" = "MIDI device recovery smoke: FAIL" ] && exit 0
else
    exec 3>&-
    [ "$rc" -eq 0 ] && grep -qx "PASS recovered $name" "$work/out.txt" && exit 0
fi
echo "exit code $rc"; cat "$work/err.txt"
exit 1
