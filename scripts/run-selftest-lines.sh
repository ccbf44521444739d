#!/usr/bin/env bash
# Runs the self-test lines of a file (scripts/selftests.txt) with the built executable, each on a
# virtual X display of its own; exits 1 when a line fails or cannot be read.
#
#   run-selftest-lines.sh <build folder> <lines file>
#
# VELMORA_SELFTEST_JOBS lines run at the same time (default 1); each line's output is printed
# whole, in the file's order.
#
# A line is split as a shell would split it (quotes group words, so a bundle path with blanks stays
# whole; nothing is expanded or run) and may begin with NAME=value words for the run's environment.
# @FIXTURE_A@, @FIXTURE_B@ and @FIXTURE_SONG@ in any word name the fixture parameter instrument
# (as "build/..." from the run folder), the tone instrument and a copy of the tone song in the run
# folder whose instruments name the tone instrument where the build folder is now (the song made
# by the build names it where the build was made). Every line runs in a
# new folder under <build folder>/selftest-runs, kept for its pictures and reports, which holds a
# "build" link to the build folder and is the run's working folder, HOME and XDG_DATA_HOME, with
# VELMORA_APPDATA inside it: the user's own files (secret key, ~/.vst3) are never touched. A line
# naming @FIXTURE_SONG@ has the tone instrument's folder as its plug-in folder, one whose
# VELMORA_TEST_VST3 is @FIXTURE_A@ the parameter instrument's, and one with a word
# VELMORA_PLUGIN_FOLDER=<folder> among its NAME=value words that folder (relative to the run folder).
# @INSTALLED_A@ and @INSTALLED_B@ name a copy of fixture A or B in the run folder's own ".vst3", a
# plug-in folder of the run (its HOME), for tests that load only installed plug-ins.
# A word VELMORA_EXPECT_SCANNED="<result file>|<plug-in name>" among the NAME=value words makes a
# line that exited 0 pass only when that SCANRESULT file (in the run folder) names the plug-in.
set -u
build="$(cd "$1" && pwd)" || exit 1
lines="$2"
runs="$build/selftest-runs"
mkdir -p "$runs" || exit 1

fixture_a="build/ZervParameterFixture_artefacts/Release/VST3/Zerv Parameter Fixture.vst3"
fixture_b="$build/fixtures-tone/VST3/Velmora Tone Fixture.vst3"
fixture_song="$build/fixture-tone-song.vlmx"

# Prints the line's words, each ended by a NUL, with the fixtures filled in; fails on a line a
# shell could not split (an open quote).
split_line() {
    python3 - "$1" "$fixture_a" "$fixture_b" "$fixture_song" <<'EOF'
import shlex, sys
line, a, b, song = sys.argv[1:5]
try:
    words = shlex.split(line, comments=False, posix=True)
except ValueError as error:
    sys.stderr.write("cannot split the line: %s\n" % error)
    sys.exit(1)
for word in words:
    word = word.replace("@FIXTURE_A@", a).replace("@FIXTURE_B@", b)
    sys.stdout.write(word + "\0")
EOF
}

own_display="$(cd "$(dirname "$0")/.." && pwd)/tests/on-own-display.sh"
jobs="${VELMORA_SELFTEST_JOBS:-1}"
case "$jobs" in ''|*[!0-9]*|0) jobs=1 ;; esac

