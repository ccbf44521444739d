#pragma once

#include <juce_core/juce_core.h>

class MainComponent;

// "--inspector-undo-smoke" on a windowless editor: each control of the inspector, the toolbar's
// tempo drag and the six built-in effect editors (built for the editor, never shown) makes one undo
// step of its own after an instrument change, so that the undo key takes back only that edit, the
// next one the instrument change, and redo replays both in order; unchanged values make no step; a
// real VST3 instrument (VELMORA_TEST_VST3, a file below the working folder or a plug-in folder)
// keeps its instance and its "Bright Piano" sound through an effect undo and gets it back on redo;
// the inspector's M, S and I buttons keep their letters in Japanese and English, pictured as
// "inspector-<Language>.png"; then HoverHintsSmoke::run into the same report. Every check is a
// form C line of folder/"inspector-undo-report.txt"; the state after each undo and redo key is an
// "INFO ..." line on standard output only. True when every check passed. Message thread.
bool runInspectorUndoSmoke (MainComponent& main, const juce::File& folder);
