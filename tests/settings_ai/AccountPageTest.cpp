#include "../editor/EditorTestSupport.h"
#include "ExternalTools.h"
#include "TestAppData.h"

#include "settings/AccountSettingsPage.h"
#include "settings/SettingsUi.h"

#include <thread>

using namespace velmora::test;

namespace
{
constexpr const char* pastedToken = "tok-velmora-7731";

// A python3 account service on 127.0.0.1: /api/auth/verify accepts the bearer pastedToken (after
// 0.4 s, counting each request in a file) and answers a name-less user; other tokens get 401.
class AccountServer final
{
public:
    AccountServer()
    {
        folder.createDirectory();
        const auto portFile = folder.getChildFile ("port");
        const auto script = folder.getChildFile ("server.py");
        script.replaceWithText (R"PY(
import http.server, json, sys, time, os
count_file = sys.argv[2]
class H(http.server.BaseHTTPRequestHandler):
    def log_message(self, *a): pass
    def do_GET(self):
        if self.path.startswith("/api/auth/verify"):
            n = int(open(count_file).read()) if os.path.exists(count_file) else 0
            open(count_file, "w").write(str(n + 1))
            time.sleep(0.4)
            if self.headers.get("Authorization") == "Bearer tok-velmora-7731":
                code, body = 200, {"user": {"id": "u1", "email": "kim@example.com", "name": ""}}
            else:
                code, body = 401, {"error": "Token rejected"}
        else:
            code, body = 404, {"error": "Not found"}
        data = json.dumps(body).encode()
        self.send_response(code); self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data))); self.end_headers(); self.wfile.write(data)
s = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
open(sys.argv[1] + ".tmp", "w").write(str(s.server_address[1])); os.replace(sys.argv[1] + ".tmp", sys.argv[1])
s.serve_forever()
)PY");
        countFile = folder.getChildFile ("count");
        process.start (juce::StringArray { velmora::test::systemPython3(), script.getFullPathName(), portFile.getFullPathName(), countFile.getFullPathName() });
        velmora::test::waitForFile (portFile);
        port = portFile.loadFileAsString().getIntValue();
    }
    ~AccountServer()
    {
        process.kill();
        folder.deleteRecursively();
    }
    int requests() const { return countFile.loadFileAsString().getIntValue(); }
    int port = 0;

private:
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-account-" + juce::Uuid().toString());
    juce::File countFile;
    juce::ChildProcess process;
};

class AccountPage : public EditorTest
{
protected:
    AccountPage()
    {
        juce::PropertiesFile account (AuthManager::makeAuthFileOptions());
        account.setValue ("auth.serverUrl", "http://127.0.0.1:" + juce::String (server.port));
        account.saveIfNeeded();
        makeEditor();
        waitForIdle();
    }

    std::unique_ptr<AccountSettingsPage> makePage()
    {
        auto page = std::make_unique<AccountSettingsPage> (editor.get());
        page->setSize (800, 1200);
        return page;
    }

    static juce::TextEditor& tokenField (AccountSettingsPage& page)
    {
        for (auto* child : page.getChildren())
            if (auto* editorField = dynamic_cast<juce::TextEditor*> (child))
                return *editorField;
        throw std::runtime_error ("no token field");
    }

    AccountServer server;
};
} // namespace

TEST_F (AccountPage, DemoModeShowsTestDataAndSendsNothing)
{
    EXPECT_TRUE (AccountSettingsPage::commandLineAsksForDemo ("--ACCOUNT-DEMO"));
    EXPECT_TRUE (AccountSettingsPage::commandLineAsksForDemo ("--open-settings 3 --Account-Demo"));
    EXPECT_FALSE (AccountSettingsPage::commandLineAsksForDemo ("--account-demos"));

    AccountSettingsPage page (nullptr);
    page.setSize (800, 1200);
    EXPECT_TRUE (page.isDemoMode());
    EXPECT_TRUE (page.isSignedInView());
    EXPECT_EQ (page.getDisplayName(), "UI Preview");
    EXPECT_EQ (page.getConnectionText(), "UI Preview (test data)");
    page.refreshAccount();
    EXPECT_EQ (page.getStatusText(), "Demo data is already current.");
    bool asked = false;
    page.askLogout = [&] (std::function<void (bool)>) { asked = true; };
    page.confirmLogout();
    EXPECT_FALSE (asked);
}

