#include "../ai_panel_tools/ToolPanelTestSupport.h"

using namespace velmora::test;

namespace
{
juce::var songToolArgs (const char* json) { return juce::JSON::parse (juce::String::fromUTF8 (json)); }

juce::AlertWindow* shownDeleteBox()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

MidiClip clipWithNotes (const juce::String& id, const juce::String& name, int startTick, std::initializer_list<int> noteStarts)
{
    MidiClip clip;
    clip.id = id;
    clip.name = name;
    clip.startTick = startTick;
    clip.lengthTick = 1920;
    std::vector<Note> notes;
    for (const int start : noteStarts)
    {
        Note note;
        note.id = id + "-" + juce::String (start);
        note.startTick = start;
        note.durationTick = 100;
        notes.push_back (note);
    }
    clip.notes = SharedArray<Note> (notes);
    return clip;
}

std::vector<int> noteStarts (const MidiClip& clip)
{
    std::vector<int> starts;
    for (const auto& note : clip.notes)
        starts.push_back (note.startTick);
    return starts;
}
} // namespace

// The tool panel's song, with the tools' results collected as a running batch would.
class SongTools : public ToolPanelTest
{
protected:
    SongTools()
    {
        panel->agentStepActive = true;
        panel->applySafetyMode = "direct";
    }

    void setTabs (std::vector<ProjectTab> tabs)
    {
        auto& project = editor->getProject();
        project.tabs = std::move (tabs);
        project.activeTabIndex = 0;
        editor->projectChanged (true);
        waitForRebuild();
        project.clearUndoHistory();
    }

    // Lead: "Verse" at 0 (notes 10, 130, 250) and "Chorus" at 1920 (notes 10, 500); Bass: one
    // clip at 0 with a note at 970.
    void addClips()
    {
        auto& project = editor->getProject();
        project.tracks[0].clips = SharedArray<MidiClip> ({ clipWithNotes ("v", "Verse", 0, { 10, 130, 250 }),
                                                           clipWithNotes ("c", "Chorus", 1920, { 10, 500 }) });
        project.tracks[1].clips = SharedArray<MidiClip> ({ clipWithNotes ("b", "Groove", 0, { 970 }) });
        editor->projectChanged (true);
        waitForRebuild();
        project.clearUndoHistory();
    }

    const MidiClip& clip (int trackIndex, int clipIndex) const { return track (trackIndex).clips[(size_t) clipIndex]; }

    juce::StringArray backupLabels() const
    {
        juce::StringArray labels;
        for (const auto& item : aiBackups())
            labels.add (item.file.getFileName());
        return labels;
    }

    juce::StringArray trackNames() const
    {
        juce::StringArray names;
        for (const auto& t : std::as_const (editor->getProject().tracks))
            names.add (t.name);
        return names;
    }

    std::vector<int> tabTracks (int tab) const { return editor->getProject().tabs[(size_t) tab].trackIndices; }
};

//==============================================================================
TEST_F (SongTools, TempoWithinAHundredthIsNoEdit)
{
    auto& project = editor->getProject();
    project.tempoBpm = 120.0f;
    panel->runSetTempoTool (songToolArgs ("{\"bpm\": 120.004}"));
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "Tempo is already 120.0 BPM." }));
    EXPECT_TRUE (undoNames().isEmpty());
    EXPECT_TRUE (aiBackups().isEmpty());

    panel->agentStepResults.clear();
    panel->runSetTempoTool (songToolArgs ("{\"bpm\": 96}"));
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "Tempo changed to 96.0 BPM." }));
    EXPECT_EQ (project.tempoBpm, 96.0f);
    EXPECT_EQ (undoNames(), juce::StringArray ({ "chat-set-tempo" }));
    ASSERT_EQ (aiBackups().size(), 1);
    EXPECT_TRUE (backupLabels()[0].contains ("ai-tool-set-tempo")) << backupLabels()[0];
    EXPECT_EQ (panel->lastAiBackupFile, aiBackups()[0].file);

    project.undo();
    EXPECT_EQ (editor->getProject().tempoBpm, 120.0f);
}

