#include "plugins/HostedPlugin.h"

#include "plugins/PluginHost.h"
#include "plugins/Vst3ParameterFlags.h"
#include "platform/FaultGuard.h"
#include "platform/SharedLibraries.h"

#include <juce_gui_basics/juce_gui_basics.h>
#if JUCE_LINUX || JUCE_BSD
 #include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

#include <algorithm>
#include <atomic>
#include <map>

#include <mutex>
#include <set>
#include <vector>

namespace
{
// Instances marked faulted in this run, and the windows plug-in code left half built. Neither is
// ever freed, so an address in the record never names a later instance.
struct FaultedRecord
{
    std::mutex lock;
    std::set<const void*> instances;
    std::vector<juce::Component*> windows;
    // Editors' descriptors on the host's event loop, by instance.
    std::map<const void*, std::vector<int>> editorDescriptors;
};

// The record published for the audio thread: appended under the record's lock, read without one.
// Static storage, so that the first read needs no construction.
constexpr int publishedCapacity = 4096;
std::atomic<const void*> published[publishedCapacity];
std::atomic<int> publishedCount { 0 };

void publish (const void* processor) noexcept
{
    const auto count = publishedCount.load (std::memory_order_relaxed);
    if (count >= publishedCapacity)
        return;
    published[count].store (processor, std::memory_order_relaxed);
    publishedCount.store (count + 1, std::memory_order_release);
}

FaultedRecord& record()
{
    static auto* kept = new FaultedRecord();
    return *kept;
}

// The guarded call with every exception caught too: true when it ran to the end.
bool guardedCall (const std::function<void()>& fn) noexcept
{
    bool threw = false;
    bool completed = false;
    try
    {
        completed = FaultGuard::call ([&fn, &threw] {
            try
            {
                fn();
            }
            catch (...)
            {
                threw = true;
            }
        });
    }
    catch (...)
    {
        threw = true;
    }
    return completed && ! threw;
}

void keepAlive (juce::AudioProcessor* processor) noexcept
{
    if (processor == nullptr)
        return;
    try
    {
        keepVst3ModuleLoaded (*processor);
    }
    catch (...)
    {
    }
}
} // namespace

HostedPlugin::HostedPlugin (std::unique_ptr<juce::AudioPluginInstance> taken) noexcept
    : instance (std::move (taken)), faulted (isFaulted (PluginIdentity (instance.get())))
{
}

HostedPlugin::HostedPlugin (HostedPlugin&& other) noexcept
    : instance (std::move (other.instance)), faulted (other.faulted.load())
{
    other.faulted = false;
}

HostedPlugin& HostedPlugin::operator= (HostedPlugin&& other) noexcept
{
    if (this != &other)
    {
        dispose();
        instance = std::move (other.instance);
        faulted = other.faulted.load();
        other.faulted = false;
    }
    return *this;
}

HostedPlugin::~HostedPlugin()
{
    dispose();
}

void HostedPlugin::dispose() noexcept
{
    if (instance == nullptr)
        return;
    std::unique_ptr<juce::AudioProcessor> processor (instance.release());
    if (faulted)
        keep (std::move (processor));
    else
        destroy (std::move (processor));
    faulted = false;
}

bool HostedPlugin::destroyNow() noexcept
{
    if (instance == nullptr)
        return true;
    std::unique_ptr<juce::AudioProcessor> processor (instance.release());
    const auto wasFaulted = faulted.exchange (false);
    if (wasFaulted)
    {
        keep (std::move (processor));
        return false;
    }
    try
    {
        return destroy (std::move (processor));
    }
    catch (...)
    {
        return false;
    }
}

juce::String HostedPlugin::getName() const
{
    return instance != nullptr ? instance->getPluginDescription().name : juce::String();
}

juce::PluginDescription HostedPlugin::getDescription() const
{
    return instance != nullptr ? instance->getPluginDescription() : juce::PluginDescription();
}

bool HostedPlugin::isFaulted() const noexcept
{
    return instance == nullptr || faulted || isFaulted (identity());
}

void HostedPlugin::markFaulted() noexcept
{
    faulted = true;
    markFaulted (identity());
}

