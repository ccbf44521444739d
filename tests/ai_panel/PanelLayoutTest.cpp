#include "PanelTestSupport.h"

using namespace velmora::test;

namespace
{
struct TabWidths
{
    double natural[4], compact[4], total = 0, sum = 0;
};

TabWidths measureTabs (AIPanelComponent& p)
{
    TabWidths t;
    const auto font = uiFontExactHeight (14.0f, juce::Font::bold);
    juce::TextButton* tabs[] { &p.chatTab, &p.templatesTab, &p.historyTab, &p.instrumentsTab };
    for (int i = 0; i < 4; ++i)
    {
        const double w = font.getStringWidthFloat (tabs[i]->getButtonText());
        t.natural[i] = juce::jmax (w + 28.0, 112.0);
        t.compact[i] = w + 20.0;
        t.total += t.natural[i];
        t.sum += t.compact[i];
    }
    return t;
}
} // namespace

TEST_F (PanelTest, SignedOutSessionListMatchesTheAcceptanceTable)
{
    relayout();
    EXPECT_EQ (panel->popOutButton.getBounds(), juce::Rectangle<int> (380, 4, 32, 30));
    EXPECT_EQ (panel->sessionStripBounds, juce::Rectangle<int> (0, 40, 420, 30));
    EXPECT_TRUE (panel->loginButton.isVisible());
    EXPECT_EQ (panel->loginButton.getBounds(), juce::Rectangle<int> (316, 78, 96, 30));
    EXPECT_EQ (panel->sendButton.getBounds(), juce::Rectangle<int> (371, 751, 40, 36));
    EXPECT_EQ (panel->attachButton.getBounds(), juce::Rectangle<int> (328, 753, 36, 32));
    EXPECT_EQ (panel->modeButton.getBounds(), juce::Rectangle<int> (11, 755, 73, 28));
    EXPECT_EQ (panel->promptEditor.getBounds(), juce::Rectangle<int> (10, 684, 400, 64));
    EXPECT_TRUE (panel->sessionList.isVisible());
    EXPECT_FALSE (panel->transcriptEditor.isVisible());
    snapshot ("ai-panel-page0-sessions.png");

    signedIn = true;
    relayout();
    EXPECT_FALSE (panel->loginButton.isVisible());
    EXPECT_EQ (panel->sendButton.getBounds(), juce::Rectangle<int> (371, 751, 40, 36));
}

TEST_F (PanelTest, TabWidthsFollowThePanelWidth)
{
    juce::TextButton* tabs[] { &panel->chatTab, &panel->templatesTab, &panel->historyTab, &panel->instrumentsTab };
    const auto t = measureTabs (*panel);

    // Wide: every tab at its natural width.
    panel->setBounds (0, 0, 1200, 800);
    relayout();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (tabs[i]->getWidth(), juce::roundToInt (t.natural[i])) << i;

    // 420 px: compact widths, the spare room shared out a quarter each.
    panel->setBounds (0, 0, 420, 800);
    relayout();
    const double avail420 = 420 - 16 - 32 - 6 - 6;
    ASSERT_GT (t.total, avail420);
    for (int i = 0; i < 4; ++i)
    {
        const double expected = t.sum < avail420 ? t.compact[i] + (avail420 - t.sum) * 0.25 : t.compact[i] * avail420 / t.sum;
        EXPECT_EQ (tabs[i]->getWidth(), juce::roundToInt (expected)) << i;
    }

    // 150 px: shrunk in proportion; nothing negative, hidden or past the pop-out button.
    panel->setBounds (0, 0, 150, 800);
    relayout();
    int lastRight = 0;
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_GT (tabs[i]->getWidth(), 0) << i;
        EXPECT_TRUE (tabs[i]->isVisible()) << i;
        EXPECT_GE (tabs[i]->getX(), lastRight) << i;
        lastRight = tabs[i]->getRight();
    }
    EXPECT_LE (lastRight, panel->popOutButton.getX());
}

TEST_F (PanelTest, ComposerHeightIsLimitedPerView)
{
    panel->conversationShown = true;
    relayout();
    juce::StringArray lines;
    for (int i = 0; i < 40; ++i)
        lines.add ("line " + juce::String (i));
    panel->setPromptText (lines.joinIntoString ("\n"));
    ASSERT_TRUE (pumpUntil ([&] { return panel->promptEditor.getHeight() == 280; }, 3000)) << panel->promptEditor.getHeight();
    EXPECT_EQ (panel->promptEditorHeight, 280);
    EXPECT_TRUE (panel->transcriptEditor.isVisible());
    snapshot ("ai-panel-page0-conversation-long-prompt.png");

    panel->setBounds (0, 0, 420, 300);
    relayout();
    EXPECT_EQ (panel->promptEditor.getHeight(), 64);

    // The session list view allows less: P - 204.
    panel->conversationShown = false;
    panel->setBounds (0, 0, 420, 500);
    relayout();
    const int P = 500 - 40 - 30 - 6 - 34 - 4 - 12;
    EXPECT_EQ (panel->promptEditor.getHeight(), juce::jmin (280, juce::jmax (64, P - 204)) - 0);
}

TEST_F (PanelTest, PagesShowTheirOwnChildren)
{
    panel->conversationShown = true;
    relayout();
    EXPECT_TRUE (panel->welcomePane->isVisible());
    EXPECT_TRUE (panel->backToSessionsButton.isVisible());
    snapshot ("ai-panel-page0-conversation.png");

    struct Case { int page; juce::Component* shown; bool composer; const char* png; };
    const Case cases[] {
        { 1, &panel->templatesViewport, true, "ai-panel-page1-templates.png" },
        { 2, &panel->historyList, false, "ai-panel-page2-history.png" },
        { 3, &panel->trackTabList, false, "ai-panel-page3-song-tabs.png" },
        { 4, panel->instrumentBrowser.get(), false, "ai-panel-page4-instruments.png" },
        { 5, &panel->responseLanguageBox, false, "ai-panel-page5-settings.png" },
    };
    for (const auto& c : cases)
    {
        panel->setActivePage (c.page);
        relayout();
        EXPECT_TRUE (c.shown->isVisible()) << c.page;
        EXPECT_EQ (panel->promptEditor.isVisible(), c.composer) << c.page;
        EXPECT_FALSE (panel->attachButton.isVisible()) << c.page;
        EXPECT_TRUE (panel->sessionStripBounds.isEmpty()) << c.page;
        EXPECT_TRUE (panel->loginButton.isVisible()) << c.page;
        snapshot (c.png);
    }

    // Sounds refreshes the browser once; a second call on page 4 does not.
    panel->setActivePage (0);
    const int before = panel->instrumentBrowser->refreshCount;
    panel->showInstrumentsPage();
    panel->showInstrumentsPage();
    EXPECT_EQ (panel->instrumentBrowser->refreshCount, before + 1);
}

TEST_F (PanelTest, ComposerRelayoutAfterDeletionDoesNothing)
{
    // The relayout is posted by a height change; deleting the panel first must make it a no-op.
    panel->promptEditor.setText ("a\nb\nc\nd\ne\nf\ng", false);
    panel->promptEditorHeight = 64;
    panel->updatePromptEditorHeight();
    ASSERT_NE (panel->promptEditorHeight, 64);
    editor.reset();
    panel = nullptr;
    pump (100);
    SUCCEED();
}
