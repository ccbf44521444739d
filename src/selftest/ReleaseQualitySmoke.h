#pragma once

#include <juce_core/juce_core.h>

class MainComponent;
struct Track;
namespace Score { struct Document; }

// The release quality run: one windowless editor (never on the desktop, no audio device) taken
// through the account state, the song tab bar, the MIDI editor following the playhead and the
// score view, with the windowless AI panel run on the same editor, then through the later check
// groups (sampler state, ten heavy tracks under autosave and undo, agent sound edits and generated
// imports). One "PASS "/"FAIL " line per check on standard output; "score-view.pdf" and
// "score-view.png" (and the AI panel's pictures) go to folder, which is created. The account file of the application-data folder gets a fixed
// test token and a server address on which every request fails at once; without an isolated
// application-data folder (VELMORA_APPDATA) the run refuses before anything is written. True when
// every check passed. Message thread.
bool runReleaseQualitySmoke (const juce::File& folder);

// The "--release-quality-smoke" process: runReleaseQualitySmoke on <working folder>/"docs/
// release-quality-smoke" unless VELMORA_RESTORE_ONLY is exactly "1", then the installed-instrument
// restore run when VELMORA_RESTORE_TEST_VST3 names an instrument; prints "Release quality smoke: "
// with "PASS" or "FAIL" and returns whether both passed. Message thread.
bool runReleaseQualitySmokeProcess();

// The track every group of the run starts from: "quality-original" ("Original piano", default
// instrument) with one clip (0 to 1920) holding middle C (480 ticks, velocity 83).
Track makeReleaseQualityFixtureTrack();
// Replaces the editor's song by that track alone in one repaired tab and reports the change (a
// processor rebuild starts).
void loadReleaseQualityFixtureSong (MainComponent& editor);

// Runs the message loop in 10 ms slices while the editor loads a project or rebuilds its
// processors, for at most 5 s; true when both ended without a load error.
bool waitForQuickRebuild (MainComponent& editor);

// The notes a notated document shows: the pitches of every event that is not a rest, in every
// measure of every part, without the notes that end a tie (a tied note counts once).
int countNotatedNotes (const Score::Document& document);
