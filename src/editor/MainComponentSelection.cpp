// MainComponent: selection, edit tools, step input and the two recording setters.
#include "editor/MainComponentParts.h"

void MainComponent::selectTrack (int index)
{
    const int count = (int) song->tracks.size();
    if (count == 0 || index < 0)
    {
        selectedTrack = -1;
        setSelectedClipIndex (-1);
    }
    else
    {
        selectedTrack = juce::jmin (index, count - 1);
        setSelectedClipIndex (song->tracks[(size_t) selectedTrack].clips.empty() ? -1 : 0);
    }

    inspector->refreshFromSelection();
    updateMidiInputTarget();
    timeline->refreshFromProject();
    windowPianoRoll->refreshFromProject();
    dockedPianoRoll->refreshFromProject();
    mixer->repaint();
    effects->repaint();
    lowerPanel->getPianoRoll().refreshFromProject();
    lowerPanel->repaint();
}

void MainComponent::selectClip (int index)
{
    const bool validTrack = selectedTrack >= 0 && selectedTrack < (int) song->tracks.size();
    const int clips = validTrack ? (int) song->tracks[(size_t) selectedTrack].clips.size() : 0;
    setSelectedClipIndex (index < 0 || clips == 0 ? -1 : juce::jmin (index, clips - 1));

    windowPianoRoll->refreshFromProject();
    dockedPianoRoll->refreshFromProject();
    lowerPanel->getPianoRoll().refreshFromProject();
    lowerPanel->repaint();
}

void MainComponent::setEditTool (int tool)
{
    editTool = tool;
    timeline->updateToolCursor();
    timeline->repaint();
}

void MainComponent::scrollTimelineBy (int dx, int dy)
{
    if (timeline != nullptr)
        timeline->scrollBy (dx, dy);
}

void MainComponent::forwardWheelToTimeline (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (timeline != nullptr)
        timeline->handleWheel (event, wheel);
}

void MainComponent::setRangeSelection (int startTick, int endTick)
{
    rangeSelectionStartTick = startTick;
    rangeSelectionEndTick = endTick;
    timeline->repaint();
}

void MainComponent::setStepInputEnabled (bool on)
{
    stepInputEnabled = on;
    stepInput->reset();

    windowPianoRoll->refreshStepInputState();
    dockedPianoRoll->refreshStepInputState();
    toolbar->refreshState();
    timeline->updatePlayhead();
    windowPianoRoll->followPlayhead();
    if (shownWorkspace == 3)
        dockedPianoRoll->followPlayhead();
    if (lowerPanel->isVisible())
        lowerPanel->getPianoRoll().followPlayhead();
}

bool MainComponent::handleStepInputKey (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! stepInputEnabled || transport->playState.load() == 1 || mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    int position = transport->positionTicks.load();
    const int code = key.getKeyCode();

    if (code == juce::KeyPress::rightKey)
    {
        position += stepInput->stepLength;
    }
    else if (code == juce::KeyPress::leftKey)
    {
        position -= stepInput->stepLength;
        if (position < 1)
            position = 0;
    }
    else if (code == juce::KeyPress::backspaceKey)
    {
        if (stepInput->history.empty())
            return true;
        song->beginUndoableEdit ("Step Input");
        const int removedAt = stepBack (*stepInput, *song);
        if (removedAt < 0)
            return true;
        projectChanged (true);
        position = removedAt;
    }
    else if (code == juce::KeyPress::escapeKey)
    {
        setStepInputEnabled (false);
        return true;
    }
    else
    {
        return false;
    }

    transport->setPositionTicks (position);
    refreshPlayheadViews();
    return true;
}

bool MainComponent::handleStepInputMidi (const juce::MidiMessage& message)
{
    if (! stepInputEnabled || transport->playState.load() == 1 || transport->recording.load())
        return false;
    if (! message.isNoteOnOrOff())
        return false;

    if (message.isNoteOn())
    {
        const int track = selectedTrack;
        if (! isTrackInActiveTab (track))
            return true;

        int position = transport->positionTicks.load();
        if (stepInput->heldKeys.empty())
        {
            position = roundToStep (position, stepInput->stepLength);
            song->beginUndoableEdit ("Step Input");
        }
        if (addStepNote (*stepInput, *song, track, position, message.getNoteNumber(), message.getVelocity()))
        {
            if (transport->positionTicks.load() != stepInput->inputPosition)
                transport->setPositionTicks (stepInput->inputPosition);
            projectChanged (true);
        }
        return true;
    }

    stepInput->heldKeys.erase (message.getNoteNumber());
    if (stepInput->heldKeys.empty() && stepInput->inputPosition >= 0)
    {
        const int chordTick = std::exchange (stepInput->inputPosition, -1);
        if (chordTick + stepInput->stepLength >= 0)
        {
            transport->setPositionTicks (chordTick + stepInput->stepLength);
            refreshPlayheadViews();
        }
    }
    return true;
}

void MainComponent::setRecordOverdub (bool on)
{
    if (midiTakeRecorder->overdub == on)
        return;
    midiTakeRecorder->overdub = on;
    SettingsFile settings;
    if (settings.isValidFile())
    {
        settings.setValue ("midi.recordOverdub", on);
        savePropertiesIfNeeded (settings);
    }
}

void MainComponent::setAudioInputRecording (bool on)
{
    if (recordAudioInput == on)
        return;
    recordAudioInput = on;
    SettingsFile settings;
    if (settings.isValidFile())
    {
        settings.setValue ("record.audioInput", on);
        savePropertiesIfNeeded (settings);
    }
}
