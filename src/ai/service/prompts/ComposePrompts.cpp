#include "ai/service/prompts/ComposePrompts.h"
#include "ai/service/StandIns.h"

// Stand-ins until the compose prompts land: a compose request stops before anything is sent.
juce::String buildComposeSystemPrompt (const AIComposeService&, const MusicProject&, ComposeFormat, const juce::String&)
{
    throw MemberNotAvailable ("buildComposeSystemPrompt");
}

juce::String buildComposeUserPrompt (const AIComposeService&, const juce::String&, const MusicProject&, ComposeFormat)
{
    throw MemberNotAvailable ("buildComposeUserPrompt");
}
