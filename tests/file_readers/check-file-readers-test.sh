#!/usr/bin/env bash
# The source check passes on the tree and fails on a copy with one reader put back, for each kind
# of reader in the table, naming the place.
set -euo pipefail
root="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

bash "$root/scripts/check-file-readers.sh" "$root" >/dev/null

# file|line added at its end
cases=(
    'src/ai/service/cli/ExternalAiArguments.cpp|static juce::String back (const juce::File& f) { return f.loadFileAsString(); }'
    'src/export/ProjectBackupManager.cpp|static bool back (const juce::File& f, juce::MemoryBlock& b) { return f.loadFileAsData (b); }'
    'src/settings/InstrumentBrowserComponent.cpp|static juce::Image back (const juce::File& f) { return juce::ImageFileFormat::loadFrom (f); }'
    'src/account/UpdateStaging.cpp|static void back (const juce::File& f) { juce::FileInputStream in (f); }'
    'src/account/UpdateStaging.cpp|static void back2 (const juce::File& zipFile) { juce::ZipFile zip (zipFile); }'
    'src/ai/panel/AIPanelTemplates.cpp|static void back (const char* p) { std::ifstream in (p); }'
    'src/core/JsonReader.cpp|static int back (const char* p) { return ::open (p, O_RDONLY); }'
    'src/ai/service/ConversationMessages.cpp|static FILE* back (const char* p) { return std::fopen (p, "r"); }'
    'src/selftest/ProjectSmoke.cpp.new.cpp|static juce::String back (const juce::File& f) { return f.loadFileAsString(); }'
)
for entry in "${cases[@]}"; do
    file="${entry%%|*}"
    line="${entry#*|}"
    rm -rf "$scratch/tree"
    mkdir -p "$scratch/tree"
    cp -r "$root/src" "$root/scripts" "$scratch/tree/"
    echo "$line" >>"$scratch/tree/$file"
    if output="$(bash "$scratch/tree/scripts/check-file-readers.sh" "$scratch/tree" 2>&1)"; then
        echo "not caught: $line in $file" >&2
        exit 1
    fi
    if ! grep -qF "reads by name outside the opener: $file:" <<<"$output"; then
        echo "caught without naming $file:" >&2
        echo "$output" >&2
        exit 1
    fi
done
echo "${#cases[@]} readers put back, each caught"
