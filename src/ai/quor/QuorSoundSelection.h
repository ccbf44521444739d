#pragma once

#include "ai/quor/QuorTransport.h"
#include "ai/quor/SoundChoice.h"

#include <vector>

// Narrows a sound choice list to one sound through Quor questions: the group, a slice while more
// than 128 remain, then the sound. Runs on the asking worker thread; reads choices only.
namespace QuorCommands
{
// Where a choice's sound comes from; choices sharing it form one group. Its sourceKey when set,
// else "builtin-gm" for a General MIDI program or the GM drum kit, else its plug-in name, else
// "saved-sounds".
juce::String soundSourceKey (const SoundChoice& choice);

// Returns the index into choices of the chosen sound, or -1 with error saying why (possibly the
// transport's own text). Every question sends a copy of state with "assignmentTarget" added.
// error must be empty on entry.
int selectSound (const std::vector<SoundChoice>& choices, const juce::var& state, const juce::var& assignmentTarget,
                 const QuestionTransport& transport, juce::String& error);
} // namespace QuorCommands
