// The chat tools around hosted plug-ins that neither choose an instrument nor touch parameters:
// get_vst_sounds, open_vst_editor, manage_vst_fx and rescan_plugins. Message thread only.
#include "ai/panel/AIPanelComponent.h"

#include "ai/tools/chat/InstrumentToolArguments.h"
#include "audio/AudioEngine.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLookup.h"
#include "plugins/PluginSounds.h"

#include <cmath>
#include <limits>

namespace
{
bool isFxSlotNumber (const juce::var& value)
{
    return value.isInt() || value.isInt64();
}

juce::String soundToolJson (const juce::var& value)
{
    return juce::JSON::toString (value, true, 15);
}
} // namespace

void AIPanelComponent::runGetVstSoundsTool (const juce::var& arguments)
{
    juce::DynamicObject* object = nullptr;
    int trackIndex = -1;
    if (! checkToolTrackArgument (arguments, "get_vst_sounds", object, trackIndex, false))
        return;
    if (owner.isRebuildPending() || ! pendingInstrumentLoads.empty())
    {
        appendMessage ("system", uiText ("Wait for VST loading, then call get_vst_sounds again.",
                                         "VST の読み込みが終わってから、もう一度 get_vst_sounds を呼んでください。"));
        return;
    }

    auto& project = owner.getProject();
    PluginSoundList list;
    const auto error = owner.getAudioEngine().withLoadedPlugin (project, trackIndex, -1, [&list] (HostedPlugin& plugin)
    {
        plugin.call ([&list] (auto& instance) { list = listSounds (instance); });
        return juce::Result::ok();
    });
    if (error.isNotEmpty())
    {
        appendMessage ("error", "get_vst_sounds: " + error);
        return;
    }

    const auto offset = arguments.getProperty ("offset", {});
    juce::int64 first = 0;
    if (offset.isInt() || offset.isInt64() || offset.isDouble())
        first = (juce::int64) juce::jlimit (-1.0e15, 1.0e15, std::isfinite ((double) offset) ? (double) offset : 0.0);
    else if (offset.isString())
        first = offset.toString().trim().getLargeIntValue();
    const auto page = pageSoundNames (list.names, arguments.getProperty ("query", {}).toString(), first);

    const auto& track = std::as_const (project.tracks)[(size_t) trackIndex];
    auto* result = new juce::DynamicObject();
    result->setProperty ("trackId", track.id);
    result->setProperty ("pluginName", track.instrument.preset);
    juce::Array<juce::var> sounds;
    for (const auto& name : page.sounds)
        sounds.add (name);
    result->setProperty ("sounds", sounds);
    result->setProperty ("matched", page.matched);
    result->setProperty ("nextOffset", page.nextOffset);
    const bool selectable = ! list.names.isEmpty();
    result->setProperty ("hostSelectable", selectable);
    if (selectable)
    {
        appendMessage ("system", uiText ("VST sound list retrieved.", "VST の音色一覧を取得しました。"));
    }
    else
    {
        result->setProperty ("reason", "This VST exposes no sound list. Do not invent names or claim a sound was selected. Use its own editor.");
        appendMessage ("system", uiText ("This VST's sounds are selected in its own editor (Open sound editor in the Instruments panel).",
                                         "この VST の音色は専用エディターで選びます（楽器パネルの「音色エディターを開く」）。"));
    }
    agentStepResults.add ("get_vst_sounds " + soundToolJson (juce::var (result)));
}

void AIPanelComponent::runOpenVstEditorTool (const juce::var& arguments)
{
    if (arguments.getDynamicObject() == nullptr)
    {
        appendMessage ("error", "open_vst_editor: invalid arguments.");
        return;
    }
    if (owner.isRebuildPending() || ! pendingInstrumentLoads.empty())
    {
        appendMessage ("system", uiText ("VST loading is in progress. Ask again after it finishes.",
                                         "VST を読み込み中です。終わってからもう一度依頼してください。"));
        return;
    }

    auto& project = owner.getProject();
    const bool master = arguments.getProperty ("trackId", {}).toString().trim().equalsIgnoreCase ("master");
    const bool effect = master || arguments.getProperty ("target", {}).toString().trim().equalsIgnoreCase ("fx");
    juce::DynamicObject* object = nullptr;
    int trackIndex = -1;

    if (effect)
    {
        if (! master && ! checkToolTrackArgument (arguments, "open_vst_editor", object, trackIndex, false))
            return;
        const auto slotValue = arguments.getProperty ("fxSlot", {});
        if (! isFxSlotNumber (slotValue) || (juce::int64) slotValue < 1)
        {
            appendMessage ("error", "open_vst_editor: fxSlot must be a 1-based integer for effects.");
            return;
        }
        const auto slot = (juce::int64) slotValue - 1;
        const auto chainSize = master ? project.masterFxChain.size() : std::as_const (project.tracks)[(size_t) trackIndex].fxChain.size();
        if (slot >= (juce::int64) chainSize)
        {
            appendMessage ("error", master ? "open_vst_editor: no such master effect slot." : "open_vst_editor: no such effect slot.");
            return;
        }
        if (master)
        {
            owner.openMasterInsertEffectEditor ((int) slot);
        }
        else
        {
            owner.selectTrack (trackIndex);
            owner.openTrackInsertEffectEditor ((int) slot);
        }
        agentStepResults.add ("open_vst_editor: effect editor requested.");
        return;
    }

    if (! checkToolTrackArgument (arguments, "open_vst_editor", object, trackIndex, false))
        return;
    agentStepResults.add (owner.openPluginEditorForTrack (trackIndex, true, false)
                              ? "open_vst_editor: editor window opened."
                              : "open_vst_editor: the editor could not be opened; tell the user.");
}

