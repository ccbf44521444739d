// InspectorComponent: insert-effect plug-ins of the selected track and the master chain (menus,
// rows, remove, bypass, editors, live chain rebuilds), the built-in effect switch, and the AI
// tool's insert-by-name and move. Message thread only; live chains change only through the
// processor's and the engine's own locked operations, after every plug-in editor is closed.

#include "panels/InspectorComponent.h"

#include "audio/AudioEngine.h"
#include "audio/TrackProcessor.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLookup.h"
#include "plugins/ui/PluginManagerWindow.h"
#include "ui/MenuTextAndScrollBars.h"

namespace
{
constexpr int insertBlockSize = 512;

double processorRate (const TrackProcessor& processor)
{
    const auto rate = processor.getSampleRate();
    return rate > 0.0 ? rate : 44100.0;
}

FxSlot makeSlot (const juce::PluginDescription& description)
{
    FxSlot slot;
    slot.pluginId = description.createIdentifierString();
    slot.pluginName = description.name;
    return slot;
}

// Stores the live state of every slot whose instance is loaded (except `skip`) in the slot.
void captureLiveStates (TrackProcessor& processor, std::vector<FxSlot>& chain, int skip = -1)
{
    for (int i = 0; i < (int) chain.size(); ++i)
    {
        if (i == skip || processor.getInsertEffectPlugin (i) == nullptr)
            continue;
        try
        {
            juce::MemoryBlock block;
            if (processor.captureInsertState (i, chain[(size_t) i], block))
                chain[(size_t) i].state = std::move (block);
        }
        catch (...)
        {
            juce::Logger::writeToLog ("Insert state capture failed: " + chain[(size_t) i].pluginName);
        }
    }
}
// The main window's warning alert (its test hook when set), asynchronous.
void warn (MainComponent& main, const juce::String& title, const juce::String& message)
{
    if (main.showAlert)
        main.showAlert (title, message);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, {}, &main);
}

void showEffectNotLoadedAlert (MainComponent& main)
{
    warn (main, uiText ("Effect Not Loaded", "エフェクト未読み込み"),
                uiText ("This effect could not be loaded. Rescan it in the Plugin Manager and try again.",
                        "このエフェクトを読み込めませんでした。プラグインマネージャーで再スキャンしてからやり直してください。"));
}
} // namespace

//==============================================================================
// Live chain

// Builds the live chain of the track from its slots. A slot that cannot be resolved or loaded
// keeps its place empty. With `last`, the final slot takes that instance instead of a new one.
static void buildLiveChain (PluginHost& host, TrackProcessor& processor, std::vector<FxSlot>& chain, bool rewriteIds,
                            HostedPlugin last = {})
{
    std::vector<HostedPlugin> plugins;
    std::vector<bool> bypass;
    std::vector<juce::MemoryBlock> states;
    const auto count = chain.size();
    const auto loadedCount = last != nullptr && count > 0 ? count - 1 : count;
    for (size_t i = 0; i < loadedCount; ++i)
    {
        auto& slot = chain[i];
        HostedPlugin plugin;
        try
        {
            juce::PluginDescription description;
            if (findPlugin (host, slot.pluginId, description) && ! description.isInstrument)
            {
                const auto identifier = description.createIdentifierString().trim();
                if (rewriteIds && identifier.isNotEmpty())
                    slot.pluginId = identifier;
                juce::String error;
                plugin = host.loadPlugin (description, processorRate (processor), insertBlockSize, error);
            }
        }
        catch (...)
        {
            plugin = {};
        }
        plugins.push_back (std::move (plugin));
        bypass.push_back (slot.bypass);
        states.push_back (slot.state);
    }
    if (loadedCount < count)
    {
        plugins.push_back (std::move (last));
        bypass.push_back (chain.back().bypass);
    }
    // The processor restores the saved states through the host's safe restore, after preparing.
    processor.rebuildInsertEffects (std::move (plugins), bypass, states);
}

void InspectorComponent::syncTrackInsertEffects (int trackIndex, bool captureAndClear)
{
    auto& song = owner.getProject();
    if (trackIndex < 0 || trackIndex >= (int) std::as_const (song).tracks.size())
        return;
    auto* processor = owner.getAudioEngine().getTrackProcessor (trackIndex);
    if (processor == nullptr)
        return;
    auto& chain = song.tracks[(size_t) trackIndex].fxChain;
    if (captureAndClear)
    {
        owner.getPluginHost().closeAllEditors();
        captureLiveStates (*processor, chain);
        processor->clearInsertEffects();
    }
    else
    {
        buildLiveChain (owner.getPluginHost(), *processor, chain, false);
    }
}

