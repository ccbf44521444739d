#pragma once

#include "ai/quor/QuorTransport.h"

#include <vector>

// The two questions through which a track's sound is picked: the group, then the sound.
// Worker thread of the run that asks; no state beyond the call.
namespace QuorCommands
{
// One sound selection's asking context. transport and error belong to the caller and outlive it.
struct SoundQuestionContext
{
    const QuestionTransport& transport;
    juce::var state;          // the run's state, with "assignmentTarget"
    juce::String& error;      // the run's error text, written by the askers
};

// Asks one question (criteria keys only, compared as they came) and returns the choice read.
// After a transport failure: empty, with the transport's text left in the error. An empty choice
// or one that is no criteria key sets "Quor returned an invalid instrument selection."; the text
// read is still returned, so callers test the error first.
juce::String askSoundChoice (SoundQuestionContext& context, const juce::String& id,
                             const juce::var& instructions, const juce::var& criteria);

// Asks "soundGroup" with "none" and "g0", "g1", ... (descriptions[i]); returns a copy of the
// chosen group's sound indices. Empty on an error, on "none" and on an index outside groups.
std::vector<int> askSoundGroup (SoundQuestionContext& context, const std::vector<std::vector<int>>& groups,
                                const juce::StringArray& descriptions);
} // namespace QuorCommands
