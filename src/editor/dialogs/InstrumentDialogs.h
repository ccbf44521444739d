#pragma once

#include "ui/ThemeLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <iosfwd>

class PluginHost;
struct MusicInstrument;

// Pieces the instrument dialogs of the main window share (the add-track dialog, the
// change-instrument picker and the instrument presets dialog). Message thread.

//==============================================================================
// Button painting by the component properties "dialogBtnStyle" ("primary", "secondary" when
// absent, "neutral", "tab"), "dialogTabActive", "badge", "badgeWidth" (the least width of the
// badge's pill, so that buttons side by side align) and "subtitle". Each dialog derives its own
// nested look-and-feel from this with its variant.
class DialogButtonLookAndFeel : public Theme::LookAndFeel
{
public:
    enum class Variant
    {
        addTrack,          // glossy background; primary buttons show badge, subtitle and chevron
        changeInstrument,  // flat background with tabs; centred text
        presets            // glossy background; centred text
    };

    explicit DialogButtonLookAndFeel (Variant v) : variant (v) {}

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                               bool highlighted, bool down) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    static juce::String styleOf (const juce::Component& button);
    // The width of the pill that shows a badge's word whole with its margins (54 at the least).
    static int badgeWidthFor (const juce::String& badge);

private:
    void drawGlossyBackground (juce::Graphics&, juce::Button&, juce::Colour base, bool highlighted, bool down);
    void drawFlatBackground (juce::Graphics&, juce::Button&, juce::Colour base, bool highlighted, bool down);

    Variant variant;
};

//==============================================================================
// Preset categories: "strings", "brass", "woodwinds", "keys", "drums", "synth", anything else
// is "other".
juce::String instrumentCategoryLabel (const juce::String& category);
juce::Colour instrumentCategoryColour (const juce::String& category);

// The category a saved preset gets: the first of nine ordered rules (role or channel 10, then
// words of the lower-case name, then the General MIDI program of a built-in instrument).
juce::String guessInstrumentCategory (const MusicInstrument& instrument, const juce::String& role,
                                      const juce::String& name);

// Row painting of the presets list (and the picker self-test's preset rows).
void drawPresetRowBackground (juce::Graphics&, int width, int height, bool selected);
// The chip is at least 68 wide, as wide as the longest category label needs; returns where the
// row's text may start.
int drawCategoryChip (juce::Graphics&, const juce::String& category, int rowHeight);

//==============================================================================
// Tile geometry of the add-track dialog's preset grid: two columns with an 8-pixel gap, rows
// 64 pixels apart, tiles 56 high.
namespace PresetGrid
{
inline constexpr int rowPitch = 64;
inline constexpr int tileHeight = 56;
inline constexpr int columnGap = 8;

juce::Rectangle<int> tileBounds (int index, int gridWidth);
// The tile under the point (left and top edges inclusive), -1 when none.
int itemAt (juce::Point<int> point, int gridWidth, int itemCount);
} // namespace PresetGrid

//==============================================================================
// Entries of the change-instrument picker. Built-in entries have the format "BuiltIn" and the
// identifiers "builtin:drums" and "builtin:gm:<program>".
juce::PluginDescription makeBuiltinInstrumentRow (const juce::String& name, const juce::String& identifier,
                                                  const juce::String& category);
// The General MIDI family of a program (program / 8) in the interface language.
juce::String generalMidiFamilyName (int program);
// The host's instrument descriptions (VST2 only when that format exists), sorted by name
// ignoring case.
juce::Array<juce::PluginDescription> gatherPluginInstrumentEntries (const PluginHost& host);
// The above followed, unless vstOnly, by the drum kit and the 128 General MIDI programs.
juce::Array<juce::PluginDescription> gatherInstrumentEntries (const PluginHost& host, bool vstOnly);

// The picker self-test's report line ("PASS name" / "FAIL name") on out; returns ok.
bool reportPickerCheck (std::ostream& out, const juce::String& name, bool ok);
// The self-test's fit check: at least eight rows of rowHeight fit into listHeight.
bool pickerListFitsEightRows (int listHeight, int rowHeight);
// Draws seven preset rows (one per category, the first selected) as the self-test's
// "template-rows.png".
juce::Image drawPresetRowsSample();

//==============================================================================
// What tests and the self-test read of the open dialogs' contents (each content class lives in
// the MainComponent method that shows it).
class InstrumentPickerProbe
{
public:
    virtual ~InstrumentPickerProbe() = default;
    virtual juce::StringArray getVisibleRowNames() const = 0;
    virtual juce::String getRowIdentifier (int row) const = 0;  // fileOrIdentifier
    virtual int getSelectedRow() const = 0;
    virtual void chooseRow (int row) = 0;
    virtual void chooseDescription (const juce::PluginDescription& entry) = 0;
    virtual void setSearchText (const juce::String& text) = 0;
    virtual void showBuiltInTab (bool builtIn) = 0;
    virtual bool isBusy() const = 0;
    virtual bool areTabsVisible() const = 0;
    virtual void refreshPluginRows() = 0;
    virtual juce::ListBox& getList() = 0;
};

class AddTrackDialogProbe
{
public:
    virtual ~AddTrackDialogProbe() = default;
    virtual juce::StringArray getPresetNames() const = 0;
    virtual juce::Rectangle<int> getDesignedBounds() const = 0; // the size chosen at construction
    virtual bool isHintShown() const = 0;
    virtual bool canScrollPresets() const = 0;
    virtual void addTrackWithInstrument (bool plugin) = 0;
    virtual void addTrackFromPreset (int index) = 0;
    virtual void setHoveredPreset (int index) = 0;
};

class PresetDialogProbe
{
public:
    virtual ~PresetDialogProbe() = default;
    virtual juce::ListBox& getList() = 0;
    virtual juce::String getCountText() const = 0;
    virtual bool canRename() const = 0;
    virtual bool canDelete() const = 0;
    virtual void renameSelected() = 0;
    virtual void deleteSelected() = 0;
    virtual void saveSelectedTrack() = 0;
};
