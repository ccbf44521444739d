#!/bin/bash
# Runs the saved-project audio self-test in a fresh scratch folder (its working folder, HOME and
# application data) on the tone fixture song, and checks one case of its switch table.
#
# run-saved-audio-smoke.sh <executable> <fixture song> <case>
exe=$1 song=$2 case=$3
. "$(dirname "$0")/scripted-run.sh"
tone_song_scratch "$song"
out="$work/docs/project-home-smoke"

settings=()
case "$case" in
    default|roundtrip) ;;
    pipeline) settings=(VELMORA_AUDIO_TEST_PIPELINE=1) ;;
    juce) settings=(VELMORA_AUDIO_TEST_JUCE=1 VELMORA_AUDIO_TEST_PIPELINE=1) ;;
    dry) settings=(VELMORA_AUDIO_TEST_PIPELINE=1 VELMORA_AUDIO_TEST_BYPASS_MASTER=1) ;;
    not-one) settings=(VELMORA_AUDIO_TEST_PIPELINE=true VELMORA_AUDIO_TEST_JUCE=yes) ;;
    trace) mkdir -p "$work/trace"; settings=(VELMORA_AUDIO_TRACE_DIR="$work/trace") ;;
    builtin-track) settings=(VELMORA_AUDIO_TEST_TRACK=2) ;;
    bad-track) settings=(VELMORA_AUDIO_TEST_TRACK=99) ;;
    missing-project) project="$work/absent.vlmx" ;;
    no-appdata) appdata="" ;;
    *) echo "unknown case $case"; exit 1 ;;
esac

cd "$work" || exit 1
env -u VELMORA_AUDIO_TEST_PIPELINE -u VELMORA_AUDIO_TEST_JUCE -u VELMORA_AUDIO_TEST_BYPASS_MASTER \
    -u VELMORA_AUDIO_TEST_TRACK -u VELMORA_AUDIO_TRACE_DIR \
    HOME="$work" VELMORA_APPDATA="$appdata" VELMORA_AUDIO_TEST_PROJECT="$project" "${settings[@]}" \
    "$exe" --saved-project-audio-smoke > "$work/out.txt" 2> "$work/err.txt"
rc=$?
cat "$work/out.txt"
# Both tone tracks rendered to <name> (with the given suffix); soxi reads each file.
tone_files() { # <suffix> <frames>
    for i in 0 1; do
        local f="$out/saved-track-$i$1.wav"
        [ -f "$f" ] || { fail "missing $f"; continue; }
        [ "$(soxi -c "$f")" = 2 ] || fail "$f channels"
        [ "$(soxi -b "$f")" = 24 ] || fail "$f bits"
        [ "$(soxi -s "$f")" = "$2" ] || fail "$f has $(soxi -s "$f") frames, expected $2"
    done
    [ "$(ls "$out"/*.wav | wc -l)" -eq 2 ] || fail "other WAV files: $(ls "$out")"
}
tone_run() { # <suffix> <juceReference> <pipeline> <bypass> <frames>
    expect_rc 0
    has_line "Runtime VST2 host: disabled"
    has_line "Track 0 Tone Lead: Velmora Tone Fixture"
    has_line "Track 1 Tone Bass: Velmora Tone Fixture"
    count_lines "^PASS saved plugin audio, pitch=[0-9]* peak=" 2
    count_lines "^juceReference=$2 pipeline=$3 bypassMaster=$4 maxCallbackMs=.* lateBlocks=[0-9]*$" 2
    has_line "Captured roundtrip: $out/saved-plugin-roundtrip.vlmx"
    tone_files "$1" "$5"
}

case "$case" in
    default) tone_run "" 0 0 0 358400 ;;
    roundtrip)
        tone_run "" 0 0 0 358400
        # The copy loads as a song whose tone tracks carry a plug-in state; the source is unchanged.
        python3 - "$out/saved-plugin-roundtrip.vlmx" <<'EOF' || fail "round-trip file"
import json, sys
raw = open(sys.argv[1], "rb").read()
assert b"\n" not in raw.replace(b"\r\n", b""), "a line end without its carriage return"
song = json.loads(raw)
tone = [t for t in song["tracks"] if t["instrument"]["kind"] == "vst3"]
assert len(tone) == 2, tone
for t in tone:
    assert t["instrument"].get("state"), "no state on " + t["name"]
EOF
        [ "$(sha256sum < "$work/song.vlmx")" = "$before" ] || fail "the source song was written" ;;
    pipeline) tone_run "-pipeline" 0 1 0 358400 ;;
    juce) tone_run "-juce" 1 1 0 358400 ;;
    dry) tone_run "-pipeline-dry" 0 1 1 358400 ;;
    not-one) tone_run "" 0 0 0 358400 ;;
    trace) tone_run "" 0 0 0 716800 ;;
    builtin-track)
        expect_rc 1
        grep -q "^Track " "$work/out.txt" && fail "a track was tested"
        [ -f "$out/saved-plugin-roundtrip.vlmx" ] && fail "round-trip written" ;;
    bad-track)
        expect_rc 1
        grep -q -e "^Track " -e "PASS" -e "FAIL" -e "Captured" "$work/out.txt" && fail "output after the bad index"
        ls "$out" 2>/dev/null | grep -q . && fail "files written: $(ls "$out")" ;;
    missing-project) expect_quiet_failure ;;
    no-appdata)
        expect_quiet_failure
        [ "$(cat "$work/err.txt")" = "Set isolated VELMORA_APPDATA." ] || fail "refusal: $(cat "$work/err.txt")" ;;
esac
[ "$status" -eq 0 ] || { echo "standard error:"; cat "$work/err.txt"; }
exit $status
