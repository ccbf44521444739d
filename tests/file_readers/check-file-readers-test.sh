#!/usr/bin/env bash
# The source check passes on the tree and fails on a copy of it with one change: a reader of each
# kind put back (named by its function or type, whatever its variables are called), an allow entry
# widened to a folder or to everything, or an entry that matches nothing. Each must fail, naming
# what it found.
set -euo pipefail
root="$1"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velmora-check-readers.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT

bash "$root/scripts/check-file-readers.sh" "$root" >/dev/null

# A copy of src/ and scripts/ in $scratch/tree.
fresh() {
    rm -rf "$scratch/tree"
    mkdir -p "$scratch/tree"
    cp -r "$root/src" "$root/scripts" "$scratch/tree/"
}

# Runs the check on the copy: it must fail and print the expected text.
expectCaught() {
    local what="$1" expected="$2" output
    if output="$(bash "$scratch/tree/scripts/check-file-readers.sh" "$scratch/tree" 2>&1)"; then
        echo "not caught: $what" >&2
        exit 1
    fi
    if ! grep -qF -- "$expected" <<<"$output"; then
        echo "caught without naming \"$expected\": $what" >&2
        echo "$output" >&2
        exit 1
    fi
}

# file|line added at its end
readers=(
    'src/core/JsonReader.cpp|static int back (const char* p) { return open (p, O_RDONLY); }'
    'src/core/JsonReader.cpp|static int back (const char* p) { return ::open (p, O_RDONLY); }'
    'src/audio/AudioFileCheck.cpp|static juce::AudioFormatReader* back (juce::AudioFormatManager& formats, const juce::File& file) { return formats.createReaderFor (file); }'
    'src/account/UpdateStaging.cpp|static int back (const juce::File& package) { juce::ZipFile zip (package); return zip.getNumEntries(); }'
    'src/ai/panel/AIPanelTemplates.cpp|static bool back (const char* p) { std::fstream in (p); return in.good(); }'
    'src/ai/panel/AIPanelTemplates.cpp|static bool back (const char* p) { std::ifstream in (p); return in.good(); }'
    'src/panels/ToolbarLookAndFeel.cpp|static std::unique_ptr<juce::Drawable> back (const juce::File& icon) { return juce::Drawable::createFromImageFile (icon); }'
    'src/settings/InstrumentBrowserComponent.cpp|static juce::Image back (const juce::File& picture) { return juce::ImageFileFormat::loadFrom (picture); }'
    'src/core/AppData.cpp|static bool back (const juce::PropertiesFile::Options& o) { juce::PropertiesFile settings (o); return settings.isValidFile(); }'
    'src/export/IsolatedAudioExport.cpp|static juce::String back (const juce::File& profile) { return profile.loadFileAsString(); }'
    'src/ai/service/agents/AgentRoutes.cpp|static juce::String back (const juce::File& stderrFile) { return stderrFile.loadFileAsString().trim(); }'
    'src/export/ProjectBackupManager.cpp|static bool back (const juce::File& f, juce::MemoryBlock& b) { return f.loadFileAsData (b); }'
    'src/account/UpdateStaging.cpp|static void back (const juce::File& f) { juce::FileInputStream in (f); }'
    'src/ai/service/ConversationMessages.cpp|static FILE* back (const char* p) { return std::fopen (p, "r"); }'
    'src/editor/MainComponentSession.cpp|static bool back (const juce::File& recovery, const juce::File& copy) { return recovery.copyFileTo (copy); }'
    'src/selftest/ProjectSmoke.cpp.new.cpp|static juce::String back (const juce::File& f) { return f.loadFileAsString(); }'
)
for entry in "${readers[@]}"; do
    file="${entry%%|*}"
    line="${entry#*|}"
    fresh
    echo "$line" >>"$scratch/tree/$file"
    expectCaught "$line in $file" "reads by name outside the opener: $file:"
done

# An allow entry's file widened (the entry's text stays): to its folder, to every path.
entries=(
    'src/platform/RegularFileOpen.cpp|the opener itself|*'
    'src/ai/service/agents/AgentRoutes.cpp|a child'"'"'s error output in the program'"'"'s private temporary folder|const auto stderrText = stderrFile.existsAsFile() ? stderrFile.loadFileAsString().trim() : juce::String();'
)
for entry in "${entries[@]}"; do
    file="${entry%%|*}"
    rest="${entry#*|}"
    for wider in "$(dirname "$file")/" 'src/*' '*'; do
        fresh
        ENTRY="$entry" WIDER="$wider|$rest" python3 - "$scratch/tree/scripts/check-file-readers.sh" <<'PY'
import os, sys
path = sys.argv[1]
text = open(path).read()
assert text.count(os.environ["ENTRY"] + "\n") == 1, "entry not in the check: " + os.environ["ENTRY"]
open(path, "w").write(text.replace(os.environ["ENTRY"] + "\n", os.environ["WIDER"] + "\n"))
PY
        expectCaught "allow entry of $file widened to $wider" "allow entry names no single file of src/: $wider"
    done
done

# An entry that matches nothing: its line gone from the file.
fresh
sed -i 's/stderrFile.loadFileAsString().trim()/stderrFile.loadFileAsString ().trim()/' "$scratch/tree/src/ai/service/agents/AgentRoutes.cpp"
expectCaught "an allow entry whose line is gone" "allowed place no longer found: src/ai/service/agents/AgentRoutes.cpp"

echo "${#readers[@]} readers put back, $(( ${#entries[@]} * 3 )) entries widened and one stale entry: each caught"