bool HostedPlugin::run (const std::function<void()>& fn)
{
    if (isFaulted())
        return false;
    if (guardedCall (fn))
        return true;
    juce::Logger::writeToLog ("HostedPlugin: '" + getName() + "' faulted; it is kept and never called again.");
    markFaulted();
    return false;
}

bool HostedPlugin::prepare (double sampleRate, int blockSize)
{
    return run ([&] { instance->prepareToPlay (sampleRate, blockSize); });
}

bool HostedPlugin::release()
{
    return run ([&] { instance->releaseResources(); });
}

bool HostedPlugin::reset()
{
    return run ([&] { instance->reset(); });
}

bool HostedPlugin::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) noexcept
{
    return processBlock (buffer, midi, false, nullptr);
}

bool HostedPlugin::process (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead) noexcept
{
    return processBlock (buffer, midi, true, playHead);
}

bool HostedPlugin::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool setHead,
                                 juce::AudioPlayHead* playHead) noexcept
{
    // The record as published too: a fault caught on the message thread stops the next block.
    if (instance == nullptr || faulted || isFaultedNow (identity()))
    {
        buffer.clear();
        return false;
    }
    auto* plugin = instance.get();
    // A thrown exception is a fault like a hardware one (the handler allocates nothing until thrown).
    bool threw = false;
    const bool completed = FaultGuard::call ([plugin, setHead, playHead, &buffer, &midi, &threw]
    {
        try
        {
            if (setHead)
                plugin->setPlayHead (playHead);
            plugin->processBlock (buffer, midi);
        }
        catch (...)
        {
            threw = true;
        }
    });
    if (completed && ! threw)
        return true;
    faulted = true;
    buffer.clear();
    return false;
}

int HostedPlugin::getLatencySamples() const noexcept
{
    return instance != nullptr && ! faulted ? juce::jmax (0, instance->getLatencySamples()) : 0;
}

bool HostedPlugin::setBusesLayout (const juce::AudioProcessor::BusesLayout& layout, bool& accepted)
{
    accepted = false;
    return run ([&] { accepted = instance->setBusesLayout (layout); });
}

bool HostedPlugin::setRateAndBlockSize (double sampleRate, int blockSize)
{
    return run ([&] { instance->setRateAndBufferSizeDetails (sampleRate, blockSize); });
}

bool HostedPlugin::readState (juce::MemoryBlock& state)
{
    return run ([&] { instance->getStateInformation (state); });
}

bool HostedPlugin::getNumPrograms (int& count)
{
    count = 0;
    return run ([&] { count = instance->getNumPrograms(); });
}

bool HostedPlugin::getCurrentProgram (int& index)
{
    index = -1;
    return run ([&] { index = instance->getCurrentProgram(); });
}

bool HostedPlugin::hasEditor (bool& has)
{
    has = false;
    return run ([&] { has = instance->hasEditor(); });
}

HostedPlugin::Restore HostedPlugin::restoreState (const juce::MemoryBlock& state, juce::String* refusal)
{
    if (isFaulted())
        return Restore::faulted;
    const auto answer = PluginHost::restorePluginState (*instance, state, refusal);
    if (answer == Restore::faulted)
        markFaulted();
    return answer;
}

bool HostedPlugin::call (const std::function<void (juce::AudioPluginInstance&)>& fn)
{
    return run ([&] { fn (*instance); });
}

std::unique_ptr<juce::AudioPluginInstance> HostedPlugin::releaseInstance() noexcept
{
    if (instance == nullptr || isFaulted())
        return {};
    return std::move (instance);
}

// --- The process-wide record ----------------------------------------------------------------------

bool HostedPlugin::isFaulted (PluginIdentity identity) noexcept
{
    const auto* processor = identity.address;
    if (processor == nullptr)
        return false;
    auto& kept = record();
    const std::scoped_lock lock (kept.lock);
    return kept.instances.count (processor) != 0;
}

void HostedPlugin::markFaulted (PluginIdentity identity) noexcept
{
    const auto* processor = identity.address;
    if (processor == nullptr)
        return;
    try
    {
        auto& kept = record();
        const std::scoped_lock lock (kept.lock);
        if (kept.instances.insert (processor).second)
            publish (processor);
    }
    catch (...)
    {
    }
}

