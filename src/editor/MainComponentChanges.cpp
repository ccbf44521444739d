// MainComponent: change propagation and the asynchronous processor rebuild.
#include "editor/MainComponentParts.h"

#include "audio/TrackProcessorRebuild.h"

#include "editors/drums/DrumSequencerComponent.h"
#include "editors/practice/ResponsivePianoRollComponent.h"
#include "model/InstrumentNormalise.h"

#include <algorithm>
#include <limits>
#include <string>

namespace
{
// Each eighth of a rebuild's tracks lasts at least one frame: when the tracks are quick, the slice
// that reaches the next eighth ends and the message loop gets the rest of the frame, so that timers
// and repaints run between loading tracks. An eighth that has already lasted its frame (slow tracks,
// or a step run late on a busy machine) pauses nothing, but the loop still turns once.
constexpr double rebuildFrameMs = 16.0;
// The pause asked for by a rebuild's progress report that reached the next eighth (0: none); read
// by the step loop right after the step that reported (message thread only).
double rebuildPauseMs = 0.0;
} // namespace

//==============================================================================
void MainComponent::projectChanged (bool keepPluginEditor)
{
    if (! keepPluginEditor)
    {
        ++editorReopenGeneration;
        pluginHost->closeAllEditors();
    }

    ++projectGeneration;
    if (crashRecoveryEnabled)
        lastEditTimeMs = currentTimeMs();

    restoreMainProjectAudioAfterPreview();
    bindBackupsToProject();
    backups->ensureBaseline (*song);
    song->normaliseTabs();

    // Automatic colours (the default among them) become the palette colour of the track's
    // position. Read through const access first: writing copies a track shared with undo.
    for (size_t i = 0; i < song->tracks.size(); ++i)
        if (isAutoTrackColour (std::as_const (*song).tracks[i].colour))
            song->tracks[i].colour = trackPaletteColour ((int) i);

    clampSelection();

    transport->setTempoBpm (song->tempoBpm);
    transport->setPpq (song->ppq);
    transport->setLoopRange (song->loopStartTick, song->loopEndTick);
    transport->loopEnabled.store (song->loopEnabled);
    const int length = song->getArrangementLengthTicks (&songNoteEnds);
    transport->endTick.store (length < 1 ? 0 : length);

    audioEngine->pluginHostingEnabled = pluginHostingEnabled;
    audioEngine->loadAudioClipFiles (*song);
    audioEngine->fillAudioClipSourceInfo (*song);
    song->refreshAudioClipLengths();

    if (computeProcessorSignature() != lastProcessorSignature)
    {
        rebuildProcessorsAsync ({}, keepPluginEditor);
    }
    else
    {
        try
        {
            audioEngine->applyProjectSettings (*song);
        }
        catch (const std::exception& e)
        {
            juce::Logger::writeToLog ("projectChanged/syncTrackStates failed: " + juce::String (e.what()));
        }
        catch (...)
        {
        }
    }

    song->normaliseTabs();
    audioEngine->setActiveTrackIndices (song->getActiveTabTrackIndices());

    if (! rebuildPending.load() && shownTabHasDeferredPlugins())
    {
        juce::Logger::writeToLog ("Loading deferred plug-ins of the shown tab.");
        rebuildProcessorsAsync ({}, true);
    }

    refreshViewsAfterChange();
}

bool MainComponent::shownTabHasDeferredPlugins()
{
    return hasDeferredPluginsInShownTab ? hasDeferredPluginsInShownTab() : audioEngine->shownTabHasDeferredPlugins (*song);
}

