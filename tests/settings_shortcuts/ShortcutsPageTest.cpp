#include "../settings/SettingsTestSupport.h"

#include "audio/TransportState.h"
#include "settings/KeyCaptureComponent.h"
#include "settings/ShortcutsSettingsPage.h"


using namespace velmora::test;

namespace
{
const char* const defaultTexts[] = { "Space", "Shift+Space", "Ctrl+N", "Ctrl+S", "Ctrl+O", "Ctrl+T", "Ctrl+Z",
                                     "Ctrl+Y", "L", "[", "]", "R", "Ctrl+M" };

juce::StringArray defaultTextList() { return juce::StringArray (defaultTexts, (int) std::size (defaultTexts)); }

class ShortcutsPage : public SettingsTest
{
protected:
    ~ShortcutsPage() override
    {
        while (auto* dialog = findCaptureDialog())
        {
            dialog->exitModalState (0);
            pump (50);
        }
    }

    std::unique_ptr<ShortcutsSettingsPage> makePage()
    {
        auto page = std::make_unique<ShortcutsSettingsPage> (*editor);
        page->setSize (900, 860);
        return page;
    }

    static juce::StringArray buttonTexts (const ShortcutsSettingsPage& page)
    {
        juce::StringArray texts;
        for (int i = 0; i < ShortcutBindings::count; ++i)
            texts.add (page.getKeyButton (i)->getButtonText());
        return texts;
    }

    static juce::DialogWindow* findCaptureDialog()
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* dialog = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
                if (dialog->getName() == "Enter Shortcut" && dialog->isCurrentlyModal())
                    return dialog;
        return nullptr;
    }

    // Clicks the key button of an action and returns the capture field of the dialog it opens.
    KeyCaptureComponent* openCapture (ShortcutsSettingsPage& page, int index)
    {
        page.getKeyButton (index)->triggerClick();
        juce::DialogWindow* dialog = nullptr;
        pumpUntil ([&] { return (dialog = findCaptureDialog()) != nullptr; }, 10000);
        return dialog != nullptr ? findChild<KeyCaptureComponent> (*dialog) : nullptr;
    }

    static void press (KeyCaptureComponent& capture, int keyCode, int modifiers)
    {
        capture.keyPressed (juce::KeyPress (keyCode, juce::ModifierKeys (modifiers), 0), &capture);
    }

    bool dialogGone() { return pumpUntil ([] { return findCaptureDialog() == nullptr; }, 10000); }

    static void expectStored (int index, int keyCode, int modifiers)
    {
        const juce::String name = ShortcutBindings().bindings[(size_t) index].name;
        SettingsFile settings;
        EXPECT_EQ (settings.getValue (name + ".keyCode", "<absent>"), juce::String (keyCode)) << name;
        EXPECT_EQ (settings.getValue (name + ".modifiers", "<absent>"), juce::String (modifiers)) << name;
    }

    const ShortcutBindings::Binding& live (int index) { return editor->getShortcuts().bindings[(size_t) index]; }
};
} // namespace

TEST_F (ShortcutsPage, FreshFileShowsTheDefaultsAndStoredNoneShowsNone)
{
    auto page = makePage();
    EXPECT_EQ (buttonTexts (*page), defaultTextList());
    EXPECT_NE (findLabel (*page, "Play / Pause"), nullptr);
    EXPECT_NE (findLabel (*page, "Play / Pause (including text input)"), nullptr);
    EXPECT_NE (findLabel (*page, "MIDI Editor"), nullptr);
    EXPECT_FALSE (settingsPath().existsAsFile() && settingsPath().loadFileAsString().contains ("shortcut."))
        << "building the page stores nothing";

    // The page copies the live bindings: a stored code 0 reads as no key.
    store ([] (auto& s) { s.setValue ("shortcut.save.keyCode", 0); s.setValue ("shortcut.save.modifiers", 2); });
    editor->loadShortcutBindings();
    EXPECT_EQ (makePage()->getKeyButton (ShortcutBindings::save)->getButtonText(), "(none)");
}

