#!/bin/sh
# The project and export self-tests of the executable, each in a scratch folder that is its HOME and
# TMPDIR (so parallel runs do not meet), checked against their report files and the real readers.
#
# run-project-export-smoke.sh <executable> <mode>
#   project          two runs: exit 0, nothing on standard output, the same report twice (exact
#                    lines, "\r\n" line ends), both project files in each run's recent-files list
#   project-blocked  the working folder holds a file named QuenfieldProjectSmoke: exit 1
#   export           --export-smoke-test=out: exit 0, the report's lines, every file read by its
#                    own tool, the kept file and the bypassed render
#   export-blocked   --export-smoke-test=<a file>/sub: exit 1, every format line wrote=no with the
#                    export's error text on the same line
exe=$1 mode=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

run() { # run <stdout file> <arguments>...
    out=$1; shift
    (cd "$work" && env -u VELMORA_APPDATA HOME="$work" TMPDIR="$work/tmp" "$exe" "$@" > "$out" 2> "$work/err.txt")
}

mkdir -p "$work/tmp"
case "$mode" in
project)
    cr=$(printf '\r')
    expected=$(cat <<'LINES'
Velmora project smoke test

plugin state is captured into the project: PASS
saved plugin state survives save and reload: PASS
rebuild restores saved state into the live instance: PASS
AI parameter change is applied and confirmed: PASS
unknown AI parameter is refused without changes: PASS
snapshot capture preserves live track/clip/note addresses: PASS
snapshot undo restores notes clips mix VST state and parameters: PASS
snapshot redo restores notes clips mix VST state and parameters: PASS
snapshot edit undo redo save reload preserves song data: PASS
fader undo restores prior gain: PASS
fader redo uses Theme maximum: PASS
master fader undo restores prior gain: PASS
master fader redo uses Theme maximum: PASS
plugin sound survives state restore: PASS
faulting program change is contained: PASS
preview image fixture has its colour and age: PASS
save writes file: PASS
load succeeds: PASS
roundtrip: track count: PASS
roundtrip: tab count: PASS
roundtrip: tempo/ppq: PASS
roundtrip: clip/note counts: PASS
roundtrip: note fields: PASS
roundtrip: fx settings: PASS
tabs: per-tab track filter: PASS
undo available: PASS
undo restores state: PASS
redo available: PASS
redo re-applies edit: PASS
corrupt file rejected: PASS
corrupt load keeps old project: PASS
empty file rejected: PASS

Result: ALL PASS
LINES
)
    report="$work/QuenfieldProjectSmoke/project-smoke-report.txt"
    for n in 1 2; do
        run "$work/out$n.txt" --project-smoke-test
        rc=$?
        [ $rc -eq 0 ] || { cat "$report" "$work/err.txt"; fail "run $n exit code $rc"; }
        [ -s "$work/out$n.txt" ] && { cat "$work/out$n.txt"; fail "run $n printed on standard output"; }
        cp "$report" "$work/report$n.txt" || fail "run $n wrote no report"
    done
    cmp "$work/report1.txt" "$work/report2.txt" || fail "the second run's report differs"
    [ "$(tr -d '\r' < "$work/report1.txt")" = "$expected" ] || { cat "$work/report1.txt"; fail "report lines"; }
    # Every line ends with "\r\n", the last one included.
    [ "$(grep -c "$cr\$" "$work/report1.txt")" -eq "$(wc -l < "$work/report1.txt")" ] || fail "report line ends"
    [ "$(tail -c 2 "$work/report1.txt" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "report end"
    runs=0
    for list in "$work"/tmp/QuenfieldProjectSmoke/appdata-*/recent-files.json; do
        grep -q 'smoke-project.vlmx' "$list" && grep -q 'snapshot-undo-roundtrip.vlmx' "$list" || { cat "$list"; fail "recent files of $list"; }
        runs=$((runs + 1))
    done
    [ $runs -eq 2 ] || fail "$runs isolated application-data folders, expected 2"
    ;;
project-blocked)
    echo "not a folder" > "$work/QuenfieldProjectSmoke"
    run "$work/out.txt" --project-smoke-test
    rc=$?
    [ $rc -eq 1 ] || fail "exit code $rc, expected 1"
    ;;
export)
    run "$work/out.txt" --export-smoke-test=out
    rc=$?
    out="$work/out"
    report="$out/export-smoke-report.txt"
    cat "$report"
    [ $rc -eq 0 ] || { cat "$work/err.txt"; fail "exit code $rc"; }
    for line in "CAP: PASS cappedSamples=44100 expected=44100 fullSamples=" "TAB_STEMS[1]: PASS wrote=yes stems=1 expected=1" \
                "MIDI: PASS wrote=yes tracks=" "Output: $out"; do
        grep -qF "$line" "$report" || fail "report lacks: $line"
    done
    grep -q "^MIDI: PASS wrote=yes tracks=[0-9]* noteOns=4" "$report" || fail "MIDI line"
    for f in wav aiff; do
        [ "$(soxi -c "$out/smoke.$f")" = 2 ] && [ "$(soxi -r "$out/smoke.$f")" = 44100 ] || fail "soxi smoke.$f"
    done
    flac -t -s "$out/smoke.flac" || fail "flac -t"
    ogginfo "$out/smoke.ogg" > /dev/null || fail "ogginfo"
    for f in mp3 m4a; do
        probe=$(ffprobe -v error -select_streams a:0 -show_entries stream=channels,sample_rate -of default=nw=1 "$out/smoke.$f") || fail "ffprobe smoke.$f"
        echo "$probe" | grep -qx 'channels=2' && echo "$probe" | grep -qx 'sample_rate=44100' || { echo "$probe"; fail "smoke.$f stream"; }
    done
    notes=$(/usr/bin/python3 -c 'import mido, sys; print(sum(1 for t in mido.MidiFile(sys.argv[1]).tracks for m in t if m.type == "note_on" and m.velocity > 0))' "$out/smoke.mid") || fail "mido"
    [ "$notes" = 4 ] || fail "mido counts $notes note-ons"
    [ "$(tr -d '\r\n' < "$out/missing-fx-output.wav")" = "existing output retained" ] || fail "missing-fx-output.wav was touched"
    peak=$(sox "$out/bypassed-fx.wav" -n stat 2>&1 | awk '/Maximum amplitude/ { print $3 }')
    awk -v p="$peak" 'BEGIN { exit !(p > 0.0001) }' || fail "bypassed-fx.wav peak $peak"
    ;;
export-blocked)
    echo "not a folder" > "$work/blocker"
    run "$work/out.txt" "--export-smoke-test=$work/blocker/sub"
    rc=$?
    [ $rc -eq 1 ] || fail "exit code $rc, expected 1"
    grep "wrote=" "$work/tmp/Velmora-export-smoke.log" | grep -E '^(WAV|AIFF|FLAC|OGG|MP3|AAC): ' > "$work/lines.txt"
    cat "$work/lines.txt"
    [ "$(wc -l < "$work/lines.txt")" -eq 6 ] || fail "six format lines in the log"
    [ "$(grep -c 'wrote=no' "$work/lines.txt")" -eq 6 ] || fail "a format line with wrote=yes"
    # The export's error text, on the same line.
    [ "$(grep -c " error=.*blocker/sub\$" "$work/lines.txt")" -eq 6 ] || fail "a format line without its one-line error text"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "$mode: PASS"
