#include "../ai_panel/PanelTestSupport.h"
#include "ai/panel/AssistantWelcomeContent.h"
#include "ai/panel/PromptTemplates.h"

#include <cstdio>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace velmora::test
{
namespace
{
juce::MouseEvent welcomeMouseAt (juce::Component& target, juce::Point<int> p)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &target, now, p.toFloat(), now, 1, false);
}

// Captures log lines while alive.
class TemplateLogCapture final : public juce::Logger
{
public:
    TemplateLogCapture() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~TemplateLogCapture() override { juce::Logger::setCurrentLogger (previous); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
    juce::Logger* previous;
};

class WelcomePaneTest : public UiTest
{
protected:
    WelcomePaneTest() { pane.setVisible (true); }
    AssistantWelcomePane pane;
};
} // namespace

TEST_F (WelcomePaneTest, FitsScrollsAndKeepsTheLastCardsAction)
{
    pane.setSize (393, 555);
    EXPECT_FALSE (pane.viewport.getVerticalScrollBar().isVisible());
    EXPECT_EQ (pane.content.getWidth(), 393);
    ASSERT_EQ (pane.content.cardBounds.size(), 4u);
    EXPECT_EQ (pane.content.cardBounds[0], juce::Rectangle<int> (18, 160, 357, 64));
    EXPECT_EQ (pane.content.cardBounds[3].getY(), 160 + 3 * 74);

    pane.setSize (320, 280);
    EXPECT_TRUE (pane.viewport.getVerticalScrollBar().isVisible());
    EXPECT_EQ (pane.content.getWidth(), 310);
    EXPECT_EQ (pane.content.getHeight(), 458);

    pane.viewport.setViewPosition (0, pane.content.getHeight());
    const auto centre = pane.content.cardBounds.back().getCentre();
    EXPECT_TRUE (pane.viewport.getViewArea().contains (centre));
    EXPECT_EQ (pane.getComponentAt (pane.getLocalPoint (&pane.content, centre)), &pane.content);

    int mode = 0;
    juce::String prompt;
    pane.onSuggestion = [&] (const AssistantWelcomeContent::Suggestion& s) { mode = s.modeId; prompt = s.prompt; };
    pane.content.mouseDown (welcomeMouseAt (pane.content, centre));
    EXPECT_EQ (mode, 0) << "a press alone does nothing";
    pane.content.mouseUp (welcomeMouseAt (pane.content, centre));
    EXPECT_EQ (mode, 2);
    EXPECT_EQ (prompt, "Give feedback on the current mix: level balance, panning, and effects.");

    pane.setSize (393, 555);
    EXPECT_EQ (pane.viewport.getViewPositionY(), 0);
    EXPECT_EQ (pane.content.getWidth(), 393);
}

