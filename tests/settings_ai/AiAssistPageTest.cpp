#include "../settings/SettingsTestSupport.h"
#include "TableTexts.h"
#include "ExternalTools.h"
#include "FakeAgentPrograms.h"
#include "TestAppData.h"

#include "i18n/tools/UiTextTableFile.h"
#include "ai/panel/AIModelPicker.h"
#include "ai/panel/AIPanelAgentAccess.h"
#include "ai/panel/AIPanelComponent.h"
#include "account/AuthManager.h"
#include "settings/AccountSettingsPage.h"
#include "platform/SecretBox.h"
#include "settings/AiAssistSettingsPage.h"

#include <atomic>
#include <dlfcn.h>
#include <map>
#include <optional>
#include <regex>
#include <thread>
#include <tuple>

using namespace velmora::test;

namespace
{
constexpr const char* testKey = "sk-velmora-test-31337";
constexpr const char* testQuorKey = "arv-velmora-test-4242";

// A python3 server on 127.0.0.1 for the provider lists and the account service's catalogue:
// "/ok/models" answers the mixed list, "/slow/models" the same after 1.5 s, other "/models" 401;
// "/api/ai-proxy/models" answers the hosted catalogue, or 503 once failCatalogue() was called.
class ModelServer final
{
public:
    ModelServer()
    {
        folder.createDirectory();
        const auto portFile = folder.getChildFile ("port");
        const auto script = folder.getChildFile ("server.py");
        script.replaceWithText (R"PY(
import http.server, json, sys, time, os
MIXED = json.dumps({"data": [{"id": "b"}, {"id": "A", "name": "  Alpha  "}, {"id": "b"}, {"id": " "}, "bare"]}).encode()
CATALOGUE = json.dumps({"models": [
    {"id": "x-ai/grok-test", "displayName": "Grok Test", "tier": "standard", "defaultReasoningEffort": "high", "reasoningEffortLocked": True},
    {"id": "openai/gpt-5-mini", "displayName": "GPT-5 mini", "tier": "standard"},
    {"id": "anthropic/claude-test", "displayName": "Claude Test", "tier": "pro"},
    {"id": "openai/gpt-6-astra", "displayName": "GPT-6 Astra", "tier": "pro"},
    {"id": "local/claude-cli/sonnet", "displayName": "Sonnet", "tier": "local"}]}).encode()
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        if self.path == "/api/ai-proxy/models":
            failing = os.path.exists(sys.argv[2])
            code, body = (503, b"{}") if failing else (200, CATALOGUE)
        elif self.path in ("/ok/models", "/slow/models"):
            if self.path.startswith("/slow"): time.sleep(1.5)
            code, body = 200, MIXED
        else:
            code, body = 401, b"{}"
        self.send_response(code); self.send_header("Content-Length", str(len(body))); self.end_headers(); self.wfile.write(body)
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
open(sys.argv[1] + ".tmp", "w").write(str(s.server_address[1])); os.replace(sys.argv[1] + ".tmp", sys.argv[1])
s.serve_forever()
)PY");
        process.start (juce::StringArray { velmora::test::systemPython3(), script.getFullPathName(), portFile.getFullPathName(),
                                           folder.getChildFile ("catalogue-fails").getFullPathName() });
        velmora::test::waitForFile (portFile);
        port = portFile.loadFileAsString().getIntValue();
    }
    ~ModelServer()
    {
        process.kill();
        folder.deleteRecursively();
    }
    juce::String base (const char* path) const { return "http://127.0.0.1:" + juce::String (port) + "/" + path; }
    void failCatalogue() { folder.getChildFile ("catalogue-fails").replaceWithText ("1"); }
    int port = 0;

private:
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-aipage-" + juce::Uuid().toString());
    juce::ChildProcess process;
};

// The selector whose items include text.
juce::ComboBox* comboWithItem (juce::Component& root, const juce::String& text)
{
    for (auto* child : root.getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (child))
            for (int i = 0; i < box->getNumItems(); ++i)
                if (box->getItemText (i) == text)
                    return box;
    return nullptr;
}

// The first text button below root whose caption is text.
juce::TextButton* buttonWithText (juce::Component& root, const juce::String& text)
{
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = buttonWithText (*child, text))
            return found;
    }
    return nullptr;
}

// The text editor below root whose empty text is placeholder.
juce::TextEditor* editorWithPlaceholder (juce::Component& root, const juce::String& placeholder)
{
    for (auto* child : root.getChildren())
        if (auto* editorField = dynamic_cast<juce::TextEditor*> (child); editorField != nullptr && editorField->getTextToShowWhenEmpty() == placeholder)
            return editorField;
    return nullptr;
}

class AiAssistPage : public EditorTest
{
protected:
    AiAssistPage()
    {
        // The editor's AI panel and the pages fetch the hosted catalogue from this test's server.
        juce::PropertiesFile account (AuthManager::makeAuthFileOptions());
        account.setValue ("auth.serverUrl", "http://127.0.0.1:" + juce::String (server.port));
        account.saveIfNeeded();
        makeEditor();
        waitForIdle();
        EXPECT_TRUE (pumpUntil ([this] { return editor->getAuthManager().isModelCatalogLoaded(); }, 15000));

        // The editor stores its panel's ai.* keys when it is built; each case starts without them.
        store ([] (juce::PropertiesFile& s)
        {
            const auto keys = s.getAllProperties().getAllKeys();
            for (const auto& key : keys)
                if (key.startsWith ("ai."))
                    s.removeValue (key);
        });
    }

