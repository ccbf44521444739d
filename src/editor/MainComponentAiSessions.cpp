// MainComponent: the registry of AI panels (parallel chat sessions), command-line AI requests and
// the song copy such a request saves.
#include "editor/MainComponentParts.h"

#include "ai/service/cli/ExternalAiRequestRunner.h"
#include "model/AtomicFile.h"

#include <algorithm>

// What the command-line request runner reads of this window and its shown AI panel.
class MainComponent::ExternalAiHostAdapter final : public ExternalAiHost
{
public:
    explicit ExternalAiHostAdapter (MainComponent& m) : main (m) {}

    bool hasDockedAiPanel() const override { return main.aiPanel != nullptr; }
    bool isProjectLoading() const override { return main.projectLoadInProgress; }
    bool isProcessorRebuildRunning() const override { return main.rebuildPending.load(); }
    const MusicProject& getProjectForExternalAi() const override { return *main.song; }
    juce::File getProjectFileForExternalAi() const override { return main.getProjectFile(); }
    bool saveProjectCopyTo (const juce::File& file) override { return main.saveProjectCopyTo (file); }

    void submitExternalPrompt (const juce::String& prompt) override
    {
        if (main.aiPanel != nullptr)
            main.aiPanel->submitExternalPrompt (prompt);
    }
    juce::String getAiPanelTranscript() const override
    {
        return main.aiPanel != nullptr ? main.aiPanel->transcriptEditor.getText() : juce::String();
    }
    bool isAiPanelGenerationRunning() const override { return main.aiPanel != nullptr && main.aiPanel->generating.load(); }

    int getNumModalComponentsShown() const override
    {
        return juce::ModalComponentManager::getInstance()->getNumModalComponents();
    }

private:
    MainComponent& main;
};

//==============================================================================
std::vector<AIPanelComponent*> MainComponent::getAiPanels() const
{
    std::vector<AIPanelComponent*> panels;
    panels.reserve (backgroundAiPanels.size() + 1);
    if (aiPanel != nullptr)
        panels.push_back (aiPanel.get());
    for (const auto& panel : backgroundAiPanels)
        panels.push_back (panel.get());
    return panels;
}

AIPanelComponent* MainComponent::findAiPanelForSession (const juce::String& sessionId) const
{
    if (sessionId.isEmpty())
        return nullptr;
    for (const auto& panel : backgroundAiPanels)
        if (panel->activeSessionId == sessionId)
            return panel.get();
    if (aiPanel != nullptr && aiPanel->activeSessionId == sessionId)
        return aiPanel.get();
    return nullptr;
}

bool MainComponent::aiPanelNeedsAttention (const AIPanelComponent* panel) const
{
    return std::find (aiPanelsWithUnseenResults.begin(), aiPanelsWithUnseenResults.end(), panel) != aiPanelsWithUnseenResults.end();
}

int MainComponent::getAiSessionState (const juce::String& sessionId) const
{
    for (auto* panel : getAiPanels())
    {
        if (panel->activeSessionId != sessionId)
            continue;
        if (panel->generating.load())
            return 1;
        if (aiPanelNeedsAttention (panel))
            return 2;
    }
    return 0;
}

int MainComponent::countBusyAiPanels() const
{
    const auto panels = getAiPanels();
    return (int) std::count_if (panels.begin(), panels.end(), [] (const AIPanelComponent* p) { return p->generating.load(); });
}

void MainComponent::activateAiPanel (AIPanelComponent* panel)
{
    if (panel == nullptr || panel == aiPanel.get())
        return;
    const auto found = std::find_if (backgroundAiPanels.begin(), backgroundAiPanels.end(),
                                     [panel] (const auto& owned) { return owned.get() == panel; });
    if (found == backgroundAiPanels.end())
        return;

    // The previously shown panel takes the new one's place in the background list.
    auto* wasShown = aiPanel.get();
    std::swap (aiPanel, *found);
    if (*found == nullptr)
        backgroundAiPanels.erase (found);

    aiPanelsWithUnseenResults.erase (std::remove (aiPanelsWithUnseenResults.begin(), aiPanelsWithUnseenResults.end(), panel),
                                     aiPanelsWithUnseenResults.end());

    if (auto* window = getAiPanelWindow())
    {
        window->setContentNonOwned (panel, false);
    }
    else if (wasShown != nullptr)
    {
        const auto bounds = wasShown->getBounds();
        const int index = getIndexOfChildComponent (wasShown);
        removeChildComponent (wasShown);
        addChildComponent (panel, index);
        panel->setBounds (bounds);
        panel->setVisible (true);
    }
    else
    {
        addAndMakeVisible (panel);
    }

    panel->updateParallelSessionsBadge();
    resized();

    juce::WeakReference<MainComponent> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* main = weak.get())
            main->pruneIdleAiPanels();
    });
}

