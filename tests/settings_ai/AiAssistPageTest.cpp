#include "../settings/SettingsTestSupport.h"
#include "TestAppData.h"

#include "ai/panel/AIModelPicker.h"
#include "settings/AiAssistSettingsPage.h"

#include <thread>

using namespace velmora::test;

namespace
{
constexpr const char* testKey = "sk-velmora-test-31337";

// A python3 /models server on 127.0.0.1: "/ok" answers the mixed list, "/slow" the same after
// 1.5 s, anything else 401.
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
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        if self.path in ("/ok/models", "/slow/models"):
            if self.path.startswith("/slow"): time.sleep(1.5)
            code, body = 200, MIXED
        else:
            code, body = 401, b"{}"
        self.send_response(code); self.send_header("Content-Length", str(len(body))); self.end_headers(); self.wfile.write(body)
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
open(sys.argv[1] + ".tmp", "w").write(str(s.server_address[1])); os.replace(sys.argv[1] + ".tmp", sys.argv[1])
s.serve_forever()
)PY");
        process.start (juce::StringArray { "python3", script.getFullPathName(), portFile.getFullPathName() });
        for (int i = 0; i < 200 && ! portFile.existsAsFile(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (25));
        port = portFile.loadFileAsString().getIntValue();
    }
    ~ModelServer()
    {
        process.kill();
        folder.deleteRecursively();
    }
    juce::String base (const char* path) const { return "http://127.0.0.1:" + juce::String (port) + "/" + path; }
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

class AiAssistPage : public SettingsTest
{
protected:
    // The editor stores its panel's ai.* keys when it is built; each case starts without them.
    AiAssistPage()
    {
        store ([] (juce::PropertiesFile& s)
        {
            const auto keys = s.getAllProperties().getAllKeys();
            for (const auto& key : keys)
                if (key.startsWith ("ai."))
                    s.removeValue (key);
        });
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

    void expectNoKeyLeaked()
    {
        for (const auto& line : log.lines())
            EXPECT_FALSE (line.contains (testKey)) << line;
        for (const auto& file : appDataDirectory().findChildFiles (juce::File::findFiles, true))
            EXPECT_FALSE (file.loadFileAsString().contains (testKey)) << file.getFullPathName();
    }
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
    EXPECT_EQ (page->getSettingsStatus(), "AI settings saved.");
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
    save (*page).onClick();
    EXPECT_EQ (page->getConnectionStatus(), "Connection and model saved.");
    EXPECT_EQ (stored ("ai.apiKey"), "<absent>");
    EXPECT_TRUE (stored ("ai.apiKey.secure").startsWith ("enc:v1:"));

    auto reloaded = makePage();
    EXPECT_EQ (field (*reloaded, "apiKey").getText(), testKey);
    EXPECT_EQ (reloaded->getConnectionChoice(), 2);
    expectNoKeyLeaked();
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
    pump (2500);
    EXPECT_EQ (page->getConnectionStatus(), "Fetching models\xe2\x80\xa6");
    EXPECT_TRUE (shownIds.isEmpty());
    expectNoKeyLeaked();
}

TEST_F (AiAssistPage, SignInWithoutAgentProgram)
{
    const auto emptyBin = appDataDirectory().getChildFile ("empty-bin");
    emptyBin.createDirectory();
    ScopedEnv path ("PATH", emptyBin.getFullPathName().toRawUTF8());
    auto page = makePage();
    page->signIn();
    EXPECT_EQ (page->getConnectionStatus(), "This CLI is not installed on this PC, so there is nothing to sign in to yet.");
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
