// Group 4 of the DAW-control self-test: the agent access and the panel's mode, the AI access
// settings check, an optional run of a real local agent, the dispatcher's refusal at inspection
// access, the access icon, the streamed transcript and the recovery after a local agent's sign-in
// failure. It runs after group 3 on the same editor, panel and report.
#include "selftest/DawControlSmoke.h"

#include "ai/panel/AIPanelComponent.h"
#include "ai/panel/conversation/AIConversationText.h"
#include "ai/service/AIComposeService.h"
#include "ai/tools/AgentToolCatalog.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "selftest/AiAccessSettingsSmoke.h"

#include <iostream>

namespace DawAccessRows
{
constexpr int composeMode = 1, autoMode = 3, chatOnlyMode = 5;

// The panel at a width, laid out at once.
void sizePanel (AIPanelComponent& panel, int width)
{
    panel.setSize (width, 800);
    panel.resized();
}

// The panel's "request running" flags, both set or both cleared.
void setRequestRunning (AIPanelComponent& panel, bool running)
{
    panel.generating = running;
    panel.agentJobPending = running;
}

juce::String nativeAgentPrompt (const juce::File& evidence)
{
    return "QA task confined to this one test file: " + evidence.getFullPathName()
           + ". Use your native command/file tools to create it with exact UTF-8 content AGENT_NATIVE_OK, then read it to "
             "verify. Do not edit any other file, do not use the network. Afterwards return the DAW tool get_plugin_status "
             "with empty args using the stated compact JSON format.";
}

class AccessRows
{
public:
    explicit AccessRows (DawSmokeRun& r) : run (r), panel (r.panel) {}

    void runRows()
    {
        modeAndAccess();
        run.afterOperation (group, 4);
        run.record ("real AI settings control shared permissions and native profiles",
                    runAiAccessSettingsSmoke (run.main, run.outputFolder));
        nativeAgent();
        inspectionRefusal();
        accessIcon();
        transcript();
        signIn();
    }

private:
    static constexpr int group = 4;
    DawSmokeRun& run;
    AIPanelComponent& panel;

    void modeAndAccess()
    {
        panel.modeBox.setSelectedId (chatOnlyMode, juce::dontSendNotification);
        panel.setAgentAccess (2);
        run.afterOperation (group, 1);
        run.record ("explicit full access switches a blocking conversation mode to Auto",
                    panel.modeBox.getSelectedId() == autoMode && panel.getEffectiveAgentAccess() == 2);

        panel.modeBox.setSelectedId (composeMode, juce::dontSendNotification);
        panel.setAgentAccess (2);
        run.afterOperation (group, 2);
        run.record ("full access leaves the data-only compose route for tool-capable Auto", panel.modeBox.getSelectedId() == autoMode);

        setRequestRunning (panel, true);
        panel.requestAgentAccess = 0;
        panel.setAgentAccess (2);
        run.afterOperation (group, 3);
        run.record ("access setting cannot escalate the running request", panel.getEffectiveAgentAccess() == 0);
        setRequestRunning (panel, false);
        panel.requestAgentAccess = 2;
    }

    // Only with VELMORA_TEST_LOCAL_AGENT: the agent named there, at full access, writes and reads
    // the evidence file in the workspace and answers with a get_plugin_status call.
    void nativeAgent()
    {
        const auto agent = juce::SystemStats::getEnvironmentVariable ("VELMORA_TEST_LOCAL_AGENT", {});
        if (agent.isEmpty())
            return;

        const auto evidence = run.workspaceFolder.getChildFile ("native-agent-evidence.txt");
        AIComposeService service;
        AiRequestCallbacks callbacks;
        callbacks.agentAccess = panel.getEffectiveAgentAccess();
        const auto result = service.sendChatWithTools ({}, agent, "You are testing the explicitly granted full-access coding-agent runtime.",
                                                       nativeAgentPrompt (evidence),
                                                       juce::var (AgentToolCatalog::buildChatToolSchemas (2)), callbacks);
        if (result.errorText.isNotEmpty())
            std::cout << "Native agent test error: " << result.errorText << std::endl;

        bool toolReturned = false;
        for (const auto& call : result.toolCalls)
            toolReturned = toolReturned || call.name == "get_plugin_status";
        run.afterOperation (group, 5);
        run.record ("actual local model has native write/read access and returns parsed DAW tools",
                    result.errorText.isEmpty() && evidence.loadFileAsString().trim() == "AGENT_NATIVE_OK" && toolReturned);
    }