//==============================================================================
// Menus

void InspectorComponent::showTrackInsertEffectMenu()
{
    if (hasSelectedTrack())
        showEffectMenu (false);
}

void InspectorComponent::showMasterInsertEffectMenu()
{
    showEffectMenu (true);
}

void InspectorComponent::showNoEffectPluginsAlert()
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::InfoIcon)
                       .withTitle (uiText ("No Effect Plugins", "エフェクトプラグインがありません"))
                       .withMessage (uiText ("Effect plugins need to be scanned first. Open the Plugin Manager to scan "
                                             "(you can also add custom plugin folders there).",
                                             "先にエフェクトプラグインをスキャンしてください。プラグインマネージャーでスキャンできます"
                                             " (独自のプラグインフォルダーも追加できます)。"))
                       .withButton (uiText ("Open Plugin Manager", "プラグインマネージャーを開く"))
                       .withButton (uiText ("Cancel", "キャンセル"))
                       .withAssociatedComponent (this);
    juce::AlertWindow::showAsync (options, [safe = juce::Component::SafePointer<InspectorComponent> (this)] (int result)
    {
        if (result == 1 && safe != nullptr)
            ::showPluginManager (safe->owner.getPluginHost(), safe.getComponent());
    });
}

void InspectorComponent::showEffectMenu (bool master)
{
    const auto effects = getEffectDescriptions (owner.getPluginHost());
    if (effects.isEmpty())
    {
        showNoEffectPluginsAlert();
        return;
    }

    juce::PopupMenu menu;
    menu.addSectionHeader (master ? "Insert Master Effect" : "Insert Effect Plugin");
    for (int i = 0; i < effects.size(); ++i)
        menu.addItem (i + 1, effects.getReference (i).name);
    menu.addSeparator();
    const auto managerId = effects.size() + 1;
    menu.addItem (managerId, uiTextWithoutEllipsis ("Scan / Plugin Manager…", "スキャン / プラグインマネージャー…"));

    auto options = juce::PopupMenu::Options();
    if (! master && addEffectButton.isShowing())
        options = options.withTargetComponent (&addEffectButton);
    else
        options = options.withMousePosition();

    const auto trackIndex = owner.getSelectedTrack();
    std::function<void (int)> handler = [safe = juce::Component::SafePointer<InspectorComponent> (this), effects, managerId,
                                  trackIndex, master] (int result)
    {
        if (result <= 0 || safe == nullptr)
            return;
        if (result == managerId)
            ::showPluginManager (safe->owner.getPluginHost(), safe.getComponent());
        else if (result <= effects.size())
        {
            if (master)
                safe->insertMasterEffect (effects.getReference (result - 1));
            else
                safe->insertTrackEffect (trackIndex, effects.getReference (result - 1));
        }
    };
    if (owner.answerPopupMenu) // the main window's menu test seam
        handler (owner.answerPopupMenu (menu));
    else
        menu.showMenuAsync (options, std::move (handler));
}

//==============================================================================
// Inserting from the menus

void InspectorComponent::insertTrackEffect (int trackIndex, const juce::PluginDescription& description)
{
    auto& engine = owner.getAudioEngine();
    auto* device = engine.getDeviceManager().getCurrentAudioDevice();
    const auto deviceRate = device != nullptr ? device->getCurrentSampleRate() : 0.0;

    juce::String error;
    auto plugin = owner.getPluginHost().loadPlugin (description, deviceRate > 0.0 ? deviceRate : 44100.0,
                                                    insertBlockSize, error);
    if (plugin == nullptr)
    {
        warn (owner, uiText ("Load Failed", "読み込み失敗"),
              uiText ("Could not load ", "読み込めませんでした: ") + description.name + ":\n"
                  + PluginHost::describeLoadError (error));
        return;
    }

    auto& song = owner.getProject();
    if (trackIndex < 0 || trackIndex >= (int) std::as_const (song).tracks.size())
        return; // the track went away while the menu was open; the instance is discarded

    auto& chain = song.tracks[(size_t) trackIndex].fxChain;
    chain.push_back (makeSlot (description));
    owner.getPluginHost().closeAllEditors();

    if (auto* processor = engine.getTrackProcessor (trackIndex))
    {
        captureLiveStates (*processor, chain, (int) chain.size() - 1);
        buildLiveChain (owner.getPluginHost(), *processor, chain, true, std::move (plugin));
    }

    owner.projectChanged (true);
    rebuildInsertEffectRows();
    owner.revealInsertEffectCard (false, trackIndex, (int) std::as_const (song).tracks[(size_t) trackIndex].fxChain.size() - 1);
}

