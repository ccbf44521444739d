#include "export/ExportPluginLifecycle.h"

#include "audio/TrackProcessor.h"

namespace
{
template <class T>
void releaseOnMessageThread (T* object)
{
    if (object == nullptr)
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        delete object;
        return;
    }

    // The message owns the only reference, so the object dies with the message on the message
    // thread. When posting fails (no message loop) it dies here with the refused message.
    std::shared_ptr<T> owner (object);
    juce::MessageManager::callAsync ([owner = std::move (owner)] {});
}

// Reports, when it dies, whether that happened on the message thread.
struct TeardownProbe
{
    explicit TeardownProbe (bool* f) : flag (f) {}
    ~TeardownProbe() { *flag = juce::MessageManager::existsAndIsCurrentThread(); }

    bool* flag;
};
} // namespace

void postTeardownToMessageThread (bool* flag)
{
    if (flag != nullptr)
        releaseOnMessageThread (new TeardownProbe (flag));
}

void ExportPluginLifecycle::release (HostedPlugin* object)
{
    releaseOnMessageThread (object);
}

void ExportPluginLifecycle::release (HostedPlugin plugin)
{
    if (plugin)
        release (new HostedPlugin (std::move (plugin)));
}

void ExportPluginLifecycle::release (TrackProcessor* object)
{
    releaseOnMessageThread (object);
}

void ExportPluginLifecycle::logCreationFailure()
{
    juce::Logger::writeToLog ("Export plugin preparation failed.");
}
