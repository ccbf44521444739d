#!/bin/sh
# The DAW-control self-test of the executable, in a scratch folder that is its working folder and
# HOME.
#
# run-daw-control-smoke.sh <executable> <mode> [<VST3 bundle>]
#   pass        two runs into the default folder build/ai-control-verification, then one into
#               VELMORA_DAW_SMOKE_OUTPUT, without a test plug-in: each exits 0 within 30 s, prints
#               every check line in order (none of the plug-in rows) and nothing failed, and leaves
#               the report holding exactly those lines ("\r\n" line ends), replaced by the next run
#               rather than appended to
#   plugin      the same run once with the bundle in VELMORA_TEST_VST3: the plug-in rows pass too,
#               and the workspace holds no short.bin
#   no-gain     the bundle has no "Output Gain": exit 1, and that row alone fails
#   no-appdata  without VELMORA_APPDATA: exit 2, nothing on standard output or standard error
exe=$1 mode=$2 bundle=$3
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

expected=$(cat <<'LINES'
PASS initial processor lifecycle completed
PASS AI handler creates active-tab track
PASS AI handlers create MIDI clip and actual notes
PASS failed multi-note edit is atomic
PASS transpose changes notes and preserves clip identity
PASS AI edit undo restores notes
PASS AI edit redo restores changed notes
PASS AI built-in delay and reverb reach project
PASS AI controls every built-in master processor
PASS partial settings preserve existing parameters
PASS invalid nested value rejects whole edit
PASS AI loop reaches actual transport
PASS AI creates current-tab markers
PASS AI writes interpolated mixer automation
PASS automation merge updates matching tick
PASS AI MIDI and automation config reaches track
PASS AI selection range snap step and edit tool reach editor
PASS AI note discovery returns stable ID and pagination
PASS AI drum pattern generates playable notes without replacing existing music
PASS invalid drum step is atomic
PASS AI duplicate regenerates track clip note IDs
PASS AI reorder changes tab order without moving global tracks
PASS AI new tab is active and empty
PASS empty tab never falls back to another song
PASS AI tab switch updates request target
PASS AI tab duplicate copies separate music
PASS DAW edits survive save/reload
PASS schema rejects numeric strings
PASS schema rejects unknown fields
PASS schema rejects fractional ticks
PASS model schemas have unique tool names
PASS internal model prompt discovers direct controls
PASS real AI VST handler applies and saves target state
PASS real AI VST handler undo restores live value
PASS state-less VST accepts public controls and persists fallback
PASS state-less VST undo restores public controls
PASS mixer automation changes actual rendered gain
PASS disabling automation restores base rendered gain
PASS full-access tools only offered after access grant
PASS agent writes real multiline files
PASS agent refuses silent file overwrite
PASS agent rejects omitted content without emptying an existing file
PASS agent shell runs with actual output and exit code
PASS agent command preserves Japanese script text paths and output
PASS failed shell returns exit code and useful output
PASS agent cancellation stops the process tree
PASS web tool rejects non-HTTP transfer
PASS web fetch returns actual HTTP status and content
PASS web HTTP failure is not success
PASS incomplete download is rejected without a partial target file
PASS headless media import uses decoded source metadata and preserves old tracks
PASS actual AI worker returns verified command results and finishes request
LINES
)
plugin_rows='PASS agent download preserves the real VST3 binary
PASS agent installer creates a real separate VST3 and reports pending scan
PASS downloaded installed VST3 is discovered and loaded by real host
PASS download-to-install-to-control produces actual plugin audio'
after_row='PASS incomplete download is rejected without a partial target file'

# The expected lines with the plug-in rows after row 12.
with_plugin_rows() {
    printf '%s\n' "$expected" | while IFS= read -r line; do
        printf '%s\n' "$line"
        [ "$line" = "$after_row" ] && printf '%s\n' "$plugin_rows"
    done
}

# check_run <report file> <extra environment>...: one run in the scratch folder, then its checks
# against $expected.
check_run() {
    report=$1; shift
    count=$(printf '%s\n' "$expected" | wc -l)
    start=$(date +%s)
    (cd "$work" && env -u VELMORA_TEST_VST3 HOME="$work" VELMORA_APPDATA="$work/app" "$@" "$exe" --daw-control-smoke > "$work/out.txt" 2> "$work/err.txt")
    rc=$?
    seconds=$(( $(date +%s) - start ))
    cat "$work/out.txt"
    [ "$rc" -eq 0 ] || fail "exit code $rc"
    [ "$seconds" -lt 30 ] || fail "the run took $seconds s"
    ! grep -q FAIL "$work/out.txt" || fail "a check failed"
    # Each check line as its check ends, then all of them again at the end.
    printed=$(grep -e '^PASS ' -e '^FAIL ' "$work/out.txt")
    [ "$(printf '%s\n' "$printed" | head -n "$count")" = "$expected" ] || fail "check lines as they ran"
    [ "$(printf '%s\n' "$printed" | tail -n "$count")" = "$expected" ] || fail "check lines at the end"
    [ "$(printf '%s\n' "$printed" | wc -l)" -eq $((2 * count)) ] || fail "number of check lines"
    [ -f "$report" ] || fail "no report $report"
    [ "$(tr -d '\r' < "$report")" = "$expected" ] || fail "report lines"
    [ "$(grep -c "$(printf '\r')\$" "$report")" -eq "$count" ] || fail "report line ends"
    [ "$(tail -c 2 "$report" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "report end"
}

case "$mode" in
pass)
    mkdir -p "$work/app"
    check_run "$work/build/ai-control-verification/daw-control-report.txt"
    check_run "$work/build/ai-control-verification/daw-control-report.txt"
    rm -rf "$work/build"
    check_run "$work/named/out/daw-control-report.txt" VELMORA_DAW_SMOKE_OUTPUT="$work/named/out"
    [ ! -e "$work/build" ] || fail "the default folder was made beside a named one"
    ;;
plugin)
    mkdir -p "$work/app"
    expected=$(with_plugin_rows)
    check_run "$work/build/ai-control-verification/daw-control-report.txt" VELMORA_TEST_VST3="$bundle"
    [ -z "$(ls "$work"/build/ai-control-verification/workspace-*/short.bin 2>/dev/null)" ] || fail "short.bin exists"
    ;;
no-gain)
    mkdir -p "$work/app"
    (cd "$work" && env HOME="$work" VELMORA_APPDATA="$work/app" VELMORA_TEST_VST3="$bundle" "$exe" --daw-control-smoke > "$work/out.txt" 2> "$work/err.txt")
    rc=$?
    cat "$work/out.txt"
    [ "$rc" -eq 1 ] || fail "exit code $rc"
    failed=$(grep '^FAIL ' "$work/out.txt" | sort -u)
    [ "$failed" = "FAIL download-to-install-to-control produces actual plugin audio" ] || fail "failed lines: $failed"
    ;;
no-appdata)
    (cd "$work" && env -u VELMORA_APPDATA HOME="$work" "$exe" --daw-control-smoke > "$work/out.txt" 2> "$work/err.txt")
    rc=$?
    cat "$work/out.txt" "$work/err.txt"
    [ "$rc" -eq 2 ] || fail "exit code $rc"
    [ ! -s "$work/out.txt" ] && [ ! -s "$work/err.txt" ] || fail "something was printed"
    [ ! -e "$work/build" ] || fail "an output folder was made"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "daw-control-smoke $mode: PASS"
