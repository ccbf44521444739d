#include "SessionsTestSupport.h"
#include "../i18n_ui/DrawnGlyphs.h"

#include "app/ui/MainWindow.h"
#include "ui/JapaneseLookAndFeel.h"

using namespace velmora::test;

namespace
{
class SessionListTest : public SessionsTest
{
protected:
    // The titles of the listed rows, in order.
    juce::StringArray listedTitles (ChatSessionListModel& model)
    {
        juce::StringArray titles;
        for (int index : model.rows)
            titles.add (store().getSessions()[(size_t) index].title);
        return titles;
    }
};
} // namespace

TEST_F (SessionListTest, FiltersAndOrder)
{
    std::map<juce::String, int> states;
    ChatSessionListModel model (store(), nullptr, [&states] (const juce::String& id) { return states[id]; });
    model.clock = [] { return now; };

    addSession ("week", now - 604'800'000, { { "user", "a" } });
    addSession ("older", now - 604'800'001, { { "user", "a" } });
    const auto empty = addSession ("empty", now, {});
    const auto running = addSession ("running", now - 5 * day, { { "user", "a" } });
    const auto done = addSession ("done", now - 9 * day, { { "user", "a" } });
    addSession ("tieA", now - 2 * day, { { "user", "a" } });
    addSession ("tieB", now - 2 * day, { { "user", "a" } });
    states[running] = 1;
    states[done] = 2;

    model.rebuildRows();
    EXPECT_EQ (listedTitles (model), juce::StringArray ({ "running", "done", "tieA", "tieB", "week", "older" }));

    model.lastSevenDaysOnly = true;
    model.rebuildRows();
    EXPECT_EQ (listedTitles (model), juce::StringArray ({ "running", "tieA", "tieB", "week" }));

    // An empty session is listed while it runs or holds unseen results, never otherwise.
    for (int state : { 1, 2, 0, 7 })
    {
        states[empty] = state;
        model.rebuildRows();
        EXPECT_EQ (listedTitles (model).contains ("empty"), state == 1 || state == 2) << state;
    }
}

TEST_F (SessionListTest, SearchLooksAtTitleAndRecentTurns)
{
    const auto hidden = juce::String::repeatedString ("x", 4000) + "needle";
    std::initializer_list<std::pair<const char*, juce::String>> nine = {
        { "user", "oldneedle" }, { "assistant", "2" }, { "user", "3" }, { "assistant", "4" }, { "user", "5" },
        { "assistant", "6" }, { "user", "7" }, { "assistant", "8" }, { "user", "recent words" } };
    addSession ("Nine turns", now, nine);
    addSession ("Long turn", now - 1000, { { "user", hidden } });
    addSession ("Title Needle", now - 2000, { { "user", "other" } });

    ChatSessionListModel model (store(), nullptr, nullptr);
    model.clock = [] { return now; };
    const auto search = [&] (const juce::String& text)
    {
        model.searchText = text;
        model.rebuildRows();
        juce::StringArray titles;
        for (int index : model.rows)
            titles.add (store().getSessions()[(size_t) index].title);
        return titles;
    };
    EXPECT_EQ (search ("needle"), juce::StringArray ("Title Needle")) << "9th-last turn and text past 4000 characters are not searched";
    EXPECT_EQ (search ("recent"), juce::StringArray ("Nine turns"));

    // Through the panel: the search field is trimmed and lower-cased; blanks match everything.
    panel->sessionSearchEditor.setText ("   ", false);
    panel->refreshSessionList();
    EXPECT_EQ (panel->sessionListModel->getNumRows(), 3);
    panel->sessionSearchEditor.setText ("  RECENT ", false);
    panel->refreshSessionList();
    EXPECT_EQ (panel->sessionListModel->getNumRows(), 1);
    panel->sessionSearchEditor.setText ("nothing like it", false);
    panel->refreshSessionList();
    relayout();
    EXPECT_TRUE (panel->noSessionsLabel.isVisible());
}

