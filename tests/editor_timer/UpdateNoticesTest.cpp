#include "TimerTestSupport.h"

#include "ExternalTools.h"
#include "core/AppArguments.h"
#include "model/ReferenceVariations.h"
#include "panels/ToolbarComponent.h"
#include "panels/generator/MidiReferenceGeneratorComponent.h"

#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace velmora::test;

namespace
{
// `python3 -m http.server` on 127.0.0.1 serving one folder; stopped with the object.
class FeedServer
{
public:
    explicit FeedServer (const juce::File& folder)
    {
        // A free port: bind, note it, release it.
        juce::StreamingSocket probe;
        probe.createListener (0, "127.0.0.1");
        port = probe.getBoundPort();
        probe.close();
        started = process.start (juce::StringArray { velmora::test::systemPython3(), "-m", "http.server", juce::String (port), "--bind", "127.0.0.1",
                                                     "--directory", folder.getFullPathName() },
                                 0);
    }

    ~FeedServer() { process.kill(); }

    // Waits until the server answers on its port.
    bool waitUntilReady()
    {
        for (int i = 0; i < 800 && started; ++i)
        {
            juce::StreamingSocket socket;
            if (socket.connect ("127.0.0.1", port, 100))
                return true;
            juce::Thread::sleep (25);
        }
        return false;
    }

    juce::String url (const juce::String& name) const { return "http://127.0.0.1:" + juce::String (port) + "/" + name; }

    juce::ChildProcess process;
    int port = 0;
    bool started = false;
};

class UpdateNotices : public TimerTest
{
protected:
    void writeFeed (const juce::String& version)
    {
        const auto text = "{ \"linux\": { \"version\": \"" + version + "\", \"url\": \"https://example.invalid/velmora.zip\", "
                          "\"sha256\": \"" + juce::String::repeatedString ("ab", 32) + "\", \"notes\": \"Fixes.\" } }";
        ASSERT_TRUE (feedFolder().getChildFile ("feed.json").replaceWithText (text));
    }

    juce::File feedFolder() const
    {
        auto folder = appData.folder().getChildFile ("feed");
        folder.createDirectory();
        return folder;
    }

    void checkAndWait (bool silent)
    {
        editor->checkForUpdates (silent);
        ASSERT_TRUE (pumpUntil ([this] { return ! editor->updateCheckInProgress; }, 40000));
    }
};
} // namespace

TEST_F (UpdateNotices, ChecksAgainstAFeedOnTheLoopback)
{
    if (! findTool ("python3").existsAsFile())
        GTEST_SKIP() << "python3 is not installed";

    FeedServer server (feedFolder());
    ASSERT_TRUE (server.waitUntilReady());
    ScopedEnv feed ("VELMORA_UPDATE_FEED", server.url ("feed.json").toRawUTF8());

    // The test program's own version is the updater's fallback, 1.0.0.
    writeFeed ("1.0.0");
    checkAndWait (false);
    EXPECT_EQ (editor->getStatusText(), "Velmora " + appVersionString() + " is the latest version.");
    EXPECT_EQ (editor->getAvailableUpdate(), nullptr);

    writeFeed ("7.2.0");
    editor->setStatusText ("before");
    checkAndWait (true);
    EXPECT_EQ (editor->getStatusText(), "before") << "a silent check reports nothing";
    ASSERT_NE (editor->getAvailableUpdate(), nullptr);
    EXPECT_EQ (editor->getAvailableUpdate()->version, "7.2.0");
    EXPECT_TRUE (editor->getToolbar()->isUpdateAvailable());

    checkAndWait (false);
    EXPECT_EQ (editor->getStatusText(), "Version 7.2.0 is available. Click Update in the toolbar to install.");

    // Pressing Update while a check runs does nothing more.
    editor->availableUpdate.reset();
    editor->checkForUpdates (true);
    ASSERT_TRUE (editor->updateCheckInProgress);
    editor->installAvailableUpdate();
    EXPECT_FALSE (editor->updateInstallInProgress);
    EXPECT_TRUE (pumpUntil ([this] { return ! editor->updateCheckInProgress; }, 20000));
    EXPECT_NE (editor->getAvailableUpdate(), nullptr) << "the next press would install what the check found";

    // Server down: silent shows nothing, a user check shows the connection message.
    server.process.kill();
    server.process.waitForProcessToFinish (5000);
    editor->setStatusText ("before");
    checkAndWait (true);
    EXPECT_EQ (editor->getStatusText(), "before");
    checkAndWait (false);
    EXPECT_EQ (editor->getStatusText(), "Could not check for updates. Check your connection and try again.");
}