void AIPanelComponent::runManageVstFxTool (const juce::var& arguments)
{
    if (arguments.getDynamicObject() == nullptr)
    {
        appendMessage ("error", "manage_vst_fx: invalid arguments.");
        return;
    }
    if (owner.isRebuildPending() || ! pendingInstrumentLoads.empty())
    {
        appendMessage ("system", uiText ("VST loading is in progress. Ask again after it finishes.",
                                         "VST を読み込み中です。終わってからもう一度依頼してください。"));
        return;
    }

    const auto action = arguments.getProperty ("action", {}).toString().trim().toLowerCase();
    const bool master = arguments.getProperty ("trackId", {}).toString().trim().equalsIgnoreCase ("master");
    juce::DynamicObject* object = nullptr;
    int trackIndex = -1;
    if (! master && ! checkToolTrackArgument (arguments, "manage_vst_fx", object, trackIndex, false))
        return;

    auto& project = owner.getProject();
    const auto chain = [&]() -> const std::vector<FxSlot>&
    {
        return master ? project.masterFxChain : std::as_const (project.tracks)[(size_t) trackIndex].fxChain;
    };
    const auto slotValue = arguments.getProperty ("fxSlot", {});
    const auto slot = isFxSlotNumber (slotValue) ? (juce::int64) slotValue - 1 : (juce::int64) -1;

    if (action == "list")
    {
        juce::Array<juce::var> slots;
        int position = 0;
        for (const auto& fx : chain())
        {
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("fxSlot", ++position);
            entry->setProperty ("name", fx.pluginName);
            entry->setProperty ("bypass", fx.bypass);
            slots.add (juce::var (entry));
        }
        juce::Array<juce::var> installed;
        for (const auto& description : getEffectDescriptions (owner.getPluginHost()))
            installed.add (description.name);
        auto* listing = new juce::DynamicObject();
        listing->setProperty ("chain", slots);
        listing->setProperty ("installedEffects", installed);
        agentStepResults.add ("manage_vst_fx list " + soundToolJson (juce::var (listing)));
        appendMessage ("system", uiText ("VST effect chain retrieved.", "VST エフェクトチェーンを取得しました。"));
        return;
    }

    if (action == "add")
    {
        writeStepBackup ("ai-tool-vst-fx");
        juce::String error;
        if (! owner.addInsertEffect (error, master ? -1 : trackIndex, master, arguments.getProperty ("pluginName", {}).toString().trim()))
        {
            appendMessage ("error", "manage_vst_fx: " + error);
            return;
        }
        agentStepResults.add ("manage_vst_fx: effect added at slot " + juce::String ((int) chain().size()) + ".");
        appendMessage ("system", uiText ("Effect added.", "エフェクトを追加しました。"));
        return;
    }

    if (slot < 0 || slot >= (juce::int64) chain().size())
    {
        appendMessage ("error", "manage_vst_fx: fxSlot must be an existing 1-based slot (see action=list).");
        return;
    }
    const int index = (int) slot;

    if (action == "open")
    {
        if (master)
        {
            owner.openMasterInsertEffectEditor (index);
        }
        else
        {
            owner.selectTrack (trackIndex);
            owner.openTrackInsertEffectEditor (index);
        }
        agentStepResults.add ("manage_vst_fx: effect editor requested.");
    }
    else if (action == "remove")
    {
        writeStepBackup ("ai-tool-vst-fx");
        project.beginPluginReplacingEdit ("chat-vst-fx");
        if (master)
        {
            owner.removeMasterInsertEffect (index, false);
        }
        else
        {
            owner.selectTrack (trackIndex);
            owner.removeTrackInsertEffect (index, false);
        }
        agentStepResults.add ("manage_vst_fx: effect removed.");
        appendMessage ("system", uiText ("Effect removed.", "エフェクトを削除しました。"));
    }
    else if (action == "move")
    {
        const auto toSlot = arguments.getProperty ("toSlot", {});
        if (! isFxSlotNumber (toSlot))
        {
            appendMessage ("error", "manage_vst_fx: move needs toSlot (1-based).");
            return;
        }
        const auto target = juce::jlimit ((juce::int64) std::numeric_limits<int>::min() + 1, (juce::int64) std::numeric_limits<int>::max(),
                                          (juce::int64) toSlot);
        writeStepBackup ("ai-tool-vst-fx");
        juce::String error;
        if (! owner.moveInsertEffect (error, master ? -1 : trackIndex, master, index, (int) target - 1))
        {
            appendMessage ("error", "manage_vst_fx: " + error);
            return;
        }
        agentStepResults.add ("manage_vst_fx: effect moved to slot " + juce::String (target) + ".");
        appendMessage ("system", uiText ("Effect order changed.", "エフェクトの順序を変更しました。"));
    }
    else if (action == "bypass")
    {
        const bool current = chain()[(size_t) index].bypass;
        const auto requested = arguments.getProperty ("bypass", {});
        const bool wanted = requested.isVoid() || requested.isUndefined() ? ! current : (bool) requested;
        if (wanted != current)
        {
            project.beginPluginReplacingEdit ("chat-vst-fx");
            if (master)
            {
                owner.toggleMasterInsertBypass (index);
            }
            else
            {
                owner.selectTrack (trackIndex);
                owner.toggleTrackInsertBypass (index);
            }
        }
        agentStepResults.add (juce::String ("manage_vst_fx: effect ") + (wanted ? "bypassed." : "enabled."));
    }
    else
    {
        appendMessage ("error", "manage_vst_fx: action must be list, add, remove, move, bypass or open.");
    }
}
