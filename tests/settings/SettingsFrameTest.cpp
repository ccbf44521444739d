#include "SettingsTestSupport.h"

#include "settings/AccountSettingsPage.h"

#include "WithoutAnXServer.h"

using namespace velmora::test;

namespace
{
class SettingsFrame : public SettingsTest
{
protected:
    std::unique_ptr<SettingsComponent> makeSettings (int initialPage)
    {
        return std::make_unique<SettingsComponent> (editor.get(), initialPage, false);
    }

    static juce::TabbedComponent& tabsOf (SettingsComponent& settings)
    {
        auto* tabs = findChild<juce::TabbedComponent> (settings);
        EXPECT_NE (tabs, nullptr);
        return *tabs;
    }

    static ScrollableSettingsPage& frameOf (SettingsComponent& settings, int tab)
    {
        auto* frame = dynamic_cast<ScrollableSettingsPage*> (tabsOf (settings).getTabContentComponent (tab));
        EXPECT_NE (frame, nullptr);
        return *frame;
    }
};

// A page that only fills its area.
struct Filler final : public juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};
} // namespace

TEST_F (SettingsFrame, InitialPageChoosesTheFirstTabAndEveryTabHasItsPage)
{
    const struct { int page; int tab; const char* title; } cases[] = {
        { -1, 0, "General" }, { 0, 1, "Audio" }, { 1, 2, "Plugins" }, { 2, 3, "Account" }, { 3, 4, "AI Assist" },
        { 4, 5, "Shortcuts" }, { 5, 4, "AI Assist" }, { -7, 0, "General" }, { 9, 5, "Shortcuts" },
    };
    for (const auto& c : cases)
    {
        auto settings = makeSettings (c.page);
        auto& tabs = tabsOf (*settings);
        EXPECT_EQ (tabs.getCurrentTabIndex(), c.tab) << "initialPage " << c.page;
        EXPECT_EQ (tabs.getCurrentTabName(), c.title) << "initialPage " << c.page;
        EXPECT_EQ (settings->getWidth(), 1180);
        EXPECT_EQ (settings->getHeight(), 780);
    }

    // Each tab's page and its scroll height (at least the frame's height); the Account page's
    // is its own preferred height (-1 here).
    const struct { const char* pageId; int scrollHeight; } pages[] = {
        { "generalSettings", 900 }, { "AudioMidiSettingsPage", 1630 }, { "pluginSettings", 690 },
        { "accountSettings", -1 }, { "aiAssistSettings", 1800 }, { "shortcutsSettings", 860 },
    };
    auto settings = makeSettings (-1);
    auto& tabs = tabsOf (*settings);
    EXPECT_EQ (tabs.getTabbedButtonBar().getOrientation(), juce::TabbedButtonBar::TabsAtLeft);
    EXPECT_EQ (tabs.getTabBarDepth(), 212);
    ASSERT_EQ (tabs.getNumTabs(), 6);
    for (int i = 0; i < 6; ++i)
    {
        tabs.setCurrentTabIndex (i);
        auto& frame = frameOf (*settings, i);
        EXPECT_EQ (frame.getContent().getComponentID(), pages[i].pageId);
        int scrollHeight = pages[i].scrollHeight;
        if (auto* account = dynamic_cast<AccountSettingsPage*> (&frame.getContent()))
            scrollHeight = account->getPreferredHeight (frame.getContent().getWidth());
        ASSERT_GT (scrollHeight, 0) << pages[i].pageId;
        EXPECT_EQ (frame.getContent().getHeight(), juce::jmax (scrollHeight, frame.getHeight())) << pages[i].pageId;
        EXPECT_EQ (frame.getContent().getWidth(), frame.getWidth() - 8);
    }
}

