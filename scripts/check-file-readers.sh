#!/usr/bin/env bash
# Fails when code in src/ opens a file by name other than through the opener of regular files
# (src/platform/RegularFileOpen), which refuses pipes, sockets and devices unopened and reads only
# the descriptor it checked. What the tests drive is judged at run time (tests/open_record); this
# check covers the rest by the names of the functions and types that read a file a name gives,
# whatever the variables are called. A line may read by name only when it is listed below: files the
# program itself creates in its own private folders, the kernel's /proc and /sys files, the build's
# own tools, and calls of a reading name that take no file (a stream, text in memory).
# Usage: check-file-readers.sh [source root]; exit 1 lists what is not allowed.
set -euo pipefail

root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"

# Functions that open or read a file by name, the types whose construction does, and the POSIX
# opens (global, or unqualified with an O_ flag). A POSIX open that only makes, writes or walks
# (O_CREAT, O_WRONLY, O_DIRECTORY, O_PATH) reads nothing and is left out.
id='[A-Za-z0-9_]'
readers="(^|[^A-Za-z0-9_])(loadFileAsString|loadFileAsData|readLines|createInputStream|copyFileTo|copyDirectoryTo|hasIdenticalContentTo|createReaderFor|createMemoryMappedReader|parseXML|parseXMLIfTagMatches|fopen|fopen64|freopen|freopen64) *\\("
readers+="|ImageFileFormat::loadFrom|ImageCache::getFromFile|Drawable::createFromImageFile|JSON::parse *\\("
readers+="|(^|[^A-Za-z0-9_])(FileInputStream|FileInputSource|MemoryMappedFile|XmlDocument|ApplicationProperties)(\$|[^A-Za-z0-9_])"
readers+="|(^|[^A-Za-z0-9_o])(basic_)?i?fstream(\$|[^A-Za-z0-9_])"
readers+="|(^|[^A-Za-z0-9_])(ZipFile|PropertiesFile) *([A-Za-z_]$id* *)?[({]|(make_unique|make_shared) *< *(juce::)?(ZipFile|PropertiesFile)|new +(juce::)?(ZipFile|PropertiesFile)"
opens="(^|[^A-Za-z0-9_])::(open|open64|openat|openat64) *\\(|(^|[^A-Za-z0-9_.>:])(open|open64|openat|openat64) *\\([^;]*O_[A-Z]"
nameReaders="$readers"
readers+="|$opens"
writesOnly='O_CREAT|O_WRONLY|O_DIRECTORY|O_PATH'

