// Workspaces in the main window, floating workspace windows and the two pop-out panels.
#include "../editor/EditorTestSupport.h"

#include "ai/panel/AIPanelComponent.h"
#include "panels/workspaces/LowerPanelComponent.h"

using namespace velmora::test;

namespace workspace_windows_test
{
class WorkspaceWindowsTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        editor->setSize (1400, 900);
    }
};

TEST_F (WorkspaceWindowsTest, MixerWindowIsReusedUntilClosed)
{
    editor->showWorkspaceWindow (1);
    auto* first = editor->getWorkspaceWindow (1);
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getName(), "Mixer");
    EXPECT_TRUE (first->isVisible());

    first->setVisible (false);
    editor->showWorkspaceWindow (1);
    EXPECT_EQ (editor->getWorkspaceWindow (1), first) << "a second request raises the same window";
    EXPECT_TRUE (first->isVisible());

    editor->showWorkspaceWindow (2);
    ASSERT_NE (editor->getWorkspaceWindow (2), nullptr);
    EXPECT_EQ (editor->getWorkspaceWindow (2)->getName(), "Effects");

    first->closeButtonPressed();
    ASSERT_TRUE (pumpUntil ([this] { return editor->getWorkspaceWindow (1) == nullptr; })) << "deleted after its close button";
    editor->showWorkspaceWindow (1);
    EXPECT_NE (editor->getWorkspaceWindow (1), nullptr) << "the next request makes a new window";

    editor->showWorkspaceWindow (7);
    EXPECT_EQ (editor->getWorkspaceWindow (7), nullptr);
}

TEST_F (WorkspaceWindowsTest, AiPanelPopsOutOnceAndDocksBackAtItsWidth)
{
    auto* panel = editor->getAiPanel();
    ASSERT_NE (panel, nullptr);
    editor->showWorkspaceWindow (4);
    auto* window = editor->getAiPanelWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (editor->isAiPanelPoppedOut());
    EXPECT_EQ (window->getName(), "AI Assistant");
    EXPECT_EQ (panel->getParentComponent(), window);

    editor->showWorkspaceWindow (4);
    EXPECT_EQ (editor->getAiPanelWindow(), window) << "asking again while popped out does nothing";

    window->setSize (500, 700);
    const int width = panel->getWidth();
    ASSERT_GT (width, 320);
    window->closeButtonPressed();
    ASSERT_TRUE (pumpUntil ([this] { return ! editor->isAiPanelPoppedOut(); }));
    EXPECT_EQ (panel->getParentComponent(), editor.get());
    EXPECT_TRUE (panel->isVisible());
    EXPECT_EQ (editor->getAiPanelWidth(), width);
    EXPECT_EQ (panel->getWidth() + 8, width) << "the docked strip (handle and panel) has that width";
}

TEST_F (WorkspaceWindowsTest, EditorPanelDockedBackLowStoresTheMinimumHeight)
{
    auto* lower = editor->getLowerPanel();
    editor->toggleEditorPanelWindow();
    auto* window = editor->getEditorPanelWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Editor Panel");
    EXPECT_TRUE (lower->isPoppedOut());

    // The window's limits keep the panel higher; set the height once the window hid itself and
    // before the posted dock-back runs.
    window->closeButtonPressed();
    lower->setSize (lower->getWidth(), 100);
    ASSERT_TRUE (pumpUntil ([this] { return editor->getEditorPanelWindow() == nullptr; }));
    EXPECT_EQ (lower->getParentComponent(), editor.get());
    EXPECT_EQ (editor->getLowerPanelHeight(), 260);
    EXPECT_EQ (lower->getHeight(), 260);
}

TEST_F (WorkspaceWindowsTest, ShowWorkspaceSwitchesViewsAndLeavesATypingFocus)
{
    juce::DocumentWindow main ("main", juce::Colours::black, 0, true);
    main.setContentNonOwned (editor.get(), true);
    main.setVisible (true);
    pump (100);

    const std::pair<int, juce::Component*> views[] = {
        { 1, nullptr }, { 3, editor->getDockedPianoRoll() }, { 0, editor->getTimeline() },
    };
    for (const auto& [view, component] : views)
    {
        editor->showWorkspace (view);
        EXPECT_EQ (editor->getShownWorkspace(), view);
        if (component != nullptr)
            EXPECT_TRUE (component->isVisible()) << view;
    }

    juce::TextEditor prompt;
    prompt.setBounds (10, 80, 200, 24);
    editor->addAndMakeVisible (prompt);
    prompt.grabKeyboardFocus();
    ASSERT_TRUE (pumpUntil ([&] { return prompt.hasKeyboardFocus (false); }, 2000));
    editor->showWorkspace (1);
    EXPECT_TRUE (prompt.hasKeyboardFocus (false)) << "typing keeps the focus";

    prompt.setReadOnly (true);
    editor->showWorkspace (0);
    EXPECT_FALSE (prompt.hasKeyboardFocus (false)) << "a read-only text hands the focus to the main window";
    editor->removeChildComponent (&prompt);
    main.clearContentComponent();
}

TEST_F (WorkspaceWindowsTest, GenrePromptsMatchByKeyIgnoringCase)
{
    const std::pair<const char*, const char*> cases[] = {
        { "Lo-Fi Chill", "Write a lo-fi hip hop track that feels like unwinding somewhere familiar." },
        { "classical", "Write a new song inspired by the current project." },
        { "ORCHESTRAL EDM", "Write an orchestral piece with an expressive melody and a sense of musical storytelling." },
        { "edm", "Write an electronic dance track with an irresistible groove and a satisfying sense of release." },
        { "Jazz Funk", "Write a jazz-funk track with a lively musical conversation between the parts." },
        { "", "Write a new song inspired by the current project." },
    };
    for (const auto& [genre, prompt] : cases)
        EXPECT_EQ (MainComponent::genrePrompt (genre), juce::String (prompt)) << genre;
}
} // namespace workspace_windows_test
