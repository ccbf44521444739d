#include "ModelTestSupport.h"

#include "model/ProjectUndoManager.h"

#include <cmath>
#include <set>

using namespace velmora::test;

namespace
{
// A project that exercises every list: clips with notes and events, lanes, tabs with markers,
// plug-in state, agent metadata.
MusicProject richProject()
{
    MusicProject p;
    p.tempoBpm = 97.0f;
    p.keyRootNote = 5;
    p.scale = "minor";
    p.snapGridTicks = 120;
    p.masterFxChain.push_back ({ "fx.id", "Fx", true, juce::MemoryBlock ("abc", 3), { { "gain", 0.25f } } });
    p.agentMetadata = { "engine", "model", "prompt", "2026-01-01" };

    auto& track = p.tracks[0];
    track.instrument.kind = "vst3";
    track.instrument.pluginId = "plug";
    track.instrument.state = juce::MemoryBlock ("state", 5);
    track.instrument.parameterState["cutoff"] = 0.5f;
    track.clips[0].midiEvents.push_back (makeControllerEvent (10, 7, 90, 1));
    track.automationLanes.push_back ({ "volume", { { 0, 0.2f }, { 480, 0.8f } } });
    track.audioClips.push_back ({ "a", "audio", "/tmp/x.wav", 0, 100, 48000.0, 2, 4800 });
    track.videoClips.push_back ({ "v", "video", "/tmp/x.mp4", 0, 100, 1000.0 });
    track.hasDrumPattern = true;
    track.drumPattern.rows.push_back ({});
    p.tabs[0].markers.push_back ({ 960, "Chorus" });
    return p;
}

void expectSameContent (const MusicProject& a, const MusicProject& b)
{
    EXPECT_EQ (a.version, b.version);
    EXPECT_EQ (a.tempoBpm, b.tempoBpm);
    EXPECT_EQ (a.scale, b.scale);
    EXPECT_EQ (a.snapGridTicks, b.snapGridTicks);
    EXPECT_EQ (a.agentMetadata.prompt, b.agentMetadata.prompt);
    ASSERT_EQ (a.masterFxChain.size(), b.masterFxChain.size());
    ASSERT_EQ (a.tracks.size(), b.tracks.size());
    ASSERT_EQ (a.tabs.size(), b.tabs.size());

    for (size_t t = 0; t < a.tabs.size(); ++t)
    {
        EXPECT_EQ (a.tabs[t].id, b.tabs[t].id);
        EXPECT_EQ (a.tabs[t].trackIndices, b.tabs[t].trackIndices);
        ASSERT_EQ (a.tabs[t].markers.size(), b.tabs[t].markers.size());
    }

    for (size_t i = 0; i < a.tracks.size(); ++i)
    {
        const auto& x = a.tracks[i];
        const auto& y = b.tracks[i];
        EXPECT_EQ (x.id, y.id);
        EXPECT_TRUE (x.instrument == y.instrument);
        EXPECT_EQ (x.automationLanes.size(), y.automationLanes.size());
        EXPECT_EQ (x.audioClips.size(), y.audioClips.size());
        EXPECT_EQ (x.videoClips.size(), y.videoClips.size());
        EXPECT_EQ (x.hasDrumPattern, y.hasDrumPattern);
        ASSERT_EQ (x.clips.size(), y.clips.size());

        for (size_t c = 0; c < x.clips.size(); ++c)
        {
            ASSERT_EQ (x.clips[c].notes.size(), y.clips[c].notes.size());
            ASSERT_EQ (x.clips[c].midiEvents.size(), y.clips[c].midiEvents.size());
            for (size_t n = 0; n < x.clips[c].notes.size(); ++n)
            {
                EXPECT_EQ (x.clips[c].notes[n].id, y.clips[c].notes[n].id);
                EXPECT_EQ (x.clips[c].notes[n].pitch, y.clips[c].notes[n].pitch);
                EXPECT_EQ (x.clips[c].notes[n].startTick, y.clips[c].notes[n].startTick);
            }
            for (size_t e = 0; e < x.clips[c].midiEvents.size(); ++e)
                EXPECT_EQ (x.clips[c].midiEvents[e].data, y.clips[c].midiEvents[e].data);
        }
    }
}
} // namespace

