#include "UiTestSupport.h"

#include "app/ui/MainWindow.h"
#include "core/CrashRecovery.h"
#include "ui/Theme.h"

using velmora::test::UiTest;

namespace
{
class MainWindowTest : public UiTest
{
};

// Editor stand-in that records what the window asked of it.
// Content that is no editor: the window treats it as plain content (no save question).
class PlainContent final : public juce::Component
{
public:
    PlainContent() { setSize (1400, 900); }
};

class FakeEditor final : public juce::Component, public MainWindowContent
{
public:
    void capturePluginStatesIntoProject() override { ++captures; }
    bool hasUnsavedChanges() override { return unsaved; }
    juce::File getProjectFile() const override { return file; }
    bool saveProject() override { ++saves; return saveSucceeds; }
    void writeCrashRecoveryFileNow() override { ++recoveryWrites; }

    bool unsaved = false, saveSucceeds = true;
    int captures = 0, saves = 0, recoveryWrites = 0;
    juce::File file { "/tmp/song.vlmx" };
};

void spin (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}
} // namespace

TEST_F (MainWindowTest, SizeRulesFollowThePrimaryDisplay)
{
    struct Case
    {
        juce::Rectangle<int> area;
        int w, h, minW, minH;
    };

    for (auto c : { Case { { 0, 0, 1280, 720 }, 1280, 720, 1024, 720 }, Case { { 0, 0, 2560, 1400 }, 1400, 900, 1024, 720 },
                    Case { {}, 1400, 900, 1024, 720 }, Case { { 0, 0, 1000, 600 }, 1000, 600, 1000, 600 } })
    {
        const auto rules = MainWindow::sizeRulesFor (c.area);
        EXPECT_EQ (rules.width, c.w);
        EXPECT_EQ (rules.height, c.h);
        EXPECT_EQ (rules.minWidth, c.minW);
        EXPECT_EQ (rules.minHeight, c.minH);
        EXPECT_EQ (rules.maxWidth, 3840);
        EXPECT_EQ (rules.maxHeight, 2160);
    }
}

TEST_F (MainWindowTest, WindowIsShownUnlessBackgroundStartupCheck)
{
    for (bool show : { true, false })
    {
        MainWindow window ("Velmora  test", std::make_unique<PlainContent>(), show);
        spin (300); // past the deferred bring-to-front

        EXPECT_EQ (window.isVisible(), show);
        EXPECT_TRUE (window.isOnDesktop());
        EXPECT_EQ (window.getTitleBarHeight(), 40);
        EXPECT_FALSE (window.isUsingNativeTitleBar());
        EXPECT_TRUE (window.isResizable());

        const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        ASSERT_NE (display, nullptr);
        const auto rules = MainWindow::sizeRulesFor (display->userArea);
        EXPECT_EQ (window.getWidth(), rules.width);
        EXPECT_EQ (window.getHeight(), rules.height);
        ASSERT_NE (window.getConstrainer(), nullptr);
        EXPECT_EQ (window.getConstrainer()->getMinimumWidth(), rules.minWidth);
        EXPECT_EQ (window.getConstrainer()->getMinimumHeight(), rules.minHeight);
        EXPECT_EQ (window.getConstrainer()->getMaximumWidth(), 3840);
        ASSERT_NE (window.getContentComponent(), nullptr);
        EXPECT_EQ (window.getContentComponent()->getHeight(), rules.height - window.getContentComponentBorder().getTopAndBottom());
        EXPECT_EQ (window.getContentComponentBorder().getTop(), window.getBorderThickness().getTop() + 40);
        EXPECT_EQ (window.getMainComponent(), nullptr); // the placeholder is no editor

        if (show)
            savePng (window.createComponentSnapshot (window.getLocalBounds()), "main-window.png");
    }
}

TEST_F (MainWindowTest, CloseRequestQuitsOrAsksAboutUnsavedChanges)
{
    struct Case
    {
        const char* name;
        bool editor, unsaved, saveSucceeds;
        int answer; // -1: never asked
        bool expectPrompt, expectQuit;
        int expectSaves;
    };

    for (auto c : { Case { "placeholder content", false, false, true, -1, false, true, 0 },
                    Case { "nothing unsaved", true, false, true, -1, false, true, 0 },
                    Case { "cancel", true, true, true, 0, true, false, 0 },
                    Case { "dialog dismissed", true, true, true, 7, true, false, 0 },
                    Case { "discard", true, true, true, 2, true, true, 0 },
                    Case { "save succeeds", true, true, true, 1, true, true, 1 },
                    Case { "save fails", true, true, false, 1, true, false, 1 } })
    {
        SCOPED_TRACE (c.name);
        std::unique_ptr<juce::Component> content;
        FakeEditor* editor = nullptr;

        if (c.editor)
        {
            auto fake = std::make_unique<FakeEditor>();
            fake->unsaved = c.unsaved;
            fake->saveSucceeds = c.saveSucceeds;
            fake->setSize (1200, 800);
            editor = fake.get();
            content = std::move (fake);
        }
        else
        {
            content = std::make_unique<PlainContent>();
        }

        MainWindow window ("Velmora  test", std::move (content), false);
        int quits = 0, prompts = 0;
        juce::File askedFor;
        window.quitApplication = [&] { ++quits; };
        window.askAboutUnsavedChanges = [&] (juce::Component& parent, const juce::File& file, std::function<void (int)> onChoice)
        {
            EXPECT_EQ (&parent, &window);
            ++prompts;
            askedFor = file;
            onChoice (c.answer);
        };

        window.closeButtonPressed();

        EXPECT_EQ (prompts > 0, c.expectPrompt);
        EXPECT_EQ (quits, c.expectQuit ? 1 : 0);

        if (editor != nullptr)
        {
            EXPECT_EQ (editor->captures, 1);
            EXPECT_EQ (editor->saves, c.expectSaves);
            if (c.expectPrompt)
            {
                EXPECT_EQ (askedFor, editor->file);
            }
        }
    }
}

