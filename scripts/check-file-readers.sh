#!/usr/bin/env bash
# Fails when code in src/ opens a file by name other than through the opener of regular files
# (src/platform/RegularFileOpen), which refuses pipes, sockets and devices unopened and reads only
# the descriptor it checked. A place may read by name only when it is listed below: files the
# program itself creates in its own private folders, the kernel's /proc and /sys files, and the
# build's own tools. Usage: check-file-readers.sh [source root]; exit 1 lists what is not allowed.
set -euo pipefail

root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"

# Calls that open a file by name (or read one a name gave). POSIX opens that only make, write or
# walk (O_CREAT, O_WRONLY, O_DIRECTORY, O_PATH) read nothing and are left out.
readers='loadFileAsString|loadFileAsData|readLines *\(|FileInputStream|createInputStream *\(|ImageFileFormat::loadFrom *\( *[A-Za-z_][A-Za-z0-9_:.]*(\(\))? *\)|ImageCache::getFromFile|ZipFile *[A-Za-z_]* *\( *[A-Za-z_]*[Ff]ile|XmlDocument|parseXML *\( *(juce::)?File|JSON::parse *\( *(juce::)?File|MemoryMappedFile|ifstream|fopen *\(|freopen *\(|(^|[^A-Za-z0-9_])::open(at|64)? *\(|[^A-Za-z0-9_.>:]openat *\(|createReaderFor *\( *(juce::)?File'
writesOnly='O_CREAT|O_WRONLY|O_DIRECTORY|O_PATH'

