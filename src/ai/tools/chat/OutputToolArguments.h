#pragma once

#include <juce_core/juce_core.h>

// Argument readers of the output and transport chat tools (export_midi, export_audio, transport,
// undo_redo, open_score). Each gives the checked values, or the refusal text the handler shows
// (empty on success). Window-free; any thread.

// scope (trimmed, any case) empty or "active_tab"; else "<tool>: only scope=active_tab is
// currently supported.". Arguments that are no object pass.
juce::String readExportScope (const juce::var& arguments, const juce::String& toolName);

// action play, pause, stop or seek (trimmed, any case); seek needs bar, a number truncated to a
// whole bar within 1..100000.
juce::String readTransportArguments (const juce::var& arguments, juce::String& action, int& bar);

// The tick where a bar starts: (bar - 1) x ppq x numerator x 4 / denominator (a denominator below
// 2 counts as 1), within the int range.
int barStartTick (int bar, int ppq, int numerator, int denominator);

// action undo or redo (trimmed, any case); steps a whole number, 1 when absent, within 1..20.
juce::String readUndoRedoArguments (const juce::var& arguments, juce::String& action, int& steps);

// Whether open_score may read pathText: an absolute path whose target, with every symbolic link
// resolved, is an existing .musicxml, .xml or .mxl file inside home and outside appDataParent.
// resolved receives the canonical file.
bool isOpenScorePathAllowed (const juce::String& pathText, const juce::File& home, const juce::File& appDataParent,
                             juce::File& resolved);