void InspectorComponent::insertMasterEffect (const juce::PluginDescription& description)
{
    auto& song = owner.getProject();
    auto& engine = owner.getAudioEngine();
    owner.getPluginHost().closeAllEditors();
    engine.storeMasterEffectStates (song);
    song.masterFxChain.push_back (makeSlot (description));
    engine.rebuildMasterEffects (song);
    owner.projectChanged (true);
    owner.repaintEffectsWorkspace();
    owner.revealInsertEffectCard (true, -1, (int) song.masterFxChain.size() - 1);
}

//==============================================================================
// Slot operations

void InspectorComponent::openTrackInsertEffectEditor (int slot)
{
    if (! hasSelectedTrack() || slot < 0)
        return;
    const auto trackIndex = owner.getSelectedTrack();
    const auto& chain = std::as_const (owner.getProject()).tracks[(size_t) trackIndex].fxChain;
    auto* processor = owner.getAudioEngine().getTrackProcessor (trackIndex);
    auto* plugin = processor != nullptr ? processor->getInsertEffectPlugin (slot) : nullptr;
    if (plugin == nullptr)
    {
        showEffectNotLoadedAlert (owner);
        return;
    }
    const auto title = slot < (int) chain.size() ? chain[(size_t) slot].pluginName : juce::String ("FX");
    owner.getPluginHost().showPluginEditor (*plugin, title, getScreenBounds(), {});
}

void InspectorComponent::openMasterInsertEffectEditor (int slot)
{
    if (slot < 0)
        return;
    const auto& chain = std::as_const (owner.getProject()).masterFxChain;
    auto* plugin = owner.getAudioEngine().getMasterInserts().getInsertEffectPlugin (slot);
    if (plugin == nullptr)
    {
        showEffectNotLoadedAlert (owner);
        return;
    }
    const auto title = slot < (int) chain.size() ? chain[(size_t) slot].pluginName : juce::String ("FX");
    owner.getPluginHost().showPluginEditor (*plugin, title, getScreenBounds(), {});
}

void InspectorComponent::removeTrackInsertEffect (int slot, bool ownUndoStep)
{
    if (! hasSelectedTrack() || slot < 0 || slot >= getTrackInsertEffectCount())
        return;
    auto& song = owner.getProject();
    const auto trackIndex = owner.getSelectedTrack();
    owner.getPluginHost().closeAllEditors();
    auto* processor = owner.getAudioEngine().getTrackProcessor (trackIndex);
    if (processor != nullptr)
    {
        // The live states go into the slots first, so the undo step holds every slot's current state.
        captureLiveStates (*processor, song.tracks[(size_t) trackIndex].fxChain);
        processor->clearInsertEffects();
    }

    if (ownUndoStep)
        song.beginDefaultUndoableEdit();
    auto& chain = song.tracks[(size_t) trackIndex].fxChain;
    chain.erase (chain.begin() + slot);
    if (processor != nullptr)
        buildLiveChain (owner.getPluginHost(), *processor, chain, true);
    owner.projectChanged (true);
    rebuildInsertEffectRows();
}

void InspectorComponent::removeMasterInsertEffect (int slot, bool ownUndoStep)
{
    if (slot < 0 || slot >= getMasterInsertEffectCount())
        return;
    auto& song = owner.getProject();
    auto& engine = owner.getAudioEngine();
    owner.getPluginHost().closeAllEditors();
    engine.storeMasterEffectStates (song);
    if (ownUndoStep)
        song.beginDefaultUndoableEdit();
    song.masterFxChain.erase (song.masterFxChain.begin() + slot);
    engine.rebuildMasterEffects (song);
    owner.projectChanged (true);
    owner.repaintEffectsWorkspace();
}

