// The "Change Instrument" picker: opening rows, search, built-in and plug-in choices, the
// VST-only dialog of a new track and its removal on cancel.

#include "DialogTestSupport.h"
#include "HostedCalls.h"

#include "audio/AudioEngine.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace
{
juce::PluginDescription fixtureEntry (const juce::String& name, const juce::String& file, const juce::String& format = "VST3")
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = "Audio Library";
    d.pluginFormatName = format;
    d.fileOrIdentifier = file;
    d.isInstrument = true;
    return d;
}
} // namespace

class ChangeInstrumentTest : public DialogTest
{
protected:
    InstrumentPickerProbe* open (int track, bool vstOnly)
    {
        editor->showChangeInstrumentDialog (track, vstOnly);
        return waitForDialog<InstrumentPickerProbe>();
    }

    void setInstrument (int index, const MusicInstrument& instrument)
    {
        song().beginUndoableEdit ("edit");
        song().tracks[(size_t) index].instrument = instrument;
        editor->projectChanged (true);
        ASSERT_TRUE (waitForIdle());
    }
};

TEST_F (ChangeInstrumentTest, CancellingTheVstOnlyDialogRemovesItsTrackEvenAfterAnInsertBefore)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    ensureTracks (2);

    editor->addNewTrack ("Instrument 3", "melody", "Built-in Synth");
    ASSERT_TRUE (waitForIdle());
    const int added = (int) song().tracks.size() - 1;
    const auto addedId = track (added).id;

    auto* picker = open (added, true);
    ASSERT_NE (picker, nullptr);
    EXPECT_FALSE (picker->areTabsVisible());
    picker->showBuiltInTab (true);
    EXPECT_EQ (picker->getVisibleRowNames().size(), 0) << "the VST-only list holds no built-in entries";

    // Another command puts a track in front of the new one while the dialog is open.
    song().beginUndoableEdit ("edit");
    Track inserted;
    inserted.id = "inserted-track";
    inserted.name = "Inserted";
    song().tracks.insert (song().tracks.begin(), inserted);
    song().normaliseTabs();
    editor->projectChanged (true);
    ASSERT_TRUE (waitForIdle());
    const int before = (int) song().tracks.size();
    const int undoBefore = undoSteps();

    auto* window = windowOf<InstrumentPickerProbe>();
    ASSERT_NE (window, nullptr);
    window->exitModalState (0);
    ASSERT_TRUE (waitForDialogGone<InstrumentPickerProbe>());

    ASSERT_EQ ((int) song().tracks.size(), before - 1);
    EXPECT_EQ (track (0).id, "inserted-track");
    for (size_t i = 0; i < song().tracks.size(); ++i)
        EXPECT_NE (track ((int) i).id, addedId);
    EXPECT_EQ (undoSteps(), undoBefore + 1);
    EXPECT_LT (editor->getSelectedTrack(), (int) song().tracks.size());
}

TEST_F (ChangeInstrumentTest, ClosingTheOrdinaryDialogOrAVstOnlyDialogWhoseTrackIsGoneRemovesNothing)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    ensureTracks (3);

    ASSERT_NE (open (1, false), nullptr);
    windowOf<InstrumentPickerProbe>()->exitModalState (0);
    ASSERT_TRUE (waitForDialogGone<InstrumentPickerProbe>());
    EXPECT_EQ ((int) song().tracks.size(), 3);

    // The VST-only dialog's track is deleted by someone else: the cancel deletes no other track.
    ASSERT_NE (open (2, true), nullptr);
    song().beginUndoableEdit ("edit");
    song().removeTrack (2);
    editor->projectChanged (true);
    ASSERT_TRUE (waitForIdle());
    windowOf<InstrumentPickerProbe>()->exitModalState (0);
    ASSERT_TRUE (waitForDialogGone<InstrumentPickerProbe>());
    EXPECT_EQ ((int) song().tracks.size(), 2);
}

TEST_F (ChangeInstrumentTest, OpensOnTheTracksCurrentBuiltInSound)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    ensureTracks (1);

    struct Case { MusicInstrument instrument; const char* id; const char* name; };
    auto outOfRange = MusicInstrument::builtinSynth (5);
    outOfRange.gmProgram = 200;
    for (const auto& c : { Case { MusicInstrument::gmDrums(), "builtin:drums", "GM Drums" },
                           Case { outOfRange, "builtin:gm:127", "Gunshot" },
                           Case { MusicInstrument::builtinSynth (40), "builtin:gm:40", "Violin" } })
    {
        setInstrument (0, c.instrument);
        auto* picker = open (0, false);
        ASSERT_NE (picker, nullptr);
        EXPECT_TRUE (picker->areTabsVisible());
        EXPECT_TRUE (picker->getVisibleRowNames().isEmpty()) << "the VST tab comes first; no plug-ins are known";
        picker->showBuiltInTab (true);
        EXPECT_EQ (picker->getVisibleRowNames().size(), 129);
        const int row = picker->getSelectedRow();
        EXPECT_EQ (picker->getRowIdentifier (row), c.id);
        EXPECT_EQ (picker->getVisibleRowNames()[row], c.name);
        auto& list = picker->getList();
        EXPECT_TRUE (list.getViewport()->getViewArea().intersects (list.getRowPosition (row, false))) << "scrolled into view";
        closeAllDialogs();
        pump (20);
    }
}