TEST_F (MainWindowTest, SignalQuitWritesUnsavedWorkToRecoveryWithoutAsking)
{
    for (const bool unsaved : { false, true })
    {
        SCOPED_TRACE (unsaved ? "unsaved" : "saved");
        auto fake = std::make_unique<FakeEditor>();
        fake->unsaved = unsaved;
        fake->setSize (1200, 800);
        auto* editor = fake.get();

        MainWindow window ("Velmora  test", std::move (fake), false);
        int quits = 0, prompts = 0;
        window.quitApplication = [&] { ++quits; };
        window.askAboutUnsavedChanges = [&] (juce::Component&, const juce::File&, std::function<void (int)>) { ++prompts; };

        window.quitForSignal();

        EXPECT_EQ (prompts, 0);
        EXPECT_EQ (quits, 1);
        EXPECT_EQ (editor->captures, 1);
        EXPECT_EQ (editor->saves, 0);
        EXPECT_EQ (editor->recoveryWrites, unsaved ? 1 : 0);
        EXPECT_EQ (CrashRecovery::isRecoveryFileKeptAtExit(), unsaved);
    }

    // Placeholder content: nothing to keep, the application still quits.
    MainWindow window ("Velmora  test", std::make_unique<PlainContent>(), false);
    int quits = 0;
    window.quitApplication = [&] { ++quits; };
    window.quitForSignal();
    EXPECT_EQ (quits, 1);
}

TEST_F (MainWindowTest, IconWhiteningKeepsWhiteLogosAndThickensOthers)
{
    juce::Image white (juce::Image::ARGB, 110, 110, true);
    {
        juce::Graphics g (white);
        g.setColour (juce::Colours::white);
        g.fillRect (40, 40, 30, 30);
    }
    const auto same = MainWindow::whitenIcon (white);
    EXPECT_EQ (same.getPixelData(), white.getPixelData());

    juce::Image coloured (juce::Image::ARGB, 110, 110, true);
    {
        juce::Graphics g (coloured);
        g.setColour (Theme::Palette::accentBase);
        g.fillRect (40, 40, 30, 30);
    }
    const auto icon = MainWindow::whitenIcon (coloured);
    ASSERT_TRUE (icon.isValid());
    EXPECT_NE (icon.getPixelData(), coloured.getPixelData());

    // b = 110 / 55 = 2: the square grows two pixels on every side and turns white.
    EXPECT_EQ (icon.getPixelAt (55, 55).getARGB(), 0xffffffffu);
    EXPECT_EQ (icon.getPixelAt (38, 55).getARGB(), 0xffffffffu);
    EXPECT_EQ (icon.getPixelAt (71, 71).getARGB(), 0xffffffffu);
    EXPECT_EQ (icon.getPixelAt (37, 55).getAlpha(), 0);
    EXPECT_EQ (icon.getPixelAt (72, 55).getAlpha(), 0);

    // The program's own logo becomes a white mark on transparency.
    const auto appIcon = MainWindow::whitenIcon (MainWindow::applicationLogo());
    ASSERT_EQ (appIcon.getWidth(), 1024);
    int visible = 0;
    for (int y = 0; y < 1024; y += 8)
        for (int x = 0; x < 1024; x += 8)
            if (appIcon.getPixelAt (x, y).getAlpha() > 0)
            {
                ++visible;
                EXPECT_GE (appIcon.getPixelAt (x, y).getBrightness(), 0.98f); // white, up to unpremultiplying
            }
    EXPECT_GT (visible, 100);
    savePng (appIcon.rescaled (128, 128), "window-icon.png");
}

TEST_F (MainWindowTest, CursorInstallerGivesButtonsTheHandButNotTextFields)
{
    juce::Component root;
    juce::TextButton button ("Play");
    juce::Label caption;
    juce::TextEditor fieldInButton;
    juce::TextButton disabled ("Off");
    juce::Label plain;

    root.addAndMakeVisible (button);
    button.addAndMakeVisible (caption);
    button.addAndMakeVisible (fieldInButton);
    root.addAndMakeVisible (disabled);
    root.addAndMakeVisible (plain);
    disabled.setEnabled (false);
    disabled.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    ButtonCursorInstaller::updateCursorFor (&caption);
    EXPECT_TRUE (button.getMouseCursor() == juce::MouseCursor::PointingHandCursor);
    EXPECT_TRUE (caption.getMouseCursor() == juce::MouseCursor::ParentCursor);

    const auto before = fieldInButton.getMouseCursor();
    ButtonCursorInstaller::updateCursorFor (&fieldInButton);
    EXPECT_TRUE (fieldInButton.getMouseCursor() == before);

    ButtonCursorInstaller::updateCursorFor (&disabled);
    EXPECT_TRUE (disabled.getMouseCursor() == juce::MouseCursor::NormalCursor);

    ButtonCursorInstaller::updateCursorFor (&plain);
    EXPECT_TRUE (plain.getMouseCursor() == juce::MouseCursor::NormalCursor);

    // The installer registers itself with the desktop and leaves when destroyed.
    auto installer = ButtonCursorInstaller::create();
    EXPECT_NE (installer, nullptr);
    installer.reset();
}
