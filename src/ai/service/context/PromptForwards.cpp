#include "ai/service/context/PromptForwards.h"

#include "ai/service/ConversationRecords.h"

juce::String describeMidiFileForPrompt (const juce::File& file)
{
    return summarizeMidiFile (file);
}

juce::String describeMidiFileForPrompt (const juce::String& fileName, const juce::MemoryBlock& bytes)
{
    return summarizeMidiData (fileName, bytes.getData(), bytes.getSize());
}
