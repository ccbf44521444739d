#include "selftest/PlaybackLoadStages.h"

#include "ai/panel/AIPanelComponent.h"
#include "ai/service/sessions/ChatSessionStore.h"
#include "audio/MidiEngine.h"
#include "audio/TransportState.h"
#include "editor/MainComponent.h"
#include "editor/ShortcutBindings.h"
#include "editor/midi/StepInput.h"
#include "editors/PianoRollComponent.h"
#include "editors/pianoroll/VelocityLaneComponent.h"
#include "model/MusicProject.h"
#include "panels/ToolbarComponent.h"
#include "panels/ToolbarTempoField.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/SelfTestSupport.h"

#include <cmath>
#include <iostream>

namespace
{
using PlaybackLoadStagesDetail::leftButton;
using PlaybackLoadStagesDetail::mouseEventOn;

bool transportPlays (MainComponent& editor) { return editor.getTransport().playState.load() == 1; }

ShortcutBindings defaultBindings (const PlaybackLoadStageFaults& faults)
{
    ShortcutBindings bindings;
    if (faults.playWhileTypingOnPlainSpace)
        bindings.bindings[ShortcutBindings::playWhileTyping].modifiers = 0;
    return bindings;
}

bool runTransportKeysStage (MainComponent& editor, const PlaybackLoadStageFaults& faults)
{
    bool passed = true;
    auto& transport = editor.getTransport();
    juce::KeyListener& keys = editor;
    juce::FocusChangeListener& focus = editor;
    const juce::KeyPress shiftSpace (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0);
    const juce::KeyPress plainSpace (juce::KeyPress::spaceKey);

    const ShortcutBindings bindingsBefore = editor.getShortcuts();
    editor.setShortcutBindings (defaultBindings (faults));

    transport.stop();
    bool handled = editor.handlePlayWhileTypingKey (shiftSpace);
    printSmokeCheck ("Shift+Space starts real transport", handled && transportPlays (editor), passed);
    handled = editor.handlePlayWhileTypingKey (shiftSpace);
    printSmokeCheck ("held Shift+Space does not toggle again", handled && transportPlays (editor), passed);
    keys.keyStateChanged (false, nullptr);
    handled = editor.handlePlayWhileTypingKey (shiftSpace);
    printSmokeCheck ("Shift+Space after key release pauses real transport", handled && ! transportPlays (editor), passed);
    keys.keyStateChanged (false, nullptr);
    printSmokeCheck ("plain Space remains available for typing", ! editor.handlePlayWhileTypingKey (plainSpace), passed);

    juce::TextEditor fieldA, fieldB;
    fieldA.setText ("unchanged", false);
    focus.globalFocusChanged (&fieldA);
    handled = keys.keyPressed (shiftSpace, &fieldA);
    printSmokeCheck ("focused editable field routes transport before text input", handled && transportPlays (editor), passed);
    keys.keyStateChanged (false, &fieldA);
    focus.globalFocusChanged (&fieldB);
    handled = keys.keyPressed (shiftSpace, &fieldB);
    printSmokeCheck ("transport survives focus change to another input field", handled && ! transportPlays (editor), passed);
    printSmokeCheck ("transport shortcut leaves editor text unchanged",
                     fieldA.getText() == "unchanged" && fieldB.getText().isEmpty(), passed);
    keys.keyStateChanged (false, &fieldB);
    fieldB.getProperties().set ("shortcutCapture", true);
    handled = keys.keyPressed (shiftSpace, &fieldB);
    printSmokeCheck ("shortcut capture does not trigger playback", ! handled && ! transportPlays (editor), passed);

    auto rebound = defaultBindings (faults);
    rebound.bindings[ShortcutBindings::playWhileTyping].keyCode = juce::KeyPress::F8Key;
    rebound.bindings[ShortcutBindings::playWhileTyping].modifiers = 0;
    editor.setShortcutBindings (rebound);
    const bool shiftSpaceIgnored = ! editor.handlePlayWhileTypingKey (shiftSpace);
    const bool f8Handled = editor.handlePlayWhileTypingKey (juce::KeyPress (juce::KeyPress::F8Key));
    printSmokeCheck ("typing transport uses current shortcut binding", shiftSpaceIgnored && f8Handled && transportPlays (editor), passed);
    keys.keyStateChanged (false, nullptr);
    transport.stop();
    focus.globalFocusChanged (nullptr);
    editor.setShortcutBindings (defaultBindings (faults));

    if (auto* panel = editor.getAiPanel())
    {
        auto& prompt = panel->promptEditor;
        const auto textBefore = prompt.getText();
        prompt.setText ("prompt text", false);
        prompt.moveCaretToEnd();
        handled = prompt.keyPressed (shiftSpace);
        printSmokeCheck ("real PromptEditor toggles transport without inserting whitespace",
                         handled && transportPlays (editor) && prompt.getText() == "prompt text", passed);
        handled = prompt.keyPressed (shiftSpace);
        printSmokeCheck ("real PromptEditor suppresses repeated key-down", handled && transportPlays (editor), passed);
        keys.keyStateChanged (false, &prompt);
        handled = prompt.keyPressed (shiftSpace);
        printSmokeCheck ("real PromptEditor pauses on next press", handled && ! transportPlays (editor), passed);
        keys.keyStateChanged (false, &prompt);
        handled = prompt.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, 0, ' '));
        printSmokeCheck ("real PromptEditor still inserts ordinary spaces", handled && prompt.getText() == "prompt text ", passed);
        prompt.setText (textBefore, false);
    }
    else
    {
        for (const char* label : { "real PromptEditor toggles transport without inserting whitespace",
                                   "real PromptEditor suppresses repeated key-down", "real PromptEditor pauses on next press",
                                   "real PromptEditor still inserts ordinary spaces" })
        {
            std::cerr << label << ": the editor has no AI panel" << std::endl;
            printSmokeCheck (label, false, passed);
        }
    }
    editor.setShortcutBindings (bindingsBefore);
    return passed;
}

