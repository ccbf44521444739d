#include "selftest/AiConnectionSmoke.h"
#include "selftest/PromoCapture.h"

#include "ai/panel/AIPanelComponent.h"
#include "ai/service/AIComposeService.h"
#include "ai/service/sessions/ChatSessionStore.h"
#include "account/AuthManager.h"
#include "ai/tools/AgentToolCatalog.h"
#include "core/AppArguments.h"
#include "core/ProcessRoles.h"
#include "core/SettingsFile.h"
#include "editor/MainComponent.h"
#include "selftest/SmokeHarness.h"

#include <algorithm>
#include <iostream>
#include <memory>

namespace
{
using ConnectionPanelPointer = juce::Component::SafePointer<AIPanelComponent>;

const char* const localAgentModels[] = { "local/codex-app-server/gpt-5.5", "local/claude-cli/claude-sonnet-5",
                                         "local/cursor-cli/cursor-grok-4.5-high" };

juce::String connectionText (const char* text) { return juce::String::fromUTF8 (text); }

const char* const connectionPromptUtf8 = "接続テストです。「OK」とだけ返事してください。";
const char* const noToolsSentenceUtf8 = "ツールは使わないでください。";
const char* const firstParallelPromptUtf8 = "並行テスト1: 日本の四季を一語ずつ、4つ挙げてください。";
const char* const secondParallelPromptUtf8 = "並行テスト2: 「OK」とだけ返事してください。";

constexpr int connectionPanelWidth = 520, connectionPanelHeight = 850;
constexpr double panelWaitLimitMs = 240000.0, panelIdleMs = 3000.0, parallelWaitLimitMs = 300000.0;

void printConnectionLine (const juce::String& line) { std::cout << line << std::endl; }

double connectionNowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// Pictures of this check are a by-product: a failed write is silent.
void writeConnectionPicture (const juce::File& file, juce::Component* component)
{
    if (component == nullptr)
        return;
    file.getParentDirectory().createDirectory();
    saveUiSnapshot (file, *component);
}

bool isPanelGenerating (const ConnectionPanelPointer& panel) { return panel != nullptr && panel->generating.load(); }

int countAssistantTurns (const ChatSession* session)
{
    if (session == nullptr)
        return 0;
    return (int) std::count_if (session->turns.begin(), session->turns.end(), [] (const ChatTurn& t) { return t.role == "assistant"; });
}

// A session's turns as they stood, to tell whether a run added an assistant reply. The store keeps
// at most maxTurns, so a full session is compared by its last turn as well as by its length.
struct SessionMark
{
    juce::String id;
    size_t turnCount = 0;
    juce::String lastText;

    static SessionMark of (const juce::String& id)
    {
        SessionMark mark { id };
        if (const auto* session = ChatSessionStore::instance().findSession (id); session != nullptr && ! session->turns.empty())
        {
            mark.turnCount = session->turns.size();
            mark.lastText = session->turns.back().text;
        }
        return mark;
    }

    bool endsWithNewAssistantTurn (const juce::String& currentId) const
    {
        const auto* session = ChatSessionStore::instance().findSession (currentId);
        if (session == nullptr || session->turns.empty() || session->turns.back().role != "assistant")
            return false;
        if (currentId != id)
            return true;
        return session->turns.size() != turnCount || session->turns.back().text != lastText;
    }
};

juce::String connectionOnOneLine (const juce::String& text) { return text.replace ("\r\n", "  "); }
} // namespace

//==============================================================================
juce::String aiConnectionPanelValue (const juce::String& commandLine)
{
    for (const auto& token : tokeniseCommandLine (commandLine))
        if (const auto argument = unquoteArgument (token); argument.startsWith ("--panel="))
            return argument.fromFirstOccurrenceOf ("=", false, false);
    return {};
}

AiConnectionSmokeChoice chooseAiConnectionSmoke (const juce::String& commandLine)
{
    using Check = AiConnectionSmokeChoice::Check;
    const auto panelValue = aiConnectionPanelValue (commandLine);

    if (commandLine.contains ("--promo-capture"))
    {
        const bool english = commandLine.contains ("--promo-en");
        return { Check::promoCapture, {}, english ? "build/promo/en" : "build/promo/ja", english };
    }
    if (commandLine.contains ("--attach-strip"))
        return { Check::attachStrip, {}, "build/ai-attach-strip.png" };
    if (commandLine.contains ("--parallel"))
        return { Check::parallelSessions, panelValue.isNotEmpty() ? panelValue : juce::String (localAgentModels[0]), "build" };
    if (panelValue.isNotEmpty())
        return { Check::panelConnection, panelValue == "current" ? juce::String() : panelValue, "build/ai-panel-connection.png" };
    return {};
}

