#include "WorkspaceTestSupport.h"

#include "ai/panel/AIPanelComponent.h"
#include "editors/TrackColours.h"
#include "panels/AiWorkspaceComponent.h"
#include "settings/SettingsComponent.h"

namespace velmora::test
{
class AiWorkspaceTest : public WorkspaceTest
{
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        editor->setSize (1600, 1000);
        editor->showWorkspace (4);
        ws = editor->getAiWorkspace();
        ASSERT_NE (ws, nullptr);
        ws->setSize (1300, 640);
    }

    void TearDown() override
    {
        if (auto* window = editor->getMidiReferenceGeneratorWindow())
            window->userTriedToCloseWindow();
        pump (30);
    }

    void click (juce::Point<int> p) { ws->mouseDown (mouseAt (*ws, p)); }
    void selectTab (int tab) { click (ws->computeLayout().tabs[(size_t) tab].getCentre()); }

    AIPanelComponent& panel() { return *editor->getAiPanel(); }
    juce::String prompt() { return panel().promptEditor.getText(); }
    int mode() { return panel().modeBox.getSelectedId(); } // 1 Compose, 3 Auto

    // The card's title and its "Use prompt" button.
    juce::Point<int> cardTitle (int card) { return ws->computeLayout().cards[(size_t) card].getTopLeft().translated (90, 20); }
    juce::Point<int> cardButton (int card)
    {
        const auto c = ws->computeLayout().cards[(size_t) card];
        return { c.getRight() - 60, c.getCentreY() };
    }

    AiWorkspaceComponent* ws = nullptr;
};

TEST_F (AiWorkspaceTest, PreviewCardFromA761PixelColumn)
{
    // Column = width - 2 x 12 (content) - 112 (genres) - 12 (gap).
    ws->setSize (908, 600);
    const auto narrow = ws->computeLayout();
    EXPECT_EQ (narrow.cardsArea.getWidth(), 760);
    EXPECT_TRUE (narrow.preview.isEmpty());
    const auto narrowImage = snapshot (*ws);
    EXPECT_EQ (narrowImage.getPixelAt (880, 450).getARGB(), 0xff151517u) << "no preview card";

    ws->setSize (909, 600);
    const auto wide = ws->computeLayout();
    EXPECT_EQ (wide.preview, juce::Rectangle<int> (909 - 12 - 330, 12 + 32 + 10 + 30, 330, 600 - 12 - 32 - 10 - 30 - 12));
    EXPECT_EQ (wide.cards[0].getWidth(), 761 - 342);
    EXPECT_EQ (narrow.cards[0].getWidth() - wide.cards[0].getWidth(), 341);
    const auto wideImage = snapshot (*ws);
    EXPECT_EQ (wideImage.getPixelAt (880, 450).getARGB(), 0xff18181au) << "preview card body";

    // Cards: 78 px slots 10 px apart, drawn 2 px in; the header above them.
    EXPECT_EQ (wide.header, juce::Rectangle<int> (136, 54, 761, 30));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (wide.cards[(size_t) i], juce::Rectangle<int> (136, 84 + i * 88 + 2, 761 - 342, 74)) << i;
    // A short view gives the last card what is left.
    ws->setSize (909, 400);
    EXPECT_EQ (ws->computeLayout().cards[3].getHeight(), 400 - 12 - 84 - 3 * 88 - 4);
}

TEST_F (AiWorkspaceTest, CardsTakeThePaletteColoursOfTheirTab)
{
    for (int tab = 0; tab < 3; ++tab)
    {
        selectTab (tab);
        ASSERT_EQ (ws->tab, tab);
        const int base = tab == 0 ? 6 : tab == 1 ? 2 : 10;
        const auto image = snapshot (*ws);
        const auto layout = ws->computeLayout();
        for (int i = 0; i < 4; ++i)
        {
            const auto card = layout.cards[(size_t) i];
            EXPECT_EQ (image.getPixelAt (card.getX() + 14, card.getCentreY()).getARGB(), trackPaletteColour ((base + i) % 12))
                << "tab " << tab << " card " << i;
        }
        // The preview card's piano roll notes are drawn in the tab's base colour somewhere.
        bool found = false;
        for (int y = layout.preview.getY(); y < layout.preview.getBottom() && ! found; ++y)
            for (int x = layout.preview.getX(); x < layout.preview.getRight() && ! found; ++x)
                found = image.getPixelAt (x, y).getARGB() == trackPaletteColour (base);
        EXPECT_TRUE (found) << "tab " << tab;
    }
}

TEST_F (AiWorkspaceTest, TabBarAndGenreListClicks)
{
    // Tabs from 18 px: 92, 118, 82, 82 wide, 4 px apart.
    struct Case { int x, y, tab; };
    for (const auto c : { Case { 18, 20, 0 }, Case { 109, 43, 0 }, Case { 112, 20, 3 }, Case { 114, 20, 1 }, Case { 231, 30, 1 },
                          Case { 236, 12, 2 }, Case { 317, 30, 2 }, Case { 322, 30, 3 }, Case { 403, 30, 3 }, Case { 420, 30, 3 },
                          Case { 17, 30, 3 }, Case { 30, 44, 3 } })
    {
        ws->tab = 3;
        click ({ c.x, c.y });
        EXPECT_EQ (ws->tab, c.tab) << c.x << "," << c.y;
    }

    // Genre rows: 28 px from 10 px below the list top (y 54), 8 px inside.
    ws->tab = 0;
    const auto before = prompt();
    for (const auto c : { Case { 20, 64, 0 }, Case { 20, 91, 0 }, Case { 20, 92, 1 }, Case { 115, 150, 3 }, Case { 40, 241, 6 },
                          Case { 19, 150, 6 }, Case { 117, 150, 6 }, Case { 40, 300, 6 } })
    {
        click ({ c.x, c.y });
        EXPECT_EQ (ws->selectedGenre, c.tab) << c.x << "," << c.y;
    }
    EXPECT_EQ (ws->tab, 0);
    EXPECT_EQ (prompt(), before) << "a genre changes nothing but the highlight";
    EXPECT_TRUE (steps().isEmpty());
}