TEST_F (SongTools, TimeSignatureAndKey)
{
    auto& project = editor->getProject();
    project.numerator = 4;
    project.denominator = 4;
    panel->runSetTimeSignatureTool (songToolArgs ("{\"numerator\": 4, \"denominator\": 4}"));
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "Time signature is already 4/4." }));
    EXPECT_TRUE (undoNames().isEmpty());

    panel->runSetTimeSignatureTool (songToolArgs ("{\"numerator\": 7, \"denominator\": 3}"));
    EXPECT_EQ (panel->agentStepResults[1], "Time signature changed to 7/3.");
    EXPECT_EQ (project.numerator, 7);
    EXPECT_EQ (project.denominator, 3);

    // The key is an edit even when it does not change.
    project.keyRootNote = 10;
    project.scale = "dorian";
    panel->agentStepResults.clear();
    panel->runSetKeyTool (songToolArgs ("{\"root\": \" Bb \", \"scale\": \" Dorian \"}"));
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "set_key confirmed: A# dorian", "Key set: A# dorian" }));
    EXPECT_EQ (undoNames(), juce::StringArray ({ "chat-set-key", "chat-set-time-signature" }));
    EXPECT_EQ (backupLabels().size(), 2);
}

TEST_F (SongTools, SongRefusalsChangeNothing)
{
    const int counter = editor->getProject().changeCounter;
    run ({ call ("set_tempo", "{\"bpm\": \"fast\"}"), call ("set_tempo", "{\"bpm\": 19.99}"),
           call ("set_time_signature", "{\"numerator\": 0, \"denominator\": 4}"),
           call ("set_key", "{\"root\": \"Cb\", \"scale\": \"major\"}"), call ("delete_track", "{\"trackId\": \"Hidden\"}"),
           call ("set_track_eq", "{\"trackId\": \"Bass\", \"preset\": \"Warm\", \"lowGainDb\": 2}"),
           call ("set_track_compressor", "{\"trackId\": \"Bass\"}"), call ("quantize_notes", "{\"amount\": \"50.5\"}"),
           call ("move_notes", "{\"deltaTick\": 0}") });
    const auto lines = results();
    for (auto* expected : { "[error] set_tempo: BPM must be between 20 and 300. Got: \"fast\"",
                            "[error] set_tempo: BPM must be between 20 and 300. Got: 19.99",
                            "[error] set_time_signature: invalid values. numerator/denominator must be 1-32.",
                            "[error] set_key: root must be C..B (with # or b) and scale one of major, minor, dorian, mixolydian, lydian, phrygian, locrian.",
                            "[error] delete_track: refusing to delete a track outside the active tab in alpha.",
                            "[error] set_track_eq: unknown preset: warm",
                            "[error] set_track_compressor: provide a preset or at least one compressor parameter.",
                            "[error] quantize_notes: amount must be a number from 0 to 100.",
                            "[error] move_notes: deltaTick must be a non-zero tick offset." })
        EXPECT_TRUE (lines.contains (expected)) << expected << "\n" << lines;
    EXPECT_FALSE (lines.contains ("not available in this build"));
    EXPECT_EQ (editor->getProject().changeCounter, counter);
    EXPECT_TRUE (undoNames().isEmpty());
    EXPECT_TRUE (aiBackups().isEmpty());
    EXPECT_EQ (trackNames().size(), 4);
}

//==============================================================================
TEST_F (SongTools, DeletingASharedTrackLeavesTheActiveTabOnly)
{
    setTabs ({ ProjectTab { "alpha", "Alpha", { 0, 1, 2 }, {} }, ProjectTab { "beta", "Beta", { 3, 1 }, {} } });
    panel->runDeleteTrackTool (songToolArgs ("{\"trackId\": \"Bass\"}"));

    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "Removed track from the active tab only: Bass" }));
    EXPECT_EQ (trackNames(), juce::StringArray ({ "Lead", "Bass", "Keys", "Hidden" }));
    EXPECT_EQ (tabTracks (0), std::vector<int> ({ 0, 2 }));
    EXPECT_EQ (tabTracks (1), std::vector<int> ({ 3, 1 }));
    EXPECT_EQ (undoNames(), juce::StringArray ({ "chat-delete-track" }));
    ASSERT_EQ (aiBackups().size(), 1);
    EXPECT_TRUE (backupLabels()[0].contains ("ai-tool-delete-track"));
}

TEST_F (SongTools, DeletingATrackRenumbersEveryTab)
{
    setTabs ({ ProjectTab { "alpha", "Alpha", { 0, 1, 2 }, {} }, ProjectTab { "beta", "Beta", { 3 }, {} } });
    panel->runDeleteTrackTool (songToolArgs ("{\"trackId\": \"1\"}"));

    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "Deleted track: Lead" }));
    EXPECT_EQ (trackNames(), juce::StringArray ({ "Bass", "Keys", "Hidden" }));
    EXPECT_EQ (tabTracks (0), std::vector<int> ({ 0, 1 }));
    EXPECT_EQ (tabTracks (1), std::vector<int> ({ 2 }));
    EXPECT_EQ (editor->getProject().activeTabIndex, 0);

    editor->getProject().undo();
    EXPECT_EQ (trackNames(), juce::StringArray ({ "Lead", "Bass", "Keys", "Hidden" }));
    EXPECT_EQ (tabTracks (1), std::vector<int> ({ 3 }));
}