TEST_F (SessionListTest, RowsCarryTitleDescriptionAndState)
{
    const auto longText = "First\tline\r\n" + juce::String::repeatedString ("y", 200);
    const auto withUser = addSession ("With user", now - 3 * day, { { "assistant", "hello" }, { "user", longText }, { "user", "second" } });
    addSession ("No user", now - 30'000, { { "assistant", "1" }, { "assistant", "2" }, { "system", "3" } });
    std::map<juce::String, int> states { { withUser, 1 } };
    ChatSessionListModel model (store(), nullptr, [&states] (const juce::String& id) { return states[id]; });
    model.clock = [] { return now; };
    model.rebuildRows();
    ASSERT_EQ (model.getNumRows(), 2);

    std::unique_ptr<juce::Component> row (model.refreshComponentForRow (0, false, nullptr));
    auto* button = dynamic_cast<ChatSessionRowButton*> (row.get());
    ASSERT_NE (button, nullptr);
    EXPECT_EQ (button->getTitle(), "With user");
    EXPECT_EQ (button->getDescription(), ("First line  " + juce::String::repeatedString ("y", 200)).substring (0, 160));
    EXPECT_EQ (button->runState, 1);
    EXPECT_EQ (button->getName(), "Open chat session");

    // The same component is reused for another row.
    EXPECT_EQ (model.refreshComponentForRow (1, false, row.get()), row.get());
    EXPECT_EQ (button->getDescription(), "Just now    Messages 3");
    EXPECT_EQ (button->runState, 0);
    EXPECT_EQ (model.refreshComponentForRow (5, false, row.get()), row.get());

    // A click opens the row's session; a row without an id does nothing.
    juce::StringArray opened;
    ChatSessionRowButton clickable ([&opened] (const juce::String& id) { opened.add (id); });
    clickable.setSession ("abc", "T", "S", 0);
    clickable.triggerClick();
    pump (30);
    clickable.setSession ({}, "T", "S", 0);
    clickable.triggerClick();
    pump (30);
    EXPECT_EQ (opened, juce::StringArray ("abc"));
}

TEST_F (SessionListTest, OpeningAndNewSessions)
{
    const auto first = addSession ("First", now, { { "user", "hello first" } });
    panel->pendingAttachments.push_back (juce::File ("/tmp/a.txt"));
    panel->promptEditor.setText ("draft", false);

    panel->openChatSession ("missing");
    EXPECT_FALSE (panel->conversationShown);

    panel->openChatSession (first);
    EXPECT_TRUE (panel->conversationShown);
    EXPECT_EQ (panel->activeSessionId, first);
    EXPECT_EQ (store().getActiveSessionId(), first);
    EXPECT_EQ (panel->sessionTitleLabel.getText(), "First");
    EXPECT_TRUE (panel->transcriptEditor.getText().contains ("hello first"));

    const int before = (int) store().getSessions().size();
    panel->openNewChatSession();
    EXPECT_EQ ((int) store().getSessions().size(), before + 1);
    EXPECT_NE (panel->activeSessionId, first);
    EXPECT_TRUE (panel->pendingAttachments.empty());
    EXPECT_TRUE (panel->promptEditor.isEmpty());
    EXPECT_TRUE (panel->sessionTitleLabel.getText().startsWith ("Chat "));

    // Before a send: the shown session is kept; from the list view a new one is made.
    const auto kept = panel->activeSessionId;
    panel->startNewChatSession();
    EXPECT_EQ (panel->activeSessionId, kept);
    panel->showSessionListPage();
    EXPECT_FALSE (panel->conversationShown);
    panel->startNewChatSession();
    EXPECT_NE (panel->activeSessionId, kept);
    EXPECT_TRUE (panel->conversationShown);
}

TEST_F (SessionListTest, TwoPanelsHandOverSessions)
{
    const auto s1 = addSession ("One", now, { { "user", "one" } });
    const auto s2 = addSession ("Two", now, { { "user", "two" } });
    const auto s3 = addSession ("Three", now, { { "user", "three" } });
    auto* a = panel;
    a->openChatSession (s1);
    a->generating = true; // keeps it through the posted prune

    auto* b = editor->createAiPanel (s2, {});
    ASSERT_NE (b, nullptr);
    EXPECT_EQ (editor->getAiPanel(), b);
    EXPECT_EQ (b->activeSessionId, s2);

    // Opening the other panel's session activates that panel.
    b->showSessionListPage();
    b->openChatSession (s1);
    EXPECT_EQ (editor->getAiPanel(), a);
    EXPECT_TRUE (a->conversationShown);
    EXPECT_EQ (b->activeSessionId, s2);

    // While a panel runs, another session opens in a further panel.
    a->openChatSession (s3);
    auto* c = editor->getAiPanel();
    ASSERT_NE (c, a);
    EXPECT_EQ (c->activeSessionId, s3);
    EXPECT_EQ (a->activeSessionId, s1);
    a->generating = false;
}

TEST_F (SessionListTest, BadgeAndCleanUp)
{
    auto* a = panel;
    a->generating = true;
    auto* b = editor->createAiPanel ({}, {});
    ASSERT_NE (b, nullptr);
    b->generating = true;
    pump (30);

    for (auto [width, text] : { std::pair { 400, "Running 2" }, std::pair { 320, "2" } })
    {
        b->setSize (width, 700);
        b->updateParallelSessionsBadge();
        EXPECT_EQ (b->parallelSessionsBadge.getText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x97\x8f ")) + text);
    }
    EXPECT_EQ (b->parallelSessionsBadge.getTooltip(), "AI sessions running in parallel. Open the session list to switch.");

    // Clean Up is disabled and does nothing while any panel runs.
    b->generating = false;
    b->showSessionListPage();
    b->updateParallelSessionsBadge();
    EXPECT_FALSE (b->cleanUpButton.isEnabled());
    b->resized();
    EXPECT_FALSE (b->cleanUpButton.isEnabled()) << "the layout keeps it while another panel runs";
    int menus = 0;
    b->cleanUpMenuAnswer = [&menus] (const juce::PopupMenu&) { ++menus; return 0; };
    b->showCleanUpMenu();
    EXPECT_EQ (menus, 0);

    a->generating = false;
    b->updateParallelSessionsBadge();
    EXPECT_TRUE (b->parallelSessionsBadge.getText().isEmpty());
    EXPECT_TRUE (b->cleanUpButton.isEnabled());
}

TEST_F (SessionListTest, CleanUpDeletesOnlyOlderSessions)
{
    const int existing = (int) store().getSessions().size();
    addSession ("exactly", now - 604'800'000, { { "user", "a" } });
    addSession ("older", now - 604'800'001, { { "user", "a" } });
    addSession ("month", now - 31 * day, { { "user", "a" } });

    juce::StringArray items;
    panel->cleanUpMenuAnswer = [&items] (const juce::PopupMenu& menu)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.add (it.getItem().isSeparator ? juce::String ("-") : it.getItem().text + (it.getItem().isEnabled ? "" : " [off]"));
        return 1;
    };
    juce::StringArray alerts;
    panel->alertAnswer = [&alerts] (const juce::String& title, const juce::String& message)
    {
        alerts.add (title + "|" + message);
        return 1;
    };
    panel->showCleanUpMenu();
    const int all = existing + 3;
    juce::StringArray expected { "Delete sessions older than 7 days (2)", "Delete sessions older than 1 month (1)", "-" };
    expected.add ("Delete all sessions (" + juce::String (all) + ")");
    EXPECT_EQ (items, expected);
    EXPECT_EQ (alerts, juce::StringArray ("Delete Chat Sessions|Permanently delete 2 sessions older than 7 days?\n\n"
                                          "Projects and exported files are not affected."));
    juce::StringArray left;
    for (const auto& s : store().getSessions())
        left.add (s.title);
    EXPECT_TRUE (left.contains ("exactly"));
    EXPECT_FALSE (left.contains ("older"));
    EXPECT_FALSE (left.contains ("month"));

    // A confirmation after the panel started a request deletes nothing.
    panel->alertAnswer = [this] (const juce::String&, const juce::String&)
    {
        panel->generating = true;
        return 1;
    };
    panel->cleanUpMenuAnswer = [] (const juce::PopupMenu&) { return 3; };
    panel->showCleanUpMenu();
    EXPECT_EQ ((int) store().getSessions().size(), all - 2);
    panel->generating = false;
}

TEST_F (SessionListTest, TooManySessionsMessageInThePanel)
{
    juce::StringArray alerts;
    editor->showAlert = [&alerts] (const juce::String& title, const juce::String& message) { alerts.add (title + "|" + message); };
    panel->showTooManySessionsMessage (1000);
    EXPECT_EQ (alerts, juce::StringArray ("Too many sessions running|Up to 1000 sessions can be open at once. "
                                          "Wait for one to finish, then try again."));
}

TEST_F (SessionListTest, SnapshotOfTheList)
{
    auto* a = panel;
    const auto s1 = addSession ("Lo-fi beat with vinyl crackle", now - 3 * 60'000, { { "user", "Make a lo-fi beat" } });
    const auto s2 = addSession ("Jazz reharmonisation", now - 2 * day, { { "user", "Reharmonise the bridge" } });
    addSession ("Drum fill ideas", now - 9 * day, { { "user", "Fills for the chorus" } });
    a->openChatSession (s1);
    a->generating = true;
    auto* b = editor->createAiPanel (s2, {});
    ASSERT_NE (b, nullptr);
    editor->activateAiPanel (a);
    editor->setAiPanelNeedsAttention (b, true);
    a->showSessionListPage();
    a->setBounds (0, 0, 420, 600);
    a->updateParallelSessionsBadge();
    relayout();
    EXPECT_EQ (a->sessionListModel->getNumRows(), 3);
    EXPECT_EQ (editor->getAiSessionState (s2), 2);
    savePng (a->createComponentSnapshot (a->getLocalBounds()), "ai-session-list.png");
    a->generating = false;
}

TEST_F (SessionListTest, WelcomePaneOnlyOverAnEmptyConversation)
{
    panel->updateWelcomeVisibility();
    EXPECT_FALSE (panel->welcomePane->isVisible()) << "session list view";

    panel->openNewChatSession();
    EXPECT_TRUE (panel->welcomePane->isVisible());

    panel->appendMessage ("system", "hello");
    EXPECT_FALSE (panel->welcomePane->isVisible());

    panel->setTranscriptText ({}, false);
    EXPECT_TRUE (panel->welcomePane->isVisible());
    panel->showHistoryPage();
    panel->updateWelcomeVisibility();
    EXPECT_FALSE (panel->welcomePane->isVisible());
}

// The range choice beside the search field, in the main window at its default size, shows each of
// its choices whole on one line at its font's width in every language: every character drawn in
// order, on one baseline, unsqueezed and inside the box's label.
TEST_F (SessionListTest, RangeChoicesShowWholeOnOneLineInEveryLanguage)
{
    juce::StringArray faults;
    for (int value = 1; value <= 10; ++value)
    {
        const auto language = (UiLanguage) value;
        setLanguage (language);
        editor.reset();
        editor = std::make_unique<MainComponent> (false);
        const auto window = MainWindow::sizeRulesFor ({});
        editor->setSize (window.width, window.height - JapaneseLookAndFeel::titleBarHeight);
        pump (50);
        auto& box = editor->getAiPanel()->sessionRangeBox;
        ASSERT_TRUE (isShownWithin (box, *editor)) << uiLanguageName (language) << ": the range choice is not shown";
        juce::Label* shown = nullptr;
        for (auto* child : box.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                shown = label;
        ASSERT_NE (shown, nullptr);
        for (int i = 0; i < box.getNumItems(); ++i)
        {
            const auto text = box.getItemText (i);
            const auto where = uiLanguageName (language) + " \"" + text + "\": ";
            shown->setText (text, juce::dontSendNotification);
            const auto drawn = paintRecorded (*shown);
            juce::String characters;
            for (int c = 0; c < text.length(); ++c)
                if (! juce::CharacterFunctions::isWhitespace (text[c]))
                    characters += text[c];
            bool whole = drawn.size() == (size_t) characters.length();
            for (size_t g = 0; whole && g < drawn.size(); ++g)
                whole = draws (drawn[g], characters[(int) g]);
            if (! whole)
            {
                faults.add (where + "shows \"" + charactersOf (drawn, 0, drawn.size(), text) + "\"");
                continue;
            }
            for (const auto& g : drawn)
            {
                if (std::abs (g.baseline - drawn.front().baseline) >= 1.0f)
                    faults.add (where + "broken over two lines");
                else if (g.horizontalScale < 0.99f)
                    faults.add (where + "squeezed to " + juce::String (juce::roundToInt (g.horizontalScale * 100.0f)) + "%");
                else if (! g.ink.isEmpty() && ! g.clip.toFloat().expanded (0.5f).contains (g.ink))
                    faults.add (where + "drawn past the box");
                else
                    continue;
                break;
            }
        }
    }
    setLanguage (UiLanguage::English);
    EXPECT_TRUE (faults.isEmpty()) << faults.joinIntoString ("\n");
}