int notesOfTrack (const MusicProject& project, int trackIndex)
{
    if (trackIndex < 0 || trackIndex >= (int) project.tracks.size())
        return 0;
    int count = 0;
    for (const auto& clip : project.tracks[(size_t) trackIndex].clips)
        count += (int) clip.notes.size();
    return count;
}

bool runStepInputStage (MainComponent& editor)
{
    bool passed = true;
    auto& transport = editor.getTransport();
    const auto& project = std::as_const (editor.getProject());
    const auto feed = [&editor] (const juce::MidiMessage& message) { editor.getMidiEngine().onMessage (message); };
    const auto position = [&transport] { return transport.positionTicks.load(); };

    transport.stop();
    transport.setPositionTicks (0);
    editor.selectTrack (0);
    const int n0 = notesOfTrack (project, 0);
    const int step = juce::jmax (1, project.ppq / 2);
    editor.getStepInput().stepLength = step;
    editor.setStepInputEnabled (true);

    feed (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90));
    feed (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90));
    feed (juce::MidiMessage::noteOff (1, 60));
    printSmokeCheck ("step input waits while a chord key is held", position() == 0, passed);
    feed (juce::MidiMessage::noteOff (1, 64));
    printSmokeCheck ("step input writes a chord and advances one step",
                     notesOfTrack (project, 0) == n0 + 2 && position() == step, passed);
    bool handled = editor.handleStepInputKey (juce::KeyPress (juce::KeyPress::rightKey));
    printSmokeCheck ("Right arrow enters a rest", handled && position() == 2 * step, passed);
    handled = editor.handleStepInputKey (juce::KeyPress (juce::KeyPress::backspaceKey));
    printSmokeCheck ("Backspace removes the last step", handled && notesOfTrack (project, 0) == n0 && position() == 0, passed);
    handled = editor.handleStepInputKey (juce::KeyPress (juce::KeyPress::escapeKey));
    printSmokeCheck ("Esc ends step input", handled && ! editor.isStepInputEnabled(), passed);
    feed (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 90));
    feed (juce::MidiMessage::noteOff (1, 67));
    printSmokeCheck ("keys and arrows are normal again after step input",
                     notesOfTrack (project, 0) == n0 && ! editor.handleStepInputKey (juce::KeyPress (juce::KeyPress::rightKey)),
                     passed);
    return passed;
}

// Raw three-byte control changes of controller 64 (any channel) in all clips of track 0.
int sustainEventsOfTrack0 (const MusicProject& project)
{
    if (project.tracks.empty())
        return 0;
    int count = 0;
    for (const auto& clip : project.tracks[0].clips)
        for (const auto& event : clip.midiEvents)
            if (event.data.getSize() == 3 && (event.data[0] & 0xF0) == 0xB0 && event.data[1] == 64)
                ++count;
    return count;
}

