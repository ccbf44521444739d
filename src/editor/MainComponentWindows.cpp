// Workspaces inside the main window, their floating windows and the two pop-out panels.
#include "editor/MainComponentParts.h"
#include "editor/MainWindowUtilities.h"

#include "panels/windows/DockWindows.h"
#include "platform/X11WindowState.h"

namespace
{
juce::String workspaceTitle (int view)
{
    switch (view)
    {
        case 1: return uiText ("Mixer", "ミキサー");
        case 2: return uiText ("Effects", "エフェクト");
        case 3: return uiText ("MIDI Editor", "MIDI エディター");
        case 4: return uiText ("AI Assistant", nullptr);
        default: return uiText ("Tracks", nullptr);
    }
}

bool typingInTextEditor()
{
    auto* editor = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
    return editor != nullptr && ! editor->isReadOnly();
}
} // namespace

void MainComponent::showWorkspace (int view)
{
    shownWorkspace = view;
    updateWorkspaceVisibility();

    if (view == 3)
        dockedPianoRoll->refreshFromProject();
    else if (view == 1)
        mixer->repaint();
    else if (view == 2)
        effects->repaint();
    else if (view == 4)
        aiWorkspace->repaint();

    lowerPanel->getPianoRoll().refreshFromProject();
    lowerPanel->getMixer().repaint();
    lowerPanel->getEffects().repaint();
    lowerPanel->repaint();

    // The shortcuts keep working, but a user typing (the AI prompt, for one) keeps the focus.
    if (! typingInTextEditor())
        grabKeyboardFocus();
}

void MainComponent::showWorkspaceWindow (int view)
{
    if (view == 0)
    {
        shownWorkspace = 0;
        updateWorkspaceVisibility();
        lowerPanel->getPianoRoll().refreshFromProject();
        lowerPanel->getMixer().repaint();
        lowerPanel->getEffects().repaint();
        lowerPanel->repaint();
        if (! typingInTextEditor())
            grabKeyboardFocus();
        return;
    }
    if (view == 3)
    {
        showMidiEditorWindow (-1);
        return;
    }
    if (view == 4)
    {
        if (aiPanelDockWindow == nullptr)
            toggleAiPanelWindow();
        return;
    }
    if (view != 1 && view != 2)
        return;

    if (auto* existing = getWorkspaceWindow (view))
    {
        existing->setVisible (true);
        existing->toFront (true);
        return;
    }

    std::unique_ptr<juce::Component> content;
    if (view == 1)
        content = std::make_unique<MixerWorkspaceComponent> (*this);
    else
        content = std::make_unique<EffectsWorkspaceComponent> (*this);
    const int width = view == 1 ? 1120 : 980, height = view == 1 ? 620 : 560;
    auto* window = new FloatingWorkspaceWindow (workspaceTitle (view), std::move (content), width, height);
    centreOnMainWindow (*window, *this, width, height);
    velmora::platform::showToolWindow (*window, *this);
    window->toFront (true);
    workspaceWindows.windows[view] = window;
}

juce::DocumentWindow* MainComponent::getWorkspaceWindow (int view) const
{
    const auto found = workspaceWindows.windows.find (view);
    return found != workspaceWindows.windows.end() ? found->second.getComponent() : nullptr;
}

juce::DocumentWindow* MainComponent::getAiPanelWindow() const noexcept
{
    return dynamic_cast<juce::DocumentWindow*> (aiPanelDockWindow.get());
}

juce::DocumentWindow* MainComponent::getEditorPanelWindow() const noexcept
{
    return dynamic_cast<juce::DocumentWindow*> (editorPanelDockWindow.get());
}

void MainComponent::toggleAiPanelWindow()
{
    if (aiPanelDockWindow != nullptr)
    {
        aiPanelWidth = juce::jmax (1, aiPanel->getWidth());
        if (auto* window = getAiPanelWindow())
            window->clearContentComponent();
        aiPanelDockWindow.reset();
        addAndMakeVisible (*aiPanel);
        aiPanel->toFront (false);
    }
    else
    {
        juce::WeakReference<MainComponent> weak (this);
        auto window = std::make_unique<PanelDockWindow> (uiText ("AI Assistant", nullptr), [weak]
        {
            juce::MessageManager::callAsync ([weak]
            {
                if (auto* main = weak.get(); main != nullptr && main->aiPanelDockWindow != nullptr)
                    main->toggleAiPanelWindow();
            });
        });
        removeChildComponent (aiPanel.get());
        window->setContentNonOwned (aiPanel.get(), false);
        window->setResizeLimits (340, 420, 2400, 1800);
        centreOnMainWindow (*window, *this, juce::jmax (aiPanelWidth, 380), juce::jmax (getHeight() - 120, 560));
        velmora::platform::showToolWindow (*window, *this);
        window->toFront (true);
        aiPanelDockWindow = std::move (window);
    }
    resized();
}

void MainComponent::toggleEditorPanelWindow()
{
    if (editorPanelDockWindow != nullptr)
    {
        lowerPanelHeight = juce::jmax (lowerPanel->getHeight(), 260);
        if (auto* window = getEditorPanelWindow())
            window->clearContentComponent();
        editorPanelDockWindow.reset();
        addAndMakeVisible (*lowerPanel);
    }
    else
    {
        juce::WeakReference<MainComponent> weak (this);
        auto window = std::make_unique<PanelDockWindow> (uiText ("Editor Panel", nullptr), [weak]
        {
            juce::MessageManager::callAsync ([weak]
            {
                if (auto* main = weak.get(); main != nullptr && main->editorPanelDockWindow != nullptr)
                    main->toggleEditorPanelWindow();
            });
        });
        removeChildComponent (lowerPanel.get());
        window->setContentNonOwned (lowerPanel.get(), false);
        window->setResizeLimits (640, 300, 3200, 1800);
        centreOnMainWindow (*window, *this, juce::jmax (getWidth() - 240, 900), juce::jmax (lowerPanelHeight + 40, 360));
        velmora::platform::showToolWindow (*window, *this);
        window->toFront (true);
        editorPanelDockWindow = std::move (window);
    }
    resized();
}

juce::String MainComponent::genrePrompt (const juce::String& genre)
{
    static const std::pair<const char*, const char*> prompts[] = {
        { "orchestra", "Write an orchestral piece with an expressive melody and a sense of musical storytelling." },
        { "lo-fi", "Write a lo-fi hip hop track that feels like unwinding somewhere familiar." },
        { "edm", "Write an electronic dance track with an irresistible groove and a satisfying sense of release." },
        { "jazz", "Write a jazz-funk track with a lively musical conversation between the parts." },
    };
    const auto lower = genre.toLowerCase();
    for (const auto& [key, prompt] : prompts)
        if (lower.contains (key))
            return prompt;
    return "Write a new song inspired by the current project.";
}

void MainComponent::applyGenrePrompt (const juce::String& genre)
{
    const auto text = genrePrompt (genre);
    if (aiPanel == nullptr)
        return;
    aiPanel->selectComposeMode();
    aiPanel->setPromptText (text);
}
