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

juce::Result setLoop (MusicProject&, const juce::var&, juce::var&) { return handlerMissing ("setLoop"); }
juce::Result setMasterEffects (MusicProject&, const juce::var&, juce::var&) { return handlerMissing ("setMasterEffects"); }
juce::Result manageTabs (MusicProject&, const juce::var&, juce::var&) { return handlerMissing ("manageTabs"); }
juce::Result manageMarkers (MusicProject&, const juce::var&, juce::var&) { return handlerMissing ("manageMarkers"); }
juce::Result editDrums (MusicProject&, Track&, const juce::var&, juce::var&) { return handlerMissing ("editDrums"); }
juce::Result setTrackEffects (Track&, const juce::var&, juce::var&) { return handlerMissing ("setTrackEffects"); }
juce::Result setAutomation (Track&, const juce::var&, juce::var&) { return handlerMissing ("setAutomation"); }
} // namespace DawOperations