TEST_F (UpdateNotices, InstallProgressTexts)
{
    const std::vector<std::tuple<const char*, double, const char*>> cases {
        { "Downloading", 0.5, "Downloading update 50%" },
        { "Verifying", 0.0, "Verifying update 0%" },
        { "Extracting", 0.999, "Extracting update 100%" },
        { "Ready to restart", -1.0, "Update installed" },
        { "Installed", -1.0, "Update installed" },
        { "Copying", 0.25, "Installing update 25%" },
    };
    for (const auto& [stage, fraction, expected] : cases)
    {
        editor->onUpdateInstallProgress (fraction, stage);
        EXPECT_EQ (editor->getStatusText(), expected) << stage;
    }
}

TEST_F (UpdateNotices, DemoReleaseCannotBeInstalled)
{
    editor->showUpdateDemo();
    ASSERT_NE (editor->getAvailableUpdate(), nullptr);
    EXPECT_EQ (editor->getAvailableUpdate()->version, "9.9.9");
    EXPECT_EQ (editor->getAvailableUpdate()->notes, "Demo update (--update-demo). Not a real release.");
    EXPECT_TRUE (editor->getToolbar()->isUpdateAvailable());

    editor->installAvailableUpdate();
    EXPECT_TRUE (editor->updateInstallInProgress);
    editor->installAvailableUpdate(); // ignored while one runs
    ASSERT_TRUE (pumpUntil ([this] { return ! editor->updateInstallInProgress; }, 20000));
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_TRUE (alerts[0].startsWith ("Update Failed|"));
    EXPECT_TRUE (editor->getStatusText().isEmpty());
    EXPECT_NE (editor->getAvailableUpdate(), nullptr) << "a later press tries the same release again";
}

TEST_F (UpdateNotices, CandidatePreviewToggle)
{
    MidiReferenceGeneratorComponent generator (*editor);
    editor->rebuildProcessorsNow = [] (MusicProject&, bool) {};
    generator.reference = std::make_unique<MusicProject> (song());
    generator.generateCandidates (false);
    ASSERT_FALSE (generator.candidates.empty());
    const auto name = generator.candidates[0].name;

    generator.toggleCandidatePreview (99); // outside the list: nothing
    generator.toggleCandidatePreview (0);
    EXPECT_EQ (generator.statusLabel.getText(), "Previewing " + name + ".");
    EXPECT_TRUE (editor->isPreviewActive());
    EXPECT_EQ (editor->getTransport().playState.load(), 1);

    generator.toggleCandidatePreview (0);
    EXPECT_EQ (generator.statusLabel.getText(), "Preview stopped.");
    EXPECT_NE (editor->getTransport().playState.load(), 1);

    // Playback that ended by itself: the same button starts the candidate again.
    generator.toggleCandidatePreview (0);
    ASSERT_EQ (editor->getTransport().playState.load(), 1);
    editor->getTransport().stop();
    generator.timerCallback();
    generator.toggleCandidatePreview (0);
    EXPECT_EQ (editor->getTransport().playState.load(), 1);
    EXPECT_EQ (generator.statusLabel.getText(), "Previewing " + name + ".");
}

TEST_F (UpdateNotices, ToolbarUpdateButtonAndMenuStartACheckWithoutAnOffer)
{
    // A server that takes the connection and never answers: the check stays in progress until
    // the transfer's silence ends it.
    const int listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE (listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    ASSERT_EQ (::bind (listener, (sockaddr*) &address, sizeof (address)), 0);
    ASSERT_EQ (::listen (listener, 4), 0);
    ASSERT_EQ (::getsockname (listener, (sockaddr*) &address, &length), 0);
    const std::unique_ptr<int, void (*) (int*)> closer (new int (listener), [] (int* fd) { ::close (*fd); delete fd; });
    const auto url = "http://127.0.0.1:" + juce::String ((int) ntohs (address.sin_port)) + "/feed.json";
    ScopedEnv feed ("VELMORA_UPDATE_FEED", url.toRawUTF8());
    auto& toolbar = *editor->getToolbar();

    toolbar.getButton ("Update").triggerClick();
    pump (20);
    EXPECT_TRUE (editor->updateCheckInProgress);
    EXPECT_EQ (editor->getStatusText(), "Checking for updates...");
    ASSERT_TRUE (pumpUntil ([this] { return ! editor->updateCheckInProgress; }, 40000));
    EXPECT_EQ (editor->getStatusText(), "Could not check for updates. Check your connection and try again.");

    toolbar.handleHelpMenuResult (3);
    EXPECT_TRUE (editor->updateCheckInProgress);
    ASSERT_TRUE (pumpUntil ([this] { return ! editor->updateCheckInProgress; }, 40000));
}
