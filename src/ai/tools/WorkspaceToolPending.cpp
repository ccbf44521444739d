#include "ai/tools/WorkspaceTools.h"

// Handlers this build does not carry yet: they refuse plainly instead of pretending to run.
namespace WorkspaceTools
{
juce::Result webOperation (const juce::var&, const juce::File&, const CancelCheck&, juce::var&)
{
    return juce::Result::fail ("agent_web: not available in this build.");
}
} // namespace WorkspaceTools