TEST_F (SongTools, DeletingTheOnlyTrackEmptiesTheTab)
{
    auto& project = editor->getProject();
    Track only;
    only.id = "solo";
    only.name = "Solo";
    project.tracks = std::vector<Track> { only };
    setTabs ({ ProjectTab { "alpha", "Alpha", { 0 }, {} } });

    panel->runDeleteTrackTool (songToolArgs ("{\"trackId\": \"solo\"}"));
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "Deleted track: Solo" }));
    EXPECT_TRUE (project.tracks.empty());
    ASSERT_EQ (project.tabs.size(), 1u);
    EXPECT_TRUE (tabTracks (0).empty());
}

TEST_F (SongTools, DeletionWaitsForTheBoxAndFindsTheTrackById)
{
    panel->applySafetyMode = "confirm_destructive";
    panel->runDeleteTrackTool (songToolArgs ("{\"trackId\": \" Bass \"}"));
    ASSERT_TRUE (pumpUntil ([] { return shownDeleteBox() != nullptr; }, 3000));
    EXPECT_EQ (shownDeleteBox()->getName(), "Confirm AI Delete Action");
    savePng (shownDeleteBox()->createComponentSnapshot (shownDeleteBox()->getLocalBounds()), "ai-delete-track-confirm.png");
    EXPECT_EQ (trackNames().size(), 4);

    // Renamed and moved while the box is open: still the same track.
    auto& project = editor->getProject();
    project.tracks[1].name = "Sub";
    std::swap (project.tracks[0], project.tracks[1]);
    project.tabs[0].trackIndices = { 1, 0, 2 };
    shownDeleteBox()->exitModalState (1);
    ASSERT_TRUE (pumpUntil ([this] { return results().contains ("Deleted track: Sub"); }, 3000)) << results();
    EXPECT_EQ (trackNames(), juce::StringArray ({ "Lead", "Keys", "Hidden" }));

    // Cancel deletes nothing.
    panel->runDeleteTrackTool (songToolArgs ("{\"trackId\": \"Keys\"}"));
    ASSERT_TRUE (pumpUntil ([] { return shownDeleteBox() != nullptr; }, 3000));
    shownDeleteBox()->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([this] { return transcript().contains ("AI destructive action was cancelled."); }, 3000));
    EXPECT_EQ (trackNames(), juce::StringArray ({ "Lead", "Keys", "Hidden" }));
}

TEST_F (SongTools, TrackDeletedWhileTheBoxIsOpenIsReported)
{
    panel->applySafetyMode = "confirm_destructive";
    // "2" would name Keys once Bass is gone: a track with an id is only found by that id.
    for (auto* reference : { "Bass", "2" })
    {
        SCOPED_TRACE (reference);
        auto& project = editor->getProject();
        const auto names = trackNames();
        ASSERT_EQ (names[1], "Bass");
        panel->runDeleteTrackTool (songToolArgs (("{\"trackId\": \"" + juce::String (reference) + "\"}").toRawUTF8()));
        ASSERT_TRUE (pumpUntil ([] { return shownDeleteBox() != nullptr; }, 3000));
        project.removeTrack (1);
        shownDeleteBox()->exitModalState (1);
        const auto expected = "[error] delete_track: track no longer exists: " + juce::String (reference);
        ASSERT_TRUE (pumpUntil ([this, expected] { return results().contains (expected); }, 3000)) << results();
        EXPECT_EQ (trackNames(), juce::StringArray ({ "Lead", "Keys", "Hidden" }));
        EXPECT_TRUE (aiBackups().isEmpty());
        EXPECT_TRUE (undoNames().isEmpty());

        // The next round starts from the fixture's song again.
        Track bass;
        bass.id = "t1";
        bass.name = "Bass";
        project.tracks.insert (std::as_const (project.tracks).begin() + 1, bass);
        project.tabs = { ProjectTab { "alpha", "Alpha", { 0, 1, 2 }, {} }, ProjectTab { "beta", "Beta", { 3 }, {} } };
    }
}

