#!/usr/bin/env bash
# The plug-in type check's own test: on a copy of the sources it must pass as they are, and fail
# with each forbidden road put back in a file outside the owner, and with each widened or stale
# allow entry.
# Usage: check-plugin-calls-test.sh <source folder> <work folder (emptied and reused)>
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
check="$root/scripts/check-plugin-calls.sh"
src="${1:?source folder}"
work="${2:?work folder}"

rm -rf "$work"
mkdir -p "$work"
cp -R "$src" "$work/src"
cp "$root/scripts/plugin-calls.allow" "$work/allow"
copy="$work/src"
# A file outside the owner that names no raw type.
target="editor/MainComponentChanges.cpp"
pristine="$work/pristine.cpp"
cp "$copy/$target" "$pristine"

failures=0
run() { bash "$check" "$copy" "$work/allow" > "$work/out" 2>&1; }

if ! run; then
    echo "FAIL: the check does not pass on the sources as they are:"
    cat "$work/out"
    exit 1
fi

# name | the lines put back at the end of the target file | a text the check's report must hold
cases=(
    "prepare on an instance|void putBack (std::unique_ptr<juce::AudioPluginInstance>& processor) { processor->prepareToPlay (48000.0, 512); }|$target:"
    "an instance moved out of its holder|void putBack (std::unique_ptr<juce::AudioPluginInstance> leftover) { auto gone = std::move (leftover); }|auto gone = std::move (leftover);"
    "an editor deleted|void putBack (juce::AudioProcessorEditor* editor)\n{\n    delete editor;\n}|juce::AudioProcessorEditor* editor"
    "process on an instance|void putBack (juce::AudioPluginInstance* plugin, juce::AudioBuffer<float>& b, juce::MidiBuffer& m)\n{\n    plugin->processBlock (b, m);\n}|juce::AudioPluginInstance* plugin"
    "a guard's name in a comment after an unguarded call|void putBack (juce::AudioPluginInstance& plugin) { plugin.releaseResources(); } // FaultGuard::call runGuarded callPluginUnderSehGuard|plugin.releaseResources(); } // FaultGuard::call"
    "a forbidden name after a digit separator on its line|constexpr int blockFrames = 1'000; void putBack (juce::AudioPluginInstance& plugin) { plugin.reset(); }|constexpr int blockFrames = 1'000;"
    "a forbidden name after a character literal and a hexadecimal digit separator|const auto marks = std::make_pair (u8'x', 0xFF'FF); void putBack (juce::AudioPluginInstance& plugin) { plugin.reset(); }|0xFF'FF); void putBack"
    "a guard's name in a block comment|/* FaultGuard::call */ void putBack (juce::AudioPluginInstance& plugin) { plugin.reset(); }|plugin.reset();"
    "a processor taken back from its identity|struct PluginIdentityAccess { static auto of (PluginIdentity id) { return id.address; } };\nvoid putBack (HostedPlugin& p) { PluginIdentityAccess::of (p.identity())->getTailLengthSeconds(); }|struct PluginIdentityAccess"
    "an instance taken out of its owner by the tests' way|struct HostedPluginTestAccess { static auto take (HostedPlugin& p) { return p.releaseInstance(); } };\nvoid putBack (HostedPlugin& p) { auto raw = HostedPluginTestAccess::take (p); raw->reset(); }|struct HostedPluginTestAccess"
)

for entry in "${cases[@]}"; do
    name="${entry%%|*}"
    rest="${entry#*|}"
    lines="${rest%%|*}"
    expected="${rest#*|}"
    cp "$pristine" "$copy/$target"
    printf '\n%b\n' "$lines" >> "$copy/$target"
    if run; then
        echo "FAIL: the check passes with $name put back"
        failures=$((failures + 1))
    elif ! grep -qF -- "$expected" "$work/out"; then
        echo "FAIL: with $name put back the report does not name it ($expected):"
        cat "$work/out"
        failures=$((failures + 1))
    else
        echo "ok: $name fails the check: $(grep -F -- "$expected" "$work/out" | head -1)"
    fi
done
cp "$pristine" "$copy/$target"

# A line the allow-list names by its exact text is allowed; another line of the same file is not.
allowed='void putBack (juce::AudioPluginInstance& plugin);'
printf '\n%s\n' "$allowed" >> "$copy/$target"
cp "$root/scripts/plugin-calls.allow" "$work/allow"
printf '%s @@ %s @@ a declaration the test allows\n' "$target" "$allowed" >> "$work/allow"
if ! run; then
    echo "FAIL: a line allowed by its exact text still fails the check:"
    cat "$work/out"
    failures=$((failures + 1))
else
    echo "ok: a line allowed by its exact text passes"
fi
printf '%s\n' 'void putBackOther (juce::AudioPluginInstance& plugin);' >> "$copy/$target"
if run; then
    echo "FAIL: an exact-line entry allows another line of its file"
    failures=$((failures + 1))
else
    echo "ok: an exact-line entry allows only its line"
fi
cp "$pristine" "$copy/$target"

# Allow-list entries: widened to a folder or a pattern, stale, without a reason.
holder="$(grep -m1 -E '^[a-z]+/[A-Za-z]+\.cpp @@  @@ ' "$root/scripts/plugin-calls.allow" | cut -d' ' -f1)"
folder="${holder%/*}"
allows=(
    "an entry widened to a folder|s|^$holder @@|$folder/ @@|"
    "an entry widened to a folder without its slash|s|^$holder @@|$folder @@|"
    "an entry widened to a pattern|s|^$holder @@|$folder/*.cpp @@|"
    "a stale entry (its file names no raw type)|\$a|$target @@  @@ names nothing|"
    "a stale entry (no such file)|\$a|plugins/NoSuchFile.cpp @@  @@ gone|"
    "a stale exact-line entry|\$a|$holder @@ no such line text @@ gone|"
    "an entry without a reason|\$a|$target @@  @@ |"
)
for entry in "${allows[@]}"; do
    name="${entry%%|*}"
    rest="${entry#*|}"
    command="${rest%%|*}"
    rest="${rest#*|}"
    if [[ "$command" == s ]]; then
        from="${rest%%|*}"
        to="${rest#*|}"
        to="${to%|}"
        sed "s#${from}#${to}#" "$root/scripts/plugin-calls.allow" > "$work/allow"
    else
        printf '%s\n' "${rest%|}" | cat "$root/scripts/plugin-calls.allow" - > "$work/allow"
    fi
    if cmp -s "$work/allow" "$root/scripts/plugin-calls.allow"; then
        echo "FAIL: the test could not make $name"
        failures=$((failures + 1))
    elif run; then
        echo "FAIL: the check passes with $name"
        failures=$((failures + 1))
    else
        echo "ok: $name fails the check: $(grep -E 'allow-list|raw plug-in' "$work/out" | head -1)"
    fi
done

rm -rf "$work"
if (( failures > 0 )); then
    echo "$failures case(s) not caught"
    exit 1
fi
echo "every forbidden road and every widened or stale entry fails the check"
