#include "../editor/EditorTestSupport.h"

#include "core/SettingsFile.h"
#include "editor/MainWindowUtilities.h"

using namespace velmora::test;

namespace
{
constexpr int shift = juce::ModifierKeys::shiftModifier, ctrl = juce::ModifierKeys::ctrlModifier,
              alt = juce::ModifierKeys::altModifier;

juce::KeyPress key (int code, int modifiers = 0)
{
    return juce::KeyPress (code, juce::ModifierKeys (modifiers), 0);
}

class KeyRules : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        editor->isKeyHeld = [] (int) { return false; };
    }

    // A press and its release.
    bool press (const juce::KeyPress& k)
    {
        const bool used = editor->keyPressed (k);
        editor->keyStateChanged (false);
        return used;
    }

    bool playing() { return editor->getTransport().playState.load() == 1; }
    TransportState& transport() { return editor->getTransport(); }
};
} // namespace

TEST_F (KeyRules, HeldSpaceTogglesOnceAndAgainAfterARelease)
{
    // Letters may arrive in either case; the bindings hold upper case.
    for (const auto& [name, repeat] : { std::pair { "space", key (' ') }, std::pair { "shift+space", key (' ', shift) } })
    {
        SCOPED_TRACE (name);
        const bool before = playing();
        EXPECT_TRUE (editor->keyPressed (repeat));
        EXPECT_TRUE (editor->keyPressed (repeat));
        EXPECT_TRUE (editor->keyPressed (repeat));
        EXPECT_NE (playing(), before) << "auto-repeat toggles once";
        editor->keyStateChanged (false);
        EXPECT_TRUE (editor->keyPressed (repeat));
        EXPECT_EQ (playing(), before);
        editor->keyStateChanged (false);
    }
}

