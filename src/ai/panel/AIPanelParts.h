#pragma once

// Children and records of the AI panel whose own work has not landed: each holds the names the
// panel uses and does nothing else. Included only by the panel's sources and its tests.

#include "ai/panel/AssistantWelcomeContent.h"
#include "ai/panel/TrackTabListModel.h"
#include "settings/InstrumentBrowserComponent.h" // the panel's page 4

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MainComponent;
class ChatSessionStore;

// A composed candidate offered for review; its fields arrive with the candidates work.
struct MusicCandidate
{
    juce::String id;
};


class HistoryListModel final : public juce::ListBoxModel
{
public:
    int getNumRows() override { return 0; }
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    void selectedRowsChanged (int) override { if (onSelectionChanged) onSelectionChanged(); }
    std::function<void()> onSelectionChanged;
};

// The session rows: the sessions of the store that match the search, newest first; a click opens
// one. Row drawing and the range filter arrive with the session list work.
class ChatSessionListModel final : public juce::ListBoxModel
{
public:
    ChatSessionListModel (ChatSessionStore& s, std::function<void (const juce::String&)> open,
                          std::function<int (const juce::String&)> state)
        : store (s), onOpen (std::move (open)), sessionState (std::move (state)) {}

    void rebuildRows (const juce::String& query);
    int getNumRows() override { return rowIds.size(); }
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;

    ChatSessionStore& store;
    std::function<void (const juce::String&)> onOpen;
    std::function<int (const juce::String&)> sessionState;
    juce::StringArray rowIds;
};