# path|why|the line's exact text (without its indentation). A whole file: path|why|*. Each entry
# names one file.
allowed=$(cat <<'EOF_ALLOWED'
src/platform/RegularFileOpen.cpp|the opener itself|*
src/i18n/tools/UiTextTableGenerator.cpp|a build tool reading the build's own table, not part of the program|*
src/i18n/tools/UiTextTableFile.h|a build tool reading the build's own table, not part of the program|*
src/model/AtomicFile.cpp|the kernel's record of this process|const int fd = ::open ("/proc/self/stat", O_RDONLY | O_CLOEXEC);
src/platform/HeapPages.cpp|a kernel setting|FILE* mode = std::fopen ("/sys/kernel/mm/transparent_hugepage/enabled", "re");
src/platform/HeapPages.cpp|the kernel's record of this process|FILE* maps = std::fopen ("/proc/self/maps", "re");
src/platform/CrashRecord.cpp|the kernel's record of this process|const int maps = ::open ("/proc/self/maps", O_RDONLY | O_CLOEXEC);
src/plugins/PluginStateVerdicts.cpp|the kernel's record of this process|std::ifstream maps ("/proc/self/maps");
src/platform/ProcessMemory.cpp|/proc and cgroup files of this process, named by the kernel|std::ifstream in (path);
src/platform/ProcessMemory.cpp|the kernel's record of this process|std::ifstream membership ("/proc/self/cgroup");
src/platform/ProcessIdentity.cpp|the kernel's records of processes|const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
src/platform/ProcessIdentity.cpp|the kernel's records of processes (a /proc walk)|lines.addLines (entry.getFile().getChildFile ("maps").loadFileAsString());
src/core/SessionMarker.cpp|the kernel's record of a process|std::ifstream stat ("/proc/" + std::to_string ((long) pid) + "/stat");
src/platform/ForkedTrial.cpp|/proc of the program's own forked child|std::ifstream status (path);
src/platform/ForkedTrial.cpp|/proc of the program's own forked child|std::ifstream syscall (path);
src/platform/ContainedCommand.cpp|/proc and cgroup files named by the kernel|const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
src/platform/ContainedCommand.cpp|/proc and cgroup files named by the kernel|const int fd = ::open (path.c_str(), O_RDONLY | O_CLOEXEC);
src/platform/ContainedCommand.cpp|the null device as a child's input|const int input = inputFd >= 0 ? inputFd : ::open ("/dev/null", O_RDONLY | O_CLOEXEC);
src/platform/ChildProcess.cpp|the null device as a child's input|const int devNull = ::open ("/dev/null", O_RDONLY);
src/platform/DetachedProcess.cpp|the null device as a child's input|const int devNull = ::open ("/dev/null", O_RDWR);
src/platform/CrossProcessEvent.cpp|/proc of a process the program started|const int fd = ::open (path, O_RDONLY | O_CLOEXEC);
src/platform/ChildProcess.cpp|a child's input file that the caller wrote into its private folder|input.fd = ::open (options.stdinFile.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
src/ai/service/agents/StreamingProcess.cpp|a child's input file the caller wrote into its private folder|return ::open (file.getFullPathName().toRawUTF8(), flags | O_CLOEXEC);
src/ai/service/agents/AgentRoutes.cpp|a child's error output in the program's private temporary folder|const auto stderrText = stderrFile.existsAsFile() ? stderrFile.loadFileAsString().trim() : juce::String();
src/platform/FileSync.cpp|opens a file the program just wrote, only to flush it to disk|const int fd = ::open (path.getFullPathName().toRawUTF8(), flags | O_CLOEXEC);
src/plugins/IsolatedPluginWorker.cpp|the state exchange file in the program's private exchange folder|if (! folder.getChildFile ("state.bin").loadFileAsData (state)
src/plugins/IsolatedPluginProxy.cpp|the state exchange file in the program's private exchange folder|if (folder.getChildFile (stateFileName).loadFileAsData (state) && state.getSize() > 0)
src/ai/tools/WorkspaceToolInstall.cpp|the tool files of the program's own installation, copied without following links|ScopedDescriptor source (::openat (sourceDir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
src/ai/tools/WorkspaceToolInstall.cpp|the program's own installed executable|file.fd = ::open (binary.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
src/platform/ConfinedPath.cpp|the confined walk: one step at a time below its root, links never followed; callers check what it opened|int fd = openat (current, ".", flags | O_CLOEXEC, mode);
src/editors/ArrangementComponent.cpp|only the source's hash code: nothing is opened|entry.thumbnail->setReader (new DecodedSamplesReader (decoded), juce::FileInputSource (file, true).hashCode());
src/editors/ArrangementComponent.cpp|only the source's hash code: nothing is opened|entry.thumbnail->setReader (reader.release(), juce::FileInputSource (file, true).hashCode());
src/ai/panel/AIPanelPromptHeight.cpp|parses an icon's text in memory|if (auto xml = juce::parseXML (iconText.replace ("currentColor", "#000000")))
src/ai/panel/AIPanelLookAndFeel.cpp|parses an icon's text in memory|if (auto xml = juce::parseXML (svg))
src/ai/panel/AIModelPicker.cpp|parses an icon's text in memory|if (auto xml = juce::parseXML (svg))
src/app/ui/ProjectHomeComponent.cpp|parses an icon's text in memory|if (auto xml = juce::parseXML (svgText))
src/panels/ToolbarLookAndFeel.cpp|parses an icon's text in memory|if (auto xml = juce::parseXML (svg))
src/score/ui/ScoreViewComponent.cpp|parses an icon's text in memory|auto xml = juce::parseXML (svg);
src/audio/AudioFileCheck.cpp|reads the stream the opener opened|reader.reset (format->createReaderFor (new EndWatchingStream (std::move (stream)), true));
src/audio/AudioTakeRecorder.cpp|reads the stream the opener opened|std::unique_ptr<juce::AudioFormatReader> reader (opened != nullptr ? wav.createReaderFor (opened.release(), true) : nullptr);
src/export/ui/UnsavedChangesDialog.cpp|an icon built into the program|icon = juce::ImageFileFormat::loadFrom (velmoraUnsavedChangesIcon, velmoraUnsavedChangesIconSize);
src/core/InstrumentThumbnails.cpp|bytes the opener read|return juce::ImageFileFormat::loadFrom (bytes.getData(), size);
src/account/UpdateStaging.cpp|reads the stream the opener opened|juce::ZipFile zip (archive.release(), true);
src/score/MusicXmlReader.cpp|reads the stream the opener opened|juce::ZipFile zip (source.release(), true);
src/core/LegacyMigration.cpp|an earlier release's settings folder, copied once at the first start when the new one is missing|const bool copied = source.isDirectory() ? source.copyDirectoryTo (staged) : copyFileKeepingMode (source, staged);
src/core/SettingsFile.cpp|JUCE's settings class given no file: the store is read through the opener|: juce::PropertiesFile (juce::File(), withoutOwnSaving (options)),
EOF_ALLOWED
)