# path|text on the line|why it may read by name. A whole file: path|*|why.
allowed=$(cat <<'EOF'
src/platform/RegularFileOpen.cpp|*|the opener itself
src/i18n/tools/UiTextTableGenerator.cpp|*|a build tool reading the build's own table, not part of the program
src/i18n/tools/UiTextTableFile.h|*|a build tool reading the build's own table, not part of the program
src/model/AtomicFile.cpp|"/proc/self/stat"|the kernel's record of this process
src/platform/HeapPages.cpp|"/sys/kernel/mm/transparent_hugepage/enabled"|a kernel setting
src/platform/HeapPages.cpp|"/proc/self/maps"|the kernel's record of this process
src/platform/CrashRecord.cpp|"/proc/self/maps"|the kernel's record of this process
src/plugins/PluginStateVerdicts.cpp|"/proc/self/maps"|the kernel's record of this process
src/platform/ProcessMemory.cpp|std::ifstream in (path)|/proc and cgroup files of this process, named by the kernel
src/platform/ProcessMemory.cpp|"/proc/self/cgroup"|the kernel's record of this process
src/platform/ProcessIdentity.cpp|"/proc/"|the kernel's records of processes
src/platform/ProcessIdentity.cpp|getChildFile ("maps")|the kernel's records of processes (a /proc walk)
src/core/SessionMarker.cpp|"/proc/"|the kernel's record of a process
src/platform/ForkedTrial.cpp|std::ifstream status (path)|/proc of the program's own forked child
src/platform/ForkedTrial.cpp|std::ifstream syscall (path)|/proc of the program's own forked child
src/platform/ContainedCommand.cpp|::open (path, O_RDONLY|/proc and cgroup files named by the kernel
src/platform/ContainedCommand.cpp|::open (path.c_str(), O_RDONLY|/proc and cgroup files named by the kernel
src/platform/ContainedCommand.cpp|::open ("/dev/null"|the null device as a child's input
src/platform/ChildProcess.cpp|::open ("/dev/null"|the null device as a child's input
src/platform/DetachedProcess.cpp|::open ("/dev/null"|the null device as a child's input
src/platform/CrossProcessEvent.cpp|::open (path, O_RDONLY|/proc of a process the program started
src/platform/ChildProcess.cpp|options.stdinFile|a child's input file that the caller wrote into its private folder
src/ai/service/agents/StreamingProcess.cpp|::open (file.getFullPathName()|a child's input file the caller wrote into its private folder
src/ai/service/agents/AgentRoutes.cpp|stderrFile.loadFileAsString|a child's error output in the program's private temporary folder
src/platform/FileSync.cpp|::open (path.getFullPathName()|opens a file the program just wrote, only to flush it to disk
src/export/IsolatedAudioExport.cpp|file.loadFileAsString|the export worker's progress file in its private job folder
src/export/IsolatedAudioExport.cpp|songFile.loadFileAsString|the song the program wrote into the export worker's private job folder
src/plugins/IsolatedLeftovers.cpp|ownerFileName|the owner record in the program's private exchange folder
src/plugins/IsolatedPluginWorker.cpp|"state.bin"|the state exchange file in the program's private exchange folder
src/plugins/IsolatedPluginProxy.cpp|stateFileName|the state exchange file in the program's private exchange folder
src/ai/tools/WorkspaceToolInstall.cpp|::openat (sourceDir, name, O_RDONLY|the tool files of the program's own installation, copied without following links
src/ai/tools/WorkspaceToolInstall.cpp|::open (binary.getFullPathName()|the program's own installed executable
src/platform/ConfinedPath.cpp|openat (current|the confined walk: one step at a time below its root, links never followed; callers check what it opened
EOF
)

# src/selftest: the built-in self-tests, each file with its reason (path|why).
selftests=$(cat <<'EOF'
src/selftest/fixtures/SelfTestSupport.cpp|reads the picture it captured into its scratch folder
src/selftest/AiAccessSettingsSmoke.cpp|reads back the agent settings it made the program write into its scratch workspace
src/selftest/DawControlAccess.cpp|reads the evidence file its scripted agent wrote into the scratch workspace
src/selftest/DawControlWorkspace.cpp|reads what its scripted agent wrote into the scratch workspace, and /proc of the agent's processes
src/selftest/ExportParitySmoke.cpp|compares a fixture it wrote into its scratch folder
src/selftest/ExportSmoke.cpp|reads the exports it made into its scratch folder
src/selftest/InstalledInstrumentSmoke.cpp|reads the song it saved into its scratch folder
src/selftest/InstrumentPickerSmoke.cpp|reads the result file its own child process wrote
src/selftest/PlaybackLoadStages.cpp|reads the fixture it wrote into its scratch folder
src/selftest/PictureContent.cpp|reads the picture it captured into its scratch folder
src/selftest/PlaybackLoadStagesFJ.cpp|reads the picture it captured into its scratch folder
src/selftest/PluginStateSmokes.cpp|reads the song it saved into its scratch folder
src/selftest/ProjectSmoke.cpp|reads the song it saved into its scratch folder
src/selftest/ReleaseQualitySmoke.cpp|reads the PDF it exported into its scratch folder
src/selftest/ReleaseQualityTenTrackChecks.cpp|reads the song and backups it saved into its scratch folder
src/selftest/TypographySmoke.cpp|reads the settings file of its scratch application-data folder
src/selftest/WindowlessAiPanelSmoke.cpp|reads the song it saved into its scratch folder
EOF
)

failures=0
while IFS= read -r hit; do
    [ -n "$hit" ] || continue
    path="${hit%%:*}"
    rest="${hit#*:}"
    line="${rest#*:}"
    if grep -Eq "$writesOnly" <<<"$line" && ! grep -Eq 'loadFile|FileInputStream|ifstream|fopen' <<<"$line"; then
        continue
    fi
    ok=0
    case "$path" in
        src/selftest/*) grep -q "^$path|" <<<"$selftests" && ok=1 ;;
    esac
    while [ "$ok" -eq 0 ] && IFS='|' read -r allowedPath text _; do
        [ "$allowedPath" = "$path" ] || continue
        if [ "$text" = "*" ] || [[ "$line" == *"$text"* ]]; then
            ok=1
            break
        fi
    done <<<"$allowed"
    if [ "$ok" -eq 0 ]; then
        echo "reads by name outside the opener: $hit" >&2
        failures=$((failures + 1))
    fi
done < <(grep -rnE "$readers" src --include='*.cpp' --include='*.h' | grep -vE '^[^:]+:[0-9]+: *//' || true)

# An entry that matches nothing is stale: the list stays as short as the code needs.
while IFS='|' read -r allowedPath text _; do
    [ -n "$allowedPath" ] || continue
    [ "$text" = "*" ] && continue
    if ! grep -nE "$readers" "$allowedPath" 2>/dev/null | grep -qF -- "$text"; then
        echo "allowed place no longer found: $allowedPath ($text)" >&2
        failures=$((failures + 1))
    fi
done <<<"$allowed"

while IFS='|' read -r selftest _; do
    [ -n "$selftest" ] || continue
    if ! grep -qE "$readers" "$selftest" 2>/dev/null; then
        echo "listed self-test no longer reads by name: $selftest" >&2
        failures=$((failures + 1))
    fi
done <<<"$selftests"

if [ "$failures" -gt 0 ]; then
    echo "$failures place(s): read through velmora::platform::readRegularFile or openRegularFileStream, or list the place with its reason" >&2
    exit 1
fi
echo "every file read by name in src/ goes through the opener or is listed"
