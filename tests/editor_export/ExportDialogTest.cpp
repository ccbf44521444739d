// The export dialog: remembered choices, format rules, recent exports, output names and the
// export flow against a real engine on a headless device.

#include "../export/ExportTestSupport.h"
#include "MessagePump.h"
#include "TestAppData.h"
#include "UiTestSupport.h"

#include "audio/AudioEngine.h"
#include "audio/HeadlessAudioDevice.h"
#include "audio/TransportState.h"
#include "core/AppData.h"
#include "export/IsolatedAudioExport.h"
#include "export/dialog/ExportDialogComponent.h"
#include "plugins/PluginHost.h"

using namespace velmora::test;

namespace
{
struct FakeOwner final : ExportDialogComponent::Owner
{
    explicit FakeOwner (double rate) : device ("Test output", "Headless", rate, 512)
    {
        engine.transport = &transport;
        engine.audioDeviceAboutToStart (&device);
    }
    ~FakeOwner() override { engine.audioDeviceStopped(); }

    MusicProject& getProject() override { return project; }
    AudioEngine& getAudioEngine() override { return engine; }
    TransportState& getTransport() override { return transport; }
    PluginHost& getPluginHost() override { return host; }
    bool isPluginHostingEnabled() const override { return hostingEnabled; }
    juce::File getProjectFile() const override { return projectFile; }
    void togglePlayback() override
    {
        ++toggles;
        transport.playState = transport.playState.load() == 1 ? 0 : 1;
    }
    void capturePluginStatesIntoProject() override { ++captures; }
    void setStatusMessage (const juce::String& text) override { status = text; }

    HeadlessAudioDevice device;
    MusicProject project = emptySong (1);
    TransportState transport;
    AudioEngine engine { false };
    PluginHost host { false };
    bool hostingEnabled = true;
    juce::File projectFile;
    int toggles = 0, captures = 0;
    juce::String status;
};

struct Box
{
    juce::String title, text;
};

class ExportDialogTest : public UiTest
{
protected:
    ExportDialogTest()
    {
        out = appData.folder().getChildFile ("out");
        out.createDirectory();
        auto& hooks = ExportDialogComponent::platform();
        hooks.showMessage = [this] (const juce::String& title, const juce::String& text, bool) { boxes.push_back ({ title, text }); };
        hooks.reveal = [this] (const juce::File& f) { revealed.push_back (f); };
        hooks.ask = {};
        hooks.chooseSaveFile = {};
        hooks.now = {};
        setExportWorkerExecutable (juce::File (VELMORA_EXECUTABLE));
    }

    ~ExportDialogTest() override
    {
        dialog.reset();
        owner.reset();
        setExportWorkerExecutable ({});
        ExportDialogComponent::platform() = {};
    }

    void make (double rate = 48000.0)
    {
        dialog.reset();
        if (owner == nullptr)
            owner = std::make_unique<FakeOwner> (rate);
        dialog = std::make_unique<ExportDialogComponent> (*owner);
        dialog->setBounds (0, 0, 620, 600);
        pumpFor (50); // the constructor's queued change notifications
    }

    static void pumpFor (int ms)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        pumpUntil ([until] { return juce::Time::getMillisecondCounter() >= until; }, ms + 1000);
    }

    static std::unique_ptr<juce::PropertiesFile> settings() { return std::make_unique<juce::PropertiesFile> (createSettingsFileOptions()); }

    juce::File touch (const juce::String& name)
    {
        auto f = out.getChildFile (name);
        f.replaceWithText ("x");
        return f;
    }

    bool waitForEnd (int timeoutMs) { return pumpUntil ([this] { return ! dialog->isExportRunning(); }, timeoutMs); }

    ScopedAppData appData;
    juce::File out;
    std::unique_ptr<FakeOwner> owner;
    std::unique_ptr<ExportDialogComponent> dialog;
    std::vector<Box> boxes;
    std::vector<juce::File> revealed;
};

