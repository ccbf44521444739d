#include "selftest/ReleaseQualitySmoke.h"

#include "account/AuthManager.h"
#include "audio/AudioEngine.h"
#include "audio/TransportState.h"
#include "core/ProcessRoles.h"
#include "core/SecureCredentialStore.h"
#include "editor/MainComponent.h"
#include "editors/PianoRollComponent.h"
#include "model/MusicProject.h"
#include "score/ProjectScore.h"
#include "score/ui/ScoreViewComponent.h"
#include "selftest/InstalledInstrumentSmoke.h"
#include "selftest/ReleaseQualityImportChecks.h"
#include "selftest/ReleaseQualitySamplerChecks.h"
#include "selftest/ReleaseQualityTenTrackChecks.h"
#include "selftest/SmokeHarness.h"
#include "selftest/WindowlessAiPanelSmoke.h"
#include "selftest/fixtures/SelfTestSupport.h"

#include <cmath>
#include <iostream>
#include <memory>

namespace
{
constexpr const char* refusalText = "Set isolated VELMORA_APPDATA for release quality smoke.\n";

void pumpQualityRun (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// The account looks signed in, while its server address refuses every request on this machine.
// False when the token could not be stored protected or the file not saved.
bool writeAccountFixture()
{
    juce::PropertiesFile file (AuthManager::makeAuthFileOptions());
    const bool tokenStored = SecureCredentialStore::writeValue (file, "auth.jwt", "quietharbor-sample-pass1");
    file.setValue ("auth.serverUrl", "http://127.0.0.1:1");
    return file.saveIfNeeded() && tokenStored;
}

// The playhead moved twice while playing: the piano roll must scroll right both times.
bool midiEditorFollowsPlayhead (MainComponent& editor)
{
    auto roll = std::make_unique<PianoRollComponent> (editor);
    roll->setSize (900, 500);
    roll->refreshFromProject();

    auto& transport = editor.getTransport();
    transport.setPositionTicks (0);
    transport.play();
    transport.setPositionTicks (12000);
    roll->followPlayhead();
    pumpQualityRun (60);
    const int x1 = roll->scrollX;
    transport.setPositionTicks (24000);
    roll->followPlayhead();
    pumpQualityRun (60);
    const int x2 = roll->scrollX;
    transport.stop();
    transport.setPositionTicks (0);
    return x1 > 0 && x2 > x1;
}

// The song's one note (a quarter at tick 0 of the first measure) read back from the picture: at the
// x the page's first measure gives tick 0, inside the first system, a stretch of rows at least 2.5
// points tall each crossed by a dark run at least 4 points long (a filled note head; staff and
// ledger lines are under a point thick, a stem is narrow). Empty when it is there.
juce::String describeMissingNoteHead (const juce::File& png, ScoreViewComponent& view)
{
    const auto image = juce::ImageFileFormat::loadFrom (png);
    const auto& pages = view.getPages();
    if (! image.isValid() || pages.empty() || pages[0].systems.empty() || pages[0].systems[0].measures.empty()
        || pages[0].systems[0].measures[0].anchors.empty())
        return "no picture or no measure on the first page";

    const auto& page = pages[0];
    const auto& system = page.systems[0];
    const float anchorX = system.measures[0].anchors.front().x;
    auto& pageView = view.getPageView();
    const auto pageArea = pageView.pageBounds (0);
    const float pointScale = (float) pageArea.getWidth() / page.width;
    const juce::Rectangle<float> band (pageArea.getX() + (anchorX - 2.0f) * pointScale, pageArea.getY() + system.top * pointScale,
                                       11.0f * pointScale, (system.bottom - system.top) * pointScale);
    const float imageScale = (float) image.getWidth() / (float) view.getWidth();
    const auto inImage = (view.getLocalArea (&pageView, band) * imageScale).getSmallestIntegerContainer().getIntersection (image.getBounds());

    const int longRun = (int) std::ceil (4.0f * pointScale * imageScale);
    const int tallStretch = (int) std::ceil (2.5f * pointScale * imageScale);
    int stretch = 0, tallest = 0;
    for (int y = inImage.getY(); y < inImage.getBottom(); ++y)
    {
        int run = 0, longest = 0;
        for (int x = inImage.getX(); x < inImage.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            run = (c.getRed() + c.getGreen() + c.getBlue()) < 3 * 100 ? run + 1 : 0;
            longest = juce::jmax (longest, run);
        }
        stretch = longest >= longRun ? stretch + 1 : 0;
        tallest = juce::jmax (tallest, stretch);
    }
    if (tallest >= tallStretch)
        return {};
    return "no note head at tick 0 of the first measure (" + juce::String (inImage.getX()) + "," + juce::String (inImage.getY()) + " "
           + juce::String (inImage.getWidth()) + "x" + juce::String (inImage.getHeight()) + "): tallest stretch of dark runs "
           + juce::String (tallest) + " rows, expected " + juce::String (tallStretch);
}

// Checks 6 to 9: the score view of the song, engraved in the background, as PDF and as picture.
void checkScoreView (MainComponent& editor, const juce::File& folder, bool& verdict)
{
    auto callbacks = editor.makeScoreViewCallbacks();
    auto& song = editor.getProject();
    callbacks.buildScore = [&song] (const Score::ProjectScoreOptions& options, Score::Document& document)
    {
        return buildProjectScore (song, options, document);
    };
    auto view = std::make_unique<ScoreViewComponent> (std::move (callbacks));
    view->setSize (1120, 880);
    view->refreshFromSong();
    printSmokeCheck ("score view engraves off the message thread", view->isEngraving() || ! view->getPages().empty(), verdict);

    const bool engraved = view->waitForEngraving (20000);
    printSmokeCheck ("score view notates the current song",
                     engraved && ! view->getPages().empty() && countNotatedNotes (view->getDocument()) == 1, verdict);

    const auto pdf = folder.getChildFile ("score-view.pdf");
    bool pdfWritten = view->exportPdf (pdf);
    if (pdfWritten)
    {
        juce::MemoryBlock head;
        pdfWritten = pdf.getSize() > 4000 && pdf.loadFileAsData (head) && head.getSize() >= 8
                     && juce::String::fromUTF8 (static_cast<const char*> (head.getData()), 8) == "%PDF-1.4";
    }
    printSmokeCheck ("score view writes a PDF", pdfWritten, verdict);
    // The picture read back at scale 2: the toolbar's colour 0xff1b1b1e left of its buttons, its
    // bottom line 0xff333337 at y 95, and the white page in the middle of the viewport, which centres it.
    const auto picture = folder.getChildFile ("score-view.png");
    const bool written = saveComponentSnapshotPng (*view, picture);
    auto mismatch = describePictureMismatch (picture, 2240, 1760,
                                             { { 10, 100, 0xff1b1b1e, 2 }, { 10, 190, 0xff333337, 2 }, { 1120, 1400, 0xffffffff, 2 } });
    if (written && mismatch.isEmpty())
        mismatch = describeMissingNoteHead (picture, *view);
    if (written && mismatch.isNotEmpty())
        std::cout << "score view picture: " << mismatch << std::endl;
    printSmokeCheck ("score view renders", written && mismatch.isEmpty(), verdict);
}
} // namespace

Track makeReleaseQualityFixtureTrack()
{
    Note note;
    note.pitch = 60;
    note.startTick = 0;
    note.durationTick = 480;
    note.velocity = 83;

    MidiClip clip;
    clip.startTick = 0;
    clip.lengthTick = 1920;
    clip.notes.push_back (note);

    Track track;
    track.id = "quality-original";
    track.name = "Original piano";
    track.clips.edit().push_back (clip);
    return track;
}

void loadReleaseQualityFixtureSong (MainComponent& editor)
{
    auto& song = editor.getProject();
    song.tracks.clear();
    song.tabs.clear();
    song.tracks.push_back (makeReleaseQualityFixtureTrack());
    song.normaliseTabs();
    editor.projectChanged (false);
}

int countNotatedNotes (const Score::Document& document)
{
    int notes = 0;
    for (const auto& part : document.parts)
        for (const auto& measure : part.measures)
            for (const auto& event : measure.events)
                if (! event.rest)
                    for (const auto& pitch : event.pitches)
                        if (! pitch.tieStop)
                            ++notes;
    return notes;
}

bool waitForQuickRebuild (MainComponent& editor)
{
    return waitForLoadAndRebuild (editor, 5000.0);
}

bool runReleaseQualitySmoke (const juce::File& folder)
{
    // The account fixture must only ever reach an isolated application-data folder.
    if (! ProcessRoleTable::hasIsolatedAppData())
    {
        std::cerr << refusalText << std::flush;
        return false;
    }

    bool verdict = true;
    if (! folder.createDirectory())
    {
        std::cerr << "Release quality smoke: cannot create " << folder.getFullPathName() << std::endl;
        verdict = false;
    }
    if (! writeAccountFixture())
    {
        std::cerr << "Release quality smoke: the account fixture could not be written" << std::endl;
        verdict = false;
    }

    auto editor = std::make_unique<MainComponent> (false);
    editor->getAuthManager().removeListener (editor.get());
    makeEditorUnattended (*editor);
    pumpQualityRun (30);

    printSmokeCheck ("main has no native window or audio device",
                     ! editor->isOnDesktop() && editor->getAudioEngine().getDeviceManager().getCurrentAudioDevice() == nullptr,
                     verdict);
    printSmokeCheck ("song tab wheel, refresh persistence, hit testing and active visibility", editor->tabBarSelfCheck(), verdict);

    loadReleaseQualityFixtureSong (*editor);
    printSmokeCheck ("initial processor rebuild completes", waitForQuickRebuild (*editor), verdict);

    verdict = runWindowlessAiPanelSmoke (*editor, folder) && verdict;
    printSmokeCheck ("AI panel fixture processor rebuild completes", waitForQuickRebuild (*editor), verdict);

    printSmokeCheck ("MIDI editor keeps following the playhead", midiEditorFollowsPlayhead (*editor), verdict);
    checkScoreView (*editor, folder, verdict);
    runReleaseQualitySamplerChecks (*editor, folder, verdict);
    runReleaseQualityTenTrackChecks (*editor, verdict);
    runReleaseQualityImportChecks (*editor, verdict);

    // The editor's destructor stops its timer before anything else goes.
    editor.reset();
    return verdict;
}

bool runReleaseQualitySmokeProcess()
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("docs/release-quality-smoke");
    const bool restoreOnly = juce::SystemStats::getEnvironmentVariable ("VELMORA_RESTORE_ONLY", {}) == "1";
    bool passed = restoreOnly || runReleaseQualitySmoke (folder);

    const auto instrument = juce::SystemStats::getEnvironmentVariable ("VELMORA_RESTORE_TEST_VST3", {});
    if (instrument.isNotEmpty())
        passed = runInstalledVstRestoreSmoke (folder, instrument, restoreOnly) && passed;

    std::cout << smokeVerdictLine ("Release quality smoke", passed) << std::endl;
    return passed;
}
