// Saving through every page of the settings window inside the editor leaves only private files
// and folders in the application data, while the editor runs and after it has gone.
#include "SettingsTestSupport.h"
#include "../account_auth/AuthTestSupport.h"

#include "plugins/PluginHost.h"
#include "plugins/PluginScanWorker.h"
#include "settings/AccountSettingsPage.h"
#include "settings/AiAssistSettingsPage.h"
#include "settings/AudioSettingsPage.h"
#include "settings/PluginSettingsPage.h"
#include "settings/ShortcutsSettingsPage.h"

#include <sys/stat.h>

using namespace velmora::test;

namespace
{
constexpr const char* accountToken = "tok-private-4417";

// Started as the program starts: every file made from here on is private at birth, and what the
// folder held before is made private. The account service and the user's folders (home, the
// secret key's folder, a plug-in folder) lie outside the application data.
class PrivateSettingsSaves : public EditorTest
{
protected:
    PrivateSettingsSaves()
    {
        makeNewFilesPrivate();
        makeAppDataPrivate();
        {
            juce::PropertiesFile account (AuthManager::makeAuthFileOptions());
            account.setValue ("auth.serverUrl", server.baseUrl());
            account.saveIfNeeded();
        }
        server.answer ("/api/auth/verify", 200, R"({"user":{"id":"u-7","email":"rin@example.com","name":"Rin"}})");
        setScanWorkerExecutable (juce::File (VELMORA_EXECUTABLE));
        setScanWorkerTimeoutMs (20000);
    }

    ~PrivateSettingsSaves() override
    {
        if (editor != nullptr)
        {
            editor->getPluginHost().stopBackgroundScan();
            pumpUntil ([this] { return ! editor->getPluginHost().isScanning(); }, 30000);
        }
        settings.reset();
        editor.reset();
        setScanWorkerExecutable ({});
        setScanWorkerTimeoutMs (45000);
        ::umask (userMask);
        outside.deleteRecursively();
    }

    // What `find <appdata> -newer <marker> ( -type d ! -perm 700 -o -type f ! -perm 600 )` prints.
    juce::String notPrivate() const
    {
        juce::ChildProcess find;
        if (! find.start (juce::StringArray { "/usr/bin/find", appData.folder().getFullPathName(), "-newer", marker.getFullPathName(),
                                              "(", "-type", "d", "!", "-perm", "700", "-o", "-type", "f", "!", "-perm", "600", ")" }))
            return "find did not start";
        const auto out = find.readAllProcessOutput();
        return find.getExitCode() == 0 ? out : "find failed: " + out;
    }

    template <typename Page>
    Page& showTab (int tab)
    {
        auto* tabs = findChild<juce::TabbedComponent> (*settings);
        tabs->setCurrentTabIndex (tab);
        pump (50);
        auto* frame = dynamic_cast<ScrollableSettingsPage*> (tabs->getTabContentComponent (tab));
        auto* page = frame != nullptr ? dynamic_cast<Page*> (&frame->getContent()) : nullptr;
        if (page == nullptr)
            throw std::runtime_error ("tab " + std::to_string (tab) + " holds another page");
        return *page;
    }

    static juce::String stored (const juce::PropertiesFile::Options& options, const char* key)
    {
        juce::PropertiesFile file (options);
        return file.containsKey (key) ? file.getValue (key) : juce::String ("<absent>");
    }
    static juce::String stored (const char* key) { return stored (createSettingsFileOptions(), key); }

    const int userMask = [] { const auto mask = ::umask (022); ::umask (mask); return (int) mask; }();
    juce::File outside = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-private-saves-" + juce::Uuid().toString());
    juce::File home = outside.getChildFile ("home"), dataHome = outside.getChildFile ("data-home"),
               pluginFolder = outside.getChildFile ("vst3"), marker = outside.getChildFile ("start-marker");
    ScopedEnv homeEnv { "HOME", (home.createDirectory(), home.getFullPathName().toRawUTF8()) };
    ScopedEnv dataHomeEnv { "XDG_DATA_HOME", (dataHome.createDirectory(), dataHome.getFullPathName().toRawUTF8()) };
    auth::AuthServer server { outside.getChildFile ("account-server") };
    std::unique_ptr<SettingsComponent> settings;
};
} // namespace