TEST_F (SongTools, DirectModeDeletesWithoutABox)
{
    run ({ call ("delete_track", "{\"trackId\": \"Keys\"}"), call ("set_tempo", "{\"bpm\": 100}") });
    EXPECT_EQ (shownDeleteBox(), nullptr);
    EXPECT_EQ (trackNames(), juce::StringArray ({ "Lead", "Bass", "Hidden" }));
    EXPECT_TRUE (results().contains ("Deleted track: Keys"));
    // The deletion's engine rebuild holds the next call back until it is done.
    ASSERT_TRUE (pumpUntil ([this] { return results().contains ("Tempo changed to 100.0 BPM."); }, 5000)) << results();
    EXPECT_TRUE (results().contains ("Deleted track: Keys"));
}

//==============================================================================
TEST_F (SongTools, QuantizeRangeAndActiveTab)
{
    addClips();
    panel->runQuantizeNotesTool (songToolArgs ("{\"scope\": \"time_range\", \"startTick\": 960, \"endTick\": 960}"));
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "[error] quantize_notes: endTick must be greater than startTick." }));
    EXPECT_TRUE (aiBackups().isEmpty());

    panel->agentStepResults.clear();
    panel->runQuantizeNotesTool (songToolArgs ("{\"scope\": \"active_tab\", \"startTick\": 960, \"endTick\": 960}"));
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "Quantized active_tab: grid=120 ticks, amount=100%." }));
    // Only notes from tick 960 on: the verse stays, the chorus (at 1920) and the bass note snap.
    EXPECT_EQ (noteStarts (clip (0, 0)), std::vector<int> ({ 10, 130, 250 }));
    EXPECT_EQ (noteStarts (clip (0, 1)), std::vector<int> ({ 0, 480 }));
    EXPECT_EQ (noteStarts (clip (1, 0)), std::vector<int> ({ 960 }));
    EXPECT_EQ (undoNames(), juce::StringArray ({ "Quantize Clip", "Quantize Clip" }));
    ASSERT_EQ (aiBackups().size(), 1);
    EXPECT_TRUE (backupLabels()[0].contains ("ai-tool-quantize-active-tab"));
}

TEST_F (SongTools, QuantizeOneClipByNumber)
{
    addClips();
    panel->runQuantizeNotesTool (songToolArgs ("{\"scope\": \"clip\", \"trackId\": \"Lead\", \"clipId\": \"2\", \"amount\": \"50%\"}"));
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "Quantized clip: grid=120 ticks, amount=50%." }));
    EXPECT_EQ (noteStarts (clip (0, 1)), std::vector<int> ({ 5, 490 }));
    EXPECT_EQ (noteStarts (clip (0, 0)), std::vector<int> ({ 10, 130, 250 }));
    EXPECT_EQ (undoNames(), juce::StringArray ({ "Quantize Clip" }));
    ASSERT_EQ (aiBackups().size(), 1);
    EXPECT_TRUE (backupLabels()[0].contains ("ai-tool-quantize-clip"));
}

TEST_F (SongTools, NothingToQuantizeStillBacksUp)
{
    addClips();
    panel->runQuantizeNotesTool (songToolArgs ("{\"scope\": \"clip\", \"trackId\": \"1\", \"clipId\": \"verse\", \"gridTicks\": 10}"));
    EXPECT_EQ (panel->agentStepResults,
               juce::StringArray ({ "quantize_notes: all notes in the requested scope were already on the grid - nothing to change." }));
    EXPECT_EQ (aiBackups().size(), 1);
    EXPECT_TRUE (undoNames().isEmpty());
}

TEST_F (SongTools, NoteToolRefusalsWriteNoBackup)
{
    addClips();
    struct Case { const char* tool; const char* arguments; const char* error; };
    const Case cases[] = {
        { "quantize_notes", "{\"scope\": \"clip\", \"trackId\": \"Tuba\", \"clipId\": \"1\"}", "[error] quantize_notes: track not found: Tuba" },
        { "quantize_notes", "{\"scope\": \"clip\", \"trackId\": \"Hidden\", \"clipId\": \"1\"}",
          "[error] quantize_notes: refusing to edit a clip outside the active tab." },
        { "quantize_notes", "{\"scope\": \"clip\", \"trackId\": \"Lead\", \"clipId\": \"3\"}", "[error] quantize_notes: clip not found: 3" },
        { "quantize_notes", "{\"scope\": \"time_range\"}", "[error] quantize_notes: scope=time_range requires startTick." },
        { "quantize_notes", "{\"scope\": \"song\"}", "[error] quantize_notes: unsupported scope 'song'." },
        { "move_notes", "{\"deltaTick\": 10, \"scope\": \"clip\", \"trackId\": \"Lead\", \"clipId\": \"2\"}",
          "[error] move_notes: clip not found: 2" },
        { "move_notes", "{\"deltaTick\": 10, \"scope\": \"clip\", \"trackId\": \"Lead\"}", "[error] move_notes: clip not found: " },
        { "move_notes", "{\"deltaTick\": 10, \"scope\": \"clip\", \"trackId\": \"Hidden\"}",
          "[error] move_notes: refusing to edit a clip outside the active tab." },
        { "move_notes", "{\"deltaTick\": 10, \"scope\": \"range\"}", "[error] move_notes: scope=time_range requires startTick." },
    };
    for (const auto& c : cases)
    {
        panel->agentStepResults.clear();
        if (juce::String (c.tool) == "quantize_notes")
            panel->runQuantizeNotesTool (songToolArgs (c.arguments));
        else
            panel->runMoveNotesTool (songToolArgs (c.arguments));
        EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ c.error })) << c.arguments;
    }
    EXPECT_TRUE (aiBackups().isEmpty());
    EXPECT_TRUE (undoNames().isEmpty());
}

