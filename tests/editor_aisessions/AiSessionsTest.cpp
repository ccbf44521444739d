#include "../editor/EditorTestSupport.h"

#include "ai/service/cli/ExternalAiArguments.h"
#include "ai/service/cli/ExternalAiRequestRunner.h"
#include "model/ProjectManager.h"

namespace velmora::test
{
class AiSessionsTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        editor->setSize (1400, 900);
        editor->makeAiPanel = [this]
        {
            ++panelsMade;
            return std::make_unique<AIPanelComponent> (*editor);
        };
    }

    void TearDown() override
    {
        for (auto* panel : editor->getAiPanels())
            panel->generating = false;
    }

    AIPanelComponent* shown() { return editor->getAiPanel(); }
    std::vector<AIPanelComponent*> background()
    {
        std::vector<AIPanelComponent*> panels;
        for (const auto& p : editor->getBackgroundAiPanels())
            panels.push_back (p.get());
        return panels;
    }

    // Adds panels until the registry holds `total`, each marked busy at once so that the posted
    // prunes keep them.
    void fillBusy (int total)
    {
        shown()->generating = true;
        while ((int) editor->getAiPanels().size() < total)
        {
            auto* panel = editor->createAiPanel ({}, {});
            ASSERT_NE (panel, nullptr);
            panel->generating = true;
        }
    }

    int panelsMade = 0;
};

TEST_F (AiSessionsTest, CreatingAndActivatingPanels)
{
    auto* first = shown();
    ASSERT_NE (first, nullptr);
    const auto area = first->getBounds();
    const int index = editor->getIndexOfChildComponent (first);
    ASSERT_GE (index, 0);

    auto* second = editor->createAiPanel ({}, {});
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (panelsMade, 1);
    EXPECT_EQ (shown(), second);
    EXPECT_EQ (background(), std::vector<AIPanelComponent*> { first });
    EXPECT_EQ (editor->getAiPanels(), (std::vector<AIPanelComponent*> { second, first }));
    EXPECT_EQ (second->getBounds(), area) << "the panel area keeps its place";
    EXPECT_EQ (editor->getIndexOfChildComponent (second), index);
    EXPECT_EQ (first->getParentComponent(), nullptr);
    EXPECT_TRUE (second->isVisible());

    second->generating = true; // keeps it through the posted prune
    auto* third = editor->createAiPanel ({}, {});
    first->generating = true;
    EXPECT_EQ (background(), (std::vector<AIPanelComponent*> { first, second }));

    // Activation swaps places with the shown panel.
    editor->activateAiPanel (first);
    EXPECT_EQ (shown(), first);
    EXPECT_EQ (background(), (std::vector<AIPanelComponent*> { third, second }));
    EXPECT_EQ (first->getBounds(), area);
    EXPECT_EQ (editor->getIndexOfChildComponent (first), index);

    // The shown panel, null and a stranger change nothing.
    AIPanelComponent stranger (*editor);
    for (auto* p : { first, static_cast<AIPanelComponent*> (nullptr), &stranger })
    {
        editor->activateAiPanel (p);
        EXPECT_EQ (shown(), first);
        EXPECT_EQ (background(), (std::vector<AIPanelComponent*> { third, second }));
    }

    // The posted prune removes the idle background panel (third) and keeps the busy one.
    pump (50);
    EXPECT_EQ (background(), std::vector<AIPanelComponent*> { second });
    EXPECT_EQ (editor->countBusyAiPanels(), 2);
}

TEST_F (AiSessionsTest, PoppedOutWindowShowsTheActivatedPanel)
{
    auto* first = shown();
    first->generating = true;
    editor->toggleAiPanelWindow();
    auto* window = editor->getAiPanelWindow();
    ASSERT_NE (window, nullptr);
    ASSERT_EQ (window->getContentComponent(), first);

    auto* second = editor->createAiPanel ({}, {});
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (window->getContentComponent(), second);
    EXPECT_EQ (first->getParentComponent(), nullptr);
    EXPECT_EQ (second->getParentComponent(), window->getContentComponent()->getParentComponent());
    EXPECT_EQ (editor->getIndexOfChildComponent (second), -1);

    // Docking back brings the shown panel home.
    editor->toggleAiPanelWindow();
    EXPECT_EQ (editor->getAiPanelWindow(), nullptr);
    EXPECT_EQ (second->getParentComponent(), editor.get());
    EXPECT_TRUE (second->isVisible());
    EXPECT_EQ (first->getParentComponent(), nullptr);
}

