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
#   plugin      the same run once with the bundle in VELMORA_TEST_VST3 and its folder as the
#               plug-in folder: the plug-in rows pass too, and the workspace holds no short.bin
#   no-gain     the bundle has no "Output Gain" and no "Bright Piano" and is not the parameter
#               fixture: exit 1, and exactly the rows that need those fail, the Quor patch row among
#               them
#   local-agent a fake Claude Code first on PATH, named by VELMORA_TEST_LOCAL_AGENT, writes the
#               evidence file and answers with a get_plugin_status call: the native-agent row passes
#   local-agent-other-text
#               the fake writes other text into the evidence file: exit 1, that row alone fails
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
PASS explicit full access switches a blocking conversation mode to Auto
PASS full access leaves the data-only compose route for tool-capable Auto
PASS access setting cannot escalate the running request
PASS real AI settings control shared permissions and native profiles
PASS real agent dispatcher enforces inspection access
PASS input access is a compact library icon with an accessible full-access label
PASS partial tool JSON is hidden while labelled reasoning remains visible
PASS reasoning and answer render as separate multiline sections
PASS wrapped activity reserves enough space before the thinking block
PASS reasoning remains labelled after completion and is excluded from model history
PASS Claude runtime auth rejection shows a usable sign-in action and invalidates cached login
PASS authentication failure restores the unsent prompt for retry
PASS Cursor runtime auth rejection offers Cursor login even after cached status success
PASS authentication recovery preserves a newer user draft
PASS unrelated errors do not dismiss the pending login action
PASS successful retry dismisses login notice and updates the provider cache
PASS chat system prompt prefers available VST3 over built-in MIDI
PASS real composition result stages a playable candidate
PASS edit candidate applies through the production commit path
PASS edit candidate can be applied again without accumulating notes or tracks
PASS real multi-tool batch survives processor rebuild and preserves repeated ordered instructions
PASS natural sustain plan writes real CC64 press/release events without changing MIDI notes or instrument
PASS half-pedal correction reaches depth 64 while retaining all existing event positions
PASS observed DAW controls expose sustain editing instead of only VST knobs
PASS failed Quor planning is retained for the next natural-language correction
PASS Quor alpha suffix is part of the ordinary model name
PASS model and Auto use the same font size, weight and resolved typeface
PASS 355px panel keeps the Quor name readable with ordinary label spacing
PASS access icon preserves its current permission label and popup action
PASS access icon preserves its current permission label and popup action
PASS access icon preserves its current permission label and popup action
PASS ordinary Quor model label fits its full alpha suffix when space is available
LINES
)
plugin_rows='PASS agent download preserves the real VST3 binary
PASS agent installer creates a real separate VST3 and reports pending scan
PASS downloaded installed VST3 is discovered and loaded by real host
PASS download-to-install-to-control produces actual plugin audio'
after_row='PASS incomplete download is rejected without a partial target file'
candidate_rows='PASS candidate preview keeps selected real VST3 assignments
PASS applied candidate retains VST3 instead of switching to built-in MIDI
PASS applied AI candidate loads the actual VST3 processor and renders audio'
after_candidate='PASS edit candidate can be applied again without accumulating notes or tracks'
quor_rows='PASS Quor assignment fixture discovered
PASS Quor assignment loads the real requested patch before continuation
PASS Quor VST assignment preserves drum channel and source MIDI
PASS Quor catalog includes live exposed VST patches and built-in sounds
PASS failed Quor patch selection restores the original instrument and stops dependent commands'
after_batch='PASS real multi-tool batch survives processor rebuild and preserves repeated ordered instructions'
agent_row='PASS actual local model has native write/read access and returns parsed DAW tools'
after_settings='PASS real AI settings control shared permissions and native profiles'
# The one information line of the report, after the font row.
after_fonts='PASS model and Auto use the same font size, weight and resolved typeface'

# The expected lines with the plug-in rows of groups 3 and 5 in their places.
with_plugin_rows() {
    printf '%s\n' "$expected" | while IFS= read -r line; do
        printf '%s\n' "$line"
        [ "$line" = "$after_row" ] && printf '%s\n' "$plugin_rows"
        [ "$line" = "$after_candidate" ] && printf '%s\n' "$candidate_rows"
        [ "$line" = "$after_batch" ] && printf '%s\n' "$quor_rows"
    done
}