void InspectorComponent::toggleTrackInsertEffectBypass (int slot)
{
    if (! hasSelectedTrack() || slot < 0 || slot >= getTrackInsertEffectCount())
        return;
    const auto trackIndex = owner.getSelectedTrack();
    auto& fx = owner.getProject().tracks[(size_t) trackIndex].fxChain[(size_t) slot];
    fx.bypass = ! fx.bypass;
    if (auto* processor = owner.getAudioEngine().getTrackProcessor (trackIndex))
        processor->setInsertEffectBypass (slot, fx.bypass);
    owner.projectChanged (true);
    rebuildInsertEffectRows();
}

void InspectorComponent::toggleMasterInsertEffectBypass (int slot)
{
    if (slot < 0 || slot >= getMasterInsertEffectCount())
        return;
    auto& fx = owner.getProject().masterFxChain[(size_t) slot];
    fx.bypass = ! fx.bypass;
    owner.getAudioEngine().getMasterInserts().setInsertEffectBypass (slot, fx.bypass);
    owner.projectChanged (true);
    owner.repaintEffectsWorkspace();
}

void InspectorComponent::toggleBuiltInEffect (int kind)
{
    if (! hasSelectedTrack() || kind < 0 || kind > 3)
        return;
    auto& song = owner.getProject();
    const auto index = owner.getSelectedTrack();
    song.beginDefaultUndoableEdit();
    auto& track = song.tracks[(size_t) index];
    auto& engine = owner.getAudioEngine();
    switch (kind)
    {
        case 0:
            track.eq.eqEnabled = ! track.eq.eqEnabled;
            engine.modifyTrackProcessor (index, [s = track.eq] (TrackProcessor& p) { p.setEqSettings (s); });
            break;
        case 1:
            track.comp.enabled = ! track.comp.enabled;
            engine.modifyTrackProcessor (index, [s = track.comp] (TrackProcessor& p) { p.setCompressorSettings (s); });
            break;
        case 2:
            track.reverb.enabled = ! track.reverb.enabled;
            engine.modifyTrackProcessor (index, [s = track.reverb] (TrackProcessor& p) { p.setReverbSettings (s); });
            break;
        default:
            track.delay.enabled = ! track.delay.enabled;
            engine.modifyTrackProcessor (index, [s = track.delay] (TrackProcessor& p) { p.setDelaySettings (s); });
            break;
    }
    owner.projectChanged (true);
}

//==============================================================================
// Rows

void InspectorComponent::rebuildInsertEffectRows()
{
    for (auto& row : insertRows)
        for (auto* b : { row.toggle.get(), row.name.get(), row.remove.get() })
            removeChildComponent (b);
    insertRows.clear();

    if (hasSelectedTrack())
    {
        const auto& chain = std::as_const (owner.getProject()).tracks[(size_t) owner.getSelectedTrack()].fxChain;
        for (int i = 0; i < (int) chain.size(); ++i)
        {
            const auto& slot = chain[(size_t) i];
            const auto active = ! slot.bypass;
            InsertEffectRow row;
            row.toggle = std::make_unique<juce::TextButton> (active ? uiText ("On", "オン") : uiText ("Off", "オフ"));
            row.toggle->setColour (juce::TextButton::buttonColourId, juce::Colour (active ? 0xff75757bu : 0xff28282bu));
            row.toggle->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe4e4e7));
            row.toggle->setTooltip (active ? uiText ("Click to turn off", "クリックでオフ") : uiText ("Click to turn on", "クリックでオン"));
            row.toggle->onClick = [this, i] { toggleTrackInsertEffectBypass (i); };

            row.name = std::make_unique<juce::TextButton> (slot.pluginName.isNotEmpty() ? slot.pluginName : slot.pluginId);
            row.name->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff151517));
            row.name->setColour (juce::TextButton::textColourOffId, juce::Colour (active ? 0xfff2f2f3u : 0xffe4e4e7u));
            row.name->onClick = [this, i] { openTrackInsertEffectEditor (i); };

            row.remove = std::make_unique<juce::TextButton> ("x");
            row.remove->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff28282b));
            row.remove->setColour (juce::TextButton::textColourOffId, juce::Colour (0xffe4e4e7));
            row.remove->onClick = [this, i] { removeTrackInsertEffect (i); };

            for (auto* b : { row.toggle.get(), row.name.get(), row.remove.get() })
                addAndMakeVisible (b);
            insertRows.push_back (std::move (row));
        }
    }
    resized();
}