void MainComponent::refreshViewsAfterChange()
{
    toolbar->refreshState();
    inspector->refreshFromSelection();
    updateMidiInputTarget();
    timeline->refreshFromProject();
    windowPianoRoll->refreshAfterEdit();
    dockedPianoRoll->refreshAfterEdit();
    mixer->repaint();
    effects->repaint();
    aiWorkspace->repaint();
    lowerPanel->getPianoRoll().refreshAfterEdit();
    // The falling-notes window, when open, finds its selected notes again (by their clip's id).
    if (responsivePianoRollWindow != nullptr)
        if (auto* view = dynamic_cast<ResponsivePianoRollComponent*> (responsivePianoRollWindow->getContentComponent()))
            view->refreshFromProject();
    if (drumSequencerWindow != nullptr)
        if (auto* sequencer = dynamic_cast<DrumSequencerComponent*> (drumSequencerWindow->getContentComponent()))
            sequencer->refreshFromProject();
    lowerPanel->getPageComponent (1).repaint();
    lowerPanel->getPageComponent (2).repaint();
    lowerPanel->repaint();
    statusBar->update();
}

void MainComponent::trackMixChanged()
{
    ++projectGeneration;
    if (crashRecoveryEnabled)
        lastEditTimeMs = currentTimeMs();
    bindBackupsToProject();
    backups->ensureBaseline (*song);
    inspector->refreshFromSelection();
    mixer->repaint();
    timeline->repaint();
    toolbar->repaint();
    statusBar->update();
}

void MainComponent::trackEffectsChanged() { trackMixChanged(); }

void MainComponent::refreshPlayheadViews()
{
    toolbar->refreshState();
    timeline->updatePlayhead();
    windowPianoRoll->followPlayhead();
    if (shownWorkspace == 3)
        dockedPianoRoll->followPlayhead();
    if (lowerPanel->isVisible())
        lowerPanel->getPianoRoll().followPlayhead();
}

juce::String MainComponent::computeProcessorSignature() const
{
    // Built in a std::string: appending to a juce::String measures the whole text first, which
    // made the signature of n tracks cost n squared.
    std::string s;
    s.reserve (64 + song->tracks.size() * 96);
    const auto add = [&s] (const juce::String& text) { s.append (text.toRawUTF8(), text.getNumBytesAsUTF8()); };
    s += pluginHostingEnabled ? "VST:1|" : "VST:0|";
    s += "N:" + std::to_string (song->tracks.size()) + "|";
    for (const auto& track : std::as_const (song->tracks))
    {
        const auto& in = track.instrument;
        add (track.id);
        s += '#';
        add (in.kind);
        s += '#';
        add (in.pluginId);
        s += '#';
        add (in.preset);
        s += '#';
        s += std::to_string (in.pluginProgramIndex);
        s += '#';
        add (in.pluginProgramName);
        s += '|';
    }
    return juce::String::fromUTF8 (s.data(), (int) s.size());
}

void MainComponent::enablePluginHostingForProjectPlugins()
{
    for (const auto& track : std::as_const (song->tracks))
    {
        const auto& in = track.instrument;
        if ((in.kind == "vst3" || in.kind == "vst") && in.pluginId.isNotEmpty())
        {
            pluginHostingEnabled = true;
            audioEngine->pluginHostingEnabled = true;
            if (pluginHost->knownPlugins.getNumTypes() == 0)
                pluginHost->loadPluginList();
            break;
        }
    }
    lastProcessorSignature.clear();
    projectReplaced = true;
}

void MainComponent::setSelectedClipIndex (int index)
{
    selectedClip = index;
    const auto& tracks = std::as_const (*song).tracks;
    const bool valid = juce::isPositiveAndBelow (selectedTrack, (int) tracks.size())
                       && juce::isPositiveAndBelow (index, (int) tracks[(size_t) selectedTrack].clips.size());
    selectedClipId = valid ? tracks[(size_t) selectedTrack].clips[(size_t) index].id : juce::String();
}

