#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class MainComponent;
class EffectWindowSlots;

// The selected track's panel at the main window's left edge: name, instrument, routing, mute,
// solo and instrument-editor buttons, the volume faders, the built-in effect cards, the insert
// rows and Delete Track. Reads the model afresh in refreshFromSelection. Message thread only.
class InspectorComponent final : public juce::Component
{
public:
    class VolumeFadersComponent;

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

    // Stacked below width 380 or when narrower than tall.
    static bool isStackedLayout (int width, int height) noexcept { return width < 380 || width < height; }

    juce::Label trackHeading, trackNameLabel, roleLabel, instrumentHeading, instrumentLabel, instrumentDetailLabel;
    juce::TextButton midiInputButton, audioOutputButton;
    juce::TextButton muteButton { "M" }, soloButton { "S" }, instrumentEditorButton { "I" };
    std::unique_ptr<VolumeFadersComponent> faders;
    juce::TextButton changeInstrumentButton { "Change Instrument" }, deleteTrackButton { "Delete Track" };
    juce::TextButton eqCard { "EQ..." }, compCard { "COMP..." }, reverbCard { "REVERB..." }, delayCard { "DELAY..." };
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

private:
    juce::TextButton* card (int index) noexcept;
    void layoutStacked();
    void layoutSideBySide();
    void setCardStyle (bool stacked);
    void rebuildInsertEffectRows();
    juce::Rectangle<int> collapseArea() const noexcept { return { getWidth() - 46, 8, 40, 30 }; }

    MainComponent& owner;
    bool collapsed = false;
};
