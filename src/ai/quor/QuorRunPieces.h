#pragma once

#include "ai/quor/QuorComposition.h"
#include "ai/quor/QuorControl.h"
#include "model/MusicProject.h"

#include <juce_core/juce_core.h>

// Window-free pieces of the Quor runs. Pure functions of their arguments; any thread.
namespace QuorCommands
{
// The headless run's control provider: the DAW controls of the project for the prompt on a
// ppq / 4 grid (at least 1 tick), each entry one control with one call. project must outlive it.
ControlProvider collectHeadlessQuorControls (const MusicProject& project, const juce::String& prompt);

// Appends {"tool", "args", "ok", "summary": the first 4000 characters of result} to steps.
void recordHeadlessToolStep (juce::Array<juce::var>& steps, const juce::String& tool, const juce::var& args, bool ok,
                             const juce::String& result);

// Note tuples of a song state's "notes" overlapping [windowStart, windowEnd), rescaled from the
// state's "ppq" to ticksPerQuarter.
juce::var collectNotesInWindow (const juce::var& songState, int ticksPerQuarter, int windowStart, int windowEnd);

// "quor-composer / <model> | <tempo> BPM | <key> <scale> | <ensemble> | <bars> bars / <n> sections".
juce::String compositionMetaLine (const QuorComposition& composition);

// SHA-256 of the text's UTF-8 bytes as 64 lower-case hex digits.
juce::String sha256Hex (const juce::String& text);
} // namespace QuorCommands