void MainComponent::followSelectedClip()
{
    if (selectedClip < 0 || selectedClipId.isEmpty())
        return;
    const auto& tracks = std::as_const (*song).tracks;
    const auto indexIn = [&tracks, this] (int track)
    {
        if (! juce::isPositiveAndBelow (track, (int) tracks.size()))
            return -1;
        const auto& clips = tracks[(size_t) track].clips;
        if (juce::isPositiveAndBelow (selectedClip, (int) clips.size()) && clips[(size_t) selectedClip].id == selectedClipId)
            return selectedClip;
        for (int i = 0; i < (int) clips.size(); ++i)
            if (clips[(size_t) i].id == selectedClipId)
                return i;
        return -1;
    };

    // Its own track first: a copy in another track may carry the same id.
    if (const int found = indexIn (selectedTrack); found >= 0)
    {
        selectedClip = found;
        return;
    }
    for (int track = 0; track < (int) tracks.size(); ++track)
        if (const int found = indexIn (track); found >= 0)
        {
            selectedTrack = track;
            selectedClip = found;
            return;
        }
    selectedClip = -1;
    selectedClipId.clear();
}

void MainComponent::clampSelection()
{
    followSelectedClip();

    const int count = (int) song->tracks.size();
    if (count == 0)
    {
        selectedTrack = -1;
        setSelectedClipIndex (-1);
        return;
    }

    if (! song->tabs.empty())
    {
        const auto shown = song->getActiveTabTrackIndices();
        if (shown.empty())
        {
            selectedTrack = -1;
            setSelectedClipIndex (-1);
            return;
        }
        if (selectedTrack < 0 || std::find (shown.begin(), shown.end(), selectedTrack) == shown.end())
        {
            selectedTrack = shown.front();
            setSelectedClipIndex (-1);
        }
    }
    else if (selectedTrack < 0)
    {
        selectedTrack = 0;
    }

    if (selectedTrack >= count)
        selectedTrack = -1;

    if (selectedTrack >= 0)
    {
        const int clips = (int) std::as_const (song->tracks)[(size_t) selectedTrack].clips.size();
        setSelectedClipIndex (clips > 0 && selectedClip >= 0 ? juce::jmin (selectedClip, clips - 1) : -1);
    }
    else
    {
        setSelectedClipIndex (-1);
    }
}

void MainComponent::updateMidiInputTarget()
{
    if (selectedTrack >= 0 && selectedTrack < (int) song->tracks.size())
    {
        const auto& in = std::as_const (song->tracks)[(size_t) selectedTrack].instrument;
        audioEngine->setMidiInputTarget (selectedTrack, effectiveMidiChannel (in));
    }
    else
    {
        audioEngine->setMidiInputTarget (-1, 1);
    }
}

void MainComponent::clearCompositionCredit()
{
    if (statusText.containsIgnoreCase ("Composed with") || statusText.contains (juce::CharPointer_UTF8 ("\xe4\xbd\x9c\xe6\x9b\xb2:")))
        setStatusText ({});
}

void MainComponent::setStatusText (const juce::String& text)
{
    statusText = text;
    if (statusBar != nullptr)
    {
        statusBar->update();
        // The status line is read through the loading overlay too (a drop that waits for a read).
        if (loadingOverlay->getParentComponent() == this)
            loadingOverlay->refreshBeneath (statusBar->getBoundsInParent());
    }
}

void MainComponent::bindBackupsToProject()
{
    const auto& file = projectManager->currentFile;
    backups->setProject (file, file.existsAsFile() ? file.getFileNameWithoutExtension() : juce::String ("Untitled"));
}

void MainComponent::capturePluginStatesIntoProject()
{
    capturePluginStates (nullptr);
}

void MainComponent::capturePluginStates (std::vector<int>* keptSavedState)
{
    // While a preview plays, the engine's plug-ins belong to the candidate, not to the song.
    if (projectReplaced || previewActive)
        return;
    const bool current = computeProcessorSignature() == lastProcessorSignature;
    audioEngine->storePluginStatesInProject (*song, true, keptSavedState);
    if (current)
        lastProcessorSignature = computeProcessorSignature();
    audioEngine->storeMasterEffectStates (*song);
}

