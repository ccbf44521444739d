#!/bin/bash
# Runs the release quality self-test in a fresh scratch folder (its working folder, HOME and
# application data, with an empty plug-in scan folder) and checks one case.
#
# run-release-quality-smoke.sh <executable> <fixture A bundle> <fixture B bundle> <case>
#
# plain             the whole run: every check passes (the ten-track, agent sound and import checks in order),
#                   the PDF is sound and renders, the pictures exist
# restore           with B installed, three processes on one folder and one application data: the
#                   first saves and reopens the instrument's state, the restore-only one finds it
#                   again, the benchmark exports it twice
# sampler           with A installed (no Expression and Reverb): its instance survives a rebuild
# unknown           an instrument that is not there fails to resolve
# restore-fresh     restore-only without a saved state file fails
# benchmark-fresh   the benchmark without a saved state file fails without a benchmark line
# restore-alone     restore-only without an instrument tests nothing and passes
exe=$1 fixture_a=$2 fixture_b=$3 case=$4
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/app" "$work/vst3"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="plugins.vstFolders" val="%s"/>\n</PROPERTIES>\n' \
    "$work/vst3" > "$work/app/Velmora.settings"
out="$work/docs/release-quality-smoke"
status=0
fail() { echo "FAILED CHECK: $*"; status=1; }

# run <name> [NAME=value ...]: one process in the scratch folder; its output goes to <name>.txt.
run() {
    local name=$1
    shift
    (cd "$work" && env -u VELMORA_RESTORE_ONLY -u VELMORA_RESTORE_TEST_VST3 -u VELMORA_EXPORT_BENCHMARK \
        HOME="$work" VELMORA_APPDATA="$work/app" "$@" "$exe" --release-quality-smoke) > "$work/$name.txt" 2> "$work/$name.err"
    rc=$?
    echo "== $name (exit $rc)"
    cat "$work/$name.txt"
    [ -s "$work/$name.err" ] && { echo "-- standard error"; cat "$work/$name.err"; }
    last=$name
}
expect_rc() { [ "$rc" -eq "$1" ] || fail "$last: exit code $rc, expected $1"; }
has_line() { grep -qxF -- "$1" "$work/$last.txt" || fail "$last: no line: $1"; }
lacks() { ! grep -q -- "$1" "$work/$last.txt" || fail "$last: a line matches $1"; }
count_lines() { # <pattern> <count>
    local n; n=$(grep -c -- "$1" "$work/$last.txt"); [ "$n" -eq "$2" ] || fail "$last: $n lines match $1, expected $2"
}
# Both restored values within 0.005 of what the first process saved.
restored_values() {
    python3 - "$work/$last.txt" <<'EOF' || fail "$last: restored values"
import re, sys
lines = [l for l in open(sys.argv[1]).read().splitlines() if l.startswith("Restored ")]
assert len(lines) == 1, lines
m = re.fullmatch(r"Restored expression=(\S+) reverb=(\S+)", lines[0])
assert m, lines[0]
assert abs(float(m.group(1)) - 0.37) < 0.005 and abs(float(m.group(2)) - 0.62) < 0.005, lines[0]
EOF
}
non_empty_png() { # <file>
    [ "$(head -c 8 "$1" 2>/dev/null | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$1 is not a PNG picture"
}
install() { cp -R "$1" "$work/vst3/" || exit 1; echo "$work/vst3/$(basename "$1")"; }

group_one=("main has no native window or audio device"
           "song tab wheel, refresh persistence, hit testing and active visibility"
           "initial processor rebuild completes" "AI panel fixture processor rebuild completes"
           "MIDI editor keeps following the playhead" "score view engraves off the message thread"
           "score view notates the current song" "score view writes a PDF" "score view renders")
sampler_group=("sampler installed" "sampler project saved" "public openProjectFile succeeds"
               "public reopen processor rebuild completes" "public reopen restores saved sampler sound"
               "backup restore succeeds" "backup retains serialized sampler state before rebuild"
               "backup processor rebuild completes" "backup restores saved sound instead of recapturing old instance"
               "preview captures latest sampler state" "preview state cannot contaminate saved song"
               "return from preview restores original sound" "actual instrument product name is retained"
               "instrument inspector renders")
ten_track_group=("expired autosave on clean project never captures samplers" "autosave off disables scheduled history too"
                 "30-minute deadline starts a combined save" "one timer saves matching project and history bytes"
                 "autosave retains manual-save dirty baseline" "next timer tick does not start another history save"
                 "playback snapshots exclude all ten sampler blobs" "volume and seek never capture sampler state"
                 "volume commit preserves undo" "volume undo restores prior gain"
                 "overflow master receives mouse down and drag" "master gesture leaves hidden track gain unchanged"
                 "master gesture undo restores gain" "master gesture redo restores gain" "mute reaches live processor"
                 "exclusive solo reaches live processors" "solo undo restores previous solo"
                 "solo redo restores selected solo" "mute/solo never capture sampler state")
import_group=("external agent UPDATE_TRACK accepts sound edit" "pending agent sound survives edit notification"
              "agent sound processor rebuild completes" "same-plugin model edit reaches live sound selector"
              "saved preset processor rebuild completes" "saved preset restores into an existing instance"
              "generated import fixture rebuild completes" "generated song applies directly into an empty active tab"
              "empty-tab generated import processor rebuild completes" "generated import fixture resets after empty-tab apply"
              "candidate audition starts without a device" "generated import processor rebuild completes"
              "generated import stops audition" "generated import creates and activates a new tab"
              "generated tab contains only the generated tracks" "generated import preserves original tabs and notes"
              "repeated generated import processor rebuild completes" "the same candidate can create another new tab")

case "$case" in
    plain)
        run plain
        expect_rc 0
        for label in "${group_one[@]}" "${sampler_group[@]}" "${ten_track_group[@]}" "${import_group[@]}"; do
            has_line "PASS $label"
        done
        has_line "Release quality smoke: PASS"
        # The agent sound and generated import checks come in their order, one after another.
        printf 'PASS %s\n' "${import_group[@]}" > "$work/import-order.txt"
        python3 - "$work/plain.txt" "$work/import-order.txt" <<'EOF' || fail "plain: the agent sound and import checks are not in order"