juce::String agentConnectionLine (bool passed, const juce::String& model, double seconds, const juce::String& detail)
{
    return juce::String (passed ? "PASS " : "FAIL ") + model + " " + juce::String (seconds, 1) + "s "
         + connectionOnOneLine (detail.substring (0, 400));
}

//==============================================================================
bool runLocalAgentConnectionSmoke()
{
    const AIComposeService service;
    const juce::var tools (AgentToolCatalog::buildChatToolSchemas (1));
    const auto userPrompt = connectionText (connectionPromptUtf8) + connectionText (noToolsSentenceUtf8);

    bool allPassed = true;
    for (const auto* model : localAgentModels)
    {
        const auto started = connectionNowMs();
        const auto result = service.sendChatWithTools ({}, model, "You are a DAW assistant. Reply in Japanese.", userPrompt, tools,
                                                       AiRequestCallbacks {});
        const bool passed = result.errorText.isEmpty() && result.answer.isNotEmpty();
        allPassed = allPassed && passed;
        printConnectionLine (agentConnectionLine (passed, model, (connectionNowMs() - started) / 1000.0, passed ? result.answer : result.errorText));
    }
    return allPassed;
}

bool runAiPanelConnectionSmoke (const juce::String& model, const juce::File& image)
{
    auto main = std::make_unique<MainComponent> (false);
    ConnectionPanelPointer panel (main->getAiPanel());
    if (panel == nullptr)
    {
        printConnectionLine ("FAIL no AI panel");
        return false;
    }

    panel->setSize (connectionPanelWidth, connectionPanelHeight);
    runMessageLoopFor (500);
    if (model.isNotEmpty())
        panel->selectModel (model);
    printConnectionLine ("model=" + panel->resolveModelId());
    writeConnectionPicture (image.getSiblingFile (image.getFileNameWithoutExtension() + "-before.png"), panel);

    const auto before = SessionMark::of (panel->activeSessionId);
    const int errorsBefore = panel->errorMessagesShown;
    const int transcriptStart = panel->transcriptEditor.getText().length();
    panel->submitExternalPrompt (connectionText (connectionPromptUtf8));

    // The idle clock restarts while the request runs; a modal question ends the wait unanswered.
    const auto started = connectionNowMs();
    auto idleSince = connectionNowMs();
    while (panel != nullptr && connectionNowMs() - started < panelWaitLimitMs)
    {
        runMessageLoopFor (100);
        if (juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
        {
            printConnectionLine ("MODAL dialog is waiting for the user");
            break;
        }
        if (isPanelGenerating (panel))
            idleSince = connectionNowMs();
        else if (connectionNowMs() - idleSince > panelIdleMs)
            break;
    }

    if (panel == nullptr)
    {
        printConnectionLine ("FAIL no AI panel");
        return false;
    }
    printConnectionLine ("TRANSCRIPT<<" + panel->transcriptEditor.getText().substring (transcriptStart).trim() + ">>");
    writeConnectionPicture (image, panel);

    // Generation ending is not enough: a failed request ends it too.
    return ! panel->generating.load() && before.endsWithNewAssistantTurn (panel->activeSessionId)
        && panel->errorMessagesShown == errorsBefore;
}

bool runParallelAiSessionsSmoke (const juce::String& model, const juce::File& folder)
{
    auto main = std::make_unique<MainComponent> (false);
    ConnectionPanelPointer first (main->getAiPanel());
    if (first == nullptr)
        return false;
    folder.createDirectory();

    first->setSize (connectionPanelWidth, connectionPanelHeight);
    runMessageLoopFor (300);
    first->selectModel (model);
    first->submitExternalPrompt (connectionText (firstParallelPromptUtf8));
    runMessageLoopFor (300);

    bool allPassed = true;
    printSmokeCheck ("first session is running", isPanelGenerating (first), allPassed);

    const auto keptId = first != nullptr ? first->activeSessionId : juce::String();
    if (first != nullptr)
    {
        first->showSessionListPage();
        runMessageLoopFor (100);
        first->setPromptText (connectionText (secondParallelPromptUtf8));
        first->sendPromptFromEditor();
        runMessageLoopFor (300);
    }
    ConnectionPanelPointer second (main->getAiPanel());
    const bool secondShown = second != nullptr && second.getComponent() != first.getComponent();
    printSmokeCheck ("a second host is on screen", secondShown, allPassed);
    if (! secondShown)
        return false;

    second->selectModel (model);
    printSmokeCheck ("both sessions run at once",
                     isPanelGenerating (first) && isPanelGenerating (second) && main->countBusyAiPanels() == 2, allPassed);

    const auto secondId = second->activeSessionId;
    printSmokeCheck ("the first session keeps its own id",
                     first != nullptr && first->activeSessionId == keptId && secondId != keptId, allPassed);

    second->showSessionListPage();
    runMessageLoopFor (200);
    writeConnectionPicture (folder.getChildFile ("ai-parallel-list-running.png"), second);
    const auto started = connectionNowMs();
    while ((isPanelGenerating (first) || isPanelGenerating (second)) && connectionNowMs() - started < parallelWaitLimitMs)
        runMessageLoopFor (200);
    runMessageLoopFor (500);
    printSmokeCheck ("both requests finish", ! isPanelGenerating (first) && ! isPanelGenerating (second), allPassed);

    const auto& store = ChatSessionStore::instance();
    printSmokeCheck ("each session got its own reply",
                     countAssistantTurns (store.findSession (keptId)) == 1 && countAssistantTurns (store.findSession (secondId)) == 1,
                     allPassed);
    printSmokeCheck ("the hidden session is marked finished", main->getAiSessionState (keptId) == 2, allPassed);

    bool reopened = false;
    if (second != nullptr)
    {
        second->updateParallelSessionsBadge();
        runMessageLoopFor (200);
        writeConnectionPicture (folder.getChildFile ("ai-parallel-list-done.png"), second);
        second->openChatSession (keptId);
        runMessageLoopFor (300);
        reopened = first != nullptr && main->getAiPanel() == first.getComponent() && first->isConversationShown();
    }
    printSmokeCheck ("opening the finished session shows its host", reopened, allPassed);

    writeConnectionPicture (folder.getChildFile ("ai-parallel-first.png"), first);
    printConnectionLine ("FIRST<<" + (first != nullptr ? connectionOnOneLine (first->transcriptEditor.getText().trim()) : juce::String()) + ">>");
    return allPassed;
}

bool runAttachStripSmoke (const juce::File& image)
{
    // The panel asks the account server for its model list as it is built; in an isolated folder
    // the account's server is a loopback address that refuses, so the check reaches no network.
    if (ProcessRoleTable::hasIsolatedAppData())
    {
        SettingsFile account (AuthManager::makeAuthFileOptions());
        account.setValue ("auth.serverUrl", "http://127.0.0.1:1");
        if (! account.save())
        {
            printConnectionLine ("FAIL the account fixture could not be written");
            return false;
        }
    }

    auto main = std::make_unique<MainComponent> (false);
    auto* panel = main->getAiPanel();
    if (panel == nullptr)
    {
        printConnectionLine ("FAIL no AI panel");
        return false;
    }

    panel->setSize (connectionPanelWidth, connectionPanelHeight);
    runMessageLoopFor (300);
    panel->startNewChatSession();
    panel->resized();
    const auto promptBounds = panel->promptEditor.getBounds();

    image.getParentDirectory().createDirectory();
    const auto sample = image.getSiblingFile ("attach-strip-sample.png");
    juce::Image pixels (juce::Image::ARGB, 8, 8, true);
    writeSnapshotPng (sample, pixels);

    auto& strip = panel->attachmentStripButton;
    panel->pendingAttachments.push_back (sample);
    panel->refreshChatHeader();
    const bool shown = strip.isVisible() && strip.getHeight() > 0 && strip.getBottom() <= panel->promptEditor.getY()
                    && strip.getButtonText().contains (sample.getFileName());
    const bool keptWhileShown = panel->promptEditor.getBounds() == promptBounds;
    writeConnectionPicture (image, panel);

    panel->pendingAttachments.clear();
    panel->refreshChatHeader();
    const bool hidden = ! strip.isVisible() && panel->promptEditor.getBounds() == promptBounds;

    bool allPassed = true;
    printSmokeCheck ("strip shows the attachment above the prompt", shown, allPassed);
    printSmokeCheck ("prompt keeps its size and place", keptWhileShown, allPassed);
    printSmokeCheck ("strip hides again when cleared", hidden, allPassed);
    sample.deleteFile();
    return allPassed;
}

bool runAiConnectionSmoke (const AiConnectionSmokeChoice& choice)
{
    using Check = AiConnectionSmokeChoice::Check;
    const auto path = juce::File::getCurrentWorkingDirectory().getChildFile (choice.path);
    switch (choice.check)
    {
        case Check::promoCapture:     return runPromoCapture (path, ! choice.english);
        case Check::attachStrip:      return runAttachStripSmoke (path);
        case Check::parallelSessions: return runParallelAiSessionsSmoke (choice.model, path);
        case Check::panelConnection:  return runAiPanelConnectionSmoke (choice.model, path);
        case Check::localAgents:      break;
    }
    return runLocalAgentConnectionSmoke();
}