void MainComponent::pluginParametersChanged()
{
    ++projectGeneration;
    if (crashRecoveryEnabled)
        lastEditTimeMs = currentTimeMs();
    ++song->changeCounter;
    bindBackupsToProject();
    backups->ensureBaseline (*song);
    inspector->refreshFromSelection();
    statusBar->update();
    repaint();
}

void MainComponent::reportPluginFailure (int trackIndex, const juce::String& message)
{
    const bool valid = trackIndex >= 0 && trackIndex < (int) song->tracks.size();
    const auto label = valid ? song->tracks[(size_t) trackIndex].name + " / " + song->tracks[(size_t) trackIndex].instrument.preset
                             : juce::String (trackIndex + 1);
    setStatusText (uiText ("Track ", "トラック ") + juce::String (trackIndex + 1) + ": " + message);

    // Each rebuild reports every silent track again: the alert names a track with one problem once
    // in this run.
    const auto trackKey = valid ? song->tracks[(size_t) trackIndex].id : juce::String();
    const auto trackPart = (trackKey.isNotEmpty() ? trackKey : "#" + juce::String (trackIndex)) + "\n";
    // A track told of its instrument's fault is not told again that the instrument stays out.
    if (message == instrumentBlockedInThisRunText()
        && std::any_of (alertedPluginFailures.begin(), alertedPluginFailures.end(),
                        [&trackPart] (const juce::String& told) { return told.startsWith (trackPart); }))
        return;
    if (! alertedPluginFailures.insert (trackPart + message).second)
        return;
    juce::Logger::writeToLog ("Plugin failure: " + label + ": " + message);
    if (pluginFailuresToldAlready.contains (trackIndex))
    {
        pluginFailuresToldAlready.removeAllInstancesOf (trackIndex);
        return;
    }

    constexpr int listedFailures = 8;
    if (gatheredPluginFailureCount++ < listedFailures)
        gatheredPluginFailures.add (label + "\n\n" + message);
    lastPluginFailureMs = juce::Time::getMillisecondCounterHiRes();
    if (pluginFailureAlertScheduled)
        return;
    pluginFailureAlertScheduled = true;
    juce::Component::SafePointer<MainComponent> self (this);
    juce::Timer::callAfterDelay (300, [self] { if (self != nullptr) self->showGatheredPluginFailures(); });
}