    void inspectionRefusal()
    {
        panel.requestAgentAccess = 0;
        panel.requestSongTabId = run.main.getProject().getActiveTabId();
        panel.generating = true;
        // As the tool run of a Quor plan: the batch ends the request instead of asking a model again.
        panel.agentFinalStep = true;
        panel.executeToolCalls ({ { "agent_files", objectArguments() } }, {}, {});
        run.afterOperation (group, 6);
        run.record ("real agent dispatcher enforces inspection access",
                    panel.agentStepResults.joinIntoString (" ").contains ("access_denied"));
        panel.agentFinalStep = false;
        panel.generating = false;
    }

    static juce::var objectArguments()
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("action", "write");
        object->setProperty ("path", "example.txt");
        object->setProperty ("content", "first\nsecond");
        return juce::var (object);
    }

    void accessIcon()
    {
        panel.configuredAgentAccess = 2;
        panel.updateAgentAccessButton();
        panel.showConversationPage();
        sizePanel (panel, 420);
        run.afterOperation (group, 7);
        const auto& button = panel.accessButton;
        run.record ("input access is a compact library icon with an accessible full-access label",
                    button.isVisible() && button.getWidth() == 30 && button.getIcon() != nullptr
                        && button.getButtonText().isEmpty() && button.getTitle().contains (uiText ("Full access", "フルアクセス")));
        run.saveDawSmokePng ("ai-assist-full-access.png", panel);
    }

    void transcript()
    {
        const auto rememberedTranscript = panel.transcriptEditor.getText();
        panel.setTranscriptText ({}, true);
        sizePanel (panel, 355);
        setRequestRunning (panel, true);
        panel.beginStreamingTurn (false);
        panel.appendStreamedReasoning (uiText ("Checking the installed instruments.\nChoosing a VST3 patch for this track.",
                                               "インストール済みの音源を確認します。\nこのトラックに合うVST3の音色を選びます。"));
        panel.appendStreamedAnswer ("{\"tool\":\"set_instrument\",\"args\":{");
        panel.renderStreamingTurn();
        run.afterOperation (group, 8);
        {
            const auto text = panel.transcriptEditor.getText();
            run.record ("partial tool JSON is hidden while labelled reasoning remains visible",
                        ! text.contains ("set_instrument") && text.contains (uiText ("Internal thinking\n", "内部思考\n")));
        }

        panel.appendStreamedAnswer ("\"soundName\":\"Chill Keys\"}}");
        panel.appendStreamedAnswer (uiText ("\nI will use the selected VST3 sound.\nThe existing notes will be preserved.",
                                            "\n選んだVST3音源を使用します。\n既存のノートは維持します。"));
        panel.setStreamingStatusDetail (uiText ("Codex is continuing the operation.\nReading the selected instrument's settings.",
                                                "Codexが処理を続けています。\n選択した音源の設定を確認しています。"));
        panel.renderStreamingTurn();
        run.afterOperation (group, 9);
        {
            const auto text = panel.transcriptEditor.getText();
            run.record ("reasoning and answer render as separate multiline sections",
                        text.contains (uiText ("Answer\n", "回答\n")) && text.contains ("\n" + uiText ("The existing notes", "既存のノート"))
                            && ! text.contains ("Chill Keys"));
        }

        run.afterOperation (group, 10);
        {
            const int i = panel.transcriptEditor.getText().indexOf (uiText ("Internal thinking", "内部思考"));
            const auto& indicator = panel.processingIndicator;
            run.record ("wrapped activity reserves enough space before the thinking block",
                        indicator.isVisible() && panel.processingIndicatorHeight() > 60 && i >= 0
                            && panel.transcriptEditor.getCaretRectangleForCharIndex (i).getY() >= indicator.getBottom());
        }
        run.saveDawSmokePng ("ai-transcript-multiline-355.png", panel);
        sizePanel (panel, 420);
        panel.renderStreamingTurn();
        run.saveDawSmokePng ("ai-transcript-multiline-420.png", panel);

        panel.streamedAnswer = stripToolCallJson (panel.streamedAnswer, false);
        panel.finishStreamingTurn();
        const auto history = panel.conversationTurnsForRequest ({});
        run.afterOperation (group, 11);
        {
            bool reasoningSent = false;
            for (const auto& turn : history)
                reasoningSent = reasoningSent || turn.role == "reasoning";
            run.record ("reasoning remains labelled after completion and is excluded from model history",
                        panel.transcriptEditor.getText().contains (uiText ("Internal thinking\n", "内部思考\n")) && ! reasoningSent);
        }
        setRequestRunning (panel, false);
        panel.setTranscriptText (rememberedTranscript, true);
    }

