#pragma once

#include "ai/panel/AIModelPicker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

struct MusicInstrument;

// Callbacks that the interface self-tests hand to the model picker, the instrument browser and
// their component walks. Every captured variable belongs to the test and must outlive the callback.

// The picker's effort-state provider: the levels "low", "medium", "high", "xhigh", "max" and the
// test's current level (read at each call).
std::function<AIModelPicker::EffortState()> makeEffortStateProvider (const juce::String& currentLevel);

// The picker's selection callback: "__effort__/<level>" sets effortLevel to what follows the first
// "/"; any other text (the bare "__effort__" included) sets modelId.
std::function<void (const juce::String&)> makeModelPickerSelection (juce::String& effortLevel, juce::String& modelId);

// A selection callback that stores the text.
std::function<void (const juce::String&)> makeTextStore (juce::String& text);

// A component visitor: walks the children depth first, in child order, and leaves in found the
// last horizontal juce::ScrollBar met (found is left alone when there is none).
std::function<void (juce::Component&)> makeHorizontalScrollBarFinder (juce::ScrollBar*& found);

// A component visitor that hands the component to the test's check of the view buttons.
std::function<void (juce::Component&)> makeViewButtonVisitor (std::function<void (juce::Component&)> check);

// The instrument browser's instrument-chosen callback: adds one to counter and keeps the
// instrument and the open-editor flag.
std::function<void (const MusicInstrument&, bool)> makeInstrumentChosenRecorder (int& counter, MusicInstrument& chosen,
                                                                                 bool& openEditor);