TEST_F (ChangeInstrumentTest, SearchMatchesNameMakerCategoryAndFormat)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    ensureTracks (1);
    auto& known = editor->getPluginHost().knownPlugins;
    known.addType (fixtureEntry ("Zither Strings", "/nowhere/zither.vst3"));
    known.addType (fixtureEntry ("alpha pad", "/nowhere/alpha.vst3"));

    auto* picker = open (0, false);
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (picker->getVisibleRowNames(), juce::StringArray ({ "alpha pad", "Zither Strings" })) << "sorted ignoring case";

    picker->showBuiltInTab (true);
    picker->setSearchText ("  string ");
    const auto names = picker->getVisibleRowNames();
    // The Strings family (programs 40..47) and other programs named "String...".
    for (const char* expected : { "Violin", "Viola", "Cello", "Contrabass", "Tremolo Strings", "Pizzicato Strings",
                                  "Orchestral Harp", "Timpani", "String Ensemble 1", "String Ensemble 2", "SynthStrings 1" })
        EXPECT_TRUE (names.contains (expected)) << expected;
    EXPECT_FALSE (names.contains ("Zither Strings")) << "plug-ins stay on their tab";
    EXPECT_EQ (picker->getSelectedRow(), 0);

    picker->showBuiltInTab (false);
    picker->setSearchText ("vst3");
    EXPECT_EQ (picker->getVisibleRowNames().size(), 2);
    picker->setSearchText ("audio library");
    EXPECT_EQ (picker->getVisibleRowNames().size(), 2);
    picker->setSearchText ("no such thing");
    EXPECT_EQ (picker->getVisibleRowNames().size(), 0);
    EXPECT_EQ (picker->getSelectedRow(), -1);
}

TEST_F (ChangeInstrumentTest, ChoosingABuiltInSoundAssignsItAndClosesTheDialog)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    ensureTracks (1);
    song().beginUndoableEdit ("edit");
    song().tracks[0].name = "Track 1";
    editor->projectChanged (true);
    ASSERT_TRUE (waitForIdle());

    auto* picker = open (0, false);
    ASSERT_NE (picker, nullptr);
    picker->showBuiltInTab (true);
    picker->setSearchText ("Electric Bass (finger)");
    ASSERT_EQ (picker->getVisibleRowNames().size(), 1);
    const int undoBefore = undoSteps();
    picker->chooseRow (0);
    EXPECT_TRUE (picker->isBusy());
    picker->chooseRow (0); // busy: nothing
    ASSERT_TRUE (waitForDialogGone<InstrumentPickerProbe>());

    EXPECT_EQ (track (0).instrument.kind, "builtin_synth");
    EXPECT_EQ (track (0).instrument.gmProgram, 33);
    EXPECT_EQ (track (0).role, "bass");
    EXPECT_EQ (track (0).name, "Electric Bass (finger)");
    EXPECT_EQ (undoSteps(), undoBefore + 1);
    EXPECT_EQ (editor->getSelectedTrack(), 0);
}

TEST_F (ChangeInstrumentTest, AVst2EntryIsRefusedAndChoosingWhileBusyDoesNothing)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    ensureTracks (1);
    const auto before = track (0).instrument;

    auto* picker = open (0, false);
    ASSERT_NE (picker, nullptr);
    picker->chooseDescription (fixtureEntry ("Old Synth", "/nowhere/old.so", "VST"));
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_TRUE (alerts[0].startsWith ("VST2 Not Available|VST2 plug-ins are not supported."));
    EXPECT_FALSE (picker->isBusy());
    EXPECT_TRUE (track (0).instrument == before);
    EXPECT_NE (findDialog<InstrumentPickerProbe>(), nullptr) << "the dialog stays usable";

    // A plug-in choice makes the dialog busy until its posted step ran; another choice meanwhile
    // changes nothing.
    picker->chooseDescription (fixtureEntry ("First", "/nowhere/first.vst3"));
    ASSERT_TRUE (picker->isBusy());
    picker->chooseDescription (fixtureEntry ("Second", "/nowhere/second.vst3"));
    picker->showBuiltInTab (true);
    picker->chooseRow (0);
    ASSERT_TRUE (waitForDialogGone<InstrumentPickerProbe>());
    EXPECT_EQ (track (0).instrument.kind, "vst3");
    EXPECT_EQ (track (0).instrument.preset, "First");
}

