#pragma once

// Children and records of the AI panel whose own work has not landed: each holds the names the
// panel uses and does nothing else. Included only by the panel's sources and its tests.

#include "ai/panel/ChatSessionList.h"
#include "ai/panel/conversation/MusicCandidate.h"
#include "settings/InstrumentBrowserComponent.h" // the panel's page 4

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MainComponent;
class ChatSessionStore;

// The welcome pane over an empty transcript; suggestion (mode id, prompt).
class AssistantWelcomePane final : public juce::Component
{
public:
    explicit AssistantWelcomePane (std::function<void (int, const juce::String&)> onSuggestionChosen)
        : onSuggestion (std::move (onSuggestionChosen)) {}
    std::function<void (int, const juce::String&)> onSuggestion;
};

class TrackTabListModel final : public juce::ListBoxModel
{
public:
    int getNumRows() override { return 0; }
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    void rebuildRows() {}
    juce::String filter;
    std::function<void (int)> onSelect, onPlay;
};
