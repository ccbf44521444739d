#pragma once

#include "model/MusicProject.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class MainComponent;
class PluginHost;
struct PluginSoundList;

// The instrument picker of the AI panel's Instruments page: the host's VST3 instruments grouped
// by maker, each with the sounds it exposes, the user's favourites and, on request, the built-in
// General MIDI sounds. A double-click hands the instrument to onInstrumentChosen; a drag leaves it
// in the main window's drag slot for the arrangement's drop target. The project is never changed
// here. Message thread, except the sound-list job on the browser's one pool thread.
class InstrumentBrowserComponent final : public juce::Component,
                                         public juce::ChangeListener,
                                         public juce::Timer
{
public:
    enum SoundListState { none = 0, loading = 1, listed = 2, ownBrowser = 3, failed = 4 };
    enum RowKind { header = 0, entryRow = 1, soundRow = 2 };

    struct Entry
    {
        juce::String name, subtitle;
        MusicInstrument instrument;
        juce::int64 thumbnailTime = 0;
        juce::Image thumbnail;
        int soundState = none;
        bool soundsExpanded = false;
        juce::StringArray soundNames;
        juce::String soundSourceLabel;
        int soundCount = 0;
        juce::PluginDescription description;
        juce::String soundFileFingerprint;
        bool isPlugin = false;
    };

    struct Group
    {
        juce::String title;
        bool expanded = false;
        std::vector<Entry> entries;
    };

    // A sound row whose sound is -1 is the status row of its entry.
    struct Row
    {
        int kind = header, group = -1, entry = -1, sound = -1, y = 0, height = 0;
    };

    class ListContent final : public juce::Component, public juce::TooltipClient
    {
    public:
        explicit ListContent (InstrumentBrowserComponent& b) : browser (b) {}

        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        juce::String getTooltip() override;

        juce::String tooltipAt (juce::Point<int> position) const;

        InstrumentBrowserComponent& browser;
        int mouseDownRow = -1;
        bool dragStarted = false;
    };

    using SoundQuery = std::function<PluginSoundList (const juce::PluginDescription&, const std::function<bool()>&, bool)>;

    explicit InstrumentBrowserComponent (MainComponent& owner);
    explicit InstrumentBrowserComponent (PluginHost& host);
    ~InstrumentBrowserComponent() override;

    void refreshList();
    void rebuildRows();
    void rebuildFavorites();

    std::function<void (const MusicInstrument&, bool openEditor)> onInstrumentChosen;

    // Opens a free instrument's page; URL::launchInDefaultBrowser unless replaced (tests).
    std::function<bool (const juce::URL&)> launchBrowser;
    // Reads a plug-in's sound names on the pool thread; querySoundNames unless replaced (tests).
    SoundQuery querySounds;

    // The free-instrument menu (ids 1..12) and the choice of one of its items.
    juce::PopupMenu createFreeInstrumentMenu() const;
    void openFreeInstrument (int itemId);
    static juce::String freeInstrumentAddress (int itemId);

    void startSoundLoad (int group, int entry, bool force);
    // The row's instrument (a sound row names its sound); false for header and loading status rows.
    bool rowInstrument (int rowIndex, MusicInstrument& instrument) const;
    void activateRow (int rowIndex);
    int rowAt (int y) const;
    // Status-row button of a row in list-content coordinates; empty when it has none.
    juce::Rectangle<int> statusButtonBounds (int rowIndex) const;
    juce::Rectangle<int> starBounds (int rowIndex) const;

    const std::vector<Group>& getGroups() const noexcept { return groups; }
    const std::vector<Row>& getRows() const noexcept { return rows; }
    int getSelectedGroup() const noexcept { return selectedGroup; }
    int getSelectedEntry() const noexcept { return selectedEntry; }
    int getSelectedSound() const noexcept { return selectedSound; }
    int getHoverRow() const noexcept { return hoverRow; }

    void visibilityChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    MainComponent* const owner;
    PluginHost& host;

    juce::TextEditor searchBox;
    juce::TextButton freeVstsButton, pluginManagerButton, refreshButton;
    juce::ToggleButton showGmToggle;
    juce::Label statusLabel, emptyHintLabel;
    juce::TextButton clearSearchButton;
    juce::Viewport viewport;
    ListContent listContent { *this };

    int refreshCount = 0; // completed refreshList calls (the AI panel's tests count them)

private:
    friend class ListContent;
    friend struct InstrumentBrowserSmokeAccess; // the browser self-test edits the model directly

    void setUp();
    // Removes the Favorites group and puts the owner's favourites in front; true when it did.
    bool replaceFavoritesGroup();
    bool isFavorite (const MusicInstrument& instrument) const;
    void toggleFavorite (const MusicInstrument& instrument);
    void applySoundResult (const juce::String& pluginId, const juce::String& version, juce::int64 fileTime,
                           const PluginSoundList& list);
    void loadVisibleThumbnails();
    juce::String searchText() const;

    std::vector<Group> groups;
    std::unique_ptr<juce::ThreadPool> soundPool;
    std::shared_ptr<std::atomic<bool>> cancelFlag;
    std::vector<Row> rows;
    int selectedGroup = -1, selectedEntry = -1, selectedSound = -1;
    int hoverRow = -1;
    bool refreshPending = false;
    // The sound cache's fingerprints of the plug-in files, by file: after a change of the plug-in list
    // taken on the sound pool (a bundle of many files takes a while to walk), after which the list is
    // refreshed with them. Queued: a job for them is on the pool.
    std::map<juce::String, juce::String> fileFingerprints;
    bool fingerprintsQueued = false;
    void refreshWithFileFingerprints();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentBrowserComponent)
};
