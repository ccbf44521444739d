#pragma once

#include "ai/quor/SoundChoice.h"

#include <vector>

// Orders indices into a sound choice list: the choices whose soundName the prompt mentions
// (ignoring case) first, then by label ignoring case, ascending. Holds the list by reference:
// it must outlive the comparator. Any thread that owns the list.
struct SoundChoicePromptMentionOrder
{
    const std::vector<SoundChoice>& choices;
    juce::String prompt;

    bool mentioned (int index) const;
    bool operator() (int i, int j) const;
};

inline SoundChoicePromptMentionOrder compareSoundChoicesByPromptMention (const std::vector<SoundChoice>& choices,
                                                                         const juce::String& prompt)
{
    return { choices, prompt };
}
