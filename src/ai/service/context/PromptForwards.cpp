#include "ai/service/context/PromptForwards.h"

#include "ai/service/ConversationRecords.h"

juce::String describeMidiFileForPrompt (const juce::File& file)
{
    return summarizeMidiFile (file);
}