bool runControllerLaneStage (MainComponent& editor, const juce::File& appDataFolder)
{
    bool passed = true;
    auto* roll = editor.getDockedPianoRoll();
    if (roll == nullptr || roll->getLane() == nullptr)
    {
        for (const char* label : { "controller lane paints a sustain pedal region", "controller lane snapshot is written",
                                   "Ctrl+Shift+Up/Down steps the controller lane" })
        {
            std::cerr << label << ": the editor has no docked piano roll with a controller lane" << std::endl;
            printSmokeCheck (label, false, passed);
        }
        return false;
    }
    auto& lane = *roll->getLane();
    const auto& project = std::as_const (editor.getProject());
    const auto laneEvent = [&lane] (int x, juce::ModifierKeys mods)
    { return mouseEventOn (lane, { (float) x, 8.0f }, { 100.0f, 8.0f }, mods, false); };

    editor.selectTrack (0);
    roll->setSize (1100, 520);
    roll->refreshFromProject();
    lane.setLane (64);
    const int c0 = sustainEventsOfTrack0 (project);
    lane.mouseDown (laneEvent (100, leftButton));
    lane.mouseDrag (laneEvent (400, leftButton));
    lane.mouseUp (laneEvent (400, {}));
    printSmokeCheck ("controller lane paints a sustain pedal region", sustainEventsOfTrack0 (project) == c0 + 2, passed);

    const auto file = appDataFolder.getChildFile ("controller-lane.png");
    file.deleteFile();
    // The picture read back: at 60 % of the lane's height, inside the drawn pedal (lane x 125: it runs
    // from the press at x 100, snapped to the grid, to the end of the one-bar clip) the track's colour
    // covers the lane's background 0xff17181b; past the clip (lane x 700) the background shows.
    const bool written = saveComponentSnapshotPng (*roll, file, 1.0f);
    const int y = lane.getHeight() - 4 - (int) std::lround (0.6 * (lane.getHeight() - 9));
    const auto inside = roll->getLocalPoint (&lane, juce::Point<int> (125, y));
    const auto outside = roll->getLocalPoint (&lane, juce::Point<int> (700, y));
    const auto picture = juce::ImageFileFormat::loadFrom (file);
    const auto background = describePictureMismatch (file, roll->getWidth(), roll->getHeight(), { { outside.x, outside.y, 0xff17181b, 8 } });
    const auto pedal = picture.isValid() ? picture.getPixelAt (inside.x, inside.y) : juce::Colour();
    const bool tinted = pedal.getAlpha() == 255
                        && juce::jmax (std::abs (pedal.getRed() - 0x17), std::abs (pedal.getGreen() - 0x18), std::abs (pedal.getBlue() - 0x1b)) >= 30;
    if (written && (background.isNotEmpty() || ! tinted))
        std::cout << "controller lane picture: " << (background.isNotEmpty() ? background : "pedal pixel " + pedal.toDisplayString (true))
                  << std::endl;
    printSmokeCheck ("controller lane snapshot is written", written && background.isEmpty() && tinted, passed);

    const juce::ModifierKeys ctrlShift (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier);
    roll->keyPressed (juce::KeyPress (juce::KeyPress::upKey, ctrlShift, 0));
    const int afterUp = lane.lane;
    roll->keyPressed (juce::KeyPress (juce::KeyPress::downKey, ctrlShift, 0));
    roll->keyPressed (juce::KeyPress (juce::KeyPress::downKey, ctrlShift, 0));
    // The lane list runs velocity, 64, 66, ...: Up from 64 is velocity, two Downs from there 66.
    printSmokeCheck ("Ctrl+Shift+Up/Down steps the controller lane", afterUp == -1 && lane.lane == 66, passed);
    lane.setLane (-1);
    return passed;
}