TEST_F (ChangeInstrumentTest, AKnownListChangeKeepsSelectionAndScrollPosition)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    ensureTracks (1);
    auto& host = editor->getPluginHost();
    for (int i = 0; i < 20; ++i)
        host.knownPlugins.addType (fixtureEntry ("Instrument " + juce::String (i).paddedLeft ('0', 2), "picker-" + juce::String (i)));

    auto* picker = open (0, false);
    ASSERT_NE (picker, nullptr);
    auto* window = windowOf<InstrumentPickerProbe>();
    ASSERT_NE (window, nullptr);
    auto& list = picker->getList();
    list.selectRow (5);
    list.getViewport()->setViewPosition (0, 112);
    const auto selectedId = picker->getRowIdentifier (5);

    // While the scan runs the timer waits; the change lands once it has ended.
    host.knownPlugins.addType (fixtureEntry ("Aardvark", "picker-new"));
    ASSERT_TRUE (pumpUntil ([&] { return picker->getVisibleRowNames().contains ("Aardvark"); }, 60000));
    EXPECT_FALSE (host.isScanning());

    const int row = list.getSelectedRow();
    EXPECT_EQ (picker->getRowIdentifier (row), selectedId);
    EXPECT_EQ (row, 6) << "the new entry sorts first";
    EXPECT_EQ (list.getViewport()->getViewPositionY(), 112);
}

TEST_F (ChangeInstrumentTest, ChoosingTheFixtureSynthLoadsItAndOpensItsEditorLater)
{
    makeEditor (false);
    ASSERT_TRUE (waitForIdle());
    if (! haveSynth())
        GTEST_SKIP() << "fixture synth not built";
    knowSynth();
    ensureTracks (1);

    juce::StringArray shown;
    editor->showTrackPluginEditor = [&] (HostedPlugin&, const juce::String& title)
    {
        shown.add (title);
        return true;
    };

    auto* picker = open (0, false);
    ASSERT_NE (picker, nullptr);
    picker->setSearchText (synth.name);
    ASSERT_EQ (picker->getVisibleRowNames().size(), 1);
    picker->chooseRow (0);
    ASSERT_TRUE (pumpUntil ([] { return findDialog<InstrumentPickerProbe>() == nullptr; }, 15000));

    EXPECT_EQ (track (0).instrument.kind, "vst3");
    EXPECT_EQ (track (0).instrument.pluginId, synth.createIdentifierString());
    EXPECT_EQ (track (0).instrument.preset, synth.name);
    EXPECT_EQ (track (0).instrument.midiChannel, 1);
    EXPECT_TRUE (shown.isEmpty());

    // The editor opens on a 600 ms timer started when the dialog closed.
    ASSERT_TRUE (pumpUntil ([&] { return ! shown.isEmpty(); }, 5000));
    auto* processor = editor->getAudioEngine().getTrackProcessor (0);
    ASSERT_NE (processor, nullptr);
    EXPECT_NE (instanceOf (processor->getInstrumentPlugin()), nullptr);
}

TEST_F (ChangeInstrumentTest, PickerSelfTestPassesWithTheFixtureEntries)
{
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    ensureTracks (1);
    auto& known = editor->getPluginHost().knownPlugins;
    known.addType (fixtureEntry ("BBC Symphony Orchestra", "picker-fixture-0"));
    for (int i = 1; i < 24; ++i)
        known.addType (fixtureEntry ("Instrument " + juce::String (i).paddedLeft ('0', 2), "picker-fixture-" + juce::String (i)));

    const auto folder = snapshotFolder().getChildFile ("picker-smoke");
    folder.deleteRecursively();
    {
        ScopedEnv env ("VELMORA_PICKER_SMOKE_DIR", folder.getFullPathName().toRawUTF8());
        editor->showChangeInstrumentDialog (0, false);
    }
    EXPECT_EQ (findDialog<InstrumentPickerProbe>(), nullptr) << "no window opened";
    EXPECT_EQ (folder.getChildFile ("result.txt").loadFileAsString(), "PASS");
    for (const char* name : { "picker-820.png", "picker-search.png", "picker-compact.png", "picker-builtin-strings.png", "template-rows.png" })
        EXPECT_GT (folder.getChildFile (name).getSize(), 1000) << name;
}

TEST (PickerFitCheck, SevenVisibleRowsFail)
{
    std::ostringstream out;
    EXPECT_FALSE (reportPickerCheck (out, "at least eight instruments fit without scrolling", pickerListFitsEightRows (7 * 56 + 40, 56)));
    EXPECT_TRUE (reportPickerCheck (out, "eight", pickerListFitsEightRows (8 * 56, 56)));
    EXPECT_EQ (out.str(), "FAIL at least eight instruments fit without scrolling\nPASS eight\n");
}