import sys
lines = open(sys.argv[1]).read().splitlines()
expected = open(sys.argv[2]).read().splitlines()
start = lines.index(expected[0])
assert lines[start:start + len(expected)] == expected
EOF
        lacks "^FAIL "
        non_empty_png "$out/instrument-inspector.png"
        # The ten-track checks in their order between the sampler group and the agent sound checks,
        # with the two timing lines.
        python3 - "$work/plain.txt" "${sampler_group[-1]}" "${ten_track_group[@]}" "${import_group[0]}" <<'EOF' || fail "plain: the ten-track lines"
import re, sys
lines = open(sys.argv[1]).read().splitlines()
at = [lines.index("PASS " + label) for label in sys.argv[2:]]
assert at == sorted(at) and at[1] == at[0] + 1 and at[-1] == at[-2] + 1, at
volume = lines.index("PASS volume commit preserves undo") - 2
toggles = lines.index("PASS mute/solo never capture sampler state") - 1
assert re.fullmatch(r"Ten-track 100 volume/seek updates ms: [0-9.e+-]+", lines[volume]), lines[volume]
assert re.fullmatch(r"Ten-track 103 mute/solo toggles ms: [0-9.e+-]+", lines[toggles]), lines[toggles]
EOF
        # The scheduled save wrote the song's file and one history backup with the same bytes.
        saves=("$work"/app/backups/unified-save-smoke/*.vlmx)
        [ "${#saves[@]}" -eq 1 ] && [ -f "${saves[0]}" ] || fail "not one scheduled-save backup: ${saves[*]}"
        cmp -s "${saves[0]}" "$out/reopen-instrument.vlmx" || fail "the scheduled-save backup differs from the project file"
        # The AI panel's own lines come between the third and the fourth check.
        python3 - "$work/plain.txt" <<'EOF' || fail "plain: the AI panel lines are not between checks 3 and 4"
import sys
lines = open(sys.argv[1]).read().splitlines()
a = lines.index("PASS initial processor rebuild completes")
b = lines.index("PASS AI panel fixture processor rebuild completes")
assert b - a > 20 and "PASS prompt defaults to body-text size 16px" in lines[a:b]
EOF
        pdf="$out/score-view.pdf"
        [ "$(head -c 8 "$pdf")" = "%PDF-1.4" ] || fail "score-view.pdf does not begin with %PDF-1.4"
        [ "$(stat -c %s "$pdf")" -gt 4000 ] || fail "score-view.pdf has 4000 bytes or less"
        qpdf --check "$pdf" > "$work/qpdf.txt" 2>&1 || { cat "$work/qpdf.txt"; fail "qpdf --check score-view.pdf"; }
        pdftoppm -f 1 -l 1 -r 50 -png "$pdf" "$work/page" || fail "pdftoppm score-view.pdf"
        non_empty_png "$(ls "$work"/page*.png 2>/dev/null | head -n 1)"
        non_empty_png "$out/score-view.png"
        # The account looks signed in: its token is stored protected, never as plain text.
        grep -q 'name="auth.jwt.secure"' "$work/app/Velmora.auth" || fail "the account token is not stored protected"
        ! grep -q quietharbor-sample-pass1 "$work/app/Velmora.auth" || fail "the account token is stored as plain text"
        grep -q 'val="http://127.0.0.1:1"' "$work/app/Velmora.auth" || fail "the account server address"
        ;;
    restore)
        b=$(install "$fixture_b")
        run first VELMORA_RESTORE_TEST_VST3="$b"
        expect_rc 0
        for label in "${group_one[@]}"; do has_line "PASS $label"; done
        for label in "installed VST resolves" "installed VST processor rebuild completes" "installed VST actually loaded" \
                     "BBC expression and reverb exposed" "real plugin state captured" "real plugin project written" \
                     "real project reopens" "real VST restores expression" "real VST restores reverb" \
                     "AI role label resolves to actual BBC product" "actual BBC inspector renders" "actual BBC timeline renders" \
                     "AI generated track preserves requested VST instead of silently using GM" \
                     "AI MIDI generation preserves existing VST track"; do
            has_line "PASS $label"
        done
        has_line "Installed instrument: Velmora Tone Fixture"
        restored_values
        lacks "^FAIL "
        has_line "Release quality smoke: PASS"
        non_empty_png "$out/bbc-inspector.png"
        non_empty_png "$out/bbc-timeline.png"
        [ -f "$out/installed-instrument-state.vlmx" ] || fail "no state file"

        run restore-only VELMORA_RESTORE_TEST_VST3="$b" VELMORA_RESTORE_ONLY=1
        expect_rc 0
        has_line "PASS saved project opens in fresh process"
        has_line "PASS saved VST processor rebuild completes"
        has_line "PASS real VST restores expression"
        has_line "PASS real VST restores reverb"
        restored_values
        lacks "^FAIL "
        lacks "PASS main has no native window"
        has_line "Release quality smoke: PASS"

        run benchmark VELMORA_RESTORE_TEST_VST3="$b" VELMORA_EXPORT_BENCHMARK=1
        expect_rc 0
        for n in 1 3; do
            count_lines "^PASS BBC offline export $n tracks: [0-9]* ms$" 1
            f="$out/bbc-offline-$n-tracks.wav"
            [ "$(soxi -r "$f")" = 48000 ] || fail "$f rate"
            [ "$(soxi -b "$f")" = 24 ] || fail "$f bits"
        done
        count_lines "^PASS BBC WAV peak=[0-9.e-]* silent sustain blocks=0$" 2
        lacks "^FAIL "
        has_line "Release quality smoke: PASS"
        ;;
    sampler)
        a=$(install "$fixture_a")
        run sampler VELMORA_RESTORE_TEST_VST3="$a"
        expect_rc 0
        has_line "Installed instrument: Zerv Parameter Fixture"
        has_line "PASS sampler state captured"
        has_line "PASS sampler reuse rebuild completes"
        has_line "PASS sampler instance survives rebuild"
        lacks "BBC expression and reverb exposed"
        lacks "^FAIL "
        has_line "Release quality smoke: PASS"
        ;;
    unknown)
        run unknown VELMORA_RESTORE_TEST_VST3=no-such VELMORA_RESTORE_ONLY=1
        expect_rc 1
        has_line "FAIL installed VST resolves"
        count_lines "^PASS \|^FAIL " 1
        has_line "Release quality smoke: FAIL"
        ;;
    restore-fresh)
        b=$(install "$fixture_b")
        run restore-fresh VELMORA_RESTORE_TEST_VST3="$b" VELMORA_RESTORE_ONLY=1
        expect_rc 1
        has_line "FAIL saved VST processor rebuild completes"
        has_line "Release quality smoke: FAIL"
        ;;
    benchmark-fresh)
        b=$(install "$fixture_b")
        run benchmark-fresh VELMORA_RESTORE_TEST_VST3="$b" VELMORA_RESTORE_ONLY=1 VELMORA_EXPORT_BENCHMARK=1
        expect_rc 1
        lacks "BBC"
        count_lines "^PASS \|^FAIL " 0
        has_line "Release quality smoke: FAIL"
        ;;
    restore-alone)
        run restore-alone VELMORA_RESTORE_ONLY=1
        expect_rc 0
        count_lines "^PASS \|^FAIL " 0
        has_line "Release quality smoke: PASS"
        [ ! -e "$work/app/Velmora.auth" ] || fail "the account fixture was written"
        ;;
    *) echo "unknown case $case"; exit 1 ;;
esac
exit $status