# Runs one line; prints its output and returns 1 when it fails.
run_line() {
    local line=$1 number=$2
    echo "== Velmora $line"

    words=()
    if split_line "$line" > /dev/null; then
        mapfile -d '' words < <(split_line "$line")
    fi
    environment=()
    while [ ${#words[@]} -gt 0 ] && [[ ${words[0]} =~ ^[A-Za-z_][A-Za-z0-9_]*= ]]; do
        environment+=("${words[0]}")
        words=("${words[@]:1}")
    done
    # A line without arguments would start the window application instead of a self-test.
    if [ ${#words[@]} -eq 0 ]; then
        echo "FAIL: Velmora $line (no arguments)"
        return 1
    fi

    local run
    run="$(mktemp -d "$runs/line-$number-XXXXXX")" || return 1
    ln -s "$build" "$run/build"
    mkdir -p "$run/appdata"
    # A line on the fixture song gets the tone instrument's folder as its plug-in folder, where the
    # song's instruments load from.
    # A line whose test instrument (VELMORA_TEST_VST3) is fixture A gets fixture A's folder.
    plugin_folder=
    case "$line" in
        *@FIXTURE_SONG@*) plugin_folder="$(dirname "$fixture_b")" ;;
        *VELMORA_TEST_VST3=@FIXTURE_A@*) plugin_folder="$build/$(dirname "${fixture_a#build/}")" ;;
    esac
    for word in "${environment[@]}"; do
        case "$word" in VELMORA_PLUGIN_FOLDER=*) plugin_folder="$run/${word#VELMORA_PLUGIN_FOLDER=}" ;; esac
    done
    case "$line" in *@FIXTURE_SONG@*)
        if ! copy_song "$fixture_song" "$run/$(basename "$fixture_song")"; then
            echo "FAIL: Velmora $line (the tone song cannot be copied)"
            return 1
        fi
        for i in "${!environment[@]}"; do environment[$i]="${environment[$i]//@FIXTURE_SONG@/$run/$(basename "$fixture_song")}"; done
        for i in "${!words[@]}"; do words[$i]="${words[$i]//@FIXTURE_SONG@/$run/$(basename "$fixture_song")}"; done ;;
    esac
    if [ -n "$plugin_folder" ]; then
        printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="plugins.vstFolders" val="%s"/>\n</PROPERTIES>\n' \
            "$plugin_folder" > "$run/appdata/Velmora.settings"
    fi
    echo "   in $run"
    for i in "${!words[@]}"; do
        for fixture in A B; do
            case "${words[$i]}" in *"@INSTALLED_$fixture@"*)
                if [ "$fixture" = A ]; then bundle="$build/${fixture_a#build/}"; else bundle="$fixture_b"; fi
                mkdir -p "$run/.vst3" && cp -R "$bundle" "$run/.vst3/"
                words[$i]="${words[$i]//@INSTALLED_$fixture@/$run/.vst3/$(basename "$bundle")}" ;;
            esac
        done
    done
    if ! (cd "$run" && env HOME="$run" XDG_DATA_HOME="$run" VELMORA_APPDATA="$run/appdata" "${environment[@]}" \
            "$own_display" --screen 1280x720x24 timeout 600 "$build/bin/Velmora" "${words[@]}"); then
        echo "FAIL: Velmora $line"
        return 1
    fi
    for word in "${environment[@]}"; do
        case "$word" in VELMORA_EXPECT_SCANNED=*)
            expected="${word#VELMORA_EXPECT_SCANNED=}"
            if ! scanned_names "$run/${expected%%|*}" | grep -qxF "${expected#*|}"; then
                echo "FAIL: Velmora $line (${expected%%|*} names no plug-in \"${expected#*|}\")"
                return 1
            fi ;;
        esac
    done
    return 0
}

# Copies the tone song, its instruments on the tone fixture named by the fixture's bundle in this
# build folder.
copy_song() {
    python3 - "$1" "$2" "$fixture_b" <<'EOF3'
import json, os, sys
source, target, bundle = sys.argv[1:4]
with open(source, encoding="utf-8") as f:
    song = json.load(f)
for track in song.get("tracks", []):
    for instrument in [track.get("instrument", {})] + track.get("fxChain", []):
        if os.path.basename(instrument.get("pluginId", "")) == os.path.basename(bundle):
            instrument["pluginId"] = bundle
with open(target, "w", encoding="utf-8") as f:
    json.dump(song, f, indent=1, ensure_ascii=False)
EOF3
}

# The names of the plug-ins a SCANRESULT file describes, one a line; nothing for an unreadable file.
scanned_names() {
    python3 - "$1" <<'EOF2'
import sys, xml.etree.ElementTree as tree
try:
    root = tree.parse(sys.argv[1]).getroot()
except Exception:
    sys.exit(0)
if root.tag == "SCANRESULT":
    for plugin in root.findall("PLUGIN"):
        print(plugin.get("name", ""))
EOF2
}

# Each line runs in the background into a file of its own; the files are printed in order.
outputs="$(mktemp -d)" || exit 1
trap 'rm -rf "$outputs"' EXIT
status=0
number=0
pids=()
printed=0
print_next() {
    wait "${pids[$printed]}" || status=1
    cat "$outputs/$printed"
    printed=$((printed + 1))
}
while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in ''|'#'*) continue ;; esac
    number=$((number + 1))
    while [ $((${#pids[@]} - printed)) -ge "$jobs" ]; do
        print_next
    done
    run_line "$line" "$number" > "$outputs/${#pids[@]}" 2>&1 < /dev/null &
    pids+=($!)
done < "$lines"
while [ "$printed" -lt ${#pids[@]} ]; do
    print_next
done
exit $status
