#include "export/ExportPluginLifecycle.h"

#include "audio/TrackProcessor.h"
#include "plugins/PluginFaultGuards.h"

namespace
{
template <class T, class Destroy = std::default_delete<T>>
void releaseOnMessageThread (T* object, Destroy destroy = {})
{
    if (object == nullptr)
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        destroy (object);
        return;
    }

    // The message owns the only reference, so the object dies with the message on the message
    // thread. When posting fails (no message loop) it dies here with the refused message.
    std::shared_ptr<T> owner (object, destroy);
    juce::MessageManager::callAsync ([owner = std::move (owner)] {});
}

// A plug-in's destructor is plug-in code: one that faults there is kept, as the guard keeps it.
struct GuardedDestruction
{
    void operator() (juce::AudioPluginInstance* plugin) const
    {
        destroyPluginUnderSehGuard (std::unique_ptr<juce::AudioProcessor> (plugin));
    }
};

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

void ExportPluginLifecycle::release (juce::AudioPluginInstance* object)
{
    releaseOnMessageThread (object, GuardedDestruction {});
}

void ExportPluginLifecycle::release (TrackProcessor* object)
{
    releaseOnMessageThread (object);
}

void ExportPluginLifecycle::logCreationFailure()
{
    juce::Logger::writeToLog ("Export plugin preparation failed.");
}