TEST_F (ExportDialogTest, StoredChoicesAreClampedAndMigratedOnce)
{
    struct Case
    {
        std::map<juce::String, int> stored;
        int formatId, sampleRateId, bitrateId;
    };
    const Case cases[] = {
        { { { "export.formatId", 3 }, { "export.sampleRateId", 1 } }, 3, 4, 2 }, // old defaults: rate reset
        { { { "export.formatId", 0 }, { "export.defaultsVersion", 2 } }, 1, 4, 2 },
        { { { "export.formatId", 9 }, { "export.bitrateId", 7 }, { "export.defaultsVersion", 2 }, { "export.sampleRateId", 2 } }, 6, 2, 4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.formatId);
        dialog.reset();
        settings()->clear();
        {
            auto file = settings();
            for (const auto& [key, value] : c.stored)
                file->setValue (key, value);
        }
        make();
        EXPECT_EQ (dialog->formatBox.getSelectedId(), c.formatId);
        EXPECT_EQ (dialog->sampleRateBox.getSelectedId(), c.sampleRateId);
        EXPECT_EQ (dialog->bitrateBox.getSelectedId(), c.bitrateId);
        auto file = settings();
        EXPECT_EQ (file->getIntValue ("export.defaultsVersion"), 2);
        EXPECT_EQ (file->getIntValue ("export.sampleRateId"), c.sampleRateId);
        EXPECT_EQ (file->getIntValue ("export.formatId"), c.formatId);
    }

    // The migrated MP3 choice survives the next opening.
    dialog.reset();
    settings()->clear();
    settings()->setValue ("export.formatId", 3);
    make();
    dialog.reset();
    make();
    EXPECT_EQ (dialog->formatBox.getSelectedId(), 3);
    EXPECT_EQ (dialog->sampleRateBox.getSelectedId(), 4);
}

TEST_F (ExportDialogTest, CompressedFormatsLimitTheSampleRate)
{
    make (48000.0);
    dialog->openForAudio();
    EXPECT_TRUE (dialog->sampleRateBox.getText().startsWith ("Current playback (48.0 kHz)"));

    dialog->sampleRateBox.setSelectedId (3, juce::dontSendNotification);
    dialog->formatBox.setSelectedId (3, juce::sendNotificationSync); // MP3
    EXPECT_EQ (dialog->sampleRateBox.getSelectedId(), 2);
    EXPECT_FALSE (dialog->sampleRateBox.isItemEnabled (3));
    EXPECT_TRUE (dialog->sampleRateBox.isItemEnabled (4));
    EXPECT_TRUE (dialog->bitrateBox.isVisible());
    EXPECT_FALSE (dialog->bitDepthBox.isVisible());
    EXPECT_EQ (dialog->depthCaption.getText(), "Bitrate");

    dialog->formatBox.setSelectedId (5, juce::sendNotificationSync); // Ogg Vorbis
    EXPECT_TRUE (dialog->bitrateBox.isVisible());
    EXPECT_TRUE (dialog->sampleRateBox.isItemEnabled (3));

    dialog->formatBox.setSelectedId (1, juce::sendNotificationSync);
    dialog->sampleRateBox.setSelectedId (2, juce::sendNotificationSync);
    dialog->bitDepthBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (dialog->summaryLabel.getText(), juce::String::fromUTF8 ("WAV  \xc2\xb7  48 kHz  \xc2\xb7  24-bit"));
    EXPECT_EQ (dialog->depthCaption.getText(), "Bit depth");

    // At 96 kHz the playback rate is not offered for MP3 or AAC.
    dialog.reset();
    owner.reset();
    make (96000.0);
    dialog->openForAudio();
    dialog->formatBox.setSelectedId (6, juce::sendNotificationSync);
    EXPECT_FALSE (dialog->sampleRateBox.isItemEnabled (4));
    EXPECT_FALSE (dialog->sampleRateBox.isItemEnabled (3));
    EXPECT_EQ (dialog->sampleRateBox.getSelectedId(), 2);
    dialog->formatBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_FALSE (dialog->sampleRateBox.isItemEnabled (4));
}