class ProjectCopy : public EnglishModelTest {};

TEST_F (ProjectCopy, DefaultProjectHoldsTemplateWithOneTab)
{
    MusicProject p;
    ASSERT_EQ (p.tracks.size(), 3u);
    ASSERT_EQ (p.tabs.size(), 1u);
    EXPECT_EQ (p.tabs[0].name, "Tab 1");
    EXPECT_EQ (p.tabs[0].trackIndices, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (p.snapGridTicks, 60);
    EXPECT_EQ (p.loopStartTick, 0);
    EXPECT_EQ (p.loopEndTick, 0);
    EXPECT_FALSE (p.loopEnabled);
    EXPECT_EQ (p.changeCounter, 0);
    ASSERT_NE (p.undoManager, nullptr);
    EXPECT_EQ (p.undoManager->projectName, "Untitled");
    EXPECT_FALSE (p.canUndo());
}

TEST_F (ProjectCopy, CopyConstructorIsDeepWithFreshHistory)
{
    auto source = richProject();
    source.beginUndoableEdit ("edit");
    source.tracks[1].name = "changed";
    source.setBackupProjectName ("Song A");
    ASSERT_TRUE (source.canUndo());
    ASSERT_GT (source.changeCounter, 0);

    MusicProject copy (source);
    expectSameContent (source, copy);
    EXPECT_EQ (copy.changeCounter, 0);
    ASSERT_NE (copy.undoManager, nullptr);
    EXPECT_NE (copy.undoManager.get(), source.undoManager.get());
    EXPECT_FALSE (copy.canUndo());
    EXPECT_EQ (copy.undoManager->projectName, "Untitled");

    // Deep: editing the copy leaves the source alone.
    copy.tracks[0].clips[0].notes[0].pitch = 1;
    copy.tracks[0].instrument.state.append ("x", 1);
    EXPECT_NE (source.tracks[0].clips[0].notes[0].pitch, 1);
    EXPECT_EQ (source.tracks[0].instrument.state.getSize(), 5u);
}

TEST_F (ProjectCopy, CopyAssignmentKeepsCounterAndManagerButClearsHistory)
{
    auto source = richProject();
    MusicProject target;
    target.setBackupProjectName ("Target");
    target.beginUndoableEdit ("edit");
    target.beginUndoableEdit ("edit");
    const auto* manager = target.undoManager.get();
    const int counter = target.changeCounter;
    ASSERT_TRUE (target.canUndo());

    target = source;
    expectSameContent (source, target);
    EXPECT_EQ (target.changeCounter, counter);
    EXPECT_EQ (target.undoManager.get(), manager);
    EXPECT_EQ (target.undoManager->projectName, "Target");
    EXPECT_FALSE (target.canUndo());
    EXPECT_FALSE (target.canRedo());

    // Self-assignment changes nothing, not even the history.
    target.beginUndoableEdit ("edit");
    auto& self = target;
    target = self;
    EXPECT_TRUE (target.canUndo());
}

TEST_F (ProjectCopy, CopyAssignmentCreatesMissingManager)
{
    MusicProject moved;
    MusicProject other (std::move (moved));
    ASSERT_EQ (moved.undoManager, nullptr); // NOLINT: moved-from state is what is under test

    moved = other;
    ASSERT_NE (moved.undoManager, nullptr);
    EXPECT_EQ (moved.tracks.size(), other.tracks.size());

    // The new manager's history edits this project.
    moved.beginUndoableEdit ("edit");
    moved.tempoBpm = 60.0f;
    moved.undo();
    EXPECT_EQ (moved.tempoBpm, 120.0f);
    EXPECT_EQ (other.tempoBpm, 120.0f);
}

TEST_F (ProjectCopy, MoveTakesCounterAndHistory)
{
    MusicProject source;
    source.beginUndoableEdit ("edit");
    source.setBackupProjectName ("Moved");
    const auto* manager = source.undoManager.get();

    MusicProject target;
    target = std::move (source);
    EXPECT_EQ (target.undoManager.get(), manager);
    EXPECT_EQ (target.changeCounter, 1);
    EXPECT_EQ (target.undoManager->projectName, "Moved");
    EXPECT_TRUE (target.canUndo());

    // The history's snapshot action still points at the object it was taken from.
    target.clearUndoHistory();
    EXPECT_FALSE (target.canUndo());
}

TEST_F (ProjectCopy, CopyContentToResizesTracksAndCopiesOnlyPlaybackFields)
{
    struct Case { int sourceTracks; int targetTracks; };
    for (auto c : { Case { 2, 5 }, Case { 5, 2 }, Case { 3, 3 }, Case { 0, 4 } })
    {
        SCOPED_TRACE (juce::String (c.sourceTracks) + " -> " + juce::String (c.targetTracks));
        auto source = projectWithTracks (c.sourceTracks);
        auto target = projectWithTracks (c.targetTracks);

        source.tempoBpm = 140.0f;
        source.masterLimiter.enabled = true;
        source.loopEnabled = true;
        source.loopEndTick = 1920;
        source.keyRootNote = 7;
        source.snapGridTicks = 240;
        source.masterFxChain.push_back ({});
        for (auto& t : source.tracks)
        {
            t.muted = true;
            t.volume = 0.3f;
            t.colour = 0xFF000000;
            t.clips.push_back ({});
            t.instrument.gmProgram = 33;
            t.instrument.preset = "Source preset";
            t.fxChain.push_back ({});
        }

        source.copyContentTo (target);

        ASSERT_EQ (target.tracks.size(), (size_t) c.sourceTracks);
        EXPECT_EQ (target.tempoBpm, 140.0f);
        EXPECT_TRUE (target.masterLimiter.enabled);
        EXPECT_TRUE (target.loopEnabled);
        EXPECT_EQ (target.loopEndTick, 1920);
        EXPECT_EQ (target.tabs.size(), source.tabs.size());
        EXPECT_EQ (target.keyRootNote, 0);       // not copied
        EXPECT_EQ (target.snapGridTicks, 60);    // not copied
        EXPECT_TRUE (target.masterFxChain.empty());

        for (size_t i = 0; i < target.tracks.size(); ++i)
        {
            const auto& t = target.tracks[i];
            EXPECT_EQ (t.id, source.tracks[i].id);
            EXPECT_TRUE (t.muted);
            EXPECT_EQ (t.volume, 0.3f);
            EXPECT_EQ (t.clips.size(), 1u);
            EXPECT_EQ (t.instrument.gmProgram, 33);
            EXPECT_EQ (t.colour, 0xFF4A90D9u);   // kept from the target (or the default)
            EXPECT_TRUE (t.fxChain.empty());
            EXPECT_NE (t.instrument.preset, "Source preset");
        }
    }
}

TEST_F (ProjectCopy, CopyContentToReusesTargetTrackStorage)
{
    auto source = projectWithTracks (3);
    auto target = projectWithTracks (3);
    const auto* before = target.tracks.data();
    source.copyContentTo (target);
    EXPECT_EQ (target.tracks.data(), before);
}

TEST_F (ProjectCopy, PlaybackCopyStartsFromDefaultProject)
{
    auto source = projectWithTracks (2);
    source.tracks[1].solo = true;
    auto copy = source.createPlaybackCopy();
    ASSERT_NE (copy, nullptr);
    ASSERT_EQ (copy->tracks.size(), 2u);
    EXPECT_TRUE (copy->tracks[1].solo);
    EXPECT_EQ (copy->tracks[1].id, source.tracks[1].id);
    EXPECT_EQ (copy->changeCounter, 0);
    // Fields playback does not read keep the template's values.
    EXPECT_EQ (copy->tracks[0].colour, 0xFFD88A62u);
}

TEST_F (ProjectCopy, SwapExchangesContentButNotCounterOrManager)
{
    auto a = projectWithTracks (1);
    auto b = projectWithTracks (4);
    a.changeCounter = 11;
    b.changeCounter = 22;
    a.snapGridTicks = 15;
    const auto* ma = a.undoManager.get();

    swapMusicProjects (a, b);
    EXPECT_EQ (a.tracks.size(), 4u);
    EXPECT_EQ (b.tracks.size(), 1u);
    EXPECT_EQ (b.snapGridTicks, 15);
    EXPECT_EQ (a.changeCounter, 11);
    EXPECT_EQ (b.changeCounter, 22);
    EXPECT_EQ (a.undoManager.get(), ma);
}

TEST (MusicInstrumentRecord, EqualityIgnoresPendingRestoreAndNeverMatchesNaN)
{
    MusicInstrument a, b;
    b.pendingStateRestore = true;
    EXPECT_TRUE (a == b);

    struct Case { const char* what; std::function<void (MusicInstrument&)> change; };
    const std::vector<Case> cases {
        { "kind", [] (auto& i) { i.kind = "vst3"; } },
        { "preset", [] (auto& i) { i.preset = "x"; } },
        { "programIndex", [] (auto& i) { i.pluginProgramIndex = 3; } },
        { "gmBankLsb", [] (auto& i) { i.gmBankLsb = 3; } },
        { "state bytes", [] (auto& i) { i.state = juce::MemoryBlock ("a", 1); } },
        { "statePluginId", [] (auto& i) { i.statePluginId = "p"; } },
        { "param value", [] (auto& i) { i.parameterState["x"] = 0.5f; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        MusicInstrument x, y;
        c.change (y);
        EXPECT_FALSE (x == y);
        EXPECT_TRUE (x != y);
    }

    MusicInstrument n1, n2;
    n1.parameterState["a"] = std::nanf ("");
    n2.parameterState["a"] = std::nanf ("");
    EXPECT_FALSE (n1 == n2);
    EXPECT_FALSE (n1 == n1);
}

TEST (MusicInstrumentRecord, StateBelongsToCurrentPlugin)
{
    struct Case { const char* state; const char* statePluginId; const char* pluginId; bool expected; };
    const Case cases[] {
        { "", "", "plug", false },
        { "s", "", "plug", true },
        { "s", "PLUG", " plug ", true },
        { "s", "other", "plug", false },
    };
    for (const auto& c : cases)
    {
        MusicInstrument i;
        i.state.append (c.state, strlen (c.state));
        i.statePluginId = c.statePluginId;
        i.pluginId = c.pluginId;
        EXPECT_EQ (i.hasStateForCurrentPlugin(), c.expected) << c.statePluginId << " / " << c.pluginId;
    }

    MusicInstrument i;
    i.state.append ("s", 1);
    i.statePluginId = "p";
    i.parameterState["x"] = 1.0f;
    i.pendingStateRestore = true;
    i.clearPluginState();
    EXPECT_TRUE (i.state.isEmpty());
    EXPECT_TRUE (i.statePluginId.isEmpty());
    EXPECT_TRUE (i.parameterState.empty());
    EXPECT_FALSE (i.pendingStateRestore);
}

TEST (ProjectIds, AreVersionFourHexWithoutDashes)
{
    std::set<juce::String> seen;
    for (int i = 0; i < 2000; ++i)
    {
        const auto id = createProjectId();
        ASSERT_TRUE (isHexId (id)) << id;
        EXPECT_EQ (id[12], '4');
        EXPECT_TRUE (juce::String ("89ab").containsChar (id[16])) << id;
        seen.insert (id);
    }
    EXPECT_EQ (seen.size(), 2000u);
}