void MainComponent::showGatheredPluginFailures()
{
    constexpr double quietMs = 300.0;
    const auto waited = juce::Time::getMillisecondCounterHiRes() - lastPluginFailureMs;
    if (waited < quietMs)
    {
        juce::Component::SafePointer<MainComponent> self (this);
        juce::Timer::callAfterDelay (juce::jmax (1, (int) (quietMs - waited)),
                                     [self] { if (self != nullptr) self->showGatheredPluginFailures(); });
        return;
    }
    // One answer at a time: an alert opened over another one can be stacked below the main window
    // by a window manager, where it holds the modal state and the shown answer takes no click. It
    // comes once the other one is closed.
    if (showAlert == nullptr && juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
    {
        juce::Component::SafePointer<MainComponent> self (this);
        juce::Timer::callAfterDelay ((int) quietMs, [self] { if (self != nullptr) self->showGatheredPluginFailures(); });
        return;
    }

    // One failure reads as before: the track, a blank line, the message; several are a list.
    auto text = gatheredPluginFailures.size() == 1 ? gatheredPluginFailures[0] : juce::String();
    if (gatheredPluginFailures.size() > 1)
        for (const auto& entry : gatheredPluginFailures)
            text << (text.isEmpty() ? "" : "\n") << entry.replace ("\n\n", ": ");
    const auto unlisted = gatheredPluginFailureCount - gatheredPluginFailures.size();
    if (unlisted > 0)
        text << "\n\n" << uiText ("Other tracks with an instrument problem: ", "ほかに音源が使えないトラック: ") << unlisted;
    gatheredPluginFailures.clear();
    gatheredPluginFailureCount = 0;
    pluginFailureAlertScheduled = false;

    const auto title = uiText ("Instrument problem", "音源が使えません");
    const auto message = text + "\n\n"
                         + uiText ("The track keeps this instrument, so nothing else needs to be set up again.",
                                   "トラックの音源の指定は消えていないので、ほかに設定し直す必要はありません。");
    // Restores refused because an earlier session ended inside them may work now: the message
    // offers to try those saved settings again, which rebuilds the chains with the refusals lifted.
    if (showAlert != nullptr || ! PluginHost::hasRefusedStatesToRetry())
    {
        alert (title, message);
        return;
    }
    const auto options = juce::MessageBoxOptions()
                             .withIconType (juce::MessageBoxIconType::WarningIcon)
                             .withTitle (title)
                             .withMessage (message)
                             .withButton (uiText ("Try the saved settings again", "保存されていた設定をもう一度試す"))
                             .withButton (uiText ("OK", "OK"))
                             .withAssociatedComponent (this);
    juce::Logger::writeToLog ("Plugin failures shown with the offer to try the saved settings again.");
    juce::Component::SafePointer<MainComponent> self (this);
    juce::AlertWindow::showAsync (options, [self] (int button)
    {
        juce::Logger::writeToLog ("Plugin failures: answered with button " + juce::String (button) + ".");
        if (button != 1 || self == nullptr)
            return;
        if (PluginHost::allowRefusedStatesAgain() > 0)
        {
            // Tried again at the user's word: its outcome is told again.
            self->alertedPluginFailures.clear();
            self->rebuildProcessorsAsync ({}, false);
        }
    });
}

//==============================================================================
void MainComponent::rebuildProcessorsAsync (std::function<void()> onDone, bool keepPluginEditor)
{
    if (! keepPluginEditor)
    {
        ++editorReopenGeneration;
        pluginHost->closeAllEditors();
    }
    if (onDone)
        pendingRebuildCallbacks.push_back (std::move (onDone));

    bool expected = false;
    if (! rebuildPending.compare_exchange_strong (expected, true))
    {
        if (! keepPluginEditor)
            keepPluginEditorAfterRebuild = false;
        juce::Logger::writeToLog ("rebuildProcessorsAsync: coalesced duplicate rebuild request.");
        return;
    }

    keepPluginEditorAfterRebuild = keepPluginEditor;
    pendingLoadError.clear();
    loadingOverlay->show (this);

    juce::String trackId, pluginId;
    if (keepPluginEditor && pluginHost->isAnyEditorOpen())
    {
        const auto open = pluginHost->getPluginWithOpenEditor();
        for (int i = 0; i < audioEngine->getNumTrackProcessors() && open; ++i)
            if (auto* processor = audioEngine->getTrackProcessor (i); processor != nullptr && processor->getInstrumentPlugin() != nullptr
                                                                          && processor->getInstrumentPlugin()->identity() == open)
            {
                trackId = processor->trackId;
                pluginId = processor->instrumentPluginId;
                break;
            }
    }
    pluginHost->closeAllEditors();

    juce::WeakReference<MainComponent> weak (this);
    const auto generation = editorReopenGeneration;
    juce::MessageManager::callAsync ([weak, trackId, pluginId, generation]
    {
        if (auto* self = weak.get())
            self->runRebuildSetup (trackId, pluginId, generation);
    });
}

MainComponent::RebuildProgress MainComponent::makeRebuildProgress (bool withPrefix)
{
    juce::WeakReference<MainComponent> weak (this);
    return [weak, withPrefix, eighthReached = 0, eighthStartMs = -1.0] (int index, int count, const juce::String& name) mutable
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (eighthStartMs < 0.0)
            eighthStartMs = now;
        const int eighth = count > 0 ? (int) ((juce::int64) index * 8 / count) : 0;
        if (eighth > eighthReached)
        {
            const auto rest = std::max (0.0, rebuildFrameMs - (now - eighthStartMs));
            rebuildPauseMs = std::max ({ rebuildPauseMs, rest, std::numeric_limits<double>::min() });
            eighthStartMs = now + rest;
        }
        eighthReached = eighth;
        if (auto* self = weak.get())
            self->loadingOverlay->setText ((withPrefix ? uiText ("Loading track ", "トラックを読み込み中 ") : juce::String())
                                           + juce::String (index + 1) + "/" + juce::String (count) + ": " + name);
    };
}

