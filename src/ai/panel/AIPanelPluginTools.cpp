// The chat tools get_vst_parameters and set_vst_parameters: read a loaded plug-in's parameters a
// page at a time, and change them checked, read back, kept in the song and undoable. Message
// thread only; every plug-in access runs inside AudioEngine::withLoadedPlugin.
#include "ai/panel/AIPanelComponent.h"

#include "ai/tools/PluginParameterAccess.h"
#include "audio/AudioEngine.h"
#include "audio/PluginStateFallback.h"
#include "editor/MainComponent.h"
#include "plugins/IsolatedPluginProxy.h"
#include "plugins/PluginHost.h"
#include "plugins/ParameterCapture.h"

#include <cmath>
#include <limits>

namespace
{
// The plug-in's state as the project keeps it: the state block, and the parameter values only
// when the block carries no state of its own.
struct PluginSnapshot
{
    juce::MemoryBlock state;
    ParameterValueMap parameters;
};

PluginSnapshot takePluginSnapshot (HostedPlugin& plugin)
{
    PluginSnapshot snapshot;
    if (! plugin.readState (snapshot.state))
        snapshot.state.reset();
    if (pluginStateIsEmpty (snapshot.state))
        plugin.call ([&snapshot] (auto& instance) { snapshot.parameters = capturePluginParameterValues (instance); });
    return snapshot;
}

void restorePluginSnapshot (HostedPlugin& plugin, const PluginSnapshot& snapshot)
{
    if (! snapshot.state.isEmpty())
        plugin.restoreState (snapshot.state);
    if (pluginStateIsEmpty (snapshot.state))
        plugin.call ([&snapshot] (auto& instance) { applyPluginParameterValues (instance, snapshot.parameters); });
}

// An isolated plug-in's worker confirms the values it holds, under the plug-in's guard.
juce::Result confirmParameters (HostedPlugin& plugin)
{
    auto confirmed = juce::Result::ok();
    if (! plugin.call ([&confirmed] (auto& instance) { confirmed = IsolatedPlugin::confirmParameterChanges (&instance); }))
        return juce::Result::fail ("Plugin failed while reading or changing its settings.");
    return confirmed;
}

void storePluginSnapshot (MusicProject& project, int trackIndex, int slotIndex, const PluginSnapshot& snapshot)
{
    if (trackIndex < 0)
    {
        if (juce::isPositiveAndBelow (slotIndex, (int) project.masterFxChain.size()))
        {
            auto& slot = project.masterFxChain[(size_t) slotIndex];
            slot.state = snapshot.state;
            slot.parameterState = snapshot.parameters;
        }
        return;
    }
    if (! juce::isPositiveAndBelow (trackIndex, (int) project.tracks.size()))
        return;

    auto& track = project.tracks[(size_t) trackIndex];
    if (slotIndex < 0)
    {
        track.instrument.state = snapshot.state;
        track.instrument.statePluginId = track.instrument.pluginId;
        track.instrument.parameterState = snapshot.parameters;
    }
    else if (juce::isPositiveAndBelow (slotIndex, (int) track.fxChain.size()))
    {
        auto& slot = track.fxChain[(size_t) slotIndex];
        slot.state = snapshot.state;
        slot.parameterState = snapshot.parameters;
    }
}

bool isAbsent (const juce::var& value)
{
    return value.isVoid() || value.isUndefined();
}

bool isWholeNumber (const juce::var& value)
{
    return value.isInt() || value.isInt64();
}

// The argument as an integer: absent or not a number gives fallback.
int integerArgument (const juce::var& value, int fallback)
{
    if (value.isInt() || value.isInt64() || value.isDouble())
    {
        const auto number = (double) value;
        if (std::isfinite (number))
            return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), number);
    }
    if (value.isString())
        return value.toString().trim().getIntValue();
    return fallback;
}
} // namespace

