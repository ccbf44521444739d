#!/bin/sh
# Runs the promotional stills of the AI connection self-test in a scratch working folder, with fresh
# application-data and home folders. Usage: run-promo-capture.sh <Velmora> <demo song> <mode>
#   ja:          the demo song as "velmora-demo.vlmx" -> exit 0, five pictures in build/promo/ja
#   en:          the same with --promo-en -> build/promo/en
#   no-demo:     no demo song -> "FAIL demo project", exit 1, no picture
#   broken-demo: a demo file that is no project -> the same
#   blocked:     "02-pedal-lane.png" is a folder -> the other four are still written, FAIL, exit 1
velmora="$1"; demo="$2"; mode="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/appdata" "$work/home" "$work/run"
. "$(dirname "$0")/png-size.sh"

fail() { echo "$1"; exit 1; }

run() {
    start=$(date +%s)
    (cd "$work/run" && HOME="$work/home" VELMORA_APPDATA="$work/appdata" "$velmora" --ai-connection-smoke --promo-capture "$@" \
        >"$work/out" 2>"$work/err")
    rc=$?
    seconds=$(( $(date +%s) - start ))
    cat "$work/out"
}

# The five stills at twice the size: the 1600 x 900 editor twice, the 440 x 460 picker, and the AI
# panel twice at one size. No session is left behind.
expect_stills() {
    dir="$work/run/build/promo/$1"
    [ "$rc" -eq 0 ] || { cat "$work/err"; fail "exit code $rc, expected 0"; }
    grep -qxF "PASS promo stills written to $dir" "$work/out" || fail "missing: PASS promo stills written to $dir"
    [ "$(tail -n 1 "$work/out")" = "AI connection smoke: PASS" ] || fail "the last line is not: AI connection smoke: PASS"
    [ "$seconds" -lt 30 ] || fail "took $seconds s, expected under 30 s"
    for name in 01-timeline-pedal-chat 02-pedal-lane; do
        [ "$(png_size "$dir/$name.png")" = "3200 x 1800" ] || fail "$name.png: '$(png_size "$dir/$name.png")', expected 3200 x 1800"
    done
    [ "$(png_size "$dir/03-model-picker-quor.png")" = "880 x 920" ] || fail "03-model-picker-quor.png is not 880 x 920"
    panel=$(png_size "$dir/04-quor-chat.png")
    [ -n "$panel" ] && [ "$panel" = "$(png_size "$dir/05-score-chat.png")" ] || fail "the two AI panel stills differ in size or are missing"
    [ "$(ls "$work/run/build/promo" | wc -l)" -eq 1 ] || fail "pictures written into the other language's folder"
    ! grep -q '"id"' "$work/appdata/chat-sessions.json" 2>/dev/null || fail "a chat session was left behind"
}

expect_demo_failure() {
    [ "$rc" -eq 1 ] || fail "exit code $rc, expected 1"
    grep -qxF "FAIL demo project" "$work/out" || fail "missing: FAIL demo project"
    [ "$(tail -n 1 "$work/out")" = "AI connection smoke: FAIL" ] || fail "the last line is not: AI connection smoke: FAIL"
    ! grep -q "promo stills written" "$work/out" || fail "a picture line after the demo failure"
    [ -z "$(find "$work/run/build" -name '*.png' 2>/dev/null)" ] || fail "pictures written without a demo song"
}

case "$mode" in
    ja)
        cp "$demo" "$work/run/velmora-demo.vlmx"
        run
        expect_stills ja ;;
    en)
        cp "$demo" "$work/run/velmora-demo.vlmx"
        run --promo-en
        expect_stills en ;;
    no-demo)
        run
        expect_demo_failure ;;
    broken-demo)
        echo "not a project" > "$work/run/velmora-demo.vlmx"
        run
        expect_demo_failure ;;
    blocked)
        cp "$demo" "$work/run/velmora-demo.vlmx"
        mkdir -p "$work/run/build/promo/ja/02-pedal-lane.png"
        run
        dir="$work/run/build/promo/ja"
        [ "$rc" -eq 1 ] || fail "exit code $rc, expected 1"
        grep -qxF "FAIL promo stills written to $dir" "$work/out" || fail "missing: FAIL promo stills written to $dir"
        for name in 01-timeline-pedal-chat 03-model-picker-quor 04-quor-chat 05-score-chat; do
            [ -n "$(png_size "$dir/$name.png")" ] || fail "$name.png was not written after the failed picture"
        done ;;
    *)
        fail "unknown mode: $mode" ;;
esac