bool runTempoStage (MainComponent& editor)
{
    auto* toolbar = editor.getToolbar();
    if (toolbar == nullptr)
        return true;
    bool passed = true;
    auto& transport = editor.getTransport();
    auto& field = toolbar->getTempoField();
    const auto near = [] (float value, float expected) { return std::abs (value - expected) < 0.01f; };
    const auto fieldEvent = [&field] (int y, juce::ModifierKeys mods)
    { return mouseEventOn (field, { 10.0f, (float) y }, { 10.0f, 50.0f }, mods, false); };

    editor.getProject().tempoBpm = 120.0f;
    transport.setTempoBpm (120.0f);
    transport.play();
    field.showEditor();
    for (int i = 0; i < 5; ++i)
        toolbar->refreshState();
    printSmokeCheck ("tempo can be typed while playing", field.isBeingEdited(), passed);
    if (auto* text = field.getCurrentTextEditor())
    {
        text->setText ("133", true);
        field.hideEditor (false);
    }
    printSmokeCheck ("typed tempo applies during playback", near (transport.tempoBpm.load(), 133.0f) && transportPlays (editor), passed);

    field.mouseDown (fieldEvent (50, leftButton));
    field.mouseDrag (fieldEvent (20, leftButton));
    toolbar->refreshState();
    field.mouseUp (fieldEvent (20, {}));
    printSmokeCheck ("dragging the tempo up raises it", near (editor.getProject().tempoBpm, 143.0f) && ! field.isBeingEdited(), passed);

    juce::MouseWheelDetails wheel {};
    wheel.deltaX = 0.0f;
    wheel.deltaY = -1.0f;
    wheel.isReversed = false;
    wheel.isSmooth = false;
    wheel.isInertial = false;
    field.mouseWheelMove (fieldEvent (20, {}), wheel);
    printSmokeCheck ("scrolling the tempo down lowers it", near (transport.tempoBpm.load(), 142.0f), passed);
    transport.stop();
    return passed;
}

// 0 when text does not hold part, 1 when it holds it once, 2 when it occurs again after the first.
int occurrences (const juce::String& text, const juce::String& part)
{
    const int first = text.indexOf (part);
    if (first < 0)
        return 0;
    return text.indexOf (first + part.length(), part) < 0 ? 1 : 2;
}

bool runChatResultStage (MainComponent& editor, const PlaybackLoadStageFaults& faults)
{
    auto* panel = faults.withoutAiPanel ? nullptr : editor.getAiPanel();
    bool passed = true;
    if (panel == nullptr)
    {
        std::cout << "  no AI panel to show the result in" << std::endl;
        printSmokeCheck ("Quor results are shown once and kept in the chat history", false, passed);
        return passed;
    }
    const auto result = juce::String (juce::CharPointer_UTF8 ("テンポを 150.0 BPM に変更しました。"));
    const auto request = juce::String (juce::CharPointer_UTF8 ("スピード変えて"));
    auto& store = panel->sessionStore;
    if (store.findSession (panel->activeSessionId) == nullptr)
    {
        panel->activeSessionId = store.createSession ({});
        store.setActiveSessionId (panel->activeSessionId);
    }

    panel->appendMessage ("user", request);
    panel->appendMessage ("system", result);
    if (faults.resultAlreadyShownTwice)
        panel->appendMessage ("system", result);
    panel->agentStepActive = true;
    panel->agentFinalStep = true;
    panel->agentStepResults = juce::StringArray (result);
    panel->continueAgentLoop();

    const auto transcript = panel->transcriptEditor.getText();
    const int shown = occurrences (transcript, result);
    const auto* session = store.findSession (panel->activeSessionId);
    const bool recorded = session != nullptr && ! session->turns.empty() && session->turns.back().role == "assistant"
                          && session->turns.back().text == result;
    if (! (shown == 1 && recorded))
        std::cout << "  shown=" << shown << " recorded=" << (recorded ? 1 : 0) << " session=" << (session != nullptr ? 1 : 0)
                  << " turns=" << (session != nullptr ? (int) session->turns.size() : -1)
                  << " tail=" << transcript.getLastCharacters (120).toStdString() << std::endl;
    printSmokeCheck ("Quor results are shown once and kept in the chat history", shown == 1 && recorded, passed);
    return passed;
}
} // namespace

bool runPlaybackLoadStagesFJ (MainComponent& editor, const juce::File& appDataFolder, const PlaybackLoadStageFaults& faults)
{
    bool passed = runTransportKeysStage (editor, faults);
    passed = runStepInputStage (editor) && passed;
    passed = runControllerLaneStage (editor, appDataFolder) && passed;
    passed = runTempoStage (editor) && passed;
    passed = runChatResultStage (editor, faults) && passed;
    return passed;
}

bool runPlaybackLoadStagesFJ (MainComponent& editor, const juce::File& appDataFolder)
{
    return runPlaybackLoadStagesFJ (editor, appDataFolder, {});
}
