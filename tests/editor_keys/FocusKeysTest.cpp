// Real key events from xdotool reach the editor through the X server, so this suite owns the
// display and the keyboard while it runs.
#include "../editor/EditorTestSupport.h"

#include "core/SettingsFile.h"
#include "export/IsolatedAudioExport.h"
#include "export/dialog/ExportDialogComponent.h"

using namespace velmora::test;

namespace
{
bool sendKey (const juce::String& keys)
{
    const auto command = "xdotool key --clearmodifiers " + keys;
    return std::system (command.toRawUTF8()) == 0;
}

class FocusKeys : public EditorTest
{
protected:
    void SetUp() override
    {
        if (std::system ("command -v xdotool > /dev/null") != 0)
            GTEST_SKIP() << "xdotool is not installed";

        makeEditor();
        ASSERT_TRUE (waitForIdle());
        editor->setSize (1200, 800);
        window = std::make_unique<juce::DocumentWindow> ("main", juce::Colours::black, 0, true);
        window->setContentNonOwned (editor.get(), true);
        window->setTopLeftPosition (0, 0);
        window->setVisible (true);
        window->toFront (true);

        field.setBounds (10, 10, 300, 30);
        captureHolder.setBounds (10, 60, 300, 30);
        capture.setBounds (captureHolder.getLocalBounds());
        captureHolder.addAndMakeVisible (capture);
        captureHolder.getProperties().set ("shortcutCapture", true);
        editor->getTimeline()->addAndMakeVisible (field);
        editor->getTimeline()->addAndMakeVisible (captureHolder);
        pump (200);
    }

    void TearDown() override
    {
        if (editor != nullptr)
        {
            field.getParentComponent() != nullptr ? field.getParentComponent()->removeChildComponent (&field) : void();
            captureHolder.getParentComponent() != nullptr ? captureHolder.getParentComponent()->removeChildComponent (&captureHolder)
                                                          : void();
        }
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
    }

    bool focusOn (juce::Component& target)
    {
        // Without a window manager the X server sends keys to the window under the pointer.
        const auto centre = target.getScreenBounds().getCentre();
        std::system (("xdotool mousemove " + juce::String (centre.x) + " " + juce::String (centre.y)).toRawUTF8());
        pump (100);
        target.grabKeyboardFocus();
        return pumpUntil ([&] { return target.hasKeyboardFocus (true); }, 2000);
    }

    bool playing() { return editor->getTransport().playState.load() == 1; }

    // Sends a key and lets it arrive; false when xdotool failed.
    bool type (const juce::String& keys)
    {
        if (! sendKey (keys))
            return false;
        pump (250);
        return true;
    }

    std::unique_ptr<juce::DocumentWindow> window;
    juce::TextEditor field, capture;
    juce::Component captureHolder;
};
} // namespace

TEST_F (FocusKeys, TextFieldTypesSpaceWhileShiftSpaceStillToggles)
{
    ASSERT_TRUE (focusOn (field));
    ASSERT_TRUE (type ("a space b"));
    EXPECT_EQ (field.getText(), "a b");
    EXPECT_FALSE (playing()) << "Space belongs to the text field";

    ASSERT_TRUE (type ("shift+space"));
    EXPECT_TRUE (playing()) << "play-while-typing works inside the field";
    EXPECT_EQ (field.getText(), "a b");
    ASSERT_TRUE (type ("shift+space"));
    EXPECT_FALSE (playing()) << "a second press after the release toggles again";

    // Keys the field does not use are not taken by the main window either.
    ASSERT_TRUE (type ("3"));
    EXPECT_EQ (editor->getEditTool(), 0);
}

TEST_F (FocusKeys, ShortcutCaptureFieldKeepsEveryKey)
{
    ASSERT_TRUE (focusOn (capture));
    ASSERT_TRUE (type ("shift+space"));
    EXPECT_FALSE (playing());
    ASSERT_TRUE (type ("space"));
    EXPECT_FALSE (playing());
}

TEST_F (FocusKeys, MainWindowFocusTakesThePlainKeys)
{
    ASSERT_TRUE (focusOn (*editor));
    ASSERT_TRUE (type ("space"));
    EXPECT_TRUE (playing());
    ASSERT_TRUE (type ("space"));
    EXPECT_FALSE (playing());
    ASSERT_TRUE (type ("4"));
    EXPECT_EQ (editor->getEditTool(), 3);
    ASSERT_TRUE (type ("l"));
    EXPECT_TRUE (editor->getTransport().loopEnabled.load());
}


// Ctrl+E as the X server delivers it (a lower-case key code with the control character as text)
// starts the quick export, also when the user bound the MIDI editor to the same key.
TEST_F (FocusKeys, CtrlEStartsTheQuickExportOverAUserBinding)
{
    const juce::File home = appData.folder().getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    ScopedEnv homeEnv ("HOME", home.getFullPathName().toRawUTF8()); // the quick export writes under Documents
    // The program as the export's child, as it runs: by default the child is this executable,
    // which would run the suite again and, cancelled, leave that run's app data behind.
    setExportWorkerExecutable (juce::File (VELMORA_EXECUTABLE));
    const juce::ScopeGuard ownWorker { [] { setExportWorkerExecutable ({}); } };
    {
        SettingsFile settings;
        settings.setValue ("shortcut.midiEditor.keyCode", 'E');
        settings.setValue ("shortcut.midiEditor.modifiers", juce::ModifierKeys::ctrlModifier);
        settings.saveIfNeeded();
    }
    editor->loadShortcutBindings();
    struct Recorder final : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override { seen = key; return false; }
        juce::KeyPress seen;
    } recorder;
    editor->addKeyListener (&recorder);
    auto& seen = recorder.seen;

    auto& dialog = editor->getExportDialogComponent();
    ASSERT_FALSE (dialog.isVisible());
    ASSERT_TRUE (focusOn (*editor));
    ASSERT_TRUE (type ("ctrl+e"));

    EXPECT_EQ (seen.getKeyCode(), 'e') << "X11 delivers the letter in lower case";
    EXPECT_TRUE (seen.getModifiers().isCtrlDown());
    EXPECT_TRUE (dialog.isVisible()) << "Ctrl+E is the quick export";
    EXPECT_EQ (dialog.titleLabel.getText(), "Quick Export");
    EXPECT_FALSE (editor->getWindowPianoRoll()->isShowing()) << "the user's binding never fires over it";

    editor->removeKeyListener (&recorder);
    dialog.cancelExport();
    EXPECT_TRUE (pumpUntil ([&dialog] { return ! dialog.isExportRunning(); }, 30000));
}

