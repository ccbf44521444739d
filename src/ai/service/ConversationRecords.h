#pragma once

#include <juce_core/juce_core.h>

// One earlier turn of a conversation; only the roles "user" and "assistant" are sent.
struct ConversationTurn
{
    juce::String role;
    juce::String text;
};

// One attached file: a text attachment when mimeType is empty (text used), else a media
// attachment (data used).
struct ChatAttachment
{
    juce::String fileName;
    juce::String text;
    juce::String mimeType;
    juce::MemoryBlock data;
};
