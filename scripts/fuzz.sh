#!/usr/bin/env bash
# scripts/fuzz.sh <target> <seconds>: builds fuzz/fuzz_<target> (json, json_roads, project, midi, one of the
# reply readers ai_json, ai_markdown, ai_lane_score, ai_compact_pitch, ai_midicsv, the suggestion
# applier ai_apply, the agent tool-call reader ai_tool_calls, the Quor answer readers
# quor_answers, the chat tools' argument readers chat_tool_arguments, the prompt readers
# prompt_scanners, the DAW-operation validator and executor daw_tool_arguments, the plug-in
# parameter checks plugin_parameter_changes, the score builder create_score, the score reader musicxml, the XML reader
# and the stores read through it xml_stores, or the workspace
# tools' arguments and confinement workspace_arguments, audio files from outside audio_headers) with clang,
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz/, runs it for <seconds> on the seed
# corpus from tests/data, and keeps every crashing input in tests/data/fuzz-regressions/<target>/
# (replayed by an ordinary unit test).
# VELMORA_FUZZ_WORKERS (default 2) parallel fuzzing processes; VELMORA_FUZZ_BUILD_JOBS (default 2).
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

targets="json|json_roads|project|midi|ai_json|ai_markdown|ai_lane_score|ai_compact_pitch|ai_midicsv|ai_apply|ai_tool_calls|quor_answers|chat_tool_arguments|prompt_scanners|daw_tool_arguments|plugin_parameter_changes|create_score|musicxml|xml_stores|workspace_arguments|audio_headers"
target="${1:?usage: scripts/fuzz.sh <$targets> <seconds>}"
seconds="${2:?usage: scripts/fuzz.sh <$targets> <seconds>}"
# Seconds one input may take before it counts as a hang: the reply readers must answer promptly.
case "$target" in
    json|json_roads|project|midi) input_timeout=25 ;;
    # A compressed file may state a few thousand frames per byte, all decoded.
    audio_headers) input_timeout=10 ;;
    ai_json|ai_markdown|ai_lane_score|ai_compact_pitch|ai_midicsv|ai_apply|ai_tool_calls|quor_answers|chat_tool_arguments|prompt_scanners|daw_tool_arguments|plugin_parameter_changes|create_score|musicxml|xml_stores|workspace_arguments) input_timeout=2 ;;
    *) echo "unknown fuzz target: $target (${targets//|/, })" >&2; exit 2 ;;
esac

# Only the fuzz build needs clang and its runtime libraries (libFuzzer, the sanitizers).
velmora_install_deps clang libclang-rt-dev

FUZZ_BUILD_DIR="${VELMORA_FUZZ_BUILD_DIR:-$VELMORA_ROOT/build-fuzz}"
workers="${VELMORA_FUZZ_WORKERS:-2}"
CC=clang CXX=clang++ cmake -S "$VELMORA_ROOT" -B "$FUZZ_BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELMORA_BUILD_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$FUZZ_BUILD_DIR" --parallel "${VELMORA_FUZZ_BUILD_JOBS:-2}" --target "fuzz_$target"

seeds=()
case "$target" in
    json|json_roads|project) seeds+=("$VELMORA_ROOT/tests/data/projects") ;;
esac
[ -d "$VELMORA_ROOT/tests/data/fuzz-seeds/$target" ] && seeds+=("$VELMORA_ROOT/tests/data/fuzz-seeds/$target")
[ -d "$VELMORA_ROOT/tests/data/fuzz-regressions/$target" ] && seeds+=("$VELMORA_ROOT/tests/data/fuzz-regressions/$target")

run_dir="$FUZZ_BUILD_DIR/run/$target"
corpus="$run_dir/corpus"
artifacts="$run_dir/artifacts"
rm -rf "$run_dir"
mkdir -p "$corpus" "$artifacts"

# Leaks are reported by the leak checker of AddressSanitizer; JUCE's leak detector is off in release.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

cd "$run_dir"
set +e
"$FUZZ_BUILD_DIR/fuzz/fuzz_$target" "$corpus" "${seeds[@]}" \
    -max_total_time="$seconds" -jobs="$workers" -workers="$workers" \
    -artifact_prefix="$artifacts/" -rss_limit_mb=4096 -timeout="$input_timeout" -print_final_stats=1 >/dev/null 2>&1
status=$?
set -e

executions=0
for log in "$run_dir"/fuzz-*.log; do
    [ -f "$log" ] || continue
    n="$(grep -o 'Done [0-9]* runs' "$log" | tail -1 | grep -o '[0-9]*' || true)"
    # A job that was stopped early prints no summary: its last status line counts.
    [ -n "$n" ] || n="$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#' || true)"
    executions=$((executions + ${n:-0}))
done
corpus_size="$(find "$corpus" -type f | wc -l)"
findings="$(find "$artifacts" -type f | wc -l)"

if [ "$findings" -gt 0 ]; then
    keep="$VELMORA_ROOT/tests/data/fuzz-regressions/$target"
    mkdir -p "$keep"
    cp "$artifacts"/* "$keep/"
    echo "fuzz $target: $findings input(s) kept in tests/data/fuzz-regressions/$target"
    grep -h -A3 "ERROR\|invariant broken\|runtime error" "$run_dir"/fuzz-*.log | head -40 || true
fi
echo "fuzz $target: ${seconds}s, $workers worker(s), $executions executions, corpus $corpus_size inputs, $findings finding(s)"
[ "$findings" -eq 0 ]
