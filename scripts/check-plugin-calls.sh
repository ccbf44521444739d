#!/usr/bin/env bash
# Fails when a file outside the owner of hosted plug-in instances names the raw plug-in types: a
# hosted instance (juce::AudioPluginInstance) or a hosted plug-in's editor
# (juce::AudioProcessorEditor), or the tests' and self-tests' ways to an instance in its owner
# (HostedPluginTestAccess, SelfTestInstrumentAccess) and the way back from an instance's identity
# (PluginIdentityAccess). Only the owner's files (HostedPlugin and the guard bodies), the
# isolated worker's process and the files the allow-list names reach them; every other file goes
# through HostedPlugin, whose members run each call under the fault guard. The check judges the
# type names in code: comments and string literals are left out, and nothing in a line (a guard's
# name in a comment included) excuses it.
#
# The allow-list (scripts/plugin-calls.allow unless given): one entry a line,
#     <file below src> @@ <a line's exact text, trimmed; empty for the whole file> @@ <reason>
# An entry names one file: a folder, a pattern (*, ?, [) or a missing reason fails the check, and
# so does a stale entry (its file does not exist, names no raw type, or lacks the line).
#
# Usage: scripts/check-plugin-calls.sh [source folder] [allow-list]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
src="${1:-$root/src}"
allow_file="${2:-$root/scripts/plugin-calls.allow}"
types='AudioPluginInstance|AudioProcessorEditor|HostedPluginTestAccess|SelfTestInstrumentAccess|PluginIdentityAccess'

[[ -d "$src" ]] || { echo "no source folder: $src"; exit 2; }
[[ -f "$allow_file" ]] || { echo "no allow-list: $allow_file"; exit 2; }

# Every line of code (comments and string literals removed) that names a raw type, as
# <file below src>\t<line number>\t<the line's text, trimmed>.
hits=$(cd "$src" && find . -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' -o -name '*.mm' \) -print0 | sort -z \
    | xargs -0 awk -v types="$types" '
    FNR == 1 { inBlock = 0; file = FILENAME; sub (/^\.\//, "", file) }
    {
        original = $0
        line = $0
        code = ""
        i = 1
        n = length (line)
        while (i <= n) {
            c = substr (line, i, 1)
            two = substr (line, i, 2)
            if (inBlock) {
                if (two == "*/") { inBlock = 0; i += 2 } else i++
                continue
            }
            if (two == "/*") { inBlock = 1; i += 2; continue }
            if (two == "//") break
            # A quote inside a number is a digit separator, not a character literal: the token before
            # it starts with a digit (the prefix of a literal, u8 or L, does not).
            if (c == "\047") {
                j = i - 1
                while (j >= 1 && substr (line, j, 1) ~ /[0-9A-Za-z_.\047]/) j--
                if (j + 1 < i && substr (line, j + 1, 1) ~ /[0-9]/ || substr (line, j + 1, 2) ~ /^\.[0-9]/) {
                    code = code c
                    i++
                    continue
                }
            }
            if (c == "\"" || c == "\047") {
                quote = c
                i++
                while (i <= n && substr (line, i, 1) != quote) {
                    if (substr (line, i, 1) == "\\") i++
                    i++
                }
                i++
                code = code " "
                continue
            }
            code = code c
            i++
        }
        if (code ~ ("(^|[^A-Za-z0-9_])(" types ")([^A-Za-z0-9_]|$)")) {
            text = original
            gsub (/^[ \t]+|[ \t]+$/, "", text)
            printf "%s\t%d\t%s\n", file, FNR, text
        }
    }' || true)

failures=0
declare -A wholeFile=()
declare -A exactLine=()
declare -A entryUsed=()
entries=()

lineNumber=0
while IFS= read -r entry || [[ -n "$entry" ]]; do
    lineNumber=$((lineNumber + 1))
    [[ -z "${entry//[[:space:]]/}" || "$entry" =~ ^[[:space:]]*# ]] && continue
    if [[ "$entry" != *" @@ "*" @@ "* ]]; then
        echo "allow-list line $lineNumber is not '<file> @@ <line or empty> @@ <reason>': $entry"
        failures=$((failures + 1))
        continue
    fi
    path="${entry%% @@ *}"
    rest="${entry#* @@ }"
    text="${rest%% @@ *}"
    reason="${rest#* @@ }"
    path="$(echo "$path" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//')"
    text="$(echo "$text" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//')"
    reason="$(echo "$reason" | sed 's/^[[:space:]]*//; s/[[:space:]]*$//')"
    if [[ -z "$reason" ]]; then
        echo "allow-list line $lineNumber gives no reason: $entry"
        failures=$((failures + 1))
        continue
    fi
    if [[ "$path" == */ || "$path" == *[\*\?\[]* || -d "$src/$path" ]]; then
        echo "allow-list line $lineNumber is widened beyond one file: $path"
        failures=$((failures + 1))
        continue
    fi
    if [[ ! -f "$src/$path" ]]; then
        echo "allow-list line $lineNumber is stale: no file $path"
        failures=$((failures + 1))
        continue
    fi
    key="$path"$'\t'"$text"
    entries+=("$key")
    entryUsed["$key"]=0
    if [[ -z "$text" ]]; then
        wholeFile["$path"]="$key"
    else
        exactLine["$key"]="$key"
    fi
done < "$allow_file"

while IFS=$'\t' read -r file number text; do
    [[ -z "$file" ]] && continue
    if [[ -n "${wholeFile[$file]:-}" ]]; then
        entryUsed["${wholeFile[$file]}"]=1
        continue
    fi
    key="$file"$'\t'"$text"
    if [[ -n "${exactLine[$key]:-}" ]]; then
        entryUsed["$key"]=1
        continue
    fi
    echo "raw plug-in type outside the owner: $file:$number: $text"
    failures=$((failures + 1))
done <<< "$hits"

for key in "${entries[@]}"; do
    if [[ "${entryUsed[$key]}" == 0 ]]; then
        echo "allow-list entry is stale (it allows nothing): ${key/$'\t'/ @@ }"
        failures=$((failures + 1))
    fi
done

if (( failures > 0 )); then
    echo "$failures problem(s): reach hosted plug-ins through HostedPlugin (src/plugins/HostedPlugin.h), or allow one file in $allow_file with its reason"
    exit 1
fi
echo "no file in $src outside the owner names a raw plug-in type, except as $allow_file allows"