# The expected lines with the native-agent row after the settings row.
with_agent_row() {
    printf '%s\n' "$expected" | while IFS= read -r line; do
        printf '%s\n' "$line"
        [ "$line" = "$after_settings" ] && printf '%s\n' "$agent_row"
    done
}

# The bundle's folder as the run's plug-in folder, where the sound assignment finds it.
plugin_folder_settings() {
    mkdir -p "$work/app"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="plugins.vstFolders" val="%s"/>\n</PROPERTIES>\n' \
        "$(dirname "$1")" > "$work/app/Velmora.settings"
}

# A fake Claude Code first on PATH for the native-agent row.
fake_claude=$(cd "$(dirname "$0")/fixtures/fake-claude" && pwd)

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
    # The report: the check lines and, after the font row, the one information line.
    [ "$(tr -d '\r' < "$report" | grep -v '^INFO ')" = "$expected" ] || fail "report lines"
    [ "$(tr -d '\r' < "$report" | grep -A1 -x "$after_fonts" | tail -n 1 | grep -c '^INFO input fonts: language=')" -eq 1 ] \
        || fail "information line after the font row"
    [ "$(grep -c '^INFO ' "$report")" -eq 1 ] || fail "number of information lines"
    # Not printed when made: only the final listing of every report line shows it.
    [ "$(grep -c '^INFO ' "$work/out.txt")" -eq 1 ] || fail "information line printed as made"
    [ "$(grep -c "$(printf '\r')\$" "$report")" -eq $((count + 1)) ] || fail "report line ends"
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
    plugin_folder_settings "$bundle"
    expected=$(with_plugin_rows)
    check_run "$work/build/ai-control-verification/daw-control-report.txt" VELMORA_TEST_VST3="$bundle"
    [ -z "$(ls "$work"/build/ai-control-verification/workspace-*/short.bin 2>/dev/null)" ] || fail "short.bin exists"
    ;;
no-gain)
    # The test synth has neither "Output Gain" nor a "Bright Piano" sound, and it is not the
    # parameter fixture the candidate's audio check asks for.
    plugin_folder_settings "$bundle"
    (cd "$work" && env HOME="$work" VELMORA_APPDATA="$work/app" VELMORA_TEST_VST3="$bundle" "$exe" --daw-control-smoke > "$work/out.txt" 2> "$work/err.txt")
    rc=$?
    cat "$work/out.txt"
    [ "$rc" -eq 1 ] || fail "exit code $rc"
    failed=$(grep '^FAIL ' "$work/out.txt" | sort -u)
    [ "$failed" = "$(sort <<'LINES'
FAIL download-to-install-to-control produces actual plugin audio
FAIL applied AI candidate loads the actual VST3 processor and renders audio
FAIL Quor assignment loads the real requested patch before continuation
FAIL Quor catalog includes live exposed VST patches and built-in sounds
LINES
)" ] || fail "failed lines: $failed"
    ;;
local-agent)
    # The fake writes the evidence and answers with the tool call.
    mkdir -p "$work/app"
    expected=$(with_agent_row)
    check_run "$work/build/ai-control-verification/daw-control-report.txt" PATH="$fake_claude:$PATH" \
        VELMORA_TEST_LOCAL_AGENT=local/claude-cli
    [ "$(cat "$work"/build/ai-control-verification/workspace-*/native-agent-evidence.txt)" = AGENT_NATIVE_OK ] || fail "evidence file"
    ;;
local-agent-other-text)
    # The fake writes other text: that row alone fails.
    mkdir -p "$work/app"
    touch "$work/.fake-claude-other-text"
    (cd "$work" && env -u VELMORA_TEST_VST3 HOME="$work" VELMORA_APPDATA="$work/app" PATH="$fake_claude:$PATH" \
        VELMORA_TEST_LOCAL_AGENT=local/claude-cli "$exe" --daw-control-smoke > "$work/out.txt" 2> "$work/err.txt")
    rc=$?
    cat "$work/out.txt"
    [ "$rc" -eq 1 ] || fail "exit code $rc"
    failed=$(grep '^FAIL ' "$work/out.txt" | sort -u)
    [ "$failed" = "FAIL actual local model has native write/read access and returns parsed DAW tools" ] || fail "failed lines: $failed"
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
