#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The worker side of a workspace tool call: the tool runs under a handler that catches
// everything, and a successful install_vst3 is described for the user's confirmation before any
// of its code runs. Any thread; nothing here touches the project or the UI.
namespace WorkspaceTools
{
struct WorkerOutcome
{
    juce::var result;      // the tool's JSON result (may be void)
    juce::String error;    // empty on success
};

inline constexpr const char* workerFailedText = "Agent worker failed unexpectedly.";

// Runs the body; a standard exception becomes its message, anything else workerFailedText.
WorkerOutcome runCatchingEverything (const std::function<juce::Result (juce::var& result)>& body);

// The shared library a scan would load from an installed VST3: inside a bundle the library of
// this machine's architecture (Contents/<arch>-linux/<name>.so, else the only or first .so below
// Contents), else the file itself. A default File when there is none.
juce::File findInstalledPluginBinary (const juce::File& installed);

// Lower-case hexadecimal SHA-256 of the file's bytes; empty when it cannot be read or is a link.
juce::String sha256OfFile (const juce::File& file);
} // namespace WorkspaceTools
