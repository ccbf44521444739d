#include "selftest/InterfaceCallbacks.h"

#include "model/MusicProject.h"

#include <memory>

namespace
{
const juce::String effortPrefix ("__effort__/");

void findLastHorizontalScrollBar (juce::Component& parent, juce::ScrollBar*& found)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* bar = dynamic_cast<juce::ScrollBar*> (child); bar != nullptr && ! bar->isVertical())
            found = bar;
        findLastHorizontalScrollBar (*child, found);
    }
}
} // namespace

std::function<AIModelPicker::EffortState()> makeEffortStateProvider (const juce::String& currentLevel)
{
    return [&currentLevel]
    {
        AIModelPicker::EffortState state;
        state.levels = { "low", "medium", "high", "xhigh", "max" };
        state.current = currentLevel;
        return state;
    };
}

std::function<void (const juce::String&)> makeModelPickerSelection (juce::String& effortLevel, juce::String& modelId)
{
    return [&effortLevel, &modelId] (const juce::String& text)
    {
        if (text.startsWith (effortPrefix))
            effortLevel = text.fromFirstOccurrenceOf ("/", false, false);
        else
            modelId = text;
    };
}

std::function<void (const juce::String&)> makeTextStore (juce::String& text)
{
    return [&text] (const juce::String& selected) { text = selected; };
}

std::function<void (juce::Component&)> makeHorizontalScrollBarFinder (juce::ScrollBar*& found)
{
    return [&found] (juce::Component& component) { findLastHorizontalScrollBar (component, found); };
}

std::function<void (juce::Component&)> makeViewButtonVisitor (std::function<void (juce::Component&)> check)
{
    return [check = std::move (check)] (juce::Component& component)
    {
        if (check)
            check (component);
    };
}

std::function<void (const MusicInstrument&, bool)> makeInstrumentChosenRecorder (int& counter, MusicInstrument& chosen,
                                                                                 bool& openEditor)
{
    return [&counter, &chosen, &openEditor] (const MusicInstrument& instrument, bool open)
    {
        ++counter;
        chosen = instrument;
        openEditor = open;
    };
}