void AIPanelComponent::runVstParameterTool (const juce::var& arguments, bool isSet)
{
    const juce::String tool = isSet ? "set_vst_parameters" : "get_vst_parameters";

    if (owner.isRebuildPending() || ! pendingInstrumentLoads.empty())
    {
        appendMessage ("system", "VST loading is in progress. Read parameters again after it finishes.");
        return;
    }

    auto* object = arguments.getDynamicObject();
    if (object == nullptr)
    {
        appendMessage ("error", tool + ": invalid arguments.");
        return;
    }

    int trackIndex = -1;
    if (! object->getProperty ("trackId").toString().trim().equalsIgnoreCase ("master"))
    {
        juce::DynamicObject* checked = nullptr;
        if (! checkToolTrackArgument (arguments, tool, checked, trackIndex, false))
            return;
    }

    const auto targetArgument = object->getProperty ("target");
    const auto target = isAbsent (targetArgument) ? juce::String ("instrument") : targetArgument.toString();
    if ((target != "instrument" && target != "fx") || (trackIndex < 0 && target != "fx"))
    {
        appendMessage ("error", tool + ": target must be instrument or fx (master requires fx).");
        return;
    }

    int slotIndex = -1;
    if (target == "fx")
    {
        const auto fxSlot = object->getProperty ("fxSlot");
        if (! isWholeNumber (fxSlot) || (juce::int64) fxSlot < 1 || (juce::int64) fxSlot > std::numeric_limits<int>::max())
        {
            appendMessage ("error", tool + ": fxSlot must be a 1-based integer.");
            return;
        }
        slotIndex = (int) (juce::int64) fxSlot - 1;
    }

    auto& engine = owner.getAudioEngine();
    auto& project = owner.getProject();

    if (! isSet)
    {
        const auto offset = std::max (0, integerArgument (object->getProperty ("offset"), 0));
        const auto limitArgument = object->getProperty ("limit");
        const auto limit = isAbsent (limitArgument) ? 64 : juce::jlimit (1, 128, integerArgument (limitArgument, 64));
        const auto query = object->getProperty ("query").toString().trim();

        juce::String pluginName;
        juce::var page;
        const auto failure = engine.withLoadedPlugin (project, trackIndex, slotIndex, [&] (HostedPlugin& plugin)
        {
            pluginName = plugin.getName();
            if (const auto confirmed = confirmParameters (plugin); confirmed.failed())
                return confirmed;
            page = listPluginParameters (plugin, query, offset, limit);
            return juce::Result::ok();
        });
        if (failure.isNotEmpty())
        {
            appendMessage ("error", tool + ": " + failure);
            return;
        }
        appendMessage ("system", pluginName + ": settings retrieved.");
        agentStepResults.add ("get_vst_parameters " + juce::JSON::toString (page, true, 15));
        return;
    }

    const auto pluginId = object->getProperty ("pluginId").toString();
    const auto request = object->getProperty ("changes");

    // Check and snapshot: nothing is written, and a refusal leaves no backup and no undo step.
    PluginSnapshot before;
    auto failure = engine.withLoadedPlugin (project, trackIndex, slotIndex, [&] (HostedPlugin& plugin)
    {
        PluginParameterChangeList changes;
        if (const auto checked = applyPluginParameterChanges (plugin, pluginId, request, changes); checked.failed())
            return checked;
        if (const auto confirmed = confirmParameters (plugin); confirmed.failed())
            return confirmed;
        before = takePluginSnapshot (plugin);
        return juce::Result::ok();
    });
    if (failure.isNotEmpty())
    {
        appendMessage ("error", tool + ": " + failure);
        return;
    }

    // The project holds the state before the change, so the undo step brings it back.
    storePluginSnapshot (project, trackIndex, slotIndex, before);
    writeStepBackup ("ai-tool-vst-parameters");
    project.beginUndoableEdit ("chat-vst-parameters");

    juce::String pluginName;
    juce::Array<juce::var> changed;
    failure = engine.withLoadedPlugin (project, trackIndex, slotIndex, [&] (HostedPlugin& plugin)
    {
        pluginName = plugin.getName();
        PluginParameterChangeList changes;
        if (const auto checked = applyPluginParameterChanges (plugin, pluginId, request, changes); checked.failed())
            return checked;

        try
        {
            if (const auto written = writePluginParameterValues (changes, changed, &plugin); written.failed())
            {
                restorePluginSnapshot (plugin, before);
                return written;
            }
            storePluginSnapshot (project, trackIndex, slotIndex, takePluginSnapshot (plugin));
        }
        catch (...)
        {
            restorePluginSnapshot (plugin, before);
            return juce::Result::fail ("Plugin settings could not be saved. Previous settings were restored.");
        }
        return juce::Result::ok();
    });
    if (failure.isNotEmpty())
    {
        appendMessage ("error", tool + ": " + failure);
        return;
    }

    owner.pluginParametersChanged();
    juce::StringArray summary;
    for (const auto& entry : changed)
        summary.add (entry.getProperty ("name", {}).toString() + " = " + entry.getProperty ("text", {}).toString());
    appendMessage ("system", pluginName + ": " + summary.joinIntoString (", "));
    agentStepResults.add ("set_vst_parameters confirmed " + juce::JSON::toString (juce::var (changed), true, 15));
}