TEST_F (AiSessionsTest, SessionLookupAndStates)
{
    auto* a = shown();
    auto* b = editor->createAiPanel ({}, {});
    auto* c = editor->createAiPanel ({}, {});
    a->generating = b->generating = true; // survive the posted prunes
    pump (30);
    ASSERT_EQ (editor->getAiPanels(), (std::vector<AIPanelComponent*> { c, a, b }));
    a->activeSessionId = "s1";
    b->activeSessionId = "s1";
    c->activeSessionId = {};

    EXPECT_EQ (editor->findAiPanelForSession ({}), nullptr) << "even though the shown panel has an empty id";
    EXPECT_EQ (editor->findAiPanelForSession ("s1"), a) << "background panels first";
    EXPECT_EQ (editor->findAiPanelForSession ("nope"), nullptr);
    c->activeSessionId = "s3";
    EXPECT_EQ (editor->findAiPanelForSession ("s3"), c);

    // Busy background panel b finishes while hidden: state 2 until it is shown.
    a->generating = false;
    EXPECT_EQ (editor->getAiSessionState ("s1"), 1);
    b->generating = false;
    EXPECT_EQ (editor->getAiSessionState ("s1"), 0);
    editor->setAiPanelNeedsAttention (b, true);
    EXPECT_EQ (editor->getAiSessionState ("s1"), 2);
    editor->setAiPanelNeedsAttention (b, false);
    EXPECT_EQ (editor->getAiSessionState ("s1"), 2) << "only activation clears a mark";
    editor->setAiPanelNeedsAttention (c, true);
    EXPECT_FALSE (editor->aiPanelNeedsAttention (c)) << "the shown panel is never marked";
    EXPECT_EQ (editor->getAiSessionState ("s3"), 0);
    editor->setAiPanelNeedsAttention (nullptr, true);

    // A prune keeps the marked panel and drops the idle, seen one.
    editor->pruneIdleAiPanels();
    EXPECT_EQ (background(), std::vector<AIPanelComponent*> { b });
    EXPECT_EQ (editor->countBusyAiPanels(), 0);

    editor->activateAiPanel (b);
    EXPECT_EQ (editor->getAiSessionState ("s1"), 0);
    EXPECT_FALSE (editor->aiPanelNeedsAttention (b));
    b->generating = true;
    EXPECT_EQ (editor->getAiSessionState ("s1"), 1);
    EXPECT_EQ (editor->countBusyAiPanels(), 1);
}

TEST_F (AiSessionsTest, PanelLimitAfterPruning)
{
    fillBusy (MainComponent::maxAiPanels);
    pump (30);
    ASSERT_EQ ((int) editor->getAiPanels().size(), 1000);
    EXPECT_EQ (editor->countBusyAiPanels(), 1000);

    // 1000 busy panels: nothing is created and the user is told why.
    const int made = panelsMade;
    alerts.clear();
    EXPECT_EQ (editor->createAiPanel ({}, {}), nullptr);
    EXPECT_EQ (panelsMade, made);
    EXPECT_EQ (alerts, juce::StringArray ("Too many sessions running|Up to 1000 sessions can be open at once. "
                                          "Wait for one to finish, then try again."));
    EXPECT_EQ ((int) editor->getAiPanels().size(), 1000);

    // Ten idle, seen panels go first; a marked idle one stays.
    auto panels = background();
    for (int i = 0; i < 11; ++i)
    {
        panels[(size_t) (100 + i * 50)]->generating = false;
        panels[(size_t) (100 + i * 50)]->activeSessionId = "idle-" + juce::String (i);
    }
    editor->setAiPanelNeedsAttention (panels[600], true);
    alerts.clear();
    auto* created = editor->createAiPanel ({}, {});
    ASSERT_NE (created, nullptr);
    EXPECT_TRUE (alerts.isEmpty());
    EXPECT_EQ (shown(), created);
    EXPECT_EQ ((int) editor->getAiPanels().size(), 991);
    panels[600]->activeSessionId = "marked";
    EXPECT_EQ (editor->getAiSessionState ("marked"), 2);
    const auto remaining = editor->getAiPanels();
    EXPECT_NE (std::find (remaining.begin(), remaining.end(), panels[600]), remaining.end());
    // Pruned panels are gone (compared by session: a new panel may reuse a deleted one's address).
    EXPECT_EQ (std::count_if (remaining.begin(), remaining.end(),
                              [] (auto* p) { return p->activeSessionId.startsWith ("idle-"); }), 0);
}

