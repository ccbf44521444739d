#!/bin/sh
# Runs scripts/run-selftest-lines.sh on lines of its own with HOME pointing at an empty folder, and
# checks that each line ran in a folder of its own (with its "build" link and result file), that
# HOME stayed empty, that a line a shell could not split fails the run, and that a line expecting a
# scanned plug-in fails when the result names none.
#
# run-selftest-lines-check.sh <source folder> <build folder>
src=$1 build=$2
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
tag="check-$$"
cat > "$work/lines.txt" <<LINES
# comment and blank lines are skipped

VELMORA_SCAN_CHECK=1 --plugin-scan-worker VST3 @FIXTURE_A@ $tag-a.xml
--plugin-scan-worker VST3 "@FIXTURE_B@" "$tag b.xml"
LINES
HOME="$work/home" "$src/scripts/run-selftest-lines.sh" "$build" "$work/lines.txt" > "$work/out.txt" 2>&1
rc=$?
cat "$work/out.txt"
status=0
[ $rc -eq 0 ] || { echo "exit code $rc, expected 0"; status=1; }
[ -z "$(ls -A "$work/home")" ] || { echo "HOME was written to"; ls -A "$work/home"; status=1; }
a=$(ls -d "$build"/selftest-runs/line-*/"$tag-a.xml" 2>/dev/null | head -n 1)
b=$(ls -d "$build"/selftest-runs/line-*/"$tag b.xml" 2>/dev/null | head -n 1)
[ -n "$a" ] && grep -q "Zerv Parameter Fixture" "$a" || { echo "no description of fixture A"; status=1; }
[ -n "$b" ] && grep -q "Velmora Tone Fixture" "$b" || { echo "no description of fixture B"; status=1; }
if [ -n "$a" ] && [ -n "$b" ]; then
    [ "$(dirname "$a")" != "$(dirname "$b")" ] || { echo "the lines shared a folder"; status=1; }
    [ "$(readlink "$(dirname "$a")/build")" = "$(cd "$build" && pwd)" ] || { echo "no build link"; status=1; }
fi

# A bundle without its library: the worker writes an empty result and exits 0, but the line that
# expects the plug-in's name fails, and so does the run; with the name expected, fixture A passes.
mkdir "$work/stripped"
cp -R "$build/ZervParameterFixture_artefacts/Release/VST3/Zerv Parameter Fixture.vst3" "$work/stripped/"
find "$work/stripped" -name '*.so' -delete
cat > "$work/expect.txt" <<LINES
VELMORA_EXPECT_SCANNED="$tag-ok.xml|Zerv Parameter Fixture" --plugin-scan-worker VST3 @FIXTURE_A@ $tag-ok.xml
LINES
HOME="$work/home" "$src/scripts/run-selftest-lines.sh" "$build" "$work/expect.txt" > "$work/expect-out.txt" 2>&1 \
    || { cat "$work/expect-out.txt"; echo "the expected name was not found in fixture A's result"; status=1; }
printf '%s\n' "VELMORA_EXPECT_SCANNED=\"$tag-stripped.xml|Zerv Parameter Fixture\" --plugin-scan-worker VST3 \"$work/stripped/Zerv Parameter Fixture.vst3\" $tag-stripped.xml" \
    > "$work/stripped.txt"
HOME="$work/home" "$src/scripts/run-selftest-lines.sh" "$build" "$work/stripped.txt" > "$work/stripped-out.txt" 2>&1
rc=$?
cat "$work/stripped-out.txt"
[ $rc -eq 1 ] && grep -q "names no plug-in \"Zerv Parameter Fixture\"" "$work/stripped-out.txt" \
    || { echo "a result that names no plug-in did not fail the line"; status=1; }

# An open quote cannot be split: the line fails and so does the run.
printf '%s\n' '--plugin-scan-worker VST3 "@FIXTURE_B@ open.xml' > "$work/bad.txt"
HOME="$work/home" "$src/scripts/run-selftest-lines.sh" "$build" "$work/bad.txt" > "$work/bad-out.txt" 2>&1
rc=$?
cat "$work/bad-out.txt"
[ $rc -eq 1 ] && grep -q '^FAIL: ' "$work/bad-out.txt" || { echo "an unsplittable line did not fail"; status=1; }
exit $status
