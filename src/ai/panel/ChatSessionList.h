#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class ChatSessionStore;

// The session list of the panel's Chat page: which sessions are listed (turns, run state, the
// range and search filters) and in which order (running, finished unseen, the rest; newest first
// in each group; store order on ties). Rows are ChatSessionRowButtons. Message thread.
class ChatSessionListModel final : public juce::ListBoxModel
{
public:
    ChatSessionListModel (ChatSessionStore& store, std::function<void (const juce::String&)> open,
                          std::function<int (const juce::String&)> state)
        : sessionStore (&store), onOpenSession (std::move (open)), getSessionState (std::move (state)) {}
    ~ChatSessionListModel() override = default;

    int getNumRows() override { return (int) rows.size(); }
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;

    void rebuildRows();
    // True when session a is listed before session b (indices into the store's sessions).
    bool compareChatSessionsForList (int a, int b) const;
    // The run state of a session: 1 running, 2 finished unseen, else 0.
    int stateOf (const juce::String& id) const;

    ChatSessionStore* sessionStore;
    std::function<void (const juce::String&)> onOpenSession;
    std::function<int (const juce::String&)> getSessionState;
    juce::String searchText;
    bool lastSevenDaysOnly = false;
    std::vector<int> rows;
    // Milliseconds since 1970 for the range filter and the ages; the system clock when empty.
    std::function<juce::int64()> clock;

private:
    // List groups: running 0, finished unseen 1, the rest 2.
    static int listGroup (int state);
    static bool listsBefore (int groupA, juce::int64 updatedA, int groupB, juce::int64 updatedB);
    juce::int64 now() const { return clock ? clock() : juce::Time::currentTimeMillis(); }
};

// One session row: title, run-state pill and accent bar; the subtitle is its accessible
// description. A click opens the session.
class ChatSessionRowButton final : public juce::Button
{
public:
    explicit ChatSessionRowButton (std::function<void (const juce::String&)> open);
    ~ChatSessionRowButton() override = default;

    void setSession (const juce::String& id, const juce::String& title, const juce::String& subtitle, int state);

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void paintButton (juce::Graphics& g, bool over, bool down) override;

    std::function<void (const juce::String&)> onOpenSession;
    juce::String sessionId, title, subtitle;
    int runState = 0;

private:
    void clicked() override;
};

// The History page's rows: relative time, model and the one-line prompt of each entry.
class HistoryListModel final : public juce::ListBoxModel
{
public:
    ~HistoryListModel() override = default;
    int getNumRows() override { return rows != nullptr ? rows->size() : 0; }
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
    void selectedRowsChanged (int lastRowSelected) override
    {
        if (onSelectionChanged)
            onSelectionChanged (lastRowSelected);
    }

    const juce::Array<juce::var>* entries = nullptr;
    const juce::Array<int>* rows = nullptr;
    std::function<void (int)> onSelectionChanged;
    std::function<juce::int64()> clock;
};

// The prompt of a history row: white space made blanks, trimmed, 77 characters and "..." when
// longer than 80.
juce::String historyRowPromptText (const juce::String& prompt);
// The History page's details of an entry ("Invalid history entry." for a non-object).
juce::String historyEntryDetailText (const juce::var& entry);
