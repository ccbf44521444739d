#pragma once

#include <juce_core/juce_core.h>

// Building blocks of the router's argument questions that callers outside the router share.
namespace QuorCommands
{
// Adds the candidate id -> "<bpm> BPM" to the "bpm" criteria unless the tempo mode rules it out:
// "faster" keeps only tempos above currentTempo, "slower" only those below, "free" drops those
// within 0.001 of it, "exact" keeps all. Returns whether it was added.
bool addTempoCandidate (juce::var& criteria, double bpm, const juce::String& id, double currentTempo,
                        const juce::String& tempoMode);
} // namespace QuorCommands