TEST_F (ExportDialogTest, RecentExportsKeepTenDistinctNewestFirst)
{
    make();
    const auto a = touch ("a.wav");
    dialog->addRecentExport (a);
    dialog->addRecentExport (touch ("b.wav"));
    dialog->addRecentExport (a);
    ASSERT_EQ (dialog->getRecentExports().size(), 2);
    EXPECT_EQ (dialog->getRecentExports()[0].getProperty ("path", {}).toString(), a.getFullPathName());
    dialog->addRecentExport (out.getChildFile ("never-written.wav"));
    EXPECT_EQ (dialog->getRecentExports().size(), 2);

    for (int i = 0; i < 11; ++i)
        dialog->addRecentExport (touch ("n" + juce::String (i) + ".wav"));
    ASSERT_EQ (dialog->getRecentExports().size(), 10);
    EXPECT_EQ (dialog->getRecentExports()[0].getProperty ("path", {}).toString(), out.getChildFile ("n10.wav").getFullPathName());
    EXPECT_EQ (dialog->getRecentExports()[9].getProperty ("path", {}).toString(), out.getChildFile ("n1.wav").getFullPathName());
    EXPECT_EQ (dialog->recentBox.getItemText (0), "n10.wav | " + (out.getFullPathName().length() > 36
                                                                       ? "..." + out.getFullPathName().getLastCharacters (33)
                                                                       : out.getFullPathName()));

    auto file = settings();
    for (const auto& key : file->getAllProperties().getAllKeys())
        if (key.startsWith ("export.recent."))
            EXPECT_TRUE (key.getTrailingIntValue() >= 0 && key.getTrailingIntValue() <= 9 && key.length() == 15) << key;
    EXPECT_EQ (file->getValue ("export.recent.0"), out.getChildFile ("n10.wav").getFullPathName());
    EXPECT_EQ (file->getValue ("export.lastOutput"), out.getChildFile ("n10.wav").getFullPathName());

    // A stored entry whose file has gone.
    const juce::String missing = "/gone/" + juce::String::repeatedString ("m", 50) + ".wav";
    ASSERT_EQ (missing.length(), 60);
    dialog.reset();
    file->clear();
    file->setValue ("export.recent.0", missing);
    file->saveIfNeeded();
    make();
    ASSERT_EQ (dialog->recentBox.getNumItems(), 1);
    EXPECT_EQ (dialog->recentBox.getItemText (0), "(missing) ..." + missing.getLastCharacters (45));
}

TEST_F (ExportDialogTest, OutputNamesFollowTheTabAndTheClock)
{
    owner = std::make_unique<FakeOwner> (48000.0);
    owner->project.tabs.clear();
    make();
    EXPECT_EQ (dialog->exportBaseName(), "Session");
    owner->projectFile = touch ("My Song.vmp");
    EXPECT_EQ (dialog->exportBaseName(), "My Song");

    for (const auto* name : { "A/B", "Two", "Three" })
    {
        ProjectTab tab;
        tab.name = name;
        owner->project.tabs.push_back (tab);
    }
    owner->project.activeTabIndex = 7;
    dialog->fillTabChoices();
    EXPECT_EQ (dialog->tabBox.getSelectedId(), 3);
    EXPECT_EQ (dialog->selectedTabIndex(), 2);
    dialog->tabBox.setSelectedId (1, juce::dontSendNotification);
    EXPECT_EQ (dialog->exportBaseName(), "A_B");

    ExportDialogComponent::platform().now = [] { return juce::Time (2025, 2, 14, 9, 30, 5); };
    dialog->addRecentExport (touch ("seed.wav")); // the default folder is the last output's
    const auto first = dialog->makeQuickExportFile();
    EXPECT_EQ (first, out.getChildFile ("A_B_20250314_093005.wav"));
    first.replaceWithText ("rendered");
    EXPECT_EQ (dialog->makeQuickExportFile(), out.getChildFile ("A_B_20250314_093005_2.wav"));

    dialog->formatBox.setSelectedId (6, juce::sendNotificationSync);
    EXPECT_EQ (dialog->currentFormatExtension(), "m4a");
}