TEST_F (SongTools, MoveShiftsWholeClipsThatStayAtOrAfterZero)
{
    addClips();
    panel->runMoveNotesTool (songToolArgs ("{\"deltaTick\": -960}"));
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "Moved notes by -960 ticks (active_tab)." }));
    EXPECT_EQ (clip (0, 0).startTick, 0);
    EXPECT_EQ (clip (0, 1).startTick, 960);
    EXPECT_EQ (clip (1, 0).startTick, 0);
    EXPECT_EQ (undoNames(), juce::StringArray ({ "Move Notes" }));
    ASSERT_EQ (aiBackups().size(), 1);
    EXPECT_TRUE (backupLabels()[0].contains ("ai-tool-move-notes-active-tab"));

    // A range moves note starts inside their clip; an unknown scope is the active tab.
    panel->agentStepResults.clear();
    panel->runMoveNotesTool (songToolArgs ("{\"deltaTick\": 30, \"scope\": \"range\", \"startTick\": 960}"));
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "Moved notes by 30 ticks (range)." }));
    EXPECT_EQ (noteStarts (clip (0, 1)), std::vector<int> ({ 40, 530 }));
    EXPECT_EQ (noteStarts (clip (1, 0)), std::vector<int> ({ 1000 }));
    EXPECT_EQ (noteStarts (clip (0, 0)), std::vector<int> ({ 10, 130, 250 }));

    panel->agentStepResults.clear();
    panel->runMoveNotesTool (songToolArgs ("{\"deltaTick\": -5000, \"scope\": \"elsewhere\"}"));
    EXPECT_EQ (panel->agentStepResults,
               juce::StringArray ({ "move_notes: nothing to move in the requested scope (already at the target position or empty)." }));
    EXPECT_EQ (aiBackups().size(), 3);
}

//==============================================================================
TEST_F (SongTools, EqSwitchOnlyAndCompressorPreset)
{
    auto& project = editor->getProject();
    project.tracks[1].eq.lowGainDb = 3.0f;
    project.tracks[1].eq.eqEnabled = true;
    project.tracks[1].eq.midFreq = 1500.0f;
    const auto before = std::as_const (project.tracks)[1].eq;

    panel->runSetTrackEqTool (songToolArgs ("{\"trackId\": \"Bass\", \"enabled\": false}"));
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "EQ updated on track 2 (Bass)." }));
    auto expected = before;
    expected.eqEnabled = false;
    EXPECT_EQ (juce::JSON::toString (track (1).eq.toVar(), true), juce::JSON::toString (expected.toVar(), true));
    EXPECT_FALSE (track (1).eq.eqEnabled);
    EXPECT_EQ (track (1).eq.lowGainDb, 3.0f);
    EXPECT_EQ (track (1).eq.midFreq, 1500.0f);
    EXPECT_EQ (undoNames(), juce::StringArray ({ "chat-set-eq" }));
    ASSERT_EQ (aiBackups().size(), 1);
    EXPECT_TRUE (backupLabels()[0].contains ("ai-tool-set-eq"));

    panel->agentStepResults.clear();
    panel->runSetTrackCompressorTool (songToolArgs ("{\"trackId\": \"3\", \"preset\": \"drums\", \"attackMs\": 0}"));
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "Compressor updated on track 3 (Keys)." }));
    EXPECT_TRUE (track (2).comp.enabled);
    EXPECT_EQ (track (2).comp.ratio, 6.0f);
    EXPECT_EQ (track (2).comp.attackMs, 0.1f);
    EXPECT_EQ (undoNames(), juce::StringArray ({ "chat-set-comp", "chat-set-eq" }));
    EXPECT_EQ (aiBackups().size(), 2);

    project.undo();
    EXPECT_FALSE (track (2).comp.enabled);
}
