// Real key events from xdotool reach the editor through the X server, so this suite owns the
// display and the keyboard while it runs.
#include "../editor/EditorTestSupport.h"

#include "core/SettingsFile.h"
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
    const juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("velmora-keys-home", "");
    ASSERT_TRUE (home.createDirectory());
    ScopedEnv homeEnv ("HOME", home.getFullPathName().toRawUTF8()); // the quick export writes under Documents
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
    home.deleteRecursively();
}