TEST_F (ExportDialogTest, MidiExportWithoutNotesStartsNothing)
{
    make();
    dialog->openForMidi();
    EXPECT_EQ (dialog->getHeight(), 420);
    dialog->startExport (out.getChildFile ("empty.mid"), true);
    EXPECT_FALSE (dialog->isExportRunning());
    ASSERT_EQ (boxes.size(), 1u);
    EXPECT_EQ (boxes[0].title, "Export Not Started");
    EXPECT_EQ (boxes[0].text, "There are no MIDI notes to export.");
    EXPECT_FALSE (owner->engine.isProcessingSuspended());
    EXPECT_EQ (owner->captures, 0);
    EXPECT_FALSE (out.getChildFile ("empty.mid").exists());
}

TEST_F (ExportDialogTest, AudioExportStopsPlaybackAndRestoresThePosition)
{
    owner = std::make_unique<FakeOwner> (48000.0);
    addNote (owner->project.tracks.front(), 0, 240, 64);
    owner->transport.playState = 1;
    owner->transport.setPositionTicks (960);
    make();

    // The chooser adds the extension; the export runs to the chosen file.
    int chooserCalls = 0;
    ExportDialogComponent::platform().chooseSaveFile = [this, &chooserCalls] (const juce::String& title, const juce::File& initial,
                                                                              const juce::String& filter,
                                                                              std::function<void (const juce::File&)> done)
    {
        if (++chooserCalls == 1)
        {
            EXPECT_EQ (title, "Export Audio");
            EXPECT_EQ (filter, "*.wav");
            EXPECT_EQ (initial.getFileName(), "Session.wav");
        }
        else
        {
            EXPECT_EQ (filter, "*.flac");
            EXPECT_EQ (initial.getFileName(), "take.flac"); // named after the selected recent export
        }
        done (out.getChildFile ("take"));
    };
    dialog->openForAudio();
    EXPECT_EQ (owner->toggles, 1);
    EXPECT_EQ (owner->transport.playState.load(), 0);
    dialog->exportButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return dialog->isExportRunning(); }, 5000));
    EXPECT_TRUE (owner->engine.isProcessingSuspended());
    EXPECT_EQ (owner->captures, 1);
    EXPECT_EQ (dialog->closeStopButton.getButtonText(), "Stop Export");
    EXPECT_FALSE (dialog->exportButton.isEnabled());
    owner->transport.setPositionTicks (5); // moved while the export runs

    ASSERT_TRUE (waitForEnd (120000));
    EXPECT_TRUE (boxes.empty()) << boxes[0].title << ": " << boxes[0].text;
    EXPECT_EQ (dialog->statusLabel.getText(), "Exported: take.wav");
    EXPECT_EQ (owner->status, "Exported: take.wav");
    EXPECT_TRUE (dialog->openFolderButton.isVisible());
    EXPECT_TRUE (out.getChildFile ("take.wav").existsAsFile());
    EXPECT_EQ (owner->transport.playState.load(), 0);
    EXPECT_EQ (owner->transport.positionTicks.load(), 960);
    EXPECT_EQ (owner->toggles, 1);
    EXPECT_FALSE (owner->engine.isProcessingSuspended());
    EXPECT_EQ (dialog->getRecentExports()[0].getProperty ("path", {}).toString(), out.getChildFile ("take.wav").getFullPathName());

    // Open Folder reveals the exported file; a changed choice hides the button again.
    dialog->openFolderButton.triggerClick();
    pumpFor (20);
    ASSERT_EQ (revealed.size(), 1u);
    EXPECT_EQ (revealed[0], out.getChildFile ("take.wav"));
    dialog->formatBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_FALSE (dialog->openFolderButton.isVisible());

    // The extension added by the dialog names an existing file: the user is asked first.
    int asked = 0;
    ExportDialogComponent::platform().ask = [&asked] (const juce::String& title, const juce::String&, const juce::String&, const juce::String&,
                                                      std::function<void (bool)> answer)
    {
        ++asked;
        EXPECT_EQ (title, "Replace file?");
        answer (false);
    };
    touch ("take.flac");
    dialog->exportButton.triggerClick();
    pumpFor (50);
    EXPECT_EQ (asked, 1);
    EXPECT_FALSE (dialog->isExportRunning());
}

