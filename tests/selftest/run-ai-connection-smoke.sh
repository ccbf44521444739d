#!/bin/sh
# Runs the AI connection self-test against the fake agents (first on PATH, before the system
# folders only), in a fresh working folder with its own HOME and application-data folder whose
# settings trust the agents' work folder and name a closed loopback port as the account service, so
# that no run reaches a network address. Usage: run-ai-connection-smoke.sh <Velmora> <fakes> <case>
#   agents        the three local agents answer -> their PASS lines in order, PASS, exit 0
#   empty-reply   Claude Code answers nothing -> its FAIL line, FAIL, exit 1
#   parallel      two panel sessions on the Claude model, answers after 1 s -> eight PASS lines, exit 0
#   panel-current the settings' model (the fake Claude) through the panel -> model, transcript, exit 0
#   panel-fails   the same with a Claude that fails -> FAIL, exit 1
#   attach-strip  the attachment strip -> three PASS strip lines and the picture, exit 0
velmora="$1"; fakes="$2"; case="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/appdata" "$work/home" "$work/run"

settings() {
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="ai.cliWorkspaceTrusted" val="1"/>\n%b</PROPERTIES>\n' \
        "$1" > "$work/appdata/Velmora.settings"
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="auth.serverUrl" val="http://127.0.0.1:1"/>\n</PROPERTIES>\n' \
        > "$work/appdata/Velmora.auth"
}
run() {
    ( cd "$work/run" && env HOME="$work/home" VELMORA_APPDATA="$work/appdata" PATH="$fakes:/usr/bin:/bin" \
          XDG_CONFIG_HOME= NPM_CONFIG_PREFIX= npm_config_prefix= "$velmora" "$@" ) >"$work/out" 2>"$work/err"
    rc=$?
    cat "$work/out"
}
fail() { echo "$1"; echo "--- standard error:"; cat "$work/err"; exit 1; }
expect_code() { [ "$rc" -eq "$1" ] || fail "exit code $rc, expected $1"; }
expect() { grep -q -- "$1" "$work/out" || fail "missing in output: $1"; }
# The lines matching the pattern, in order, must be exactly the given ones.
expect_lines() {
    pattern="$1"; shift
    printf '%s\n' "$@" > "$work/want"
    grep -- "$pattern" "$work/out" > "$work/got"
    cmp -s "$work/want" "$work/got" || fail "lines matching $pattern differ from: $*"
}

settings ""
case "$case" in
    agents)
        run --ai-connection-smoke
        expect_code 0
        # In this order, each with its seconds and the reply.
        grep '^[A-Z]* local/' "$work/out" | cut -d' ' -f1,2 > "$work/got"
        printf '%s\n' "PASS local/codex-app-server/gpt-5.5" "PASS local/claude-cli/claude-sonnet-5" \
            "PASS local/cursor-cli/cursor-grok-4.5-high" | cmp -s - "$work/got" || fail "the agent lines are not the three PASS lines in order"
        expect '^PASS local/codex-app-server/gpt-5.5 [0-9]*\.[0-9]s OK$'
        expect '^PASS local/claude-cli/claude-sonnet-5 [0-9]*\.[0-9]s OK$'
        expect '^PASS local/cursor-cli/cursor-grok-4.5-high [0-9]*\.[0-9]s OK$'
        expect '^AI connection smoke: PASS$'
        ;;
    empty-reply)
        touch "$work/home/.fake-claude-empty"
        run --ai-connection-smoke
        expect_code 1
        expect '^PASS local/codex-app-server/gpt-5.5 '
        expect '^FAIL local/claude-cli/claude-sonnet-5 [0-9]*\.[0-9]s Claude Code CLI returned no output'
        expect '^PASS local/cursor-cli/cursor-grok-4.5-high '
        expect '^AI connection smoke: FAIL$'
        ;;
    parallel)
        touch "$work/home/.fake-claude-delay"
        run --ai-connection-smoke --parallel --panel=local/claude-cli/claude-sonnet-5
        expect_code 0
        expect_lines '^\(PASS\|FAIL\) ' \
            "PASS first session is running" "PASS a second host is on screen" "PASS both sessions run at once" \
            "PASS the first session keeps its own id" "PASS both requests finish" "PASS each session got its own reply" \
            "PASS the hidden session is marked finished" "PASS opening the finished session shows its host"
        # The first session's transcript: its own prompt and reply only.
        expect '^FIRST<<並行テスト1: '
        expect '^春、夏、秋、冬>>$'
        grep -q '並行テスト2' "$work/out" && fail "the second prompt reached the first session"
        expect '^AI connection smoke: PASS$'
        for picture in ai-parallel-list-running ai-parallel-list-done ai-parallel-first; do
            [ -s "$work/run/build/$picture.png" ] || fail "no picture build/$picture.png"
        done
        ;;
    panel-current|panel-fails)
        settings '  <VALUE name="ai.model" val="local/claude-cli/claude-sonnet-5"/>\n'
        [ "$case" = panel-fails ] && touch "$work/home/.fake-claude-fail"
        run --ai-connection-smoke --panel=current
        expect '^model=local/claude-cli/claude-sonnet-5$'
        expect '^TRANSCRIPT<<'
        if [ "$case" = panel-current ]; then
            expect_code 0
            expect '^AI connection smoke: PASS$'
            grep -q 'OK>>$' "$work/out" || fail "the transcript does not end with the reply"
        else
            expect_code 1
            expect '^AI connection smoke: FAIL$'
        fi
        for picture in ai-panel-connection-before ai-panel-connection; do
            [ -s "$work/run/build/$picture.png" ] || fail "no picture build/$picture.png"
        done
        ;;
    attach-strip)
        run --ai-connection-smoke --attach-strip
        expect_code 0
        expect_lines '^\(PASS\|FAIL\) ' "PASS strip shows the attachment above the prompt" \
            "PASS prompt keeps its size and place" "PASS strip hides again when cleared"
        expect '^AI connection smoke: PASS$'
        [ -s "$work/run/build/ai-attach-strip.png" ] || fail "no picture build/ai-attach-strip.png"
        [ ! -e "$work/run/build/attach-strip-sample.png" ] || fail "the sample was left behind"
        ;;
    *)
        echo "unknown case: $case"; exit 2 ;;
esac
