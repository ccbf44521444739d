#include "ai/service/AiModelInfo.h"
#include "ExternalTools.h"
#include "core/SecureCredentialStore.h"
#include "settings/ProviderModelLists.h"

#include "TestAppData.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace
{
// A python3 model-list server on 127.0.0.1 (port chosen by the system):
//   /ok/models     200, the mixed "data" body
//   /denied/models 401
//   /big/models    200, a body over the 8 MiB cap
//   /redirect/models 302 to /ok/models
class ModelListServer final
{
public:
    ModelListServer()
    {
        folder.createDirectory();
        portFile = folder.getChildFile ("port");
        const auto script = folder.getChildFile ("server.py");
        script.replaceWithText (R"PY(
import http.server, json, sys
MIXED = json.dumps({"data": [{"id": "b"}, {"id": "A", "name": "  Alpha  "}, {"id": "b"}, {"id": " "}, "bare"]}).encode()
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        if self.path == "/ok/models":
            self.reply(200, MIXED)
        elif self.path == "/big/models":
            self.reply(200, b'{"data": [{"id": "x"}], "pad": "' + b"a" * (9 * 1024 * 1024) + b'"}')
        elif self.path == "/redirect/models":
            self.send_response(302); self.send_header("Location", "/ok/models"); self.send_header("Content-Length", "0"); self.end_headers()
        else:
            self.reply(401, b'{"error": "no"}')
    def reply(self, code, body):
        self.send_response(code)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
open(sys.argv[1] + ".tmp", "w").write(str(s.server_address[1]))
import os; os.replace(sys.argv[1] + ".tmp", sys.argv[1])
s.serve_forever()
)PY");
        process.start (juce::StringArray { velmora::test::systemPython3(), script.getFullPathName(), portFile.getFullPathName() });
        velmora::test::waitForFile (portFile);
        port = portFile.loadFileAsString().getIntValue();
    }

    ~ModelListServer()
    {
        process.kill();
        folder.deleteRecursively();
    }

    juce::String base (const juce::String& path) const { return "http://127.0.0.1:" + juce::String (port) + "/" + path; }
    int port = 0;

private:
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-ai-" + juce::Uuid().toString());
    juce::File portFile;
    juce::ChildProcess process;
};

AiModelInfo entry (const juce::String& id, const juce::String& name)
{
    AiModelInfo info;
    info.id = id;
    info.displayName = name;
    return info;
}

std::unique_ptr<juce::PropertiesFile> openSettings (const juce::File& folder)
{
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = 0;
    return std::make_unique<juce::PropertiesFile> (folder.getChildFile ("settings.xml"), options);
}
} // namespace

// Each case with its own app-data folder: the secret cases write a settings file there.
class AiConnection : public velmora::test::AppDataTest {};

TEST_F (AiConnection, CredentialModesMapToConnections)
{
    const std::pair<const char*, int> cases[] = {
        { " BYOK ", 2 }, { "personal_api_key", 2 }, { "Api_Key", 2 }, { "web", 3 }, { "account", 3 },
        { "LOGIN", 3 }, { "agent", 4 }, { "auto", 1 }, { "", 1 }, { "something", 1 },
    };
    for (const auto& [mode, expected] : cases)
        EXPECT_EQ (connectionChoiceForCredentialMode (mode), expected) << mode;
}

TEST_F (AiConnection, ModelListOrder)
{
    std::vector<AiModelInfo> list { entry ("openai/model-10", "Model 10"), entry ("openai/model-9", "Model 9"),
                                    entry ("anthropic/c", "c"), entry ("openai/gpt-6-astra", "Zeta"),
                                    entry ("Anthropic2/b", "b") };
    std::stable_sort (list.begin(), list.end(), compareModelListEntries);
    juce::StringArray ids;
    for (const auto& info : list)
        ids.add (info.id);
    EXPECT_EQ (ids.joinIntoString (","), "anthropic/c,Anthropic2/b,openai/gpt-6-astra,openai/model-9,openai/model-10");
}

TEST_F (AiConnection, PlainKeyIsMovedIntoSealedForm)
{
    auto settings = openSettings (appData());
    settings->setValue ("ai.apiKey", "  sk-plain-test  ");
    settings->saveIfNeeded();

    EXPECT_EQ (SecureCredentialStore::readValue (*settings, "ai.apiKey"), "sk-plain-test");
    EXPECT_FALSE (settings->containsKey ("ai.apiKey"));
    EXPECT_TRUE (settings->getValue ("ai.apiKey.secure").startsWith ("enc:v1:"));
    EXPECT_FALSE (appData().getChildFile ("settings.xml").loadFileAsString().contains ("sk-plain-test"));
    EXPECT_EQ (SecureCredentialStore::readValue (*settings, "ai.apiKey"), "sk-plain-test");
}

TEST_F (AiConnection, UnsealedSecureValueReadsEmpty)
{
    auto settings = openSettings (appData());
    settings->setValue ("ai.apiKey.secure", "plain-looking");
    settings->setValue ("ai.apiKey", "fallback");
    EXPECT_EQ (SecureCredentialStore::readValue (*settings, "ai.apiKey"), "");
    settings->setValue ("ai.apiKey.secure", "enc:v1:not base64 !!");
    EXPECT_EQ (SecureCredentialStore::readValue (*settings, "ai.apiKey"), "");
}

TEST_F (AiConnection, ProviderModelListParsing)
{
    const juce::String mixed = R"({"data": [{"id": "b"}, {"id": "A", "name": "  Alpha  "}, {"id": "b"}, {"id": " "}, "bare"]})";
    const auto list = parseProviderModelList (mixed.toRawUTF8(), mixed.getNumBytesAsUTF8());
    EXPECT_EQ (list.ids.joinIntoString (","), "A,b");
    EXPECT_EQ (list.displayNameFor ("A"), "Alpha");
    EXPECT_EQ (list.displayNameFor ("b"), "b");

    for (const auto& body : { juce::String ("[1,2]"), juce::String ("{\"data\": {}}"), juce::String ("not json"), juce::String() })
        EXPECT_TRUE (parseProviderModelList (body.toRawUTF8(), body.getNumBytesAsUTF8()).ids.isEmpty()) << body;
}

TEST_F (AiConnection, ProviderModelListFromServer)
{
    ModelListServer server;
    ASSERT_GT (server.port, 0);

    const auto ok = fetchProviderModelList (server.base ("ok"), "sk-test");
    EXPECT_EQ (ok.statusCode, 200);
    EXPECT_EQ (ok.ids.joinIntoString (","), "A,b");

    const auto denied = fetchProviderModelList (server.base ("denied"), {});
    EXPECT_EQ (denied.statusCode, 401);
    EXPECT_TRUE (denied.ids.isEmpty());

    const auto big = fetchProviderModelList (server.base ("big"), {});
    EXPECT_TRUE (big.ids.isEmpty());

    const auto redirect = fetchProviderModelList (server.base ("redirect"), {});
    EXPECT_EQ (redirect.statusCode, 302);
    EXPECT_TRUE (redirect.ids.isEmpty());

    // Nothing listens on port 1 of the loopback address.
    const auto refused = fetchProviderModelList ("http://127.0.0.1:1/v1", {});
    EXPECT_EQ (refused.statusCode, 0);
    EXPECT_TRUE (refused.ids.isEmpty());
}