TEST_F (SettingsFrame, AccountPageGetsItsPreferredHeightWhenTallerThanTheFrame)
{
    ScrollableSettingsPage frame (std::make_unique<AccountSettingsPage> (nullptr), 1200);
    auto& account = dynamic_cast<AccountSettingsPage&> (frame.getContent());
    frame.setSize (508, 200);
    EXPECT_EQ (account.getWidth(), 500);
    EXPECT_GT (account.getPreferredHeight (500), 200);
    EXPECT_EQ (account.getHeight(), account.getPreferredHeight (500));

    frame.setSize (508, 900); // taller than the page needs: the frame's height
    EXPECT_EQ (account.getHeight(), 900);
}

TEST_F (SettingsFrame, CaptionBarDragsTheWindowDownToY55Only)
{
    juce::Component window; // stands for the dialog: the settings' top-level component
    auto settings = makeSettings (-1);
    window.setBounds (100, 100, 1180, 780);
    window.addAndMakeVisible (*settings);

    // Pressed at y 55 and dragged 40 right, 5 up: the window follows.
    settings->mouseDown (mouseEventAt (*settings, { 300.0f, 55.0f }, { 300.0f, 55.0f }));
    settings->mouseDrag (mouseEventAt (*settings, { 340.0f, 50.0f }, { 300.0f, 55.0f }));
    EXPECT_EQ (window.getPosition(), juce::Point<int> (140, 95));

    // Pressed at y 56: neither the press nor a drag up into the caption bar moves it.
    window.setTopLeftPosition (100, 100);
    settings->mouseDown (mouseEventAt (*settings, { 300.0f, 56.0f }, { 300.0f, 56.0f }));
    settings->mouseDrag (mouseEventAt (*settings, { 340.0f, 50.0f }, { 300.0f, 56.0f }));
    settings->mouseDrag (mouseEventAt (*settings, { 340.0f, 80.0f }, { 300.0f, 56.0f }));
    EXPECT_EQ (window.getPosition(), juce::Point<int> (100, 100));
}

TEST_F (SettingsFrame, CaptionBarLayoutAtFullAndNarrowWidths)
{
    auto settings = makeSettings (-1);
    auto* close = findChild<juce::Button> (*settings, "settingsCloseButton");
    auto* caption = findLabel (*settings, "Settings");
    ASSERT_NE (close, nullptr);
    ASSERT_NE (caption, nullptr);
    EXPECT_EQ (close->getName(), "close");
    EXPECT_EQ (close->getTooltip(), "Close (Esc)");
    EXPECT_EQ (close->getBounds(), juce::Rectangle<int> (1124, 0, 56, 55));
    EXPECT_EQ (caption->getBounds(), juce::Rectangle<int> (22, 0, 1102, 56));
    EXPECT_EQ (tabsOf (*settings).getBounds(), juce::Rectangle<int> (10, 66, 1160, 706));

    settings->setSize (50, 780);
    EXPECT_EQ (close->getBounds(), juce::Rectangle<int> (0, 0, 50, 55));
    EXPECT_EQ (caption->getWidth(), 0);

    settings->setSize (50, 30); // shorter than the caption bar
    EXPECT_EQ (close->getHeight(), 30);
    EXPECT_EQ (tabsOf (*settings).getHeight(), 0);
}

TEST_F (SettingsFrame, CloseButtonExitsOnlyAnEnclosingDialog)
{
    {
        auto settings = makeSettings (-1);
        auto* close = findChild<juce::Button> (*settings, "settingsCloseButton");
        ASSERT_NE (close, nullptr);
        close->onClick(); // no dialog: nothing happens
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }

    juce::DialogWindow dialog ("Settings", juce::Colour (0xff0e0e10), true, true);
    auto* settings = new SettingsComponent (editor.get(), -1, false);
    dialog.setContentOwned (settings, true);
    dialog.setVisible (true);
    int result = -1;
    dialog.enterModalState (false, juce::ModalCallbackFunction::create ([&result] (int r) { result = r; }), false);
    ASSERT_TRUE (dialog.isCurrentlyModal());

    findChild<juce::Button> (*settings, "settingsCloseButton")->onClick();
    EXPECT_FALSE (dialog.isCurrentlyModal());
    EXPECT_TRUE (pumpUntil ([&] { return result != -1; }, 2000));
    EXPECT_EQ (result, 0);
}