TEST_F (ShortcutsPage, CaptureBindsRecordWithUpperOrLowerCaseLetter)
{
    const struct { const char* what; int keyCode; int extraModifiers; } cases[] = {
        { "upper-case code", 'P', 0 },
        { "X11's lower-case code", 'p', 0 },
        { "with a mouse button held", 'p', juce::ModifierKeys::leftButtonModifier },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        settingsPath().deleteFile();
        editor->setShortcutBindings (ShortcutBindings());
        auto page = makePage();

        auto* capture = openCapture (*page, ShortcutBindings::record);
        ASSERT_NE (capture, nullptr);
        EXPECT_TRUE ((bool) capture->getProperties()["shortcutCapture"]);
        EXPECT_TRUE (capture->getWantsKeyboardFocus());
        EXPECT_EQ (capture->getWidth(), 320);
        EXPECT_EQ (capture->getHeight(), 96);

        press (*capture, c.keyCode, juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier | c.extraModifiers);
        EXPECT_TRUE (dialogGone());
        EXPECT_EQ (page->getKeyButton (ShortcutBindings::record)->getButtonText(), "Ctrl+Shift+P");
        expectStored (ShortcutBindings::record, 80, 3);
        EXPECT_EQ (live (ShortcutBindings::record).keyCode, 80);
        EXPECT_EQ (live (ShortcutBindings::record).modifiers, 3);
        expectStored (ShortcutBindings::play, 32, 0); // all thirteen are written together
    }
}

TEST_F (ShortcutsPage, EscapeCancelsAndAKeyUsedElsewhereIsAccepted)
{
    auto page = makePage();

    auto* capture = openCapture (*page, ShortcutBindings::record);
    ASSERT_NE (capture, nullptr);
    press (*capture, juce::KeyPress::escapeKey, 0);
    EXPECT_TRUE (dialogGone());
    EXPECT_EQ (buttonTexts (*page), defaultTextList());
    EXPECT_EQ (live (ShortcutBindings::record).keyCode, 82);
    EXPECT_EQ (stored ("shortcut.record.keyCode"), "<absent>") << "nothing written";

    capture = openCapture (*page, ShortcutBindings::record);
    ASSERT_NE (capture, nullptr);
    press (*capture, 'l', 0);
    EXPECT_TRUE (dialogGone());
    EXPECT_EQ (page->getKeyButton (ShortcutBindings::record)->getButtonText(), "L");
    EXPECT_EQ (page->getKeyButton (ShortcutBindings::loopToggle)->getButtonText(), "L");
    EXPECT_EQ (live (ShortcutBindings::record).keyCode, 76);
    EXPECT_EQ (live (ShortcutBindings::loopToggle).keyCode, 76);
    expectStored (ShortcutBindings::record, 76, 0);
}

TEST_F (ShortcutsPage, AKeyAfterThePageClosedOnlyClosesTheDialog)
{
    auto page = makePage();
    auto* capture = openCapture (*page, ShortcutBindings::record);
    ASSERT_NE (capture, nullptr);
    page.reset();

    press (*capture, 'Q', juce::ModifierKeys::ctrlModifier);
    EXPECT_TRUE (dialogGone());
    EXPECT_EQ (live (ShortcutBindings::record).keyCode, 82);
    EXPECT_EQ (stored ("shortcut.record.keyCode"), "<absent>");
}

TEST_F (ShortcutsPage, ResetWritesAllThirteenDefaults)
{
    ShortcutBindings changed;
    for (auto& binding : changed.bindings)
        binding = { binding.name, 'Q', 4 };
    editor->setShortcutBindings (changed);
    auto page = makePage();
    EXPECT_EQ (page->getKeyButton (ShortcutBindings::undo)->getButtonText(), "Alt+Q");

    findChild<juce::TextButton> (*page, "shortcutsReset")->triggerClick();
    pump (50);
    EXPECT_EQ (buttonTexts (*page), defaultTextList());
    const ShortcutBindings defaults;
    for (int i = 0; i < ShortcutBindings::count; ++i)
    {
        expectStored (i, defaults.bindings[(size_t) i].keyCode, defaults.bindings[(size_t) i].modifiers);
        EXPECT_EQ (live (i).keyCode, defaults.bindings[(size_t) i].keyCode);
        EXPECT_EQ (live (i).modifiers, defaults.bindings[(size_t) i].modifiers);
    }
}