//==============================================================================
// The AI tool

int InspectorComponent::findEffectByName (const juce::Array<juce::PluginDescription>& effects, const juce::String& text)
{
    for (int i = 0; i < effects.size(); ++i)
        if (effects.getReference (i).name.equalsIgnoreCase (text))
            return i;
    for (int i = 0; i < effects.size(); ++i)
        if (effects.getReference (i).name.containsIgnoreCase (text))
            return i;
    return -1;
}

juce::Result InspectorComponent::insertEffectByName (int trackIndex, bool master, const juce::String& pluginName)
{
    const auto text = pluginName.trim();
    if (text.isEmpty())
        return juce::Result::fail ("pluginName is required.");

    const auto effects = getEffectDescriptions (owner.getPluginHost());
    const auto match = findEffectByName (effects, text);
    if (match < 0)
        return juce::Result::fail ("No installed effect plugin matches '" + text
                                   + "'. Use manage_vst_fx action=list for the installed effects.");
    const auto slot = makeSlot (effects.getReference (match));

    auto& song = owner.getProject();
    auto& engine = owner.getAudioEngine();
    if (master)
    {
        song.beginPluginReplacingEdit ("chat-vst-fx");
        owner.getPluginHost().closeAllEditors();
        engine.storeMasterEffectStates (song);
        song.masterFxChain.push_back (slot);
        engine.rebuildMasterEffects (song);
        owner.projectChanged (true);
        owner.repaintEffectsWorkspace();
        owner.revealInsertEffectCard (true, -1, (int) song.masterFxChain.size() - 1);
        return juce::Result::ok();
    }

    if (trackIndex < 0 || trackIndex >= (int) std::as_const (song).tracks.size())
        return juce::Result::fail ("Track not found.");
    if (engine.getTrackProcessor (trackIndex) == nullptr)
        return juce::Result::fail ("The track's audio processor is not ready yet. Try again in a moment.");

    song.beginPluginReplacingEdit ("chat-vst-fx");
    owner.getPluginHost().closeAllEditors();
    syncTrackInsertEffects (trackIndex, true);
    song.tracks[(size_t) trackIndex].fxChain.push_back (slot);
    syncTrackInsertEffects (trackIndex, false);
    owner.projectChanged (true);
    rebuildInsertEffectRows();
    owner.revealInsertEffectCard (false, trackIndex, (int) std::as_const (song).tracks[(size_t) trackIndex].fxChain.size() - 1);
    return juce::Result::ok();
}

juce::Result InspectorComponent::moveInsertEffect (int trackIndex, bool master, int fromSlot, int toSlot)
{
    auto& song = owner.getProject();
    if (! master && (trackIndex < 0 || trackIndex >= (int) std::as_const (song).tracks.size()))
        return juce::Result::fail ("Track not found.");

    const auto& target = master ? std::as_const (song).masterFxChain
                                : std::as_const (song).tracks[(size_t) trackIndex].fxChain;
    const auto n = (int) target.size();
    if (fromSlot < 0 || fromSlot >= n || toSlot < 0 || toSlot >= n)
        return juce::Result::fail ("fxSlot and toSlot must both be existing 1-based slots (see action=list).");
    if (fromSlot == toSlot)
        return juce::Result::ok();

    const auto move = [fromSlot, toSlot] (std::vector<FxSlot>& chain)
    {
        auto moved = chain[(size_t) fromSlot];
        chain.erase (chain.begin() + fromSlot);
        chain.insert (chain.begin() + toSlot, std::move (moved));
    };

    song.beginPluginReplacingEdit ("chat-vst-fx");
    owner.getPluginHost().closeAllEditors();
    auto& engine = owner.getAudioEngine();
    if (master)
    {
        engine.storeMasterEffectStates (song);
        move (song.masterFxChain);
        engine.rebuildMasterEffects (song);
        owner.projectChanged (true);
        owner.repaintEffectsWorkspace();
    }
    else
    {
        syncTrackInsertEffects (trackIndex, true);
        move (song.tracks[(size_t) trackIndex].fxChain);
        syncTrackInsertEffects (trackIndex, false);
        owner.projectChanged (true);
        rebuildInsertEffectRows();
    }
    return juce::Result::ok();
}
