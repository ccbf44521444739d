#pragma once

#include "../ai_http/ChatFixtureServer.h"
#include "../ai_panel/PanelTestSupport.h"

#include "ai/panel/AIPanelParts.h"
#include "ai/service/AIComposeService.h"
#include "ai/service/agents/CliAgents.h"
#include "ai/service/sessions/ChatSessionStore.h"
#include "core/AppData.h"
#include "core/SecureCredentialStore.h"
#include "model/MusicProject.h"

namespace velmora::test
{
// The requests a send made, without the session-title request that follows a first stored answer.
inline std::vector<ai::LoggedRequest> chatRequests (const ai::ChatFixtureServer& server)
{
    auto all = server.requests();
    all.erase (std::remove_if (all.begin(), all.end(),
                               [] (const auto& r) { return r.body.contains ("You name chat conversations"); }),
               all.end());
    return all;
}

// The environment of the fake local agents: a folder of fake programs first on PATH (the system
// folders stay behind it for sh and sleep) and a temporary HOME, so that no real agent is found,
// and no Quor key. Set before the editor exists: its background threads read the environment.
struct FakeAgentEnvironment
{
    FakeAgentEnvironment()
    {
        fakeBin.createDirectory();
        fakeHome.createDirectory();
    }
    ~FakeAgentEnvironment() { root.deleteRecursively(); }

    juce::File root { juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-send-" + juce::Uuid().toString()) };
    juce::File fakeBin { root.getChildFile ("bin") };
    juce::File fakeHome { root.getChildFile ("home") };
    ScopedEnv pathEnv { "PATH", (fakeBin.getFullPathName() + ":/usr/bin:/bin").toRawUTF8() };
    ScopedEnv homeEnv { "HOME", fakeHome.getFullPathName().toRawUTF8() };
    ScopedEnv quorKeyEnv { "ARVALE_API_KEY", nullptr };
    ScopedEnv configEnv { "XDG_CONFIG_HOME", nullptr };
    ScopedEnv npmEnv { "NPM_CONFIG_PREFIX", nullptr };
    ScopedEnv npmLowerEnv { "npm_config_prefix", nullptr };
};

// A windowless editor's panel whose local agents are fake `claude`, `cursor-agent` and `codex`
// scripts. Scripts log each run's arguments to <name>.log beside them.
class SendPanelTest : protected FakeAgentEnvironment, public PanelTest
{
protected:
    SendPanelTest()
    {
        resetCliAvailabilityCacheForTesting();
        setCliWorkspaceTrusted (false);
        panel->alertAnswer = [this] (const juce::String& title, const juce::String&)
        {
            alertTitles.add (title);
            return alertResult;
        };
    }

    ~SendPanelTest() override
    {
        // Every worker ends (the servers answer or are stopped) before the next test's folders.
        if (panel != nullptr && panel->requestCancelFlag != nullptr)
            panel->requestCancelFlag->store (true);
        pumpUntil ([] { return AIPanelComponent::getLiveRequestWorkerCount() == 0; }, 15000);
        pump (30);
        resetCliAvailabilityCacheForTesting();
        setCliWorkspaceTrusted (false);
    }

    // A fake agent: authBody runs for its sign-in status command, anything else logs and prints
    // runBody's output.
    void fakeCli (const juce::String& name, const juce::String& authBody, const juce::String& runBody = "exit 0")
    {
        const auto script = fakeBin.getChildFile (name);
        const auto log = fakeBin.getChildFile (name + ".log").getFullPathName();
        script.replaceWithText ("#!/bin/sh\n"
                                "case \"$1 $2\" in\n"
                                "  \"auth status\"|\"login status\"|\"status \") " + authBody + " ;;\n"
                                "esac\n"
                                "echo \"$@\" >> '" + log + "'\n" + runBody + "\n",
                                false, false, "\n");
        script.setExecutePermission (true);
    }

    juce::StringArray cliRuns (const juce::String& name) const
    {
        return juce::StringArray::fromLines (fakeBin.getChildFile (name + ".log").loadFileAsString().trim());
    }

    static void store (const juce::String& key, const juce::String& value)
    {
        juce::PropertiesFile file (createSettingsFileOptions());
        if (key.endsWith ("piKey"))
            SecureCredentialStore::writeValue (file, key, value);
        else
            file.setValue (key, value);
        file.saveIfNeeded();
    }

    static juce::String stored (const juce::String& key)
    {
        juce::PropertiesFile file (createSettingsFileOptions());
        return file.containsKey (key) ? file.getValue (key) : "<absent>";
    }

    // The personal-key route to the fixture server with model "fixture-model".
    void useFixture (const ai::ChatFixtureServer& server, int mode)
    {
        ASSERT_TRUE (server.isRunning());
        store ("ai.credentialMode", "personal_api_key");
        store ("ai.apiKey", "fixture-key");
        store ("ai.directBaseUrl", server.url ("/v1"));
        panel->modelId = "fixture-model";
        panel->modeBox.setSelectedId (mode, juce::dontSendNotification);
    }

    void send (const juce::String& prompt)
    {
        panel->promptEditor.setText (prompt, false);
        panel->sendPromptFromEditor();
    }

    bool waitUntilIdle (int timeoutMs = 20000)
    {
        const bool idle = pumpUntil ([this] { return ! panel->generating.load()
                                                     && AIPanelComponent::getLiveRequestWorkerCount() == 0; }, timeoutMs);
        pump (50);
        return idle;
    }

    juce::String transcript() const { return panel->transcriptEditor.getText(); }

    const ChatSession* session() const { return ChatSessionStore::instance().findSession (panel->activeSessionId); }

    juce::StringArray alertTitles;
    int alertResult = 0;
};

inline juce::String toolReply (const juce::String& content, const juce::String& toolName)
{
    auto* function = new juce::DynamicObject();
    function->setProperty ("name", toolName);
    function->setProperty ("arguments", "{}");
    auto* call = new juce::DynamicObject();
    call->setProperty ("id", "call_1");
    call->setProperty ("type", "function");
    call->setProperty ("function", juce::var (function));
    auto* message = new juce::DynamicObject();
    message->setProperty ("role", "assistant");
    message->setProperty ("content", content);
    message->setProperty ("tool_calls", juce::Array<juce::var> { juce::var (call) });
    auto* choice = new juce::DynamicObject();
    choice->setProperty ("message", juce::var (message));
    choice->setProperty ("finish_reason", "tool_calls");
    auto* reply = new juce::DynamicObject();
    reply->setProperty ("choices", juce::Array<juce::var> { juce::var (choice) });
    return juce::JSON::toString (juce::var (reply), true);
}

inline juce::String plainReply (const juce::String& content)
{
    return "{\"choices\":[{\"message\":{\"role\":\"assistant\",\"content\":" + juce::JSON::toString (content)
           + "},\"finish_reason\":\"stop\"}]}";
}
} // namespace velmora::test