TEST_F (KeyRules, HomeScreenTakesEveryKeyAndEscapeClosesIt)
{
    editor->showProjectHome();
    ASSERT_TRUE (editor->isProjectHomeVisible());

    EXPECT_TRUE (press (key (' ', shift)));
    EXPECT_FALSE (playing()) << "stopped: play-while-typing does nothing over the home screen";

    EXPECT_TRUE (press (key ('3')));
    EXPECT_EQ (editor->getEditTool(), 0) << "other keys are swallowed";
    EXPECT_TRUE (press (key ('L')));
    EXPECT_FALSE (transport().loopEnabled.load());

    transport().play();
    EXPECT_TRUE (press (key (' ', shift)));
    EXPECT_FALSE (playing()) << "while playing it stops";

    EXPECT_TRUE (press (key (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (editor->isProjectHomeVisible());
}

TEST_F (KeyRules, UndoWithEmptyHistoryIsConsumedAndCtrlShiftZRedoes)
{
    ASSERT_FALSE (song().canUndo());
    const auto generation = editor->projectGeneration;
    EXPECT_TRUE (press (key ('z', ctrl)));
    EXPECT_EQ (editor->projectGeneration, generation) << "nothing changed";

    song().beginUndoableEdit ("rename");
    song().tracks[0].name = "Renamed";
    editor->projectChanged (true);

    EXPECT_TRUE (press (key ('Z', ctrl)));
    EXPECT_NE (song().tracks[0].name, "Renamed");
    EXPECT_TRUE (press (key ('z', ctrl | shift)));
    EXPECT_EQ (song().tracks[0].name, "Renamed");
    EXPECT_TRUE (press (key ('Z', ctrl)));
    EXPECT_TRUE (press (key ('Y', ctrl)));
    EXPECT_EQ (song().tracks[0].name, "Renamed") << "the redo binding";
}

TEST_F (KeyRules, LoopToggleAndLoopPoints)
{
    song().loopStartTick = 0;
    song().loopEndTick = 0;
    song().loopEnabled = false;
    transport().loopEnabled.store (false);
    const int ppq = song().ppq;

    EXPECT_TRUE (press (key ('l')));
    EXPECT_TRUE (song().loopEnabled);
    EXPECT_TRUE (transport().loopEnabled.load());
    EXPECT_EQ (song().loopStartTick, 0);
    EXPECT_EQ (song().loopEndTick, 16 * ppq);
    EXPECT_EQ (transport().loopEndTick.load(), 16 * ppq);

    EXPECT_TRUE (press (key ('L')));
    EXPECT_FALSE (song().loopEnabled);
    EXPECT_FALSE (transport().loopEnabled.load());
    EXPECT_EQ (song().loopEndTick, 16 * ppq) << "switching off keeps the range";

    // "[" at or after the loop end puts the end 16 quarters behind the new start.
    transport().setPositionTicks (20 * ppq);
    EXPECT_TRUE (press (key ('[')));
    EXPECT_EQ (song().loopStartTick, 20 * ppq);
    EXPECT_EQ (song().loopEndTick, 36 * ppq);
    EXPECT_EQ (transport().loopStartTick.load(), 20 * ppq);

    // "]" at or before the start is ignored; after it, it sets the end.
    for (const int at : { 20 * ppq, 10 * ppq })
    {
        transport().setPositionTicks (at);
        EXPECT_TRUE (press (key (']')));
        EXPECT_EQ (song().loopEndTick, 36 * ppq);
    }
    transport().setPositionTicks (24 * ppq);
    EXPECT_TRUE (press (key (']')));
    EXPECT_EQ (song().loopEndTick, 24 * ppq);
    EXPECT_EQ (transport().loopEndTick.load(), 24 * ppq);
}

TEST_F (KeyRules, StoredBindings)
{
    {
        SettingsFile settings;
        settings.setValue ("shortcut.record.keyCode", -1);
        settings.setValue ("shortcut.record.modifiers", 2);
        settings.setValue ("shortcut.loopToggle.keyCode", 'K');
        settings.setValue ("shortcut.loopToggle.modifiers", 4);
        settings.setValue ("shortcut.midiEditor.keyCode", 'I');
        settings.setValue ("shortcut.midiEditor.modifiers", 2);
        settings.saveIfNeeded();
    }
    editor->loadShortcutBindings();
    const auto& bindings = editor->getShortcuts().bindings;
    EXPECT_EQ (bindings[ShortcutBindings::record].keyCode, 'R') << "a stored key code of -1 keeps R";
    EXPECT_EQ (bindings[ShortcutBindings::record].modifiers, 0);

    EXPECT_FALSE (press (key ('K')));
    EXPECT_FALSE (transport().loopEnabled.load()) << "Alt is required";
    EXPECT_TRUE (press (key ('K', alt)));
    EXPECT_TRUE (transport().loopEnabled.load());

    // A fixed key (here Ctrl+I, the MIDI import) wins over a user binding on it.
    int choosers = 0;
    editor->chooseImportFile = [&choosers] (const juce::String&, const juce::File&, const juce::String&)
    {
        ++choosers;
        return juce::File();
    };
    EXPECT_TRUE (press (key ('I', ctrl)));
    EXPECT_EQ (choosers, 1);
    EXPECT_FALSE (editor->getWindowPianoRoll()->isShowing());

    // The bindings written back read the same.
    editor->saveShortcutBindings();
    ShortcutBindings reread;
    SettingsFile settings;
    readShortcutBindings (reread, settings);
    for (int i = 0; i < ShortcutBindings::count; ++i)
    {
        EXPECT_EQ (reread.bindings[(size_t) i].keyCode, bindings[(size_t) i].keyCode);
        EXPECT_EQ (reread.bindings[(size_t) i].modifiers, bindings[(size_t) i].modifiers);
    }
}

TEST_F (KeyRules, DigitsChooseToolsOnlyWithoutModifiers)
{
    for (int digit = 1; digit <= 7; ++digit)
    {
        EXPECT_TRUE (press (key ('0' + digit)));
        EXPECT_EQ (editor->getEditTool(), digit - 1);
    }
    editor->setEditTool (0);
    for (const int modifiers : { ctrl, alt, shift })
    {
        EXPECT_FALSE (press (key ('3', modifiers)));
        EXPECT_EQ (editor->getEditTool(), 0);
    }
    EXPECT_FALSE (press (key ('8')));
}

TEST_F (KeyRules, CtrlDOpensTheSequencerOfADrumsTrackOnly)
{
    int drums = -1, other = -1;
    for (int i = 0; i < (int) song().tracks.size(); ++i)
        (song().tracks[(size_t) i].role == "drums" ? drums : other) = i;
    ASSERT_GE (other, 0);

    editor->selectTrack (other);
    EXPECT_FALSE (press (key ('D', ctrl)));
    EXPECT_EQ (editor->getDrumSequencerWindow(), nullptr);

    if (drums < 0)
    {
        song().tracks[(size_t) other].role = "drums";
        drums = other;
    }
    editor->selectTrack (drums);
    EXPECT_TRUE (press (key ('d', ctrl)));
    ASSERT_NE (editor->getDrumSequencerWindow(), nullptr);
    EXPECT_EQ (editor->getDrumSequencerTrack(), drums);
}

TEST_F (KeyRules, DeleteOutsideTheTracksViewIsNotUsed)
{
    editor->showWorkspace (1);
    EXPECT_FALSE (press (key (juce::KeyPress::deleteKey)));
    EXPECT_FALSE (press (key (juce::KeyPress::backspaceKey)));
    EXPECT_FALSE (press (key ('X', ctrl | alt))) << "an unknown key is not used";
}

TEST_F (KeyRules, RecordKeyTogglesOncePerPress)
{
    const bool before = transport().recording.load();
    EXPECT_TRUE (editor->keyPressed (key ('r')));
    const bool after = transport().recording.load();
    EXPECT_TRUE (editor->keyPressed (key ('r')));
    EXPECT_EQ (transport().recording.load(), after) << "auto-repeat";
    editor->keyStateChanged (false);
    if (after != before)
    {
        EXPECT_TRUE (press (key ('R')));
        EXPECT_EQ (transport().recording.load(), before);
    }
}

TEST_F (KeyRules, FocusChangeEndsTheRepeatGuardOfAReleasedKey)
{
    const auto space = key (' ');
    EXPECT_TRUE (editor->keyPressed (space));
    ASSERT_TRUE (playing());

    editor->isKeyHeld = [] (int) { return true; };
    editor->globalFocusChanged (nullptr);
    EXPECT_TRUE (editor->keyPressed (space));
    EXPECT_TRUE (playing()) << "the key is still held: a repeat";

    editor->isKeyHeld = [] (int) { return false; };
    editor->globalFocusChanged (nullptr);
    EXPECT_TRUE (editor->keyPressed (space));
    EXPECT_FALSE (playing());

    // New bindings drop the guard too.
    editor->isKeyHeld = [] (int) { return true; };
    EXPECT_TRUE (editor->keyPressed (key ('r')));
    const bool recording = transport().recording.load();
    editor->setShortcutBindings (editor->getShortcuts());
    EXPECT_TRUE (editor->keyPressed (key ('r')));
    EXPECT_NE (transport().recording.load(), recording);
}