int HostedPlugin::faultedCount() noexcept
{
    auto& kept = record();
    const std::scoped_lock lock (kept.lock);
    return (int) kept.instances.size();
}

bool HostedPlugin::destroy (std::unique_ptr<juce::AudioProcessor> processor)
{
    if (processor == nullptr)
        return true;
    if (isFaulted (PluginIdentity (processor.get())))
    {
        keep (std::move (processor));
        return false;
    }

    // Asked before the destruction, which takes the plug-in's module references with it; neither
    // question runs plug-in code.
    const auto name = processor->getName();
    const auto module = vst3ModuleOfInstance (*processor);
    auto* raw = processor.release();
    if (guardedCall ([raw] { delete raw; }))
        return true;

    // Abandoned midway: the rest of the instance (and any lock it held) stays as the fault left it.
    markFaulted (PluginIdentity (raw));
    if (module != juce::File())
        velmora::platform::keepLibraryLoaded (module);
    juce::Logger::writeToLog ("PluginHost: '" + name + "' crashed while being destroyed; what is left of it is kept and never called again.");
    return false;
}

void HostedPlugin::keep (std::unique_ptr<juce::AudioProcessor> processor) noexcept
{
    if (processor == nullptr)
        return;
    markFaulted (PluginIdentity (processor.get()));
    keepAlive (processor.get());
    [[maybe_unused]] auto* leaked = processor.release();
}

void HostedPlugin::keepWindow (std::unique_ptr<juce::Component> window, PluginIdentity identity) noexcept
{
    markFaulted (identity);
    const auto* processor = identity.address;
    if (window == nullptr)
        return;
    auto* raw = window.release();
    std::vector<int> descriptors;
    try
    {
        auto& kept = record();
        const std::scoped_lock lock (kept.lock);
        kept.windows.push_back (raw);
        if (const auto noted = kept.editorDescriptors.find (processor); noted != kept.editorDescriptors.end())
        {
            descriptors = std::move (noted->second);
            kept.editorDescriptors.erase (noted);
        }
    }
    catch (...)
    {
    }
#if JUCE_LINUX || JUCE_BSD
    for (const auto descriptor : descriptors)
        juce::LinuxEventLoop::unregisterFdCallback (descriptor);
#endif
    // Hidden on the screen only (one never on it stays off it): a component's own hiding tells its
    // children, and a plug-in's view answers that by calling in (its size, its onSize).
    guardedCall ([raw]
    {
        if (auto* peer = raw->getPeer())
            peer->setVisible (false);
    });
}

bool HostedPlugin::isFaultedNow (PluginIdentity identity) noexcept
{
    const auto* processor = identity.address;
    if (processor == nullptr)
        return false;
    const auto count = publishedCount.load (std::memory_order_acquire);
    for (int i = 0; i < count; ++i)
        if (published[i].load (std::memory_order_relaxed) == processor)
            return true;
    return false;
}

void HostedPlugin::noteEditorDescriptors (PluginIdentity identity, std::vector<int> descriptors)
{
    const auto* processor = identity.address;
    if (processor == nullptr)
        return;
    auto& kept = record();
    const std::scoped_lock lock (kept.lock);
    auto& noted = kept.editorDescriptors[processor];
    for (const auto descriptor : descriptors)
        if (std::find (noted.begin(), noted.end(), descriptor) == noted.end())
            noted.push_back (descriptor);
}

std::vector<int> HostedPlugin::eventLoopDescriptors()
{
#if JUCE_LINUX || JUCE_BSD
    return juce::LinuxEventLoopInternal::getRegisteredFds();
#else
    return {};
#endif
}

bool HostedPlugin::describe (PluginIdentity identity, juce::PluginDescription& description)
{
    const auto* plugin = dynamic_cast<const juce::AudioPluginInstance*> (identity.address);
    if (plugin == nullptr)
        return false;
    description = plugin->getPluginDescription();
    return true;
}

bool HostedPlugin::visitExtensions (PluginIdentity identity, juce::ExtensionsVisitor& visitor)
{
    const auto* plugin = dynamic_cast<const juce::AudioPluginInstance*> (identity.address);
    if (plugin == nullptr)
        return false;
    plugin->getExtensions (visitor);
    return true;
}