    void signIn()
    {
        const auto rememberedPrompt = panel.promptEditor.getText();
        panel.promptEditor.clear();
        auto& button = panel.cliSignInButton;

        panel.signedInClis.addIfNotAlreadyThere ("claude");
        panel.noteCliRunOutcome ("local/claude-cli", "Not logged in. Please run /login", "Keep this failed request");
        run.afterOperation (group, 12);
        run.record ("Claude runtime auth rejection shows a usable sign-in action and invalidates cached login",
                    button.isVisible() && button.isEnabled() && button.getWidth() >= 90 && button.onClick != nullptr
                        && panel.cliSignInNotice.getText().contains ("Claude Code") && ! panel.signedInClis.contains ("claude"));

        run.afterOperation (group, 13);
        run.record ("authentication failure restores the unsent prompt for retry",
                    panel.promptEditor.getText() == "Keep this failed request");

        sizePanel (panel, 355);
        run.saveDawSmokePng ("ai-claude-sign-in-required.png", panel);
        panel.promptEditor.setText ("New text typed while waiting", false);
        panel.signedInClis.addIfNotAlreadyThere ("cursor");
        panel.noteCliRunOutcome ("local/cursor-cli", "Authentication required. Please run 'agent login' first", "Old request");
        run.afterOperation (group, 14);
        run.record ("Cursor runtime auth rejection offers Cursor login even after cached status success",
                    button.isVisible() && panel.cliSignInNotice.getText().contains ("Cursor")
                        && panel.pendingSignInModelId == "local/cursor-cli" && ! panel.signedInClis.contains ("cursor"));

        run.afterOperation (group, 15);
        run.record ("authentication recovery preserves a newer user draft", panel.promptEditor.getText() == "New text typed while waiting");

        run.saveDawSmokePng ("ai-cursor-sign-in-required.png", panel);
        panel.noteCliRunOutcome ("local/cursor-cli", "Rate limited", "Old request");
        run.afterOperation (group, 16);
        run.record ("unrelated errors do not dismiss the pending login action", button.isVisible());

        panel.noteCliRunOutcome ("local/cursor-cli", {}, {});
        run.afterOperation (group, 17);
        run.record ("successful retry dismisses login notice and updates the provider cache",
                    ! button.isVisible() && panel.pendingSignInModelId.isEmpty() && panel.signedInClis.contains ("cursor"));

        panel.promptEditor.setText (rememberedPrompt, false);
        sizePanel (panel, 420);
        run.afterOperation (group, 18);
        run.record ("chat system prompt prefers available VST3 over built-in MIDI",
                    panel.buildAgentSystemPrompt().contains ("INSTRUMENT SELECTION PRIORITY"));
    }
};
} // namespace DawAccessRows

void runDawAgentAccessChecks (DawSmokeRun& run)
{
    DawAccessRows::AccessRows (run).runRows();
}