TEST_F (AiSessionsTest, BackgroundPanelLaysOutWhenShownAgain)
{
    // A sign-in change lays out only panels on screen; a background panel catches up when shown.
    auto* first = shown();
    first->selectModel ("local/claude-cli");
    first->generating = true;
    auto* second = editor->createAiPanel ({}, {});
    ASSERT_NE (second, nullptr);
    ASSERT_EQ (shown(), second);
    ASSERT_EQ (first->getParentComponent(), nullptr);
    // Let the model catalogue answers of both panels arrive first: they lay a panel out themselves.
    ASSERT_TRUE (pumpUntil ([this] { return editor->getAuthManager().isModelCatalogLoaded(); }));
    pump (200);

    first->effortButton.setVisible (false);
    editor->getAuthManager().signOut();
    pump (100);
    EXPECT_FALSE (first->effortButton.isVisible());

    editor->activateAiPanel (first);
    ASSERT_EQ (shown(), first);
    EXPECT_TRUE (first->effortButton.isVisible());
}

TEST_F (AiSessionsTest, SaveProjectCopyRoundTrip)
{
    song().tempoBpm = 133.0;
    song().tracks[0].name = "Lead copy";
    const auto fileBefore = editor->getProjectFile();
    const auto history = song().undoManager->history.getUndoDescriptions();

    const auto target = appData.folder().getChildFile ("deep/er/still/copy.vlmx");
    ASSERT_FALSE (target.getParentDirectory().exists());
    ASSERT_TRUE (editor->saveProjectCopyTo (target));
    ASSERT_TRUE (target.existsAsFile());

    auto parsed = ProjectManager::loadProjectFile (target);
    ASSERT_NE (parsed, nullptr);
    EXPECT_TRUE (parsed->error.isEmpty()) << parsed->error;
    EXPECT_EQ (parsed->project.toJsonText(), song().cloneNormalised().toJsonText());
    EXPECT_EQ (parsed->project.tracks[0].name, "Lead copy");
    EXPECT_EQ (editor->getProjectFile(), fileBefore) << "the song stays bound to its own file";
    EXPECT_EQ (song().undoManager->history.getUndoDescriptions(), history);

    // A parent that is a file cannot become a folder: false, nothing written.
    const auto blocker = appData.folder().getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_FALSE (editor->saveProjectCopyTo (blocker.getChildFile ("copy.vlmx")));
    EXPECT_EQ (blocker.loadFileAsString(), "x");
}

TEST_F (AiSessionsTest, SecondExternalRequestWhileOneRunsIsAnsweredBusy)
{
    ExternalAiOptions first, second;
    first.prompt = "write a waltz";
    first.resultFile = appData.folder().getChildFile ("agent/first.json");
    second.prompt = "write a march";
    second.resultFile = appData.folder().getChildFile ("agent/out/second.json");

    EXPECT_EQ (editor->getExternalAiRunner(), nullptr);
    editor->runExternalAiRequest (first);
    auto* runner = editor->getExternalAiRunner();
    ASSERT_NE (runner, nullptr);
    EXPECT_TRUE (runner->isActive());
    const auto firstText = first.resultFile.loadFileAsString();
    EXPECT_EQ (juce::JSON::parse (firstText)["status"].toString(), "running");

    editor->runExternalAiRequest (second);
    EXPECT_EQ (editor->getExternalAiRunner(), runner) << "one runner";
    EXPECT_TRUE (runner->isActive());
    EXPECT_EQ (first.resultFile.loadFileAsString(), firstText) << "the first request is untouched";
    const auto busy = juce::JSON::parse (second.resultFile.loadFileAsString());
    auto* object = busy.getDynamicObject();
    ASSERT_NE (object, nullptr);
    EXPECT_EQ (object->getProperties().size(), 3);
    EXPECT_EQ (busy["status"].toString(), "busy");
    EXPECT_EQ (busy["prompt"].toString(), "write a march");
    EXPECT_EQ (busy["note"].toString(), "Another --ai request is still running.");

    // Once the first one ends, the runner takes the next request.
    runner->finish ("error", "stopped by the test");
    EXPECT_FALSE (runner->isActive());
    editor->runExternalAiRequest (second);
    EXPECT_TRUE (runner->isActive());
    EXPECT_EQ (juce::JSON::parse (second.resultFile.loadFileAsString())["status"].toString(), "running");
    runner->finish ("error", "stopped by the test");
}
} // namespace velmora::test
