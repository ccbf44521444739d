#!/bin/bash
# Runs the export parity self-test in a fresh scratch folder (its working folder, HOME and
# application data) on the tone fixture song, and checks one case.
#
# run-export-parity-smoke.sh <executable> <fixture song> <case>
#   isolation   --export-isolation-smoke: three isolated exports and a cancelled one
#   both-flags  both flags: the isolation mode
#   parity      --export-parity-smoke: set-up lines, each tone track and the production mix
#   builtin     a song with only its built-in track, parity mode: fails, no track tested
#   missing-project, no-appdata
exe=$1 song=$2 case=$3
. "$(dirname "$0")/scripted-run.sh"
tone_song_scratch "$song"
out="$work/docs/export-parity-smoke"

flags=(--export-parity-smoke)
case "$case" in
    isolation) flags=(--export-isolation-smoke) ;;
    both-flags) flags=(--export-parity-smoke --export-isolation-smoke) ;;
    parity) ;;
    builtin)
        # Only the built-in track of the fixture song, in its one tab.
        python3 - "$song" "$work/builtin.vlmx" <<'EOF' || exit 1
import json, sys
song = json.load(open(sys.argv[1]))
song["tracks"] = [t for t in song["tracks"] if t["instrument"]["kind"] != "vst3"]
assert len(song["tracks"]) == 1
song["tabs"][0]["trackIndices"] = [0]
json.dump(song, open(sys.argv[2], "w"), indent=1)
EOF
        project="$work/builtin.vlmx" ;;
    missing-project) project="$work/absent.vlmx" ;;
    no-appdata) appdata="" ;;
    *) echo "unknown case $case"; exit 1 ;;
esac

cd "$work" || exit 1
HOME="$work" VELMORA_APPDATA="$appdata" VELMORA_AUDIO_TEST_PROJECT="$project" \
    "$exe" "${flags[@]}" > "$work/out.txt" 2> "$work/err.txt"
rc=$?
cat "$work/out.txt"
wav_file() { # <file> <rate>: soxi reads it as 2 channels of 24 bits at the rate
    [ -f "$1" ] || { fail "missing $1"; return; }
    [ "$(soxi -c "$1")" = 2 ] || fail "$1 channels"
    [ "$(soxi -b "$1")" = 24 ] || fail "$1 bits"
    [ "$(soxi -r "$1")" = "$2" ] || fail "$1 rate $(soxi -r "$1")"
}
# A finite number, as the RMS lines print them.
number='[0-9][0-9.e+-]*'

isolation_run() {
    expect_rc 0
    for i in 0 1 2; do
        count_lines "^PASS isolated export $i: " 1
        wav_file "$out/isolated-export-$i.wav" 44100
    done
    count_lines "^FAIL" 0
    count_lines "^PASS isolated output readable with signal$" 3
    has_line "PASS cancelled isolated export preserves existing output"
    [ "$(cat "$out/cancel-preserves-existing.wav")" = "existing output fixture" ] || fail "the cancelled export touched its output"
    # Twelve seconds for the capped exports, the whole song (longer) for the last.
    [ "$(soxi -D "$out/isolated-export-0.wav" | cut -d. -f1)" = 12 ] || fail "export 0 is not 12 s long"
    [ "$(soxi -s "$out/isolated-export-2.wav")" -gt "$(soxi -s "$out/isolated-export-0.wav")" ] || fail "export 2 is not the whole song"
    ls "$out"/export-*.wav > /dev/null 2>&1 && fail "parity files in the isolation run"
}

case "$case" in
    isolation|both-flags) isolation_run ;;
    parity)
        expect_rc 0
        has_line "PASS VST2 hosting absent"
        has_line "PASS queued export setup cancels without blocking shutdown"
        has_line "PASS export teardown leaves worker without waiting for UI"
        count_lines "^PASS Tone Lead first-second live RMS=$number export RMS=$number ratio=$number$" 1
        count_lines "^PASS Tone Bass first-second live RMS=$number export RMS=$number ratio=$number$" 1
        count_lines "first-second" 2
        has_line "PASS saved composition export"
        count_lines "^PASS production playback vs saved mix: live RMS=$number export RMS=$number ratio=$number$" 1
        count_lines "^FAIL" 0
        for f in export-track-0 export-track-1 export-saved-composition live-saved-composition-first12s; do
            wav_file "$out/$f.wav" 48000
        done
        [ "$(soxi -s "$out/live-saved-composition-first12s.wav")" = 576000 ] || fail "the live file is not 12 s long"
        ls "$out"/isolated-export-*.wav > /dev/null 2>&1 && fail "isolation files in the parity run"
        [ "$(sha256sum < "$work/song.vlmx")" = "$before" ] || fail "the source song was written" ;;
    builtin)
        # Every line passes: the run fails only because no plug-in track was tested.
        expect_rc 1
        has_line "PASS VST2 hosting absent"
        has_line "PASS saved composition export"
        count_lines "^PASS production playback vs saved mix: " 1
        count_lines "^FAIL" 0
        grep -q "first-second" "$work/out.txt" && fail "a track was tested" ;;
    missing-project) expect_quiet_failure ;;
    no-appdata)
        expect_quiet_failure
        [ -s "$work/err.txt" ] && fail "standard error not empty: $(cat "$work/err.txt")"
        [ -e "$work/docs" ] && fail "output folder made" ;;
esac
[ "$status" -eq 0 ] || { echo "standard error:"; cat "$work/err.txt"; }
exit $status
