#!/bin/sh
# The typography self-test in a fresh application-data folder and working folder.
#
#   run-typography-smoke.sh <executable> pass|read-only-settings|unwritable-picture|no-appdata|no-fonts
#   run-typography-smoke.sh <executable> blocked <file> <row> <other row>
# pass: exit 0 with its summary lines and one font report line per language. read-only-settings:
# the settings file is read-only before the run, so no language choice can be saved: exit 1 with
# the failing preference lines. unwritable-picture: a folder stands where the English picture of
# the shared controls goes: the shared theme run fails, the Japanese picture is still written
# whole, and only that run fails. no-appdata: exit 1 and nothing printed. no-fonts: fontconfig and
# JUCE find no font at all, so the languages with no font of their own (Chinese and Korean; the
# others have the embedded faces) fail their typeface and glyph rows, and no other row fails.
# blocked: a folder stands where <file> of docs/typography-smoke goes: exit 1, its <row> fails and
# is the only failing row, and <other row> (the same step elsewhere) still passes.
exe=$1 mode=$2
work=$(mktemp -d) || exit 1
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
mkdir -p "$work/app"
status=0
fail() { echo "$1"; status=1; }

if [ "$mode" = no-appdata ]; then
    out=$(cd "$work" && env -u VELMORA_APPDATA HOME="$work" "$exe" --typography-smoke 2>&1); rc=$?
    [ "$rc" -eq 1 ] || fail "exit code $rc, expected 1"
    [ -z "$out" ] || fail "output \"$out\""
    exit $status
fi

if [ "$mode" = read-only-settings ]; then
    printf '<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES/>\n' > "$work/app/Velmora.settings"
    chmod a-w "$work/app/Velmora.settings"
fi

if [ "$mode" = unwritable-picture ]; then
    mkdir -p "$work/docs/typography-smoke/shared-controls-English.png"
fi

if [ "$mode" = blocked ]; then
    mkdir -p "$work/docs/typography-smoke/$3"
fi

if [ "$mode" = no-fonts ]; then
    mkdir -p "$work/fonts" "$work/font-cache"
    printf '<?xml version="1.0"?>\n<fontconfig><dir>%s</dir><cachedir>%s</cachedir></fontconfig>\n' \
        "$work/fonts" "$work/font-cache" > "$work/fonts.conf"
    export FONTCONFIG_FILE="$work/fonts.conf" JUCE_FONT_PATH="$work/fonts"
fi

(cd "$work" && HOME="$work" VELMORA_APPDATA="$work/app" "$exe" --typography-smoke > "$work/out.txt" 2> "$work/err.txt"); rc=$?
cat "$work/out.txt"
languages="English Japanese ChineseSimplified Korean Spanish French German Portuguese Russian ChineseTraditional"

if [ "$mode" = read-only-settings ]; then
    [ "$rc" -eq 1 ] || fail "exit code $rc, expected 1"
    for lang in $languages; do
        grep -qx "FAIL $lang changing preference saves next startup language" "$work/out.txt" || fail "no failing preference line for $lang"
    done
    grep -qx "Typography smoke: FAIL" "$work/out.txt" || fail "no failing summary"
    exit $status
fi

if [ "$mode" = unwritable-picture ]; then
    . "$(dirname "$0")/png-size.sh"
    [ "$rc" -eq 1 ] || fail "exit code $rc, expected 1"
    grep -qx "Shared theme smoke: FAIL" "$work/out.txt" || fail "the shared theme run did not fail with its English picture unwritable"
    size=$(png_size "$work/docs/typography-smoke/shared-controls-Japanese.png")
    [ "$size" = "720 x 430" ] || fail "the Japanese picture of the shared controls was not written after the English one failed (${size:-no PNG})"
    # The other rows do not depend on the one picture.
    other=$(grep '^FAIL' "$work/out.txt")
    [ -z "$other" ] || fail "other rows failed: $other"
    grep -qx "Typography smoke: FAIL" "$work/out.txt" || fail "no failing summary"
    exit $status
fi

if [ "$mode" = blocked ]; then
    [ "$rc" -eq 1 ] || fail "exit code $rc, expected 1"
    failing=$(grep '^FAIL' "$work/out.txt")
    [ "$failing" = "FAIL $4" ] || fail "with $3 unwritable the failing rows are \"$failing\", expected \"FAIL $4\""
    grep -qxF "PASS $5" "$work/out.txt" || fail "no passing line: $5"
    grep -qx "Typography smoke: FAIL" "$work/out.txt" || fail "no failing summary"
    exit $status
fi

if [ "$mode" = no-fonts ]; then
    [ "$rc" -eq 1 ] || fail "exit code $rc, expected 1"
    expected="FAIL ChineseSimplified locale typeface resolves
FAIL ChineseSimplified native language glyphs present
FAIL Korean locale typeface resolves
FAIL Korean native language glyphs present
FAIL ChineseTraditional locale typeface resolves"
    failing=$(grep '^FAIL' "$work/out.txt")
    [ "$failing" = "$expected" ] || fail "without fonts the failing rows are:
$failing"
    # Traditional Chinese's native name is covered by the embedded Japanese face.
    for line in "Japanese locale typeface resolves" "Japanese native language glyphs present" \
                "English locale typeface resolves" "Russian native language glyphs present" \
                "ChineseTraditional native language glyphs present"; do
        grep -qxF "PASS $line" "$work/out.txt" || fail "output lacks: PASS $line"
    done
    grep -qx "Typography smoke: FAIL" "$work/out.txt" || fail "no failing summary"
    exit $status
fi

[ "$rc" -eq 0 ] || fail "exit code $rc, expected 0"
for line in "Typography smoke: PASS" "Shared theme smoke: PASS" "PASS Go secret is encrypted on disk" "PASS font report saved" \
            "PASS English all four MIDI controls verified"; do
    grep -qxF "$line" "$work/out.txt" || fail "output lacks: $line"
done
[ "$(grep -c ' popup actually uses Inter$' "$work/out.txt")" -eq 6 ] || fail "not six Inter lines"
for lang in English Spanish French German Portuguese Russian; do
    grep -qx "PASS $lang popup actually uses Inter" "$work/out.txt" || fail "no Inter line for $lang"
done
report="$work/docs/typography-smoke/font-families.txt"
for lang in $languages; do
    [ "$(grep -c "^$lang: [^,]*, " "$report")" -eq 1 ] || fail "font report: no single family line for $lang"
done
exit $status