# src/selftest: the built-in self-tests, each file with its reason (path|why).
selftests=$(cat <<'EOF_SELFTESTS'
src/selftest/fixtures/SelfTestSupport.cpp|reads the picture and the audio it made into its scratch folder
src/selftest/AiAccessSettingsSmoke.cpp|reads back the agent settings it made the program write into its scratch workspace
src/selftest/AudioContinuitySmoke.cpp|reads the export it made into its scratch folder
src/selftest/DawControlAccess.cpp|reads the evidence file its scripted agent wrote into the scratch workspace
src/selftest/DawControlWorkspace.cpp|reads what its scripted agent wrote into the scratch workspace, and /proc of the agent's processes
src/selftest/ExportParitySmoke.cpp|compares a fixture it wrote into its scratch folder
src/selftest/ExportSmoke.cpp|reads the exports it made into its scratch folder
src/selftest/Fix4Smoke.cpp|copies a fixture bundle of the build into its scratch folder
src/selftest/InstalledInstrumentSmoke.cpp|reads the song and picture it saved into its scratch folder
src/selftest/InstrumentPickerSmoke.cpp|reads the result file its own child process wrote
src/selftest/PlaybackLoadStages.cpp|reads the fixture it wrote into its scratch folder
src/selftest/PictureContent.cpp|reads the picture it captured into its scratch folder
src/selftest/PlaybackLoadStagesFJ.cpp|reads the picture it captured into its scratch folder
src/selftest/PluginStateSmokes.cpp|reads the song it saved into its scratch folder
src/selftest/ProjectHomeSmoke.cpp|reads the settings of its scratch application-data folder
src/selftest/ProjectSmoke.cpp|reads the song it saved into its scratch folder
src/selftest/ReleaseQualitySmoke.cpp|reads the PDF and picture it exported into its scratch folder
src/selftest/ReleaseQualityTenTrackChecks.cpp|reads the song and backups it saved into its scratch folder
src/selftest/TypographySmoke.cpp|reads the settings file of its scratch application-data folder
src/selftest/WindowlessAiPanelSmoke.cpp|reads the song it saved into its scratch folder
EOF_SELFTESTS
)

failures=0
fail() {
    echo "$1" >&2
    failures=$((failures + 1))
}

# An entry names one file of the tree: no folder, no pattern.
singleFile() {
    [[ "$1" == src/* && "$1" != *[*?[]* && "$1" != */ && -f "$1" ]]
}

trimmed() {
    local text="$1"
    text="${text#"${text%%[![:space:]]*}"}"
    printf '%s' "${text%"${text##*[![:space:]]}"}"
}

# Every reading line as path:number:text, comments and includes left out.
hits=$(grep -rnE "$readers" src --include='*.cpp' --include='*.h' | grep -vE '^[^:]+:[0-9]+: *(//|#include)' || true)

while IFS='|' read -r allowedPath _ text; do
    [ -n "$allowedPath" ] || continue
    singleFile "$allowedPath" || fail "allow entry names no single file of src/: $allowedPath"
done <<<"$allowed"
while IFS='|' read -r selftest _; do
    [ -n "$selftest" ] || continue
    if [[ "$selftest" != src/selftest/* ]] || ! singleFile "$selftest"; then
        fail "self-test entry names no single file of src/selftest/: $selftest"
    fi
done <<<"$selftests"

declare -A used=()
while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    path="${hit%%:*}"
    rest="${hit#*:}"
    line="$(trimmed "${rest#*:}")"
    if grep -Eq "$writesOnly" <<<"$line" && ! grep -Eq "$nameReaders" <<<"$line"; then
        continue
    fi
    ok=0
    if [[ "$path" == src/selftest/* ]] && grep -qF "$path|" <<<"$selftests"; then
        while IFS='|' read -r selftest _; do
            [ "$selftest" = "$path" ] && ok=1 && used["self|$path"]=1
        done <<<"$selftests"
    fi
    while [ "$ok" -eq 0 ] && IFS='|' read -r allowedPath _ text; do
        [ "$allowedPath" = "$path" ] || continue
        if [ "$text" = "*" ] || [ "$text" = "$line" ]; then
            ok=1
            used["$allowedPath|$text"]=1
        fi
    done <<<"$allowed"
    [ "$ok" -eq 1 ] || fail "reads by name outside the opener: $hit"
done <<<"$hits"

# An entry that matches nothing is stale: the list stays as short as the code needs.
while IFS='|' read -r allowedPath _ text; do
    [ -n "$allowedPath" ] || continue
    [ -n "${used["$allowedPath|$text"]:-}" ] || fail "allowed place no longer found: $allowedPath ($text)"
done <<<"$allowed"
while IFS='|' read -r selftest _; do
    [ -n "$selftest" ] || continue
    [ -n "${used["self|$selftest"]:-}" ] || fail "listed self-test no longer reads by name: $selftest"
done <<<"$selftests"

if [ "$failures" -gt 0 ]; then
    echo "$failures place(s): read through velmora::platform::readRegularFile or openRegularFileStream, or list the line with its reason" >&2
    exit 1
fi
echo "every file read by name in src/ goes through the opener or is listed"