void MainComponent::runRebuildSetup (juce::String trackId, juce::String pluginId, juce::int64 reopenGeneration)
{
    juce::WeakReference<MainComponent> weak (this);
    auto completion = [weak, trackId, pluginId, reopenGeneration]
    {
        if (auto* self = weak.get())
            self->finishRebuild (trackId, pluginId, reopenGeneration);
    };

    try
    {
        audioEngine->pluginHostingEnabled = pluginHostingEnabled;
        auto step = createRebuildSteps (*song, projectReplaced, makeRebuildProgress (true));
        scheduleRebuildStep (std::move (step), completion, projectGeneration);
        return;
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("rebuildProcessorsAsync setup failed: " + juce::String (e.what()));
        pendingLoadError = e.what();
    }
    catch (...)
    {
        pendingLoadError = "Unknown error preparing audio processors";
        juce::Logger::writeToLog (pendingLoadError);
    }
    completion();
}

void MainComponent::scheduleRebuildStep (StepFunction step, std::function<void()> completion, juce::int64 generation)
{
    juce::WeakReference<MainComponent> weak (this);
    // The closure is shared: juce::Timer::callAfterDelay copies its function.
    auto closure = holdUntilNextStep (std::move (step), std::move (completion));
    juce::Timer::callAfterDelay (1, [weak, closure, generation]
    {
        if (auto* self = weak.get())
            self->runRebuildStep (std::move (closure->first), std::move (closure->second), generation);
    });
}

std::shared_ptr<MainComponent::WaitingRebuild> MainComponent::holdUntilNextStep (StepFunction step, std::function<void()> completion)
{
    auto closure = std::make_shared<WaitingRebuild> (std::move (step), std::move (completion));
    waitingRebuild = closure;
    return closure;
}

void MainComponent::runRebuildStep (StepFunction step, std::function<void()> completion, juce::int64 generation)
{
    if (audioEngine->getProcessorWorkInProgress() > 0)
    {
        scheduleRebuildStep (std::move (step), std::move (completion), generation);
        return;
    }

    try
    {
        if (generation != projectGeneration)
        {
            // The song changed under the rebuild: start over from the current one.
            step = nullptr;
            step = createRebuildSteps (*song, projectReplaced, makeRebuildProgress (false));
            generation = projectGeneration;
        }

        // Steps run back to back for one time slice, then the loop turns (paints, input, quit); an
        // eighth of the tracks reached early turns it for the rest of its frame.
        const auto sliceStart = juce::Time::getMillisecondCounterHiRes();
        rebuildPauseMs = 0.0;
        do
        {
            if (step())
            {
                rebuildPauseMs = 0.0;
                step = nullptr;
                completion();
                return;
            }
        } while (juce::Time::getMillisecondCounterHiRes() - sliceStart < rebuildSliceMs && generation == projectGeneration
                 && audioEngine->getProcessorWorkInProgress() == 0 && rebuildPauseMs <= 0.0);
        if (const auto pause = (int) std::exchange (rebuildPauseMs, 0.0); pause > 1)
        {
            juce::WeakReference<MainComponent> weak (this);
            auto closure = holdUntilNextStep (std::move (step), std::move (completion));
            juce::Timer::callAfterDelay (pause - 1, [weak, closure, generation]
            {
                if (auto* self = weak.get())
                    self->scheduleRebuildStep (std::move (closure->first), std::move (closure->second), generation);
            });
            return;
        }
        scheduleRebuildStep (std::move (step), std::move (completion), generation);
        return;
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("rebuildProcessorsAsync failed: " + juce::String (e.what()));
        pendingLoadError = e.what();
    }
    catch (...)
    {
        juce::Logger::writeToLog ("rebuildProcessorsAsync failed (unknown).");
        pendingLoadError = uiText ("Unknown error loading audio processors", "オーディオ処理の読み込み中に不明なエラーが発生しました");
    }
    step = nullptr;
    completion();
}

