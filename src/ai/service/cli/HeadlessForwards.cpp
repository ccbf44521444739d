#include "ai/service/cli/HeadlessForwards.h"

#include "ai/quor/QuorDawControls.h"
#include "model/MusicProject.h"

namespace HeadlessForwards
{
QuorCommands::CancelCheck makeCancelPoll (const AiRequestCallbacks& callbacks)
{
    return [callbacks]
    {
        return callbacks.isCancelled ? callbacks.isCancelled() : false;
    };
}

std::function<void (const juce::String&)> makeStatusForwarder (const AiRequestCallbacks& callbacks)
{
    return [callbacks] (const juce::String& text)
    {
        if (callbacks.onStatus)
            callbacks.onStatus (text);
    };
}

std::function<juce::var (const juce::String&)> makeControlsProvider (std::shared_ptr<const MusicProject> project, int stepTicks)
{
    return [project = std::move (project), stepTicks] (const juce::String& prompt)
    {
        return project != nullptr ? QuorCommands::collectDawControls (*project, prompt, stepTicks) : juce::var();
    };
}

QuorCommands::RequestTransport makeQuorTransport (const juce::String& apiKey, QuorCommands::CancelCheck isCancelled,
                                                  const juce::String& url)
{
    return QuorCommands::commandTransport (apiKey, std::move (isCancelled), url);
}
} // namespace HeadlessForwards