AIPanelComponent* MainComponent::createAiPanel (const juce::String& sessionId, const juce::String& initialPrompt)
{
    if ((int) getAiPanels().size() >= maxAiPanels)
        pruneIdleAiPanels();
    if ((int) getAiPanels().size() >= maxAiPanels)
    {
        if (aiPanel != nullptr)
            aiPanel->showTooManySessionsMessage (maxAiPanels);
        return nullptr;
    }

    auto created = makeAiPanel ? makeAiPanel() : std::make_unique<AIPanelComponent> (*this);
    if (created == nullptr)
        return nullptr;
    auto* panel = created.get();
    backgroundAiPanels.push_back (std::move (created));
    if (aiPanel != nullptr)
        panel->setSize (aiPanel->getWidth(), aiPanel->getHeight());

    if (sessionId.isNotEmpty())
        panel->openChatSession (sessionId);
    else
        panel->openNewChatSession();

    activateAiPanel (panel);
    if (initialPrompt.isNotEmpty())
        panel->submitExternalPrompt (initialPrompt);
    return panel;
}

void MainComponent::setAiPanelNeedsAttention (AIPanelComponent* panel, bool needsAttention)
{
    // Only background panels are marked: a mark names an owned panel until activation or pruning.
    const bool inBackground = std::any_of (backgroundAiPanels.begin(), backgroundAiPanels.end(),
                                           [panel] (const auto& owned) { return owned.get() == panel; });
    if (needsAttention && panel != nullptr && inBackground && ! aiPanelNeedsAttention (panel))
        aiPanelsWithUnseenResults.push_back (panel);
    if (aiPanel != nullptr)
        aiPanel->updateParallelSessionsBadge();
}

void MainComponent::pruneIdleAiPanels()
{
    // Taken out first and deleted afterwards, so that nothing a panel does while it goes sees a
    // half-pruned list.
    std::vector<std::unique_ptr<AIPanelComponent>> idle;
    auto keep = backgroundAiPanels.begin();
    for (auto& owned : backgroundAiPanels)
    {
        if (owned->generating.load() || aiPanelNeedsAttention (owned.get()))
            *keep++ = std::move (owned);
        else
            idle.push_back (std::move (owned));
    }
    backgroundAiPanels.erase (keep, backgroundAiPanels.end());
    idle.clear();
}

//==============================================================================
void MainComponent::runExternalAiRequest (const ExternalAiOptions& request)
{
    if (externalAiRunner == nullptr)
    {
        externalAiHost = std::make_unique<ExternalAiHostAdapter> (*this);
        externalAiRunner = std::make_unique<ExternalAiRequestRunner> (*externalAiHost);
    }
    else if (externalAiRunner->isActive())
    {
        juce::Logger::writeToLog ("[ExternalAI] busy: another request is still running.");
        writeExternalAiBusyResult (request);
        return;
    }
    externalAiRunner->start (request);
}

bool MainComponent::saveProjectCopyTo (const juce::File& file)
{
    capturePluginStatesIntoProject();
    MusicProject copy (*song);
    if (! copy.normaliseInPlace())
    {
        juce::Logger::writeToLog ("MainComponent::saveProjectCopyTo: the song could not be normalised.");
        return false;
    }
    if (! file.getParentDirectory().createDirectory())
    {
        juce::Logger::writeToLog ("MainComponent::saveProjectCopyTo: cannot create " + file.getParentDirectory().getFullPathName());
        return false;
    }
    juce::String reason;
    if (writeTextFileAtomically (file, copy.toJsonText(), reason))
        return true;
    juce::Logger::writeToLog ("MainComponent::saveProjectCopyTo: could not write " + file.getFullPathName() + ": " + reason);
    return false;
}