    static juce::File settingsPath() { return appDataDirectory().getChildFile ("Velmora.settings"); }

    static void store (const std::function<void (juce::PropertiesFile&)>& fn)
    {
        SettingsFile settings;
        fn (settings);
        settings.saveIfNeeded();
    }

    static juce::String stored (const char* key)
    {
        SettingsFile settings;
        return settings.containsKey (key) ? settings.getValue (key) : juce::String ("<absent>");
    }

    std::unique_ptr<GeneralSettingsPage> makePage()
    {
        auto page = std::make_unique<GeneralSettingsPage> (editor.get(), false);
        page->setSize (900, 1800);
        return page;
    }

    static juce::TextEditor& field (GeneralSettingsPage& page, const char* id) { return *findChild<juce::TextEditor> (page, id); }
    static juce::ComboBox& provider (GeneralSettingsPage& page) { return *findChild<juce::ComboBox> (page, "apiProvider"); }
    static juce::Button& save (GeneralSettingsPage& page) { return *findChild<juce::Button> (page, "apiSave"); }

    // Neither test key in a log line, an app-data file, or a status text or tooltip of the page.
    void expectNoKeyLeaked (GeneralSettingsPage& page)
    {
        for (const auto* key : { testKey, testQuorKey })
        {
            for (const auto& line : log.lines())
                EXPECT_FALSE (line.contains (key)) << line;
            for (const auto& file : appDataDirectory().findChildFiles (juce::File::findFiles, true))
                EXPECT_FALSE (file.loadFileAsString().contains (key)) << file.getFullPathName();
            for (auto* child : page.getChildren())
            {
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    EXPECT_FALSE (label->getText().contains (key)) << label->getText();
                if (auto* client = dynamic_cast<juce::SettableTooltipClient*> (child))
                    EXPECT_FALSE (client->getTooltip().contains (key));
            }
        }
    }

    ModelServer server;
};
} // namespace

TEST_F (AiAssistPage, DefaultsWithoutAiKeys)
{
    auto page = makePage();
    EXPECT_EQ (page->getConnectionChoice(), 4);
    EXPECT_EQ (provider (*page).getText(), "Codex App");
    EXPECT_EQ (page->getSelectedModel(), "local/codex-app-server/gpt-6-astra");
    EXPECT_EQ (page->getSelectedEffort(), "low");
    EXPECT_EQ (comboWithItem (*page, "Inspect only")->getText(), "DAW controls");
    EXPECT_EQ (comboWithItem (*page, "Korean")->getText(), "Auto");
    EXPECT_EQ (comboWithItem (*page, "Markdown BP")->getText(), "MIDI CSV (default)");
    EXPECT_EQ (comboWithItem (*page, "Direct (no confirmation)")->getText(), "Confirm destructive actions");
    EXPECT_EQ (page->getSettingsStatus(), "Current settings loaded.");
}

TEST_F (AiAssistPage, StoredModelDecidesTheConnection)
{
    store ([] (juce::PropertiesFile& s)
    {
        s.setValue ("ai.credentialMode", "personal_api_key");
        s.setValue ("ai.model", "local/claude-cli/x");
        s.setValue ("ai.applySafetyMode", "danger_full_access");
    });
    auto page = makePage();
    EXPECT_EQ (page->getConnectionChoice(), 4);
    EXPECT_EQ (provider (*page).getText(), "Claude Code");
    ASSERT_FALSE (page->getModelList().empty());
    EXPECT_EQ (page->getModelList().back().displayName, "x");
    EXPECT_EQ (page->selectedAgentRoute(), "local/claude-cli/x");
    EXPECT_EQ (comboWithItem (*page, "Direct (no confirmation)")->getText(), "Direct (no confirmation)");

    save (*page).onClick();
    EXPECT_EQ (stored ("ai.applySafetyMode"), "direct");
    EXPECT_EQ (stored ("ai.credentialMode"), "agent");
    EXPECT_EQ (stored ("ai.model"), "local/claude-cli/x");
    EXPECT_EQ (stored ("ai.directBaseUrl"), "https://openrouter.ai/api/v1"); // the hidden fields are saved too
    EXPECT_EQ (page->getSettingsStatus(), "AI settings saved.");
}