TEST_F (SettingsFrame, FrameSizesItsPage)
{
    // Width: the frame less the 8 px scroll bar, 1 px when that leaves less than 2.
    const struct { int frameWidth; int pageWidth; } widths[] = { { 9, 1 }, { 1, 1 }, { 10, 2 }, { 300, 292 } };
    for (const auto& w : widths)
    {
        ScrollableSettingsPage frame (std::make_unique<Filler>(), 900);
        frame.setSize (w.frameWidth, 400);
        EXPECT_EQ (frame.getContent().getWidth(), w.pageWidth) << "frame width " << w.frameWidth;
    }

    // Height: the scroll height, stretched to a taller frame (which then needs no scroll bar).
    ScrollableSettingsPage frame (std::make_unique<Filler>(), 300);
    frame.setSize (500, 800);
    EXPECT_EQ (frame.getContent().getHeight(), 800);
    EXPECT_FALSE (frame.getViewport().getVerticalScrollBar().isVisible());
    EXPECT_FALSE (frame.getViewport().getHorizontalScrollBar().isVisible());

    frame.setSize (500, 200);
    EXPECT_EQ (frame.getContent().getHeight(), 300);
    EXPECT_TRUE (frame.getViewport().getVerticalScrollBar().isVisible());
    EXPECT_FALSE (frame.getViewport().getHorizontalScrollBar().isVisible());
}

TEST_F (SettingsFrame, WheelOverAWheelIgnoringComboBoxScrollsTheFrame)
{
    auto page = std::make_unique<Filler>();
    WheelIgnoringComboBox box;
    box.addItemList ({ "one", "two", "three" }, 1);
    box.setSelectedId (2, juce::dontSendNotification);
    box.setBounds (20, 20, 160, 40);
    page->addAndMakeVisible (box);

    ScrollableSettingsPage frame (std::move (page), 2000);
    frame.setSize (400, 300);
    ASSERT_EQ (frame.getViewport().getViewPositionY(), 0);

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -1.0f;
    box.mouseWheelMove (mouseEventAt (box, { 10.0f, 10.0f }, { 10.0f, 10.0f }), wheel);
    EXPECT_GT (frame.getViewport().getViewPositionY(), 0) << "the page scrolls";
    EXPECT_EQ (box.getSelectedId(), 2) << "the selection stays";

    WheelIgnoringComboBox orphan; // no parent: the wheel is dropped
    orphan.addItemList ({ "one", "two" }, 1);
    orphan.setSelectedId (1, juce::dontSendNotification);
    orphan.mouseWheelMove (mouseEventAt (orphan, {}, {}), wheel);
    EXPECT_EQ (orphan.getSelectedId(), 1);
}

TEST_F (SettingsFrame, QuickTabSwitchesPostOneShownCallPerFrame)
{
    std::map<juce::Component*, int> shown;
    auto count = [&shown] (juce::Component& page) { ++shown[&page]; };
    juce::Component root;
    juce::TabbedComponent tabs (juce::TabbedButtonBar::TabsAtLeft);
    auto* first = new ScrollableSettingsPage (std::make_unique<Filler>(), 500, count);
    auto* second = new ScrollableSettingsPage (std::make_unique<Filler>(), 500, count);
    tabs.addTab ("one", juce::Colours::black, first, true);
    tabs.addTab ("two", juce::Colours::black, second, true);
    tabs.setBounds (0, 0, 600, 400);
    root.setBounds (0, 0, 600, 400);
    root.addAndMakeVisible (tabs);
    root.addToDesktop (0);
    root.setVisible (true);
    tabs.setCurrentTabIndex (0);
    pump (50);
    shown.clear();

    // Switched back and forth before the queue runs: each frame has one call at most.
    tabs.setCurrentTabIndex (1);
    tabs.setCurrentTabIndex (0);
    tabs.setCurrentTabIndex (1);
    tabs.setCurrentTabIndex (0);
    EXPECT_TRUE (first->isShownPending());
    EXPECT_TRUE (second->isShownPending());
    pump (100);
    EXPECT_EQ (shown[&first->getContent()], 1) << "shown at the end";
    EXPECT_EQ (shown[&second->getContent()], 0) << "hidden again before its call ran";
    EXPECT_FALSE (first->isShownPending());

    // Each new showing asks again; a frame deleted with its call queued is skipped.
    tabs.setCurrentTabIndex (1);
    pump (100);
    EXPECT_EQ (shown[&second->getContent()], 1);
    tabs.setCurrentTabIndex (0);
    tabs.removeTab (0);
    pump (100);
    EXPECT_EQ (shown.size(), 2u);
    root.removeFromDesktop();
}

