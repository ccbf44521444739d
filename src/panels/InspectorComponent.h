#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class MainComponent;
class EffectWindowSlots;
namespace juce { class PluginDescription; }

// The selected track's panel at the main window's left edge: name, instrument, routing, mute,
// solo and instrument-editor buttons, the volume faders, the built-in effect cards, the insert
// rows and Delete Track. Reads the model afresh in refreshFromSelection. Message thread only.
class InspectorComponent final : public juce::Component,
                                  private juce::ChangeListener
{
public:
    class VolumeFadersComponent;

    // An effect card: a single click acts one double-click interval after its press; a double
    // click runs only the double-click action.
    class EffectCardButton final : public juce::TextButton, private juce::Timer
    {
    public:
        explicit EffectCardButton (const juce::String& name);
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;

        std::function<void()> onSingleClick;
        std::function<void()> onDoubleClick;

    private:
        void timerCallback() override;

        juce::uint32 lastPressMs = 0;
    };

    explicit InspectorComponent (MainComponent& owner);
    ~InspectorComponent() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Called with true when the user asks to collapse the panel, false to expand it.
    std::function<void (bool collapsed)> onCollapsedChanged;

    void setCollapsed (bool shouldBeCollapsed);
    bool isCollapsed() const noexcept { return collapsed; }
    void refreshFromSelection();

    // Built-in effect windows: track openers need a valid selected track.
    void openTrackEqWindow();
    void openTrackCompressorWindow();
    void openTrackReverbWindow();
    void openTrackDelayWindow();
    void openMasterEqWindow();
    void openMasterCompressorWindow();
    // By slot id, lower-cased: "eq", "comp"/"compressor", "reverb", "delay"; others do nothing.
    void openTrackEffectWindowById (const juce::String& slotId);
    // "master_eq", "master_compressor"; others do nothing.
    void openMasterEffectWindowById (const juce::String& slotId);
    EffectWindowSlots& getEffectWindows() noexcept { return *effectWindows; }

    int getTrackInsertEffectCount() const;
    int getMasterInsertEffectCount() const;

    // ---- Insert effects (message thread). Slot operations ignore an invalid slot or track.
    void showTrackInsertEffectMenu();
    void showMasterInsertEffectMenu();
    void openTrackInsertEffectEditor (int slot);
    void openMasterInsertEffectEditor (int slot);
    // ownUndoStep false: the caller already began the edit's undo step.
    void removeTrackInsertEffect (int slot, bool ownUndoStep = true);
    void removeMasterInsertEffect (int slot, bool ownUndoStep = true);
    void toggleTrackInsertEffectBypass (int slot);
    void toggleMasterInsertEffectBypass (int slot);
    // kind: 0 EQ, 1 compressor, 2 reverb, 3 delay; one "edit" step.
    void toggleBuiltInEffect (int kind);
    void rebuildInsertEffectRows();
    // true: live insert states into the slots, live chain emptied; false: live chain built from the slots.
    void syncTrackInsertEffects (int trackIndex, bool captureAndClear);
    // The track menu's insert of an already chosen effect into the track at trackIndex.
    void insertTrackEffect (int trackIndex, const juce::PluginDescription& description);
    void insertMasterEffect (const juce::PluginDescription& description);

    // ---- The AI tool's operations: one "chat-vst-fx" step per change, none on failure.
    juce::Result insertEffectByName (int trackIndex, bool master, const juce::String& pluginName);
    juce::Result moveInsertEffect (int trackIndex, bool master, int fromSlot, int toSlot);
    // Index of the first name equal to text ignoring case, else of the first containing it; -1 when none.
    static int findEffectByName (const juce::Array<juce::PluginDescription>& effects, const juce::String& text);

    // Stacked below width 380 or when narrower than tall.
    static bool isStackedLayout (int width, int height) noexcept { return width < 380 || width < height; }

    juce::Label trackHeading, trackNameLabel, roleLabel, instrumentHeading, instrumentLabel, instrumentDetailLabel;
    juce::TextButton midiInputButton, audioOutputButton;
    juce::TextButton muteButton { "M" }, soloButton { "S" }, instrumentEditorButton { "I" };
    std::unique_ptr<VolumeFadersComponent> faders;
    juce::TextButton changeInstrumentButton { "Change Instrument" }, deleteTrackButton { "Delete Track" };
    EffectCardButton eqCard { "EQ..." }, compCard { "COMP..." }, reverbCard { "REVERB..." }, delayCard { "DELAY..." };
    juce::Label summaryLabels[4];
    std::unique_ptr<EffectWindowSlots> effectWindows;
    juce::TextButton fxChainToggle { "FX CHAIN" };
    bool fxChainVisible = true;
    juce::TextButton addEffectButton { "+ Add Effect" };
    // One insert effect: on/off toggle, name, remove.
    struct InsertEffectRow
    {
        std::unique_ptr<juce::TextButton> toggle, name, remove;
    };
    std::vector<InsertEffectRow> insertRows;

    // ---- Recent-instrument and preset browser (InspectorPresets.cpp). Created and kept current;
    // the layouts never place it. An apply is one "edit" step; the stores are written at once.
    class RecentListModel;
    class PresetListModel;
    juce::TextButton recentTabButton { "Recent" }, presetsTabButton { "Presets" };
    int listMode = 0; // 0 recent, 1 presets
    std::unique_ptr<RecentListModel> recentModel;
    juce::ListBox recentList;
    juce::ComboBox collectionBox;
    juce::TextButton addCollectionButton { "+" }, deleteCollectionButton { juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) },
        renameCollectionButton { juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xa6")) };
    std::unique_ptr<PresetListModel> presetModel;
    juce::ListBox presetList;

    void applyRecentInstrument (int row);
    void applyCollectionEntry (int row);
    void showRecentItemMenu (int row);
    void showCollectionEntryMenu (int row);
    void showAddToCollectionMenu (const struct MusicInstrument& instrument, const juce::String& label);
    void refreshCollectionCombo();
    void showNewCollectionDialog();
    void showRenameCollectionDialog();
    void showDeleteCollectionDialog();
    void setListMode (int mode);
    // Construction: styles the browser's controls, installs their actions, fills the collection box.
    void buildBrowser();
    // The collection chosen in the combo box; nullptr when none.
    struct VstCollection* getSelectedCollection();
    static juce::String recentEntryLabel (const struct MusicInstrument& instrument);
    static juce::String presetEntryLabel (const struct VstCollectionEntry& entry);
    // "VST3" for kind "vst3", "VST2" for "vst", else empty.
    static juce::String formatBadge (const struct MusicInstrument& instrument);
    static juce::String deleteCollectionMessage (const juce::String& name);

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    juce::TextButton* card (int index) noexcept;
    void layoutStacked();
    void layoutSideBySide();
    void setCardStyle (bool stacked);
    void installActions();
    bool hasSelectedTrack() const;
    void toggleMuteOrSolo (bool solo);
    void deleteSelectedTrack();
    void openInstrumentEditorOrChooser();
    void showEffectMenu (bool master);
    void showNoEffectPluginsAlert();
    juce::Rectangle<int> collapseArea() const noexcept { return { getWidth() - 46, 8, 40, 30 }; }

    MainComponent& owner;
    bool collapsed = false;
};