TEST_F (AiWorkspaceTest, ChatCardsPrepareThePanelWithoutSending)
{
    const struct { int card, mode; const char* prompt; } cases[] = {
        { 0, 1, "Develop the current musical idea into a satisfying piece, keeping what makes it appealing." },
        { 1, 3, "Review the project data for this song and suggest how to improve it." },
        { 2, 3, "Review this song's mix and explain which changes would help most." },
        { 3, 1, "Create a fresh variation of this idea that still feels related to the original." },
    };
    const int revision = panel().transcriptRevision;
    for (const auto& c : cases)
    {
        for (const bool onButton : { false, true })
        {
            panel().setPromptText ("something else");
            panel().modeBox.setSelectedId (c.card == 1 || c.card == 2 ? 1 : 3, juce::sendNotificationSync);
            click (onButton ? cardButton (c.card) : cardTitle (c.card));
            EXPECT_EQ (mode(), c.mode) << c.card << " button " << onButton;
            EXPECT_EQ (prompt(), c.prompt) << c.card;
            EXPECT_EQ (panel().promptEditor.getCaretPosition(), 0);
        }
    }
    EXPECT_FALSE (panel().generating.load());
    EXPECT_EQ (panel().transcriptRevision, revision);
    EXPECT_FALSE (editor->getStatusText().contains ("submitPrompt")) << "nothing was sent";

    // The preview column takes no clicks.
    panel().setPromptText ("kept");
    click (ws->computeLayout().preview.getCentre());
    EXPECT_EQ (prompt(), "kept");
}

TEST_F (AiWorkspaceTest, TemplateAndHistoryCards)
{
    selectTab (1);
    const char* titles[] = { "Orchestra", "Lo-fi Band", "EDM Drop", "Jazz Funk" };
    for (int card = 0; card < 4; ++card)
    {
        panel().selectAutoMode();
        click (cardTitle (card));
        EXPECT_EQ (mode(), 1) << titles[card];
        EXPECT_EQ (prompt(), MainComponent::genrePrompt (titles[card]));
    }
    EXPECT_EQ (prompt(), "Write a jazz-funk track with a lively musical conversation between the parts.");
    ws->runCardAction (9); // clamped to the last card
    EXPECT_EQ (prompt(), "Write a jazz-funk track with a lively musical conversation between the parts.");
    ws->runCardAction (-2);
    EXPECT_EQ (prompt(), "Write an orchestral piece with an expressive melody and a sense of musical storytelling.");

    selectTab (2);
    for (const auto& [card, page] : { std::pair { 0, 2 }, std::pair { 1, 0 }, std::pair { 2, 2 } })
    {
        panel().setActivePage (card == 1 ? 2 : 0);
        click (cardButton (card));
        EXPECT_EQ (panel().getActivePage(), page) << card;
    }
    EXPECT_EQ (editor->getMidiReferenceGeneratorWindow(), nullptr);
    click (cardTitle (3));
    auto* generator = editor->getMidiReferenceGeneratorWindow();
    ASSERT_NE (generator, nullptr);
    EXPECT_TRUE (generator->isVisible());
}

TEST_F (AiWorkspaceTest, SettingsTabOpensTheAiAssistPage)
{
    selectTab (3);
    const auto card = ws->computeLayout().settingsCard;
    EXPECT_EQ (card, juce::Rectangle<int> (24, 66, 1300 - 48, 190));

    click ({ card.getCentreX(), card.getBottom() + 10 }); // below the card
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    click (card.getCentre());
    auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    auto* settings = dynamic_cast<SettingsComponent*> (dialog->getContentComponent());
    ASSERT_NE (settings, nullptr);
    juce::TabbedComponent* tabs = nullptr;
    for (auto* child : settings->getChildren())
        if (auto* t = dynamic_cast<juce::TabbedComponent*> (child))
            tabs = t;
    ASSERT_NE (tabs, nullptr);
    EXPECT_EQ (tabs->getCurrentTabName(), "AI Assist");
    dialog->inputAttemptWhenModal();
    EXPECT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 3000));

    // No cards on this tab: the card actions do nothing.
    panel().setPromptText ("kept");
    ws->runCardAction (0);
    EXPECT_EQ (prompt(), "kept");
}

TEST_F (AiWorkspaceTest, Snapshots)
{
    for (const auto language : { UiLanguage::English, UiLanguage::Japanese })
    {
        setLanguage (language);
        const juce::String suffix = language == UiLanguage::English ? "en" : "ja";
        for (const int width : { 700, 1300 })
        {
            ws->setSize (width, 560);
            ws->tab = 0;
            ws->selectedGenre = 2;
            const auto image = snapshot (*ws);
            savePng (image, "ai-workspace-" + suffix + "-" + juce::String (width) + ".png");
            EXPECT_EQ (image.getPixelAt (2, 2).getARGB(), 0xff151517u);
        }
        ws->tab = 3;
        savePng (snapshot (*ws), "ai-workspace-" + suffix + "-settings.png");
    }
    setLanguage (UiLanguage::English);
}
} // namespace velmora::test
