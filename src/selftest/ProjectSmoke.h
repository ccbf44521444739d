#pragma once

#include "selftest/SmokeHarness.h"

// "--project-smoke-test": the fixture song of two tabs is saved, read back through ProjectManager,
// compared, filtered per tab, edited under undo, and broken files are refused without touching the
// open project. The nested plug-in state, AI parameter, reference retention and plug-in sound
// runners report first into the same text. Writes <working folder>/QuenfieldProjectSmoke/
// "project-smoke-report.txt" and prints nothing. Returns 0 when every check passed, else 1.
// Message thread.
int runProjectSmokeTest();

// The same run into folder (created when missing); the report file lies in it.
int runProjectSmokeTest (const juce::File& folder);

// Eight form A lines: an undo snapshot leaves the live track, clip and note where they are, snapshot
// undo and redo restore the song exactly, the redone song survives folder/"snapshot-undo-roundtrip.vlmx",
// and track and master fader moves undo and redo to exact gains. Clears allPassed on a failure.
void runReferenceRetentionSmoke (const juce::File& folder, SmokeReport& report);