TEST_F (AiAssistPage, LoadingResolvesTheConnectionAndEffort)
{
    const struct
    {
        const char* what;
        std::map<juce::String, juce::String> keys;
        int connection;
        const char* model;
        const char* effort;
    } cases[] = {
        { "auto, hosted model, no key", { { "ai.credentialMode", "auto" }, { "ai.model", "openai/gpt-5-mini" } }, 3, "openai/gpt-5-mini", "" },
        { "auto, hosted model, a stored key", { { "ai.credentialMode", "auto" }, { "ai.model", "openai/gpt-5-mini" }, { "ai.apiKey", "sk-plain" } },
          2, "openai/gpt-5-mini", "" },
        { "minimal effort of the default agent model", { { "ai.model", "local/codex-app-server/gpt-6-astra" }, { "ai.reasoningEffort", "minimal" } },
          4, "local/codex-app-server/gpt-6-astra", "low" },
        { "Quor model over a hosted credential mode", { { "ai.credentialMode", "web" }, { "ai.model", "quor/quor-latest" } },
          4, "quor/quor-latest", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        store ([&c] (juce::PropertiesFile& s)
        {
            const auto existing = s.getAllProperties().getAllKeys(); // a copy: removing changes the list
            for (const auto& key : existing)
                if (key.startsWith ("ai."))
                    s.removeValue (key);
            for (const auto& [key, value] : c.keys)
                s.setValue (key, value);
        });
        auto page = makePage();
        EXPECT_EQ (page->getConnectionChoice(), c.connection);
        EXPECT_EQ (page->getSelectedModel(), c.model);
        EXPECT_EQ (page->getSelectedEffort(), c.effort);
    }

    // A settings file that cannot be read: the default agent model, and the fields stay empty.
    settingsPath().replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=");
    auto page = makePage();
    EXPECT_EQ (page->getConnectionChoice(), 4);
    EXPECT_EQ (provider (*page).getText(), "Codex App");
    EXPECT_EQ (page->getSelectedModel(), "local/codex-app-server/gpt-6-astra");
    EXPECT_EQ (page->getSelectedEffort(), "low");
    EXPECT_TRUE (field (*page, "apiKey").isEmpty());
}

TEST_F (AiAssistPage, PresetChoiceAndInstructions)
{
    auto page = makePage();
    provider (*page).setSelectedId (6, juce::sendNotificationSync);
    field (*page, "apiBaseUrl").setText ("https://openrouter.ai/api/v1");
    field (*page, "apiKey").setText ("k");
    field (*page, "apiModel").setText ("m");

    // The preset the field already holds keeps the key and model; another one clears them.
    provider (*page).setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (field (*page, "apiKey").getText(), "k");
    EXPECT_EQ (field (*page, "apiModel").getText(), "m");
    provider (*page).setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (field (*page, "apiBaseUrl").getText(), "https://opencode.ai/zen/v1");
    EXPECT_TRUE (field (*page, "apiKey").isEmpty());
    EXPECT_TRUE (field (*page, "apiModel").isEmpty());
    EXPECT_EQ (page->getConnectionChoice(), 2);

    auto* instructions = editorWithPlaceholder (*page, "Additional AI instructions...");
    ASSERT_NE (instructions, nullptr);
    instructions->setText ("  lean toward jazz\n");
    buttonWithText (*page, "Save Instructions")->onClick();
    EXPECT_EQ (stored ("ai.customPrompt"), "lean toward jazz");
    instructions->setText ("   ");
    buttonWithText (*page, "Save Instructions")->onClick();
    EXPECT_EQ (stored ("ai.customPrompt"), "<absent>");
    EXPECT_EQ (page->getSettingsStatus(), "Additional instructions saved.");
}

TEST_F (AiAssistPage, DirectConnectionSaveChecks)
{
    auto page = makePage();
    provider (*page).setSelectedId (4, juce::sendNotificationSync); // Ollama: loopback preset
    EXPECT_EQ (page->getConnectionChoice(), 2);

    field (*page, "apiBaseUrl").setText ("https://models.example.com/v1");
    field (*page, "apiModel").setText ("m1");
    const auto before = settingsPath().loadFileAsString();
    save (*page).onClick();
    EXPECT_EQ (page->getConnectionStatus(), "Enter the API key for this provider before saving.");
    EXPECT_EQ (settingsPath().loadFileAsString(), before);

    field (*page, "apiModel").setText ("local/x");
    field (*page, "apiKey").setText (testKey);
    save (*page).onClick();
    EXPECT_EQ (page->getConnectionStatus(), "Enter a valid Chat Completions base URL and model ID.");

    field (*page, "apiBaseUrl").setText ("http://127.0.0.1:11434/v1/chat/completions/");
    field (*page, "apiModel").setText (" llama ");
    field (*page, "apiKey").setText ("");
    save (*page).onClick();
    EXPECT_EQ (page->getConnectionStatus(), "Connection and model saved.");
    EXPECT_EQ (stored ("ai.directBaseUrl"), "http://127.0.0.1:11434/v1");
    EXPECT_EQ (stored ("ai.model"), "llama");
    EXPECT_EQ (stored ("ai.credentialMode"), "personal_api_key");

    field (*page, "apiBaseUrl").setText ("https://models.example.com/v1");
    field (*page, "apiKey").setText (testKey);
    editorWithPlaceholder (*page, "Arvale API key for Quor composition")->setText (juce::String (" ") + testQuorKey + " ");
    save (*page).onClick();
    EXPECT_EQ (page->getConnectionStatus(), "Connection and model saved.");
    for (const auto* key : { "ai.apiKey", "ai.quorApiKey" })
    {
        EXPECT_EQ (stored (key), "<absent>") << key;
        EXPECT_TRUE (stored ((juce::String (key) + ".secure").toRawUTF8()).startsWith ("enc:v1:")) << key;
    }

    auto reloaded = makePage();
    EXPECT_EQ (field (*reloaded, "apiKey").getText(), testKey);
    EXPECT_EQ (editorWithPlaceholder (*reloaded, "Arvale API key for Quor composition")->getText(), testQuorKey);
    EXPECT_EQ (reloaded->getConnectionChoice(), 2);
    expectNoKeyLeaked (*page);
    expectNoKeyLeaked (*reloaded);
}

TEST_F (AiAssistPage, HostedConnectionRefusesLocalModel)
{
    store ([] (juce::PropertiesFile& s) { s.setValue ("ai.model", "local/codex-app-server/gpt-6-astra"); });
    // Without an editor there is no hosted catalogue (the editor's own refresh would race this).
    GeneralSettingsPage page (nullptr, false);
    page.setSize (900, 1800);
    page.selectConnection (3);
    const auto before = settingsPath().loadFileAsString();
    save (page).onClick();
    EXPECT_EQ (page.getSettingsStatus(), "Select an Velmora model below.");
    EXPECT_EQ (settingsPath().loadFileAsString(), before);
}

TEST_F (AiAssistPage, FullAccessIsStoredAtOnce)
{
    auto page = makePage();
    comboWithItem (*page, "Inspect only")->setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (stored ("ai.agentAccess"), "full");
    EXPECT_EQ (stored ("ai.cliWorkspaceTrusted"), "1");
}

// The editor's panel is never on screen here: a choice in the page still reaches it, and the
// panel's own changes reach the open page.
TEST_F (AiAssistPage, AccessChoiceReachesPanelsThatAreNotShown)
{
    // A change message of an earlier test's message loop may still be marked as pending.
    agentAccessChangeBroadcaster().dispatchPendingMessages();
    auto page = makePage();
    auto* access = comboWithItem (*page, "Inspect only");
    auto* panel = editor->getAiPanel();
    ASSERT_NE (panel, nullptr);
    ASSERT_FALSE (panel->isShowing());

    for (const auto& [item, level, word] : { std::tuple { 3, 2, "full" }, { 1, 0, "read_only" }, { 2, 1, "project" } })
    {
        access->setSelectedId (item, juce::sendNotificationSync);
        EXPECT_EQ (panel->configuredAgentAccess, level) << word;
        EXPECT_EQ (stored ("ai.agentAccess"), word);
    }

    panel->setAgentAccess (2);
    EXPECT_TRUE (pumpUntil ([&] { return access->getSelectedId() == 3; }, 5000));
}

TEST_F (AiAssistPage, QuorProviderWithCodexModelSelected)
{
    auto page = makePage();
    provider (*page).setSelectedId (13, juce::sendNotificationSync);
    EXPECT_EQ (page->getConnectionChoice(), 4);
    ASSERT_EQ (page->getModelList().size(), 1u);
    EXPECT_EQ (page->getSelectedModel(), "quor/quor-latest");
}

TEST_F (AiAssistPage, FindModels)
{
    ModelServer server;
    ASSERT_GT (server.port, 0);
    auto page = makePage();
    juce::StringArray shownIds;
    page->showPicker = [&] (juce::Component& picker, juce::Component&)
    {
        shownIds.clear();
        if (auto* p = dynamic_cast<AIModelPicker*> (&picker))
            for (const auto& entry : p->getEntries())
                shownIds.add (entry.id + "=" + entry.label);
    };
    provider (*page).setSelectedId (6, juce::sendNotificationSync);
    auto& base = field (*page, "apiBaseUrl");
    auto& key = field (*page, "apiKey");

    auto runFind = [&]
    {
        page->findProviderModels();
        return pumpUntil ([&] { return ! page->getConnectionStatus().startsWith ("Fetching"); }, 15000);
    };

    base.setText (server.base ("ok"));
    key.setText (testKey);
    ASSERT_TRUE (runFind());
    EXPECT_EQ (page->getConnectionStatus(), "2 models received. Select a Chat Completions model.");
    EXPECT_EQ (shownIds.joinIntoString (","), "A=Alpha,b=b");
    page->chooseProviderModel ("A");
    EXPECT_EQ (field (*page, "apiModel").getText(), "A");
    page->chooseProviderModel ("not-offered");
    EXPECT_EQ (field (*page, "apiModel").getText(), "A");

    base.setText (server.base ("denied"));
    ASSERT_TRUE (runFind());
    EXPECT_EQ (page->getConnectionStatus(), "No model list received; enter the ID manually. HTTP 401");

    base.setText ("ftp://x");
    page->findProviderModels();
    EXPECT_EQ (page->getConnectionStatus(), "Check the Base URL.");

    shownIds.clear();
    base.setText (server.base ("slow"));
    page->findProviderModels();
    base.setText (server.base ("ok"));
    auto* find = buttonWithText (*page, "Find models");
    ASSERT_NE (find, nullptr);
    EXPECT_FALSE (find->isEnabled());
    pump (2500);
    EXPECT_EQ (page->getConnectionStatus(), "Fetching models\xe2\x80\xa6");
    EXPECT_TRUE (shownIds.isEmpty());
    EXPECT_TRUE (find->isEnabled());
    expectNoKeyLeaked (*page);
}

TEST_F (AiAssistPage, SignInWithoutAgentProgram)
{
    FakeAgentPrograms agents;
    agents.write ("x-terminal-emulator", "");
    auto page = makePage();
    buttonWithText (*page, "Sign in")->onClick();
    EXPECT_EQ (page->getConnectionStatus(), "This CLI is not installed on this PC, so there is nothing to sign in to yet.");
    EXPECT_EQ (findLabel (*page, page->getConnectionStatus())->findColour (juce::Label::textColourId).getARGB(), 0xffe5b969u);
    EXPECT_TRUE (agents.arguments ("x-terminal-emulator").isEmpty());
}

TEST_F (AiAssistPage, OpenedForOpencodeGo)
{
    SettingsComponent settings (editor.get(), 5, false);
    auto* page = findChild<GeneralSettingsPage> (settings);
    ASSERT_NE (page, nullptr);
    EXPECT_EQ (provider (*page).getText(), "Opencode go");
    EXPECT_EQ (page->getConnectionChoice(), 2);
    EXPECT_TRUE (field (*page, "apiKey").isEmpty());
    EXPECT_TRUE (findChild<juce::Button> (*page, "openCodeLogin")->isVisible());

    juce::String opened;
    page->launchBrowser = [&] (const juce::URL& url) { opened = url.toString (false); return true; };
    findChild<juce::Button> (*page, "openCodeLogin")->onClick();
    EXPECT_EQ (opened, "https://opencode.ai/auth");
}

TEST_F (AiAssistPage, HostedCatalogueListAndDefaultModel)
{
    store ([] (juce::PropertiesFile& s)
    {
        s.setValue ("ai.credentialMode", "account");
        s.setValue ("ai.model", "openai/retired-model");
    });
    auto page = makePage();
    EXPECT_EQ (page->getConnectionChoice(), 3);

    // Hosted entries only, grouped by provider with the default model first in its group.
    juce::StringArray ids, menu;
    for (const auto& info : page->getModelList())
        ids.add (info.id);
    EXPECT_EQ (ids.joinIntoString (","), "anthropic/claude-test,openai/gpt-6-astra,openai/gpt-5-mini,x-ai/grok-test");
    auto* models = comboWithItem (*page, "GPT-6 Astra");
    ASSERT_NE (models, nullptr);
    for (juce::PopupMenu::MenuItemIterator it (*models->getRootMenu()); it.next();)
        menu.add ((it.getItem().isSectionHeader ? "#" : "") + it.getItem().text);
    EXPECT_EQ (menu.joinIntoString (","), "#Anthropic,Claude Test,#OpenAI,GPT-6 Astra,GPT-5 mini,#xAI,Grok Test");

    // The stored model is gone: the hosted default is taken, with its default effort.
    EXPECT_EQ (page->getSelectedModel(), "openai/gpt-6-astra");
    EXPECT_EQ (page->getSelectedEffort(), "low");
    EXPECT_EQ (models->getText(), "GPT-6 Astra");

    // A model whose effort the catalogue locks takes that effort.
    models->setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (page->getSelectedModel(), "x-ai/grok-test");
    EXPECT_EQ (page->getSelectedEffort(), "high");
    save (*page).onClick();
    EXPECT_EQ (stored ("ai.model"), "x-ai/grok-test");
    EXPECT_EQ (stored ("ai.reasoningEffort"), "high");
    EXPECT_EQ (stored ("ai.credentialMode"), "account");
}

TEST_F (AiAssistPage, UpdateListReportsTheCatalogueRefresh)
{
    auto page = makePage();
    auto* update = buttonWithText (*page, "Update List");
    ASSERT_NE (update, nullptr);

    update->onClick();
    EXPECT_EQ (update->getButtonText(), "Updating...");
    EXPECT_FALSE (update->isEnabled());
    ASSERT_TRUE (pumpUntil ([&] { return update->isEnabled(); }, 15000));
    EXPECT_EQ (update->getButtonText(), "Update List");

    server.failCatalogue();
    update->onClick();
    ASSERT_TRUE (pumpUntil ([&] { return update->isEnabled(); }, 15000));
    EXPECT_EQ (update->getButtonText(), "Update Failed");
    EXPECT_FALSE (page->getModelList().empty()) << "the last catalogue stays";
}

TEST_F (AiAssistPage, ConnectionTestAndSignInWithFakeAgents)
{
    FakeAgentPrograms agents;
    store ([] (juce::PropertiesFile& s) { s.setValue ("ai.model", "local/claude-cli/x"); });
    auto page = makePage();
    auto* test = buttonWithText (*page, "Test connection");
    ASSERT_NE (test, nullptr);
    EXPECT_TRUE (test->isVisible());
    juce::Label* status = nullptr; // the connection status, found by its text after each run

    auto runTest = [&]
    {
        test->onClick();
        EXPECT_FALSE (test->isEnabled());
        EXPECT_EQ (page->getConnectionStatus(), "Testing the connection...");
        const bool done = pumpUntil ([&] { return test->isEnabled(); }, 30000);
        status = findLabel (*page, page->getConnectionStatus());
        return done && status != nullptr;
    };
    auto colour = [&] { return status->findColour (juce::Label::textColourId).getARGB(); };

    agents.write ("claude", "echo 'Error: login required' >&2; exit 1");
    ASSERT_TRUE (runTest());
    EXPECT_EQ (page->getConnectionStatus(), "Not signed in. Press Sign in, finish the login in the window that opens, then test again.");
    EXPECT_EQ (colour(), 0xffe5b969u);
    EXPECT_TRUE (status->getTooltip().containsIgnoreCase ("sign") || status->getTooltip().containsIgnoreCase ("login")) << status->getTooltip();

    // Another failure: the status shows the error on one line, the tooltip keeps it whole.
    agents.write ("claude", "printf 'disk on fire\\nsecond line\\n' >&2; exit 3");
    ASSERT_TRUE (runTest());
    const auto error = status->getTooltip();
    EXPECT_TRUE (error.contains ("disk on fire\nsecond line")) << error;
    EXPECT_EQ (page->getConnectionStatus(), "Could not connect: " + error.replaceCharacters ("\r\n", "  "));
    EXPECT_FALSE (page->getConnectionStatus().containsAnyOf ("\r\n"));
    EXPECT_EQ (colour(), 0xffe5b969u);

    // Any non-empty answer counts and clears the last error's tooltip; the selected entry's
    // model reaches the agent.
    agents.write ("claude", FakeAgentPrograms::claudeAnswering ("Sure: OK"));
    ASSERT_TRUE (runTest());
    EXPECT_TRUE (std::regex_match (page->getConnectionStatus().toStdString(), std::regex (R"(Connected\. Replied in \d+\.\d s\.)")))
        << page->getConnectionStatus();
    EXPECT_EQ (colour(), 0xff8fd694u);
    EXPECT_TRUE (status->getTooltip().isEmpty());
    const auto arguments = agents.arguments ("claude");
    ASSERT_TRUE (arguments.contains ("--model"));
    EXPECT_EQ (arguments[arguments.indexOf ("--model") + 1], "x");

    // Sign in opens a terminal that runs the agent's own login.
    agents.write ("x-terminal-emulator", "");
    buttonWithText (*page, "Sign in")->onClick();
    EXPECT_TRUE (page->getConnectionStatus().startsWith ("A terminal opened with \"claude auth login\"")) << page->getConnectionStatus();
    ASSERT_TRUE (pumpUntil ([&] { return ! agents.arguments ("x-terminal-emulator").isEmpty(); }, 10000));
    const auto terminal = agents.arguments ("x-terminal-emulator");
    EXPECT_TRUE (terminal.joinIntoString (" ").endsWith (" sh claude auth login")) << terminal.joinIntoString (" ");
}

namespace
{
class AiSettingsSnapshots : public AiAssistPage
{
protected:
    // A settings look-and-feel around a frame of the real size, as the window shows a tab.
    juce::Image accountSnapshot (MainComponent* owner, const juce::String& name)
    {
        SettingsUi::SettingsLookAndFeel look;
        juce::Component host;
        host.setLookAndFeel (&look);
        ScrollableSettingsPage frame (std::make_unique<AccountSettingsPage> (owner), 1200);
        host.addAndMakeVisible (frame);
        host.setSize (948, 706);
        frame.setSize (948, 706);
        auto& page = dynamic_cast<AccountSettingsPage&> (frame.getContent());
        page.refreshDisplay();

        // Each label is drawn in the font it was given.
        for (auto* child : page.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
            {
                const auto drawn = label->getLookAndFeel().getLabelFont (*label);
                EXPECT_EQ (drawn.getHeight(), label->getFont().getHeight()) << label->getText();
                EXPECT_EQ (drawn.isBold(), label->getFont().isBold()) << label->getText();
            }

        auto image = host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f);
        savePng (image, name);
        host.removeChildComponent (&frame);
        host.setLookAndFeel (nullptr);
        return image;
    }

    void snapshotFiveViews (UiLanguage language, const juce::String& suffix)
    {
        setLanguage (language);
        const auto hosted = aiSnapshot (3, 3, "settings-ai-hosted-" + suffix + ".png");
        const auto direct = aiSnapshot (5, 2, "settings-ai-direct-" + suffix + ".png");
        const auto agent = aiSnapshot (3, 4, "settings-ai-agent-" + suffix + ".png");
        for (const auto* image : { &hosted, &direct, &agent })
        {
            ASSERT_TRUE (image->isValid());
            EXPECT_EQ (image->getPixelAt (8, 8).getARGB(), 0xff141416u); // the page's own background
        }

        const auto signedOut = accountSnapshot (editor.get(), "settings-account-signed-out-" + suffix + ".png");
        const auto demo = accountSnapshot (nullptr, "settings-account-demo-" + suffix + ".png");
        for (const auto* image : { &signedOut, &demo })
            EXPECT_EQ (image->getPixelAt (20, 20).getARGB(), 0xff0e0e10u);
    }

    juce::Image aiSnapshot (int initialPage, int connection, const juce::String& name)
    {
        SettingsComponent settings (editor.get(), initialPage, false);
        auto* page = findChild<GeneralSettingsPage> (settings);
        EXPECT_NE (page, nullptr);
        if (page == nullptr)
            return {};
        if (connection != page->getConnectionChoice())
            page->selectConnection (connection);
        page->resized();
        auto image = page->createComponentSnapshot (page->getLocalBounds(), true, 1.0f);
        savePng (image, name);
        return image;
    }
};
} // namespace

// One language per test: the program fixes its language per process, and faces resolved for one
// language would otherwise linger in the font caches of the other's snapshots.
TEST_F (AiSettingsSnapshots, FiveViewsInEnglish) { snapshotFiveViews (UiLanguage::English, "en"); }
TEST_F (AiSettingsSnapshots, FiveViewsInJapanese) { snapshotFiveViews (UiLanguage::Japanese, "ja"); }

// A key that cannot be sealed (the key file is damaged) stays as it was stored, still reads back,
// and the page says once why it is not protected.
TEST_F (AiAssistPage, KeyThatCannotBeProtectedIsKeptAndTheUserIsTold)
{
    const auto keyHome = juce::File::createTempFile ("keyhome");
    velmora::test::ScopedEnv dataHome ("XDG_DATA_HOME", keyHome.getFullPathName().toRawUTF8());
    ASSERT_TRUE (velmora::platform::secretKeyFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (velmora::platform::secretKeyFile().replaceWithText ("damaged"));
    store ([] (juce::PropertiesFile& s) { s.setValue ("ai.apiKey", testKey); });

    auto page = makePage();
    EXPECT_EQ (field (*page, "apiKey").getText(), testKey);
    EXPECT_EQ (stored ("ai.apiKey"), testKey);
    EXPECT_EQ (stored ("ai.apiKey.secure"), "<absent>");
    EXPECT_EQ (page->getConnectionStatus(),
               "The API key could not be protected (the key file " + velmora::platform::secretKeyFile().getFullPathName()
                   + " cannot be read or is damaged); it is kept as it was stored.");

    // Once: a second opening reads the key again without repeating the notice.
    auto again = makePage();
    EXPECT_EQ (field (*again, "apiKey").getText(), testKey);
    EXPECT_FALSE (again->getConnectionStatus().contains ("could not be protected"));
    EXPECT_EQ (stored ("ai.apiKey"), testKey);
    keyHome.deleteRecursively();
}

namespace
{
// The table file's German cell for an English text; the English text where the row has none, as
// the program shows it.
juce::String german (const char* english)
{
    return velmora::test::tableText (english, UiLanguage::German, true);
}

// A key file that cannot be read (so no secret can be sealed) in a data folder of its own, a
// settings folder below a plain file (so the settings file cannot be written, whoever runs the
// test), or a store that seals and writes the secret but hands back other bytes when it is opened.
enum class Damage { keyFile, settingsFolder, readBack };

std::atomic<bool> openedSecretsDiffer { false };
} // namespace

// The encryption library's opening of a sealed secret, passed through; while openedSecretsDiffer
// is set the first byte it opens is changed, so that a key is written whole and reads back other.
extern "C" int crypto_secretbox_open_easy (unsigned char* m, const unsigned char* c, unsigned long long clen, const unsigned char* n,
                                           const unsigned char* k)
{
    using Open = int (*) (unsigned char*, const unsigned char*, unsigned long long, const unsigned char*, const unsigned char*);
    static const auto library = reinterpret_cast<Open> (::dlsym (RTLD_NEXT, "crypto_secretbox_open_easy"));
    if (library == nullptr)
        return -1;
    const int result = library (m, c, clen, n, k);
    if (result == 0 && openedSecretsDiffer && clen > 16)
        m[0] ^= 0x01;
    return result;
}

// A save that did not reach the disk says so in the page's words, nothing claims it was saved, and
// what was typed stays in the fields.
TEST_F (AiAssistPage, SavesThatDoNotReachTheDiskSaySo)
{
    struct Case
    {
        const char* name;
        Damage damage;
        const char* button;          // English caption, or the save button's ID
        const char* apiKey;
        const char* quorKey;
        const char* connectionStatus; // expected (English key, up to any %1), or null: left as it was
        const char* settingsStatus;
        const char* keyThatMustNotBeStored;
        const char* loses; // what the user loses when the page claims the save
    };
    const Case cases[] = {
        { "Quor key with a damaged key file", Damage::keyFile, "apiSave", "", testQuorKey,
          "Could not save the Quor API key. Check local storage and retry.",
          "Could not save the AI settings. Check local storage and retry.", "ai.quorApiKey",
          "a Quor key reported stored that could not be protected, gone at the next start" },
        { "API key with a damaged key file", Damage::keyFile, "Save AI Settings", testKey, "",
          "The API key could not be protected (%1); it is kept as it was stored.",
          "Could not save the AI settings. Check local storage and retry.", "ai.apiKey",
          "an API key reported protected that is not" },
        { "Quor key that reads back other than written", Damage::readBack, "apiSave", "", testQuorKey,
          "Could not save the Quor API key. Check local storage and retry.",
          "Could not save the AI settings. Check local storage and retry.", nullptr,
          "a Quor key reported stored that is not: the store gives back another key, and Quor requests fail to sign in" },
        { "settings with an unwritable settings file", Damage::settingsFolder, "Save AI Settings", "", "",
          "Could not save the connection and model. Check local storage and retry.",
          "Could not save the AI settings. Check local storage and retry.", nullptr,
          "a connection and model reported saved that the next start does not have" },
        { "instructions with an unwritable settings file", Damage::settingsFolder, "Save Instructions", "", "",
          nullptr, "Could not save the additional instructions. Check local storage and retry.", nullptr,
          "instructions reported saved that the next start does not have" },
    };

    setLanguage (UiLanguage::German);
    const juce::String savedTexts[] = { german ("Connection and model saved."), german ("AI settings saved."),
                                        german ("Additional instructions saved.") };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        store ([] (juce::PropertiesFile& s) { s.setValue ("ai.model", "quor/quor-latest"); });

        const auto keyHome = juce::File::createTempFile ("keyhome");
        velmora::test::ScopedEnv dataHome ("XDG_DATA_HOME", keyHome.getFullPathName().toRawUTF8());
        ASSERT_TRUE (velmora::platform::secretKeyFile().getParentDirectory().createDirectory());
        if (c.damage == Damage::keyFile)
            ASSERT_TRUE (velmora::platform::secretKeyFile().replaceWithText ("damaged"));

        auto page = makePage();
        ASSERT_EQ (page->getConnectionChoice(), 4); // the Quor route shows its key field
        const auto connectionBefore = page->getConnectionStatus();
        auto* quorField = editorWithPlaceholder (*page, german ("Arvale API key for Quor composition"));
        auto* instructions = editorWithPlaceholder (*page, german ("Additional AI instructions..."));
        ASSERT_NE (quorField, nullptr);
        ASSERT_NE (instructions, nullptr);
        field (*page, "apiKey").setText (c.apiKey);
        quorField->setText (c.quorKey);
        instructions->setText ("lean toward jazz");

        const auto blocker = appDataDirectory().getChildFile ("not-a-folder");
        std::optional<velmora::test::ScopedEnv> unwritable;
        if (c.damage == Damage::settingsFolder)
        {
            ASSERT_TRUE (blocker.replaceWithText ("x"));
            unwritable.emplace ("VELMORA_APPDATA", blocker.getChildFile ("data").getFullPathName().toRawUTF8());
        }

        juce::Button* button = juce::String (c.button) == "apiSave" ? &save (*page) : buttonWithText (*page, german (c.button));
        ASSERT_NE (button, nullptr);
        const auto settingsBefore = page->getSettingsStatus();
        openedSecretsDiffer = c.damage == Damage::readBack;
        button->triggerClick(); // through the button's own click, as a press delivers it
        const bool answered = pumpUntil ([&] { return page->getSettingsStatus() != settingsBefore; }, 5000);
        openedSecretsDiffer = false;
        ASSERT_TRUE (answered);

        if (c.connectionStatus == nullptr)
            EXPECT_EQ (page->getConnectionStatus(), connectionBefore) << c.loses;
        else if (const auto expected = german (c.connectionStatus); expected.contains ("%1"))
            EXPECT_TRUE (page->getConnectionStatus().startsWith (expected.upToFirstOccurrenceOf ("%1", false, false)))
                << c.loses << ": " << page->getConnectionStatus();
        else
            EXPECT_EQ (page->getConnectionStatus(), expected) << c.loses;
        EXPECT_EQ (page->getSettingsStatus(), german (c.settingsStatus)) << c.loses;
        for (const auto& saved : savedTexts)
            for (auto* child : page->getChildren())
                if (auto* label = dynamic_cast<juce::Label*> (child))
                    EXPECT_NE (label->getText(), saved) << c.loses;
        EXPECT_EQ (field (*page, "apiKey").getText(), c.apiKey);
        EXPECT_EQ (quorField->getText(), c.quorKey);
        EXPECT_EQ (instructions->getText(), "lean toward jazz");

        page.reset();
        unwritable.reset();
        blocker.deleteFile();
        if (c.keyThatMustNotBeStored != nullptr)
        {
            EXPECT_EQ (stored (c.keyThatMustNotBeStored), "<absent>") << c.loses;
            EXPECT_EQ (stored ((juce::String (c.keyThatMustNotBeStored) + ".secure").toRawUTF8()), "<absent>") << c.loses;
        }
        EXPECT_EQ (stored ("ai.responseLanguage"), "<absent>") << c.loses;
        EXPECT_EQ (stored ("ai.customPrompt"), "<absent>") << c.loses;

        // Opened again, the page blames no key for what the last save could not do.
        auto again = makePage();
        EXPECT_FALSE (again->getConnectionStatus().startsWith (
            german ("The API key could not be protected (%1); it is kept as it was stored.").upToFirstOccurrenceOf ("%1", false, false)))
            << again->getConnectionStatus();
        again.reset();
        keyHome.deleteRecursively();
    }
    setLanguage (UiLanguage::English);
}

// An installed agent with no terminal program to open its sign-in in (PATH holds neither
// x-terminal-emulator nor xterm): the page names the missing terminal and the command to run.
TEST_F (AiAssistPage, SignInWithoutATerminalNamesTheTerminal)
{
    struct Case { const char* model; const char* program; const char* command; };
    const Case cases[] = {
        { "local/codex-app-server/gpt-6-astra", "codex", "codex login" },
        { "local/claude-cli/sonnet", "claude", "claude auth login" },
        { "local/cursor-cli/gpt-5", "cursor-agent", "cursor-agent login" },
    };
    setLanguage (UiLanguage::German);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.program);
        FakeAgentPrograms agents;
        agents.write (c.program, "exit 0");
        const velmora::test::ScopedEnv onlyTheAgent ("PATH", agents.bin.getFullPathName().toRawUTF8());
        store ([&] (juce::PropertiesFile& s) { s.setValue ("ai.model", c.model); });
        auto page = makePage();
        auto* signIn = buttonWithText (*page, german ("Sign in"));
        ASSERT_NE (signIn, nullptr);
        ASSERT_TRUE (signIn->isVisible());
        signIn->triggerClick();
        const auto before = page->getConnectionStatus();
        ASSERT_TRUE (pumpUntil ([&] { return page->getConnectionStatus() != before; }, 5000));

        EXPECT_EQ (page->getConnectionStatus(),
                   german ("No terminal program (x-terminal-emulator or xterm) was found to open the sign-in in. "
                           "Install one, for example xterm, or run \"%1\" in a terminal yourself, then try again.")
                       .replace ("%1", c.command));
        EXPECT_EQ (findLabel (*page, page->getConnectionStatus())->findColour (juce::Label::textColourId).getARGB(), 0xffe5b969u);
    }
    setLanguage (UiLanguage::English);
}
