// Stand-ins for the DAW-operation handlers not in this build: each refuses, and dispatch passes
// the refusal on, so the caller commits nothing.
#include "ai/tools/DawOperations.h"

namespace DawOperations
{
namespace
{
juce::Result handlerMissing (const char* member)
{
    return juce::Result::fail (juce::String ("DawOperations::") + member + ": not available in this build.");
}
} // namespace

juce::Result addTrack (MusicProject&, const juce::var&, juce::var&) { return handlerMissing ("addTrack"); }
juce::Result manageTrack (MusicProject&, Track&, int, const juce::var&, juce::var&) { return handlerMissing ("manageTrack"); }
juce::Result configureTrack (Track&, const juce::var&, juce::var&) { return handlerMissing ("configureTrack"); }
juce::Result manageClips (Track&, const juce::var&, juce::var&) { return handlerMissing ("manageClips"); }
juce::Result editNotes (Track&, const juce::var&, juce::var&) { return handlerMissing ("editNotes"); }
} // namespace DawOperations