// Without any browser to start, "Log in" says so and shows the sign-in address to copy; pictures
// of the page in each language are saved for looking at.
TEST_F (AccountPage, SignInWithoutABrowserShowsTheAddress)
{
    ASSERT_GT (server.port, 0);
    const auto emptyPath = appData.folder().getChildFile ("no-programs");
    ASSERT_TRUE (emptyPath.createDirectory());
    ScopedEnv path ("PATH", emptyPath.getFullPathName().toRawUTF8());
    ScopedEnv browser ("BROWSER", nullptr);
    ScopedEnv desktop ("XDG_CURRENT_DESKTOP", nullptr);
    if (juce::File ("/etc/alternatives/x-www-browser").existsAsFile())
        GTEST_SKIP() << "this machine has a system browser; the default launcher would start it";

    struct Case { UiLanguage language; const char* png; const char* status; };
    const Case cases[] {
        { UiLanguage::English, "account-no-browser-en.png", "No web browser was found. Open this address in a browser to sign in:" },
        { UiLanguage::Japanese, "account-no-browser-ja.png", "Web ブラウザーが見つかりませんでした。ログインするには、このアドレスをブラウザーで開いてください:" },
        { UiLanguage::French, "account-no-browser-fr.png", "Aucun navigateur web trouvé. Ouvrez cette adresse dans un navigateur pour vous connecter :" },
        { UiLanguage::Korean, "account-no-browser-ko.png", "웹 브라우저를 찾지 못했습니다. 로그인하려면 브라우저에서 이 주소를 여세요:" },
    };
    const auto shots = juce::File (VELMORA_BINARY_DIR).getChildFile ("ui-snapshots");
    shots.createDirectory();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.png);
        setLanguage (c.language);
        auto page = makePage();
        page->setSize (800, page->getPreferredHeight (800));
        EXPECT_TRUE (page->getShownSignInAddress().isEmpty());
        page->beginBrowserSignIn();
        EXPECT_EQ (page->getStatusText(), juce::String::fromUTF8 (c.status));
        EXPECT_TRUE (page->getShownSignInAddress().startsWith ("http://127.0.0.1:" + juce::String (server.port) + "/api/auth/desktop?state="))
            << page->getShownSignInAddress();

        const auto image = page->createComponentSnapshot (page->getLocalBounds());
        const auto file = shots.getChildFile (c.png);
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
}

TEST_F (AccountPage, TokenSignInRefreshAndLogout)
{
    ASSERT_GT (server.port, 0);
    auto page = makePage();
    EXPECT_FALSE (page->isSignedInView());

    // The browser sign-in opens the manager's address, which carries the request's state.
    juce::String opened;
    page->launchBrowser = [&] (const juce::URL& url) { opened = url.toString (true); return true; };
    page->beginBrowserSignIn();
    EXPECT_TRUE (opened.startsWith ("http://127.0.0.1:" + juce::String (server.port) + "/api/auth/desktop?state=")) << opened;
    EXPECT_GT (opened.fromFirstOccurrenceOf ("state=", false, false).length(), 8);
    EXPECT_EQ (page->getStatusText(), "Complete login in the browser. This app should reopen automatically.");

    tokenField (*page).setText ("   ");
    page->connectDesktopToken();
    EXPECT_EQ (page->getStatusText(), "Paste the desktop token first.");
    EXPECT_EQ (server.requests(), 0);

    tokenField (*page).setText ("wrong");
    page->connectDesktopToken();
    ASSERT_TRUE (pumpUntil ([&] { return page->getStatusText().startsWith ("Could not connect: "); }, 15000)) << page->getStatusText();
    EXPECT_EQ (page->getStatusText(), "Could not connect: Account request failed (HTTP 401).");
    EXPECT_EQ (tokenField (*page).getText(), "wrong");

    tokenField (*page).setText (juce::String (" ") + pastedToken + " "); // accepted only when sent trimmed
    page->connectDesktopToken();
    ASSERT_TRUE (pumpUntil ([&] { return page->getStatusText() == "Login connected."; }, 15000)) << page->getStatusText();
    EXPECT_TRUE (tokenField (*page).isEmpty());
    EXPECT_TRUE (page->isSignedInView());
    EXPECT_EQ (page->getDisplayName(), "kim");

    const int before = server.requests();
    page->refreshAccount();
    page->refreshAccount();
    EXPECT_EQ (page->getStatusText(), "Refreshing account information...");
    pump (1500);
    EXPECT_EQ (server.requests(), before + 1);

    // Brought to the screen in its settings frame, a page refreshes the stored sign-in once.
    {
        ScrollableSettingsPage frame (std::make_unique<AccountSettingsPage> (editor.get()), 1200);
        auto& shown = dynamic_cast<AccountSettingsPage&> (frame.getContent());
        frame.setBounds (0, 0, 800, 600);
        frame.addToDesktop (0);
        frame.setVisible (true);
        EXPECT_TRUE (pumpUntil ([&] { return shown.getStatusText() == "Refreshing account information..."; }));
        pump (1500);
        EXPECT_EQ (server.requests(), before + 2);
        EXPECT_EQ (shown.getHeight(), 600) << "the signed-in view fits the frame";
        frame.removeFromDesktop();
    }

    // The pasted token reaches no log line, no file in clear and no text of the page.
    for (const auto& line : log.lines())
        EXPECT_FALSE (line.contains (pastedToken)) << line;
    for (const auto& file : appDataDirectory().findChildFiles (juce::File::findFiles, true))
        EXPECT_FALSE (file.loadFileAsString().contains (pastedToken)) << file.getFullPathName();
    for (auto* child : page->getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            EXPECT_FALSE (label->getText().contains (pastedToken) || label->getTooltip().contains (pastedToken));

    std::function<void (bool)> answer;
    page->askLogout = [&] (std::function<void (bool)> callback) { answer = std::move (callback); };
    page->confirmLogout();
    ASSERT_TRUE (answer != nullptr);
    answer (true);
    EXPECT_EQ (page->getStatusText(), "Logged out.");
    EXPECT_FALSE (page->isSignedInView());
}