TEST_F (WelcomePaneTest, HoverFollowsTheCardsAndClearsInTheGaps)
{
    pane.setSize (393, 555);
    auto& content = pane.content;
    const auto first = content.cardBounds[0];

    content.mouseMove (welcomeMouseAt (content, first.getCentre()));
    EXPECT_EQ (content.hoveredIndex, 0);
    EXPECT_EQ (content.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    content.mouseMove (welcomeMouseAt (content, { first.getCentreX(), first.getBottom() + 4 }));
    EXPECT_EQ (content.hoveredIndex, -1);
    EXPECT_EQ (content.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    content.mouseMove (welcomeMouseAt (content, content.cardBounds[2].getTopLeft()));
    EXPECT_EQ (content.hoveredIndex, 2);
    content.mouseExit (welcomeMouseAt (content, { 0, 0 }));
    EXPECT_EQ (content.hoveredIndex, -1);

    // A release in a gap or with no handler does nothing.
    int calls = 0;
    content.mouseUp (welcomeMouseAt (content, { first.getCentreX(), first.getBottom() + 4 }));
    pane.onSuggestion = [&] (const AssistantWelcomeContent::Suggestion&) { ++calls; };
    content.mouseUp (welcomeMouseAt (content, { first.getRight(), first.getCentreY() }));
    EXPECT_EQ (calls, 0) << "the right edge is outside the card";
}

TEST_F (WelcomePaneTest, CardsAreLocalisedAtConstruction)
{
    setLanguage (UiLanguage::Japanese);
    AssistantWelcomePane japanese;
    setLanguage (UiLanguage::English);
    EXPECT_EQ (japanese.content.suggestions[0].title, juce::String (juce::CharPointer_UTF8 ("\xe6\x96\xb0\xe3\x81\x97\xe3\x81\x84\xe6\x9b\xb2\xe3\x82\x92\xe4\xbd\x9c\xe3\x82\x8b")));
    EXPECT_EQ (japanese.content.suggestions[0].prompt, pane.content.suggestions[0].prompt) << "prompts stay English";
    const int modes[] = { 1, 3, 2, 2 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (pane.content.suggestions[(size_t) i].modeId, modes[i]);
}

TEST (SheetMusicRequest, IsAPlainCaseInsensitiveSubstringTest)
{
    const struct { const char* prompt; bool expected; } cases[] = {
        { "Score", true }, { "NOTATION", true }, { "scoreboard", true }, { "\xe6\xa5\xbd\xe8\xad\x9c", true },
        { "export MusicXML please", true }, { "\xe3\x82\xb9\xe3\x82\xb3\xe3\x82\xa2\xe3\x82\x92", true },
        { "some Sheet Music", true }, { "a song", false }, { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isSheetMusicRequest (juce::String (juce::CharPointer_UTF8 (c.prompt))), c.expected) << c.prompt;
}

TEST (PromptTemplateFile, ParsesUsableEntriesAndFindsTheFirstExistingFile)
{
    const auto parsed = parsePromptTemplates (R"([
        {"label": "  A  ", "prompt": " p ", "label_ja": "", "category": ""},
        {"label": "", "prompt": "dropped"},
        {"label": "no prompt"},
        42,
        {"label": "B", "label_ja": " Bj ", "prompt": "q", "category": " edit ", "other": 1}
    ])");
    ASSERT_EQ (parsed.size(), 2u);
    EXPECT_EQ (parsed[0].label, "A");
    EXPECT_EQ (parsed[0].labelJa, "A");
    EXPECT_EQ (parsed[0].category, "genre");
    EXPECT_EQ (parsed[0].prompt, " p ");
    EXPECT_EQ (parsed[1].labelJa, "Bj");
    EXPECT_EQ (parsed[1].category, "edit");
    // A template's id is its own when given, else made from the label.
    EXPECT_EQ (parsed[0].id, "a");
    const auto named = parsePromptTemplates (R"([
        {"id": " strings-1 ", "label": "Strings", "prompt": "p"},
        {"label": "Lo-Fi & Chill 2", "prompt": "p"}
    ])");
    ASSERT_EQ (named.size(), 2u);
    EXPECT_EQ (named[0].id, "strings-1");
    EXPECT_EQ (named[1].id, "lo-fi---chill-2");
    EXPECT_TRUE (parsePromptTemplates (R"({"label": "A", "prompt": "p"})").empty());
    EXPECT_TRUE (parsePromptTemplates ("not json").empty());

    ScopedAppData scoped;
    const auto appData = scoped.folder().getChildFile ("app"), exe = scoped.folder().getChildFile ("exe");
    appData.createDirectory();
    exe.createDirectory();
    EXPECT_EQ (findPromptTemplatesFile (appData, exe), juce::File());
    exe.getChildFile ("templates.json").replaceWithText ("[]");
    EXPECT_EQ (findPromptTemplatesFile (appData, exe), exe.getChildFile ("templates.json"));
    appData.getChildFile ("templates.json").createDirectory();
    EXPECT_EQ (findPromptTemplatesFile (appData, exe), exe.getChildFile ("templates.json")) << "a folder is not the file";
    appData.getChildFile ("templates.json").deleteRecursively();
    // A socket beside the executable is found too (its mode shares the folder's bit), so that its
    // read refuses it by its kind instead of the start passing it by.
    const auto beside = exe.getChildFile ("templates.json");
    beside.deleteFile();
    const int socketFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", beside.getFullPathName().toRawUTF8());
    ASSERT_EQ (::bind (socketFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    EXPECT_EQ (findPromptTemplatesFile (appData, exe), beside);
    ::close (socketFd);
    appData.getChildFile ("templates.json").replaceWithText ("[{\"label\": \"\"}]");
    EXPECT_EQ (findPromptTemplatesFile (appData, exe), appData.getChildFile ("templates.json"));

    const PromptTemplate compose { "learn", "x", "x", "  compose a waltz" };
    const PromptTemplate later { "learn", "x", "x", "Let us compose" };
    const PromptTemplate genre { "genre", "x", "x", "anything" };
    EXPECT_TRUE (templateSelectsCompose (compose));
    EXPECT_FALSE (templateSelectsCompose (later));
    EXPECT_TRUE (templateSelectsCompose (genre));
}

class TemplatesPageTest : public PanelTest
{
protected:
    void reloadTemplates (const juce::String& json)
    {
        appData.folder().getChildFile ("templates.json").replaceWithText (json);
        panel->loadTemplates();
        panel->layoutTemplateButtons (300);
    }
};

TEST_F (TemplatesPageTest, BuiltInsWithHeadersLayoutAndScoreButton)
{
    ASSERT_EQ (panel->promptTemplates.size(), 14u);
    EXPECT_EQ (panel->templateButtons.size(), 14);
    ASSERT_EQ (panel->templateHeaders.size(), 4);
    EXPECT_EQ (panel->templateHeaders[0]->getText(), "Learn & analyze");
    EXPECT_EQ (panel->templateHeaders[1]->getText(), "Genres");
    EXPECT_EQ (panel->templateHeaders[2]->getText(), "For your project");
    EXPECT_EQ (panel->templateHeaders[3]->getText(), "Edit current song");
    EXPECT_EQ (panel->showScoreButton.getComponentID(), "scoreView");
    EXPECT_EQ (panel->showScoreButton.getButtonText(), "Show score");

    panel->layoutTemplateButtons (300);
    EXPECT_EQ (panel->templateHeaders[0]->getBounds(), juce::Rectangle<int> (2, 0, 296, 20));
    EXPECT_EQ (panel->templateButtons[0]->getBounds(), juce::Rectangle<int> (0, 24, 300, 36));
    EXPECT_EQ (panel->templateButtons[1]->getY(), 64);
    EXPECT_EQ (panel->templateHeaders[1]->getY(), 112) << "8 px above every later header";
    EXPECT_EQ (panel->templateButtons[2]->getY(), 136);
    const int lastBottom = panel->templateButtons.getLast()->getY() + 40;
    EXPECT_EQ (panel->showScoreButton.getBounds(), juce::Rectangle<int> (0, lastBottom + 8, 300, 36));
    EXPECT_EQ (panel->templatesContent->getBounds().getHeight(), lastBottom + 52);

    panel->setActivePage (1);
    relayout();
    snapshot ("ai-panel-templates-en.png");
}

TEST_F (TemplatesPageTest, UnusableAppDataFileKeepsBuiltInsSilently)
{
    TemplateLogCapture logs;
    reloadTemplates (R"([{"label": "", "prompt": "x"}, {"label": "y"}, 3])");
    EXPECT_EQ (panel->promptTemplates.size(), 14u);
    EXPECT_FALSE (logs.lines.joinIntoString ("\n").contains ("AI templates overridden"));
    reloadTemplates (R"({"label": "A", "prompt": "p"})");
    EXPECT_EQ (panel->promptTemplates.size(), 14u);
}

TEST_F (TemplatesPageTest, UsableEntriesReplaceBuiltInsAndDriveTheButtons)
{
    TemplateLogCapture logs;
    reloadTemplates (R"([{"label": "Waltz", "label_ja": "", "prompt": "  compose a waltz", "category": "learn"},
                        {"label": "Later", "prompt": "Please compose later", "category": "learn"},
                        {"label": "Plain", "prompt": "plain"},
                        {"label": "Mine", "prompt": "mine", "category": "mywords"}])");
    ASSERT_EQ (panel->promptTemplates.size(), 4u);
    EXPECT_TRUE (logs.lines.contains ("AI templates overridden from " + appData.folder().getChildFile ("templates.json").getFullPathName()));
    ASSERT_EQ (panel->templateHeaders.size(), 3);
    EXPECT_EQ (panel->templateHeaders[1]->getText(), "Genres");
    EXPECT_EQ (panel->templateHeaders[2]->getText(), "mywords");

    panel->setActivePage (1);
    panel->templateButtons[0]->triggerClick();
    pump (30);
    EXPECT_EQ (panel->modeBox.getSelectedId(), 1);
    EXPECT_EQ (panel->getActivePage(), 0);
    EXPECT_EQ (panel->promptEditor.getText(), "  compose a waltz");

    panel->templateButtons[1]->triggerClick();
    pump (30);
    EXPECT_EQ (panel->modeBox.getSelectedId(), 3);
    EXPECT_EQ (panel->promptEditor.getText(), "Please compose later");

    panel->templateButtons[2]->triggerClick();
    pump (30);
    EXPECT_EQ (panel->modeBox.getSelectedId(), 1) << "no category is a genre";

    setLanguage (UiLanguage::Japanese);
    panel->rebuildTemplateButtons();
    EXPECT_EQ (panel->templateButtons[0]->getButtonText(), "Waltz") << "an empty Japanese label shows the English one";
    setLanguage (UiLanguage::English);
}

TEST_F (TemplatesPageTest, JapaneseTemplatesPage)
{
    setLanguage (UiLanguage::Japanese);
    panel->rebuildTemplateButtons();
    EXPECT_EQ (panel->templateButtons[2]->getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xe3\x83\x9d\xe3\x83\x83\xe3\x83\x97")));
    panel->setActivePage (1);
    relayout();
    snapshot ("ai-panel-templates-ja.png");
    setLanguage (UiLanguage::English);
}

TEST_F (TemplatesPageTest, WelcomeCardFillsThePromptAndMode)
{
    panel->setActivePage (0);
    panel->modeBox.setSelectedId (3, juce::dontSendNotification);
    const auto& card = panel->welcomePane->content.suggestions[0];
    panel->welcomePane->onSuggestion (card);
    EXPECT_EQ (panel->modeBox.getSelectedId(), 1);
    EXPECT_EQ (panel->promptEditor.getText(), card.prompt);
}

TEST_F (TemplatesPageTest, WelcomePaneSnapshots)
{
    for (auto language : { UiLanguage::English, UiLanguage::Japanese })
    {
        setLanguage (language);
        AssistantWelcomePane pane;
        pane.setSize (393, 555);
        pane.content.hoveredIndex = 1;
        savePng (pane.createComponentSnapshot (pane.getLocalBounds()),
                 language == UiLanguage::English ? "ai-welcome-en.png" : "ai-welcome-ja.png");
    }
    setLanguage (UiLanguage::English);
}
} // namespace velmora::test
