// TrackProcessor: plug-in slot queries, reuse, parameter access and fault reports. Message thread.

#include "audio/PluginStateFallback.h"
#include "audio/TrackProcessor.h"
#include "plugins/HostedPlugin.h"

#include "core/Localisation.h"
#include "model/MusicProject.h"

namespace
{
bool descriptionMatches (const HostedPlugin& plugin, const juce::String& id, bool allowSameFile)
{
    const auto description = plugin.getDescription();

    if (description.createIdentifierString() == id || description.fileOrIdentifier == id || description.name == id)
        return true;

    return allowSameFile && juce::File::isAbsolutePath (id) && juce::File::isAbsolutePath (description.fileOrIdentifier)
           && juce::File (description.fileOrIdentifier) == juce::File (id);
}

bool sameParameterValues (const std::map<juce::String, float>& a, const std::map<juce::String, float>& b)
{
    if (a.size() != b.size())
        return false;

    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || ! (i->second == j->second)) // a NaN never equals
            return false;

    return true;
}
} // namespace

bool TrackProcessor::captureInsertState (int index, const FxSlot& slot, juce::MemoryBlock& state) const
{
    const juce::ScopedLock lock (insertLock);
    if (! juce::isPositiveAndBelow (index, (int) inserts.size()))
        return false;

    const auto& insert = inserts[(size_t) index];
    if (insert.plugin == nullptr || insert.disabled)
        return false;

    if (! descriptionMatches (insert.plugin, slot.pluginId.trim(), true))
        return false;

    // The processor itself is not const; the slot changes under its lock as everywhere else.
    auto& writable = const_cast<InsertSlot&> (insert);
    if (writable.plugin.readState (state))
        return true;

    // Faulted while writing its state: the slot goes off and is never called again.
    writable.disabled = writable.faulted = true;
    writable.error = "Access violation while reading the effect's settings";
    juce::Logger::writeToLog ("TrackProcessor: FX " + insert.plugin.getName() + " faulted while writing its state - slot disabled.");
    state.reset();
    return false;
}

HostedPlugin TrackProcessor::takeReusableInsert (int index, const FxSlot& slot)
{
    try
    {
        const juce::ScopedLock lock (insertLock);

        juce::MemoryBlock captured;
        if (! captureInsertState (index, slot, captured))
            return {};

        if (captured != slot.state)
            return {};

        auto& insert = inserts[(size_t) index];
        if (pluginStateAllowsParameterFallback (captured))
        {
            std::map<juce::String, float> values;
            if (! insert.plugin.call ([&] (auto& instance) { values = runtime.captureParameterValues (instance); }))
            {
                insert.disabled = insert.faulted = true;
                insert.error = "Access violation while reading the effect's settings";
                return {};
            }
            if (! sameParameterValues (values, slot.parameterState))
                return {};
        }

        return std::move (insert.plugin);
    }
    catch (...)
    {
        return {};
    }
}

juce::Result TrackProcessor::withPluginForParameters (int index, const juce::String& pluginId,
                                                      std::function<juce::Result (HostedPlugin&)> callback)
{
    // The callback calls into the plug-in (parameters, programs, states) through the owner's
    // guarded members; a fault there marks the plug-in faulted (thrown exceptions reach the caller
    // as before).
    const auto callGuarded = [&callback] (HostedPlugin& plugin, juce::Result& result)
    {
        if (plugin.isFaulted())
            return false;
        result = callback (plugin);
        if (! plugin.isFaulted())
            return true;
        juce::Logger::writeToLog ("TrackProcessor: " + plugin.getName() + " faulted while its parameters were read or "
                                  "written; it is kept and never called again.");
        return false;
    };

    if (index < 0)
    {
        const juce::ScopedLock lock (instrumentLock);
        if (instrument != nullptr && ! instrumentFaulted && instrumentPluginId == pluginId && callback)
        {
            auto result = juce::Result::ok();
            if (callGuarded (instrument, result))
                return result;
            markInstrumentFaulted (true);
        }

        return juce::Result::fail ("Assigned instrument is not ready. Read parameters after loading finishes.");
    }

    const juce::ScopedLock lock (insertLock);
    if (! juce::isPositiveAndBelow (index, (int) inserts.size()) || inserts[(size_t) index].plugin == nullptr
        || inserts[(size_t) index].disabled)
        return juce::Result::fail ("Effect slot is unavailable.");

    auto& slot = inserts[(size_t) index];
    auto& plugin = slot.plugin;
    if (! descriptionMatches (plugin, pluginId, false) || ! callback)
        return juce::Result::fail ("Effect assignment changed. Read parameters again.");

    auto result = juce::Result::ok();
    if (callGuarded (plugin, result))
        return result;
    slot.disabled = slot.faulted = true;
    if (slot.error.isEmpty())
        slot.error = "Access violation during FX parameter access";
    return juce::Result::fail ("Effect slot is unavailable.");
}

void TrackProcessor::reportFaults()
{
    const auto flags = takeFaultFlags();

    if ((flags & isolatedFailedBit) != 0)
    {
        juce::String description;
        {
            const juce::ScopedLock lock (instrumentLock);
            description = runtime.describeFailure (instrument.identity());
        }

        juce::Logger::writeToLog ("TrackProcessor: isolated instrument failed during playback: " + description);
        setStatusMessage (description + " "
                          + uiText ("This track is muted; reload its instrument to retry.",
                                    "このトラックはミュートしました。音源を読み込み直すと再試行します。"));
    }

    if ((flags & instrumentCrashedBit) != 0)
    {
        {
            const juce::ScopedLock lock (instrumentLock);
            if (instrument != nullptr)
                instrument.markFaulted();
        }
        juce::Logger::writeToLog ("TrackProcessor: instrument crashed during processBlock - disabled.");
        setStatusMessage (uiText ("The instrument crashed during playback, so this track is muted. Save your project, then reload the instrument.",
                                  "再生中に音源が異常終了したため、このトラックをミュートしました。プロジェクトを保存してから音源を読み込み直してください。"));
    }

    if ((flags & insertCrashedBit) != 0)
    {
        const juce::ScopedLock lock (insertLock);
        for (auto& slot : inserts)
        {
            if (! slot.faulted || slot.error.isNotEmpty())
                continue;

            if (slot.plugin != nullptr)
                slot.plugin.markFaulted();

            slot.error = "Access violation during FX processing";
            juce::Logger::writeToLog ("TrackProcessor: FX plug-in crashed during processBlock - slot disabled.");
        }
    }
}

void TrackProcessor::setStatusMessage (const juce::String& text)
{
    {
        const juce::ScopedLock lock (statusLock);
        statusMessage = text;
    }

    if (onStatusMessage)
    {
        auto callback = onStatusMessage;
        juce::MessageManager::callAsync ([callback, text] { callback (text); });
    }
}

juce::String TrackProcessor::getStatusMessage() const
{
    const juce::ScopedLock lock (statusLock);
    return statusMessage;
}