// Each modal dialog the menus open, with the clips selected in the tracks view that had the focus:
// the editor's shortcuts, Space, R and Delete typed through the X server change neither the song
// (its saved bytes) nor the transport. The dialog takes them or they are dropped.
TEST_F (FocusKeys, KeysTypedWhileAModalDialogIsUpLeaveTheSongAndTheTransport)
{
    ASSERT_FALSE (song().tracks.empty());
    const auto clips = song().tracks[0].clips.size() + 1;
    {
        MidiClip clip;
        clip.id = "keys-clip";
        clip.lengthTick = 1920;
        Note note;
        note.id = "keys-note";
        note.pitch = 60;
        note.durationTick = 480;
        clip.notes.push_back (note);
        song().tracks[0].clips.push_back (clip);
        editor->selectTrack (0);
        editor->projectChanged (true);
    }
    auto& arrangement = editor->getTimeline()->getArrangement();
    arrangement.selectAllClips();
    auto& toolbar = *editor->getToolbar();
    auto& transport = editor->getTransport();

    struct Case
    {
        const char* dialog;
        std::function<void()> open;
    };
    const Case cases[] = {
        { "Audio Export", [&] { toolbar.handleFileMenuResult (11); } },
        { "MIDI Export", [&] { toolbar.handleFileMenuResult (10); } },
        { "Backup History", [&] { toolbar.handleFileMenuResult (5); } },
        { "Add Track", [&] { toolbar.handleEditMenuResult (7); } },
        { "Change Instrument", [&] { toolbar.handleEditMenuResult (8); } },
        { "Quantize", [&] { toolbar.handleEditMenuResult (3); } }, // its own modal loop
        { "Settings", [&] { toolbar.handleViewMenuResult (1); } },
        { "Audio settings", [&] { toolbar.handleFileMenuResult (6); } },
        { "Keyboard Shortcuts", [&] { toolbar.handleHelpMenuResult (1); } },
        { "Changelog", [&] { toolbar.handleHelpMenuResult (4); } },
    };
    // Play, play while typing, record, loop and its points, the tools, undo, redo, new track, the
    // MIDI editor, quantize, the drum sequencer and a new song.
    const char* const keys[] = { "space", "shift+space", "r", "Delete", "BackSpace", "l", "bracketleft", "bracketright",
                                 "4", "ctrl+z", "ctrl+y", "ctrl+shift+z", "ctrl+t", "ctrl+m", "ctrl+q", "ctrl+d", "ctrl+n" };

    const auto saved = [this] (const char* name)
    {
        const auto file = appData.folder().getChildFile (juce::String (name) + ".vlmx");
        return editor->saveProjectCopyTo (file) ? file.loadFileAsString() : juce::String();
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.dialog);
        ASSERT_TRUE (focusOn (arrangement));
        ASSERT_EQ (editor->getModalDialog(), nullptr);
        const auto before = saved ("before");
        ASSERT_TRUE (before.isNotEmpty());

        bool typed = false;
        juce::Component* dialog = nullptr;
        // Posted first: the quantize window runs a modal loop of its own inside its command.
        juce::MessageManager::callAsync ([&]
        {
            pump (300);
            dialog = editor->getModalDialog();
            for (const auto* k : keys)
                sendKey (k);
            pump (500);
            EXPECT_EQ (transport.playState.load(), 0);
            EXPECT_FALSE (transport.recording.load());
            EXPECT_FALSE (transport.loopEnabled.load());
            EXPECT_EQ (editor->getModalDialog(), dialog) << "the same dialog is still up";
            const auto after = saved ("after");
            EXPECT_TRUE (after == before) << "the song changed (" << before.length() << " -> " << after.length() << " characters)";

            // Closed as the user closes it, then whatever is left by its window's own road.
            sendKey ("Escape");
            pump (200);
            for (int i = 0; i < 4 && juce::Component::getCurrentlyModalComponent() != nullptr; ++i)
                juce::Component::getCurrentlyModalComponent()->exitModalState (0);
            typed = true;
        });
        c.open();
        ASSERT_TRUE (pumpUntil ([&] { return typed; }, 30000));
        EXPECT_NE (dialog, nullptr) << "no modal dialog opened";
        ASSERT_TRUE (pumpUntil ([this] { return editor->getModalDialog() == nullptr; }, 5000)) << "the dialog stays open";
        EXPECT_EQ (editor->getWindowPianoRoll()->isShowing(), false);
        EXPECT_EQ (editor->getDrumSequencerWindow(), nullptr);
    }
    EXPECT_EQ (song().tracks[0].clips.size(), clips);
}