TEST_F (PrivateSettingsSaves, EveryPageSavesOnlyPrivateFilesAndFolders)
{
    ASSERT_TRUE (server.isRunning());
    ASSERT_TRUE (juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Gain.vst3")
                     .copyDirectoryTo (pluginFolder.getChildFile ("Velmora Test Gain.vst3")));
    ASSERT_TRUE (marker.replaceWithText ("start"));
    juce::Thread::sleep (20); // a later change has a later time than the marker

    makeEditor();
    ASSERT_TRUE (waitForIdle());
    settings = std::make_unique<SettingsComponent> (editor.get(), -1, false);

    // One change on each page through its own control, and what that change stored.
    struct Step
    {
        const char* page;
        std::function<void()> change;
        std::function<bool()> saved;
    };
    const Step steps[] {
        { "General",
          [&] { findChild<juce::ComboBox> (showTab<DisplaySettingsPage> (0), "historyCopies")->setSelectedId (200, juce::sendNotificationSync); },
          [&] { return stored ("backup.maxPerProject") == "200"; } },
        { "Audio",
          [&]
          {
              auto* toggle = findChild<juce::ToggleButton> (showTab<AudioMidiSettingsPage> (1), "midiFilterPitchBend");
              toggle->setToggleState (! toggle->getToggleState(), juce::dontSendNotification);
              toggle->onClick();
          },
          [&] { return stored ("midi.filterPitchBend") != "<absent>"; } },
        { "Plugins",
          [&]
          {
              auto& page = showTab<PluginSettingsPage> (2);
              page.getEditButton().triggerClick();
              page.getFolderEditor().setText (pluginFolder.getFullPathName());
              page.getScanButton().triggerClick();
              pumpUntil ([&] { return editor->getPluginHost().isScanning(); }, 3000);
              pumpUntil ([&] { return ! editor->getPluginHost().isScanning(); }, 120000);
              pump (300); // the host's last merge and store
          },
          [&]
          {
              return stored ("plugins.vstFolders") == pluginFolder.getFullPathName()
                     && (editor == nullptr || editor->getPluginHost().knownPlugins.getNumTypes() == 1);
          } },
        { "Account",
          [&]
          {
              auto& page = showTab<AccountSettingsPage> (3);
              findChild<juce::TextEditor> (page)->setText (accountToken);
              page.connectDesktopToken();
              pumpUntil ([&] { return page.getStatusText() == "Login connected."; }, 15000);
          },
          [&]
          {
              return server.requestCount ("/api/auth/verify") > 0
                     && stored (AuthManager::makeAuthFileOptions(), "auth.jwt.secure").startsWith ("enc:v1:");
          } },
        { "AI Assist",
          [&]
          {
              auto& page = showTab<GeneralSettingsPage> (4);
              findChild<juce::ComboBox> (page, "apiProvider")->setSelectedId (4, juce::sendNotificationSync);
              findChild<juce::TextEditor> (page, "apiBaseUrl")->setText ("http://127.0.0.1:11434/v1");
              findChild<juce::TextEditor> (page, "apiModel")->setText ("llama");
              findChild<juce::TextEditor> (page, "apiKey")->setText ("sk-private-saves");
              findChild<juce::Button> (page, "apiSave")->onClick();
          },
          [&] { return stored ("ai.model") == "llama" && stored ("ai.apiKey.secure").startsWith ("enc:v1:"); } },
        { "Shortcuts",
          [&] { showTab<ShortcutsSettingsPage> (5).applyCapturedKey (ShortcutBindings::newTrack, juce::KeyPress ('K', juce::ModifierKeys::ctrlModifier, 0)); },
          [&] { return stored ("shortcut.newTrack.keyCode") == "75" && stored ("shortcut.newTrack.modifiers") == "2"; } },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.page);
        step.change();
        pump (200);
        EXPECT_TRUE (step.saved()) << "the change was not stored";
        EXPECT_EQ (notPrivate(), "") << "while the editor runs";
    }
    EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");

    // The saves made stores of their own, not only the settings file.
    int files = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (appData.folder(), true, "*", juce::File::findFiles))
        files += entry.getFile().isSymbolicLink() ? 0 : 1;
    EXPECT_GT (files, 3);

    editor->getPluginHost().stopBackgroundScan();
    settings.reset();
    editor.reset();
    pump (300);
    EXPECT_EQ (notPrivate(), "") << "after the editor has gone";
    for (const auto& step : steps)
        EXPECT_TRUE (step.saved()) << step.page << " lost its change";

    struct stat st {};
    ASSERT_EQ (::lstat (appData.folder().getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 07777, 0700u);
}