// The dialog names the file an export will write: the offered name, as the tab and the format
// change, and a name typed with another format's extension under the format's own, asked about
// before anything is written.
TEST_F (ExportDialogTest, SaysWhichFileItWritesBeforeWritingIt)
{
    owner = std::make_unique<FakeOwner> (48000.0);
    addNote (owner->project.tracks.front(), 0, 240, 64);
    for (const auto* name : { "Demo", "Verse" })
    {
        ProjectTab tab;
        tab.name = name;
        tab.trackIndices = { 0 };
        owner->project.tabs.push_back (tab);
    }
    make();
    dialog->openForAudio();
    ASSERT_TRUE (dialog->outputLabel.isVisible());
    EXPECT_FALSE (dialog->outputLabel.getBounds().intersects (dialog->statusLabel.getBounds()));
    EXPECT_LE (dialog->outputLabel.getBottom(), dialog->statusLabel.getY());
    EXPECT_EQ (dialog->outputLabel.getText(), "Will be saved as Demo.wav");
    dialog->formatBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (dialog->outputLabel.getText(), "Will be saved as Demo.flac");
    dialog->tabBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (dialog->outputLabel.getText(), "Will be saved as Verse.flac");
    dialog->openForMidi();
    EXPECT_EQ (dialog->outputLabel.getText(), "Will be saved as Demo.mid");
    EXPECT_LE (dialog->outputLabel.getBottom(), dialog->getHeight() - 82); // above the footer's line
    dialog->openForAudio();
    EXPECT_EQ (dialog->outputLabel.getText(), "Will be saved as Demo.flac");

    // "long.wav" typed with FLAC chosen: a question names long.flac, the line says it, nothing is
    // written until the answer; no puts the offered name back, yes writes long.flac.
    ExportDialogComponent::platform().chooseSaveFile = [this] (const juce::String&, const juce::File&, const juce::String&,
                                                               std::function<void (const juce::File&)> done)
    { done (out.getChildFile ("long.wav")); };
    struct Question
    {
        juce::String title, text, yes, no, line;
        bool running;
    };
    std::vector<Question> questions;
    bool write = false;
    ExportDialogComponent::platform().ask = [&] (const juce::String& title, const juce::String& text, const juce::String& yes,
                                                 const juce::String& no, std::function<void (bool)> answer)
    {
        questions.push_back ({ title, text, yes, no, dialog->outputLabel.getText(), dialog->isExportRunning() });
        answer (write);
    };
    dialog->exportButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return questions.size() == 1; }, 3000));
    EXPECT_EQ (questions[0].title, "Save as long.flac?");
    EXPECT_EQ (questions[0].text, "The name you typed ends in .wav, but the chosen format is FLAC. The file will be written as:\n"
                                      + out.getChildFile ("long.flac").getFullPathName());
    EXPECT_EQ (questions[0].yes, "Save");
    EXPECT_EQ (questions[0].no, "Cancel");
    EXPECT_EQ (questions[0].line, "Will be saved as long.flac");
    EXPECT_FALSE (questions[0].running);
    pumpFor (50);
    EXPECT_FALSE (dialog->isExportRunning());
    EXPECT_FALSE (out.getChildFile ("long.flac").exists());
    EXPECT_FALSE (out.getChildFile ("long.wav").exists());
    EXPECT_EQ (dialog->outputLabel.getText(), "Will be saved as Demo.flac");

    write = true;
    dialog->exportButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return questions.size() == 2; }, 3000));
    ASSERT_TRUE (pumpUntil ([this] { return dialog->isExportRunning(); }, 5000));
    EXPECT_EQ (dialog->outputLabel.getText(), "Will be saved as long.flac");
    ASSERT_TRUE (waitForEnd (120000));
    EXPECT_TRUE (boxes.empty()) << boxes[0].title << ": " << boxes[0].text;
    EXPECT_TRUE (out.getChildFile ("long.flac").existsAsFile());
    EXPECT_FALSE (out.getChildFile ("long.wav").exists());
    EXPECT_EQ (dialog->statusLabel.getText(), "Exported: long.flac");
}

