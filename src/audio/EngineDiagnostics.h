#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
class AudioProcessor;
}
class TrackProcessor;

// Name of a retired object in the plug-in activity log: the plug-in's name, "track processor " +
// the processor's instrument id, or "empty".
juce::String retiredObjectName (const juce::AudioProcessor* plugin, const TrackProcessor* processor);

// Overs (finite samples above full scale) and the largest finite magnitude of a block.
struct BlockOvers
{
    int overs = 0;
    float peak = 0.0f;
};
BlockOvers measureOvers (const float* const* channels, int numChannels, int numSamples) noexcept;

// CPU time the calling thread has used, in milliseconds; -1 where the platform does not tell it.
// Does not allocate or block (audio thread).
double callingThreadCpuMs() noexcept;

// The diagnostics timer's figures of the callback since its last report.
struct CallbackReport
{
    int blocks = 0, late = 0; // late: used more than 90 % of the block's period
    float worstMs = 0.0f, budgetMs = 0.0f;
    float worstStallMs = 0.0f; // the longest wait within one of the stalledLate blocks
    int refusedTries = 0; // blocks left silent because the processor list was being changed
    // Late blocks that would have been in time but for the machine holding the callback's core, and
    // the longest such hold within one block.
    int heldLate = 0;
    float worstHeldMs = 0.0f;
    // Late blocks whose own work was in time, that did not run for at least half their budget while
    // their core was not held: a wait made them late.
    int stalledLate = 0;
};

// The log line of a report with late blocks ("AUDIO DEADLINE: ..."); empty without late blocks.
// Late blocks the machine's hold of the core made late are named as such, then those a wait made
// late (the wait blamed instead of the plug-ins or the buffer size), then, when any late block is
// neither, the plug-ins' work or the buffer size.
juce::String audioDeadlineMessage (const CallbackReport& report);
