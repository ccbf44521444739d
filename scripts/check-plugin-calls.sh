#!/usr/bin/env bash
# Fails when hosted plug-in code is called outside the fault guard: a preparation, release, state,
# program, bus-layout or editor call on a plug-in instance, or the destruction of one, on a line
# that is neither inside a guarded call nor in a file (or line) the allow-list below names.
# Usage: scripts/check-plugin-calls.sh [source folder]   (default: src beside this script)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
src="${1:-$root/src}"

# Calls into a plug-in instance, and destructions of one (a delete of a raw instance, a reset of an
# owning pointer of one, the editor windows' owning list emptied).
calls='(->|\.)[[:space:]]*(prepareToPlay|releaseResources|setStateInformation|getStateInformation|setCurrentProgram|setCurrentProgramStateInformation|getCurrentProgramStateInformation|createEditor|createEditorIfNeeded|setBusesLayout|enableAllBuses|setPlayConfigDetails|setNonRealtime)[[:space:]]*\('
destructions='delete[[:space:]]+(raw|plugin|instance|proxy|object)\b|\b(plugin|instance|instrument|leftOver|orphan|loaded)(\.|->)reset[[:space:]]*\(\)|editorWindows\.(clear|remove)[[:space:]]*\('
# A line that makes its call inside a guard.
guarded='FaultGuard::call|runGuarded|UnderSehGuard|guarded[[:space:]]*\(|callAfterTrial|processPluginBlockGuarded'

# Allowed: <path below src (a folder when it ends in /)> @@ <extended regex of the line, empty for
# the whole file> @@ <reason>
allow=$(cat <<'LIST'
plugins/PluginLoading.cpp @@  @@ the guard bodies themselves: every call there runs inside runGuarded or a forked trial
plugins/IsolatedPluginWorker.cpp @@  @@ runs in the isolated worker process, whose death is the containment
plugins/IsolatedPluginProxy.cpp @@  @@ the proxy's own bus layout and state: host code that talks to the worker
plugins/IsolationSmoke.cpp @@  @@ calls isolated proxies only (host code), never an in-process plug-in
plugins/ui/IsolatedEditorWindow.cpp @@  @@ runs in the isolated worker process, whose death is the containment
plugins/SoundSelection.cpp @@ setCurrentProgram @@ resolveProgramSelection's body, run only by selectProgramUnderSehGuard
audio/PluginRuntime.cpp @@  @@ configureStereoBusLayout's body: its callers run it under the fault guard
audio/TrackProcessor.cpp @@ ^[[:space:]]*plugin\.releaseResources[[:space:]]*\(\); @@ releaseGuarded's body, run by FaultGuard::call
audio/TrackProcessorRebuild.cpp @@ raw->prepareToPlay @@ the body of the loaded-ahead preparation, run by FaultGuard::call
audio/AudioEngine.cpp @@ (processor|masterInserts)(->|\.)(prepareToPlay|releaseResources) @@ a TrackProcessor's own preparation and release, which guard each plug-in call inside
audio/TrackProcessorRebuild.cpp @@ processor->prepareToPlay @@ a new TrackProcessor's own preparation (no plug-in yet)
export/ExportPlugins.cpp @@ processor->prepareToPlay @@ a TrackProcessor's own preparation, which guards each plug-in call inside
panels/InspectorInsertEffects.cpp @@ plugin\.reset @@ empties the pointer of a load that threw (no instance)
selftest/ @@  @@ self-test lines, each a run of its own whose crash is its verdict
LIST
)

failures=0
while IFS= read -r hit; do
    file="${hit%%:*}"
    rest="${hit#*:}"
    line="${rest#*:}"
    relative="${file#"$src"/}"
    # Comments name calls without making them.
    [[ "$line" =~ ^[[:space:]]*// ]] && continue
    [[ "$line" =~ $guarded ]] && continue
    allowed=0
    while IFS= read -r entry; do
        [[ -z "$entry" ]] && continue
        path="${entry%% @@ *}"
        pattern="${entry#* @@ }"
        pattern="${pattern%% @@ *}"
        pattern="${pattern#"${pattern%%[![:space:]]*}"}"
        pattern="${pattern%"${pattern##*[![:space:]]}"}"
        if [[ "$relative" == "$path" || ( "$path" == */ && "$relative" == "$path"* ) ]]; then
            if [[ -z "$pattern" || "$line" =~ $pattern ]]; then
                allowed=1
                break
            fi
        fi
    done <<< "$allow"
    if (( ! allowed )); then
        echo "unguarded plug-in call: $relative:${rest%%:*}: $(echo "$line" | sed 's/^[[:space:]]*//')"
        failures=$((failures + 1))
    fi
done < <(grep -rnE --include='*.cpp' --include='*.h' "$calls|$destructions" "$src" || true)

if (( failures > 0 )); then
    echo "$failures plug-in call(s) outside the fault guard (run them under FaultGuard, or allow one in $0 with its reason)"
    exit 1
fi
echo "every plug-in call in $src runs under the fault guard or is allowed with a reason"