TEST_F (ShortcutsPage, DescribesKeysAndStoresLettersUpperCase)
{
    const struct { int keyCode, modifiers; const char* text; } cases[] = {
        { 91, 0, "[" }, { 78, 3, "Ctrl+Shift+N" }, { 200, 0, "#200" }, { 32, 1, "Shift+Space" }, { 0, 3, "(none)" },
        { 27, 0, "Escape" }, { 13, 4, "Alt+Enter" }, { 97, 0, "A" }, { 126, 7, "Ctrl+Shift+Alt+~" }, { 127, 0, "#127" },
        { juce::KeyPress::F1Key, 0, nullptr },
    };
    for (const auto& c : cases)
    {
        const auto expected = c.text != nullptr ? juce::String (c.text) : "#" + juce::String (juce::KeyPress::F1Key);
        EXPECT_EQ (describeShortcut ({ "x", c.keyCode, c.modifiers }), expected) << c.keyCode;
    }

    EXPECT_EQ (capturedKeyCode ('a'), 'A');
    EXPECT_EQ (capturedKeyCode ('z'), 'Z');
    EXPECT_EQ (capturedKeyCode ('['), '[');
    EXPECT_EQ (capturedKeyCode (juce::KeyPress::F1Key), juce::KeyPress::F1Key);

    // F1 through the dialog: kept as JUCE gives it.
    auto page = makePage();
    auto* capture = openCapture (*page, ShortcutBindings::midiEditor);
    ASSERT_NE (capture, nullptr);
    press (*capture, juce::KeyPress::F1Key, 0);
    EXPECT_TRUE (dialogGone());
    EXPECT_EQ (page->getKeyButton (ShortcutBindings::midiEditor)->getButtonText(), "#" + juce::String (juce::KeyPress::F1Key));
}

TEST_F (ShortcutsPage, SpaceInTheCaptureDialogBindsSpaceWithoutStartingPlayback)
{
    juce::DocumentWindow mainWindow ("main", juce::Colours::black, 0, true);
    editor->setSize (800, 600);
    mainWindow.setContentNonOwned (editor.get(), true);
    mainWindow.setTopLeftPosition (0, 0);
    mainWindow.setVisible (true);
    pump (100);

    auto page = makePage();
    auto* capture = openCapture (*page, ShortcutBindings::record);
    ASSERT_NE (capture, nullptr);
    ASSERT_TRUE (pumpUntil ([&] { return capture->hasKeyboardFocus (false); }, 10000)) << "the capture field takes the focus";
    pump (100);
    ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), capture) << "and keeps it: " << [] { auto* focused = juce::Component::getCurrentlyFocusedComponent(); return focused != nullptr ? typeid (*focused).name() : "none"; }();

    // The key goes through the dialog window's peer as a key event from the display would, so the
    // main window's key listeners see it too.
    auto* dialog = findCaptureDialog();
    ASSERT_NE (dialog, nullptr);
    ASSERT_NE (dialog->getPeer(), nullptr);
    dialog->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys(), ' '));
    EXPECT_TRUE (dialogGone());
    pump (100);
    EXPECT_EQ (page->getKeyButton (ShortcutBindings::record)->getButtonText(), "Space");
    expectStored (ShortcutBindings::record, 32, 0);
    EXPECT_EQ (editor->getTransport().playState.load(), 0) << "playback did not start";
    mainWindow.clearContentComponent();
}

TEST_F (ShortcutsPage, Snapshots)
{
    for (const auto language : { UiLanguage::English, UiLanguage::Japanese })
    {
        setLanguage (language);
        auto settings = std::make_unique<SettingsComponent> (editor.get(), 4, false);
        auto* page = findChild<ShortcutsSettingsPage> (*settings, "shortcutsSettings");
        ASSERT_NE (page, nullptr);
        if (language == UiLanguage::Japanese)
            EXPECT_NE (findLabel (*page, juce::String::fromUTF8 ("録音")), nullptr);
        else
            EXPECT_NE (findLabel (*page, "Keyboard Shortcuts"), nullptr);
        savePng (settings->createComponentSnapshot (settings->getLocalBounds(), true, 1.0f),
                 juce::String ("settings-shortcuts-") + (language == UiLanguage::English ? "en" : "ja") + ".png");
    }
}