TEST_F (SettingsFrame, SnapshotsOfEveryTab)
{
    for (int tab = 0; tab < 6; ++tab)
    {
        auto settings = makeSettings (tab - 1);
        const auto image = settings->createComponentSnapshot (settings->getLocalBounds(), true, 1.0f);
        EXPECT_EQ (image.getWidth(), 1180);
        savePng (image, "settings-tab-" + juce::String (tab) + ".png");
        // The window background at the border's inside and the tab strip's colour.
        EXPECT_EQ (image.getPixelAt (600, 30).getARGB(), 0xff0e0e10u);
        EXPECT_EQ (image.getPixelAt (3, 700).getARGB(), 0xff151517u);
    }
}

TEST_F (SettingsFrame, MainWindowOpensTheDialogAndItClosesOnEscapeOrAClickElsewhere)
{
    const struct { const char* how; std::function<void (juce::DialogWindow&)> close; } closers[] = {
        { "click into another window", [] (juce::DialogWindow& d) { d.inputAttemptWhenModal(); } },
        { "Escape", [] (juce::DialogWindow& d) { static_cast<juce::Component&> (d).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); } },
        { "close button", [] (juce::DialogWindow& d) { findChild<juce::Button> (d, "settingsCloseButton")->onClick(); } },
    };
    for (const auto& closer : closers)
    {
        SCOPED_TRACE (closer.how);
        int closed = 0;
        editor->showSettingsDialog (4, [&closed] { ++closed; });
        auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), "Settings");
        EXPECT_EQ (dialog->getTitleBarHeight(), 0);
        EXPECT_FALSE (dialog->isUsingNativeTitleBar());
        EXPECT_TRUE (dialog->isResizable());
        EXPECT_EQ (dialog->getConstrainer()->getMinimumWidth(), 1040);
        EXPECT_EQ (dialog->getConstrainer()->getMinimumHeight(), 720);
        auto* settings = dynamic_cast<SettingsComponent*> (dialog->getContentComponent());
        ASSERT_NE (settings, nullptr);
        EXPECT_EQ (tabsOf (*settings).getCurrentTabName(), "Shortcuts");

        closer.close (*dialog);
        EXPECT_TRUE (pumpUntil ([&closed] { return closed > 0; }, 3000));
        pump (50);
        EXPECT_EQ (closed, 1) << "onClose runs once";
        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    }
}

// The same in a process without a display: the dialog takes its size without a screen to centre
// on, then opens over the main window's editor and closes.
TEST (SettingsFrameWithoutADisplay, MainWindowOpensTheDialogAndItCloses)
{
    const auto run = velmora::test::runSelfWithoutAnXServer ("SettingsFrame.MainWindowOpensTheDialogAndItClosesOnEscapeOrAClickElsewhere", 120);
    const auto tail = run.output.getLastCharacters (3000);
    ASSERT_TRUE (run.ended) << "the run did not end within 120 s without a display\n" << tail;
    ASSERT_EQ (run.signal, 0) << "the dialog's run died by signal " << run.signal << " without a display after:\n" << tail;
    EXPECT_EQ (run.exitCode, 0) << tail;
    EXPECT_TRUE (run.output.contains ("[       OK ] SettingsFrame.MainWindowOpensTheDialogAndItClosesOnEscapeOrAClickElsewhere")) << tail;
}