TEST_F (ExportDialogTest, EachTabIsOfferedItsOwnNameUnlessItWasExportedBefore)
{
    owner = std::make_unique<FakeOwner> (48000.0);
    addNote (owner->project.tracks.front(), 0, 240, 64);
    for (const auto* name : { "zh", "Fugue_1" })
    {
        ProjectTab tab;
        tab.id = juce::Uuid().toString();
        tab.name = name;
        tab.trackIndices = { 0 };
        owner->project.tabs.push_back (tab);
    }
    make();
    dialog->openForMidi();
    EXPECT_EQ (dialog->outputLabel.getText(), "Will be saved as zh.mid");
    dialog->addRecentExport (touch ("zh-draft.mid")); // tab zh exported twice
    dialog->addRecentExport (touch ("zh.mid"));

    // Another tab (an import into a new tab, shown) is offered its own name, not the other tab's file.
    owner->project.activeTabIndex = 1;
    dialog->openForMidi();
    EXPECT_EQ (dialog->suggestedOutputName(), "Fugue_1.mid");
    EXPECT_EQ (dialog->outputLabel.getText(), "Will be saved as Fugue_1.mid");
    dialog->tabBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (dialog->outputLabel.getText(), "Will be saved as zh.mid");
    make(); // the recent exports read back from the settings at the next start
    dialog->openForMidi();
    EXPECT_EQ (dialog->outputLabel.getText(), "Will be saved as Fugue_1.mid");

    // A recent export the user picks is offered; the tab exported before keeps its file's name.
    dialog->recentBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (dialog->outputLabel.getText(), "Will be saved as zh-draft.mid");
    dialog->tabBox.setSelectedId (1, juce::sendNotificationSync);
    dialog->addRecentExport (touch ("zh-final.mid"));
    dialog->tabBox.setSelectedId (2, juce::sendNotificationSync);
    dialog->tabBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (dialog->outputLabel.getText(), "Will be saved as zh-final.mid");
}

TEST_F (ExportDialogTest, StopExportEndsAHangingRender)
{
    const auto hang = describeFixtureBundle ("Velmora Test Hang In Audio");
    owner = std::make_unique<FakeOwner> (48000.0);
    auto& track = owner->project.tracks.front();
    addNote (track, 0, 240, 64);
    track.instrument.kind = "vst3";
    track.instrument.preset = hang.name;
    track.instrument.pluginId = hang.createIdentifierString();
    owner->host.knownPlugins.addType (hang);
    make();
    dialog->openForAudio();
    dialog->startExport (out.getChildFile ("hang.wav"), true);
    ASSERT_TRUE (dialog->isExportRunning());
    pumpFor (3000); // into the instrument's hanging block

    const auto stopAt = juce::Time::getMillisecondCounter();
    // The click's own handler, at once: a posted click and the worker's end can land in one slice
    // of the message loop, and the state between them would go unseen.
    dialog->closeStopButton.onClick();
    EXPECT_EQ (dialog->statusLabel.getText(), "Cancelling...");
    ASSERT_TRUE (waitForEnd (10000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - stopAt, 6000u);
    EXPECT_EQ (dialog->statusLabel.getText(), "Export cancelled.");
    EXPECT_FALSE (owner->engine.isProcessingSuspended());
    EXPECT_FALSE (out.getChildFile ("hang.wav").exists());
    EXPECT_TRUE (dialog->isVisible());
}

TEST_F (ExportDialogTest, SnapshotsOfBothModes)
{
    make();
    dialog->addRecentExport (touch ("Demo.wav"));
    dialog->openForAudio();
    EXPECT_EQ (dialog->getBounds().getWidth(), 620);
    EXPECT_EQ (dialog->getHeight(), 600);
    EXPECT_TRUE (dialog->rangeBox.isVisible());
    savePng (dialog->createComponentSnapshot (dialog->getLocalBounds()), "export-dialog-audio.png");

    dialog->openForMidi();
    EXPECT_EQ (dialog->getHeight(), 420);
    EXPECT_FALSE (dialog->formatBox.isVisible());
    EXPECT_EQ (dialog->summaryLabel.getText(), "Standard MIDI File (.mid)");
    savePng (dialog->createComponentSnapshot (dialog->getLocalBounds()), "export-dialog-midi.png");
}
} // namespace