void MainComponent::finishRebuild (const juce::String& trackId, const juce::String& pluginId, juce::int64 reopenGeneration)
{
    loadingOverlay->hide();
    try
    {
        audioEngine->allNotesOffOnPause();
    }
    catch (...)
    {
    }

    projectReplaced = false;
    const bool readFromFile = std::exchange (songReadFromFile, false);

    try
    {
        lastProcessorSignature = computeProcessorSignature();
        bindBackupsToProject();
        if (readFromFile)
            backups->resetBaseline (*song);
        else
            backups->ensureBaseline (*song);
        clampSelection();
        transport->setTempoBpm (song->tempoBpm);
        transport->setPpq (song->ppq);
        audioEngine->loadAudioClipFiles (*song);
        refreshViewsAfterChange();

        const bool reopen = std::exchange (keepPluginEditorAfterRebuild, true);
        if (reopen && trackId.isNotEmpty())
            for (const auto& track : std::as_const (song->tracks))
                if (track.id == trackId && track.instrument.pluginId == pluginId)
                {
                    juce::WeakReference<MainComponent> weak (this);
                    juce::Timer::callAfterDelay (600, [weak, trackId, pluginId, reopenGeneration]
                    {
                        if (auto* self = weak.get())
                            self->reopenRememberedPluginEditor (trackId, pluginId, reopenGeneration);
                    });
                    break;
                }
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("rebuildProcessorsAsync completion failed: " + juce::String (e.what()));
    }
    catch (...)
    {
    }

    // The callbacks below belong to this rebuild and get its error, even when a new rebuild
    // starts meanwhile and clears pendingLoadError for itself.
    const auto completionError = pendingLoadError;
    rebuildPending.store (false);

    // After a failure the shown tab's plug-ins are not tried again on their own.
    if (completionError.isEmpty())
        loadDeferredPluginsOfShownTab();

    auto callbacks = std::exchange (pendingRebuildCallbacks, {});
    for (auto& callback : callbacks)
    {
        if (! callback)
            continue;
        const auto previous = std::exchange (completingRebuildError, &completionError);
        try
        {
            callback();
        }
        catch (const std::exception& e)
        {
            juce::Logger::writeToLog ("rebuildProcessorsAsync callback failed: " + juce::String (e.what()));
        }
        catch (...)
        {
            juce::Logger::writeToLog ("rebuildProcessorsAsync callback failed with unknown error.");
        }
        completingRebuildError = previous;
    }
}

void MainComponent::reopenRememberedPluginEditor (const juce::String& trackId, const juce::String& pluginId, juce::int64 reopenGeneration)
{
    if (editorReopenGeneration != reopenGeneration)
        return;
    for (size_t i = 0; i < song->tracks.size(); ++i)
        if (song->tracks[i].id == trackId && song->tracks[i].instrument.pluginId == pluginId)
        {
            openPluginEditorForTrack ((int) i, false, false);
            return;
        }
}

void MainComponent::loadDeferredPluginsOfShownTab()
{
    if (rebuildPending.load() || ! shownTabHasDeferredPlugins())
        return;
    juce::Logger::writeToLog ("Loading deferred plug-ins of the shown tab.");
    rebuildProcessorsAsync ({}, true);
}
