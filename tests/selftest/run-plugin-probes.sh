#!/bin/sh
# The plug-in probes with the fixture instruments installed in a scan folder of a fresh
# application-data and home folder (needs a display: run under Xvfb).
#
# run-plugin-probes.sh <executable> <fixture A bundle> <fixture B bundle> native|probes
#   native: B renders at the five settings in their order, then the lifecycle line with a peak
#           above 0.01, exit 0
#   probes: after a scan of the folder, "tone" is inspected and its editor opened (the probe ends by
#           itself with 0 after about 30 s); "zzz" matches nothing and A has no editor (exit 1)
exe=$1 a=$2 b=$3 mode=$4
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app" "$work/vst3"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="plugins.vstFolders" val="%s"/>\n</PROPERTIES>\n' \
    "$work/vst3" > "$work/app/Velmora.settings"
cp -R "$a" "$b" "$work/vst3/" || exit 1
status=0

# run <expected exit code> <arguments>...: output in $work/out.txt
run() {
    expected=$1
    shift
    HOME="$work" VELMORA_APPDATA="$work/app" "$exe" "$@" > "$work/out.txt" 2> "$work/err.txt"
    rc=$?
    echo "== $*"
    cat "$work/out.txt"
    if [ "$rc" -ne "$expected" ]; then
        echo "exit code $rc, expected $expected"; cat "$work/err.txt"; status=1
    fi
}

# has <text>: the last output holds the text
has() {
    grep -qF -- "$1" "$work/out.txt" || { echo "output lacks: $1"; status=1; }
}

case "$mode" in
native)
    run 0 "--native-vst-audio-smoke=$work/vst3/$(basename "$b")"
    settings=$(sed -n 's/^PASS native VST render\/stop rate=\([0-9]*\) block=\([0-9]*\) first_ms=.* subsequent_max_ms=.* slowest_block=[0-9]* stop_ms=.*$/\1\/\2/p' "$work/out.txt" | tr '\n' ' ')
    [ "$settings" = "48000/1024 48000/512 44100/512 48000/1024 48000/512 " ] || { echo "render lines: $settings"; status=1; }
    has "PASS native installed VST lifecycle: Velmora Tone Fixture; peak="
    peak=$(sed -n 's/^PASS native installed VST lifecycle: .*; peak=\([^;]*\);.*$/\1/p' "$work/out.txt")
    awk -v p="$peak" 'BEGIN { exit !(p + 0 > 0.01) }' || { echo "peak '$peak' not above 0.01"; status=1; }
    ;;
probes)
    run 0 --plugin-scan-smoke
    run 0 --inspect-plugin=tone
    has "Plugin Inspection (JUCE-visible)"
    has "Name: Velmora Tone Fixture"
    run 1 --inspect-plugin=zzz
    has "inspect-plugin: no instrument plugin matching 'zzz'"
    run 1 --inspect-plugin-ui=zerv
    has "inspect-plugin-ui: plugin has no editor"
    start=$(date +%s)
    run 0 --inspect-plugin-ui=tone
    elapsed=$(($(date +%s) - start))
    has "inspect-plugin-ui: editor open ("
    has "), quitting in 30s"
    [ "$elapsed" -ge 29 ] || { echo "the probe ended after ${elapsed} s, not about 30 s"; status=1; }
    ;;
*)
    echo "run-plugin-probes.sh: unknown mode $mode"; exit 1 ;;
esac
exit $status
