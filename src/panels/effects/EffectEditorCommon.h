#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AudioEngine;
class MainComponent;
class MusicProject;

// Undo grouping of one effect editor. A slider gesture (a mouse drag, a wheel notch) is one
// undo step: the first effective change opens the transaction and remembers the project's
// change counter; later changes of the same drag open none while the counter has not moved.
struct EffectEditTracker
{
    bool dragActive = false;
    // The project's changeCounter right after the last transaction this tracker opened; -1
    // makes the next effective change open a new one.
    int undoGeneration = -1;

    // Whether the settings changed (their JSON texts differ); opens an undo transaction named
    // transactionName when needed.
    bool registerChange (MusicProject& project, const juce::var& before, const juce::var& after,
                         const juce::String& transactionName);

    void dragStarted() noexcept { dragActive = true; undoGeneration = -1; }
    void dragEnded() noexcept { dragActive = false; undoGeneration = -1; }

    // Brackets every gesture the slider reports (drag start to drag end) as one step.
    void groupGesturesOf (juce::Slider& slider);
};

// What the four effect contents share: their main window, target index and undo tracker.
// A negative index is the master bus (EQ and compressor only); an index at or beyond the track
// count has no target. The index is fixed for the content's life; the track it named at the
// start is followed by its id, so that a deleted track is no target (nor the one that took its
// place). Message thread only.
class EffectEditorContent : public juce::Component,
                            private juce::KeyListener
{
public:
    ~EffectEditorContent() override;

    // Hands the undo and redo keys pressed anywhere in the window (the window itself, the content
    // or a control in it) to the main window, so that they act on the song there as well.
    void listenToKeysOf (juce::Component& window);
    using juce::Component::keyPressed;

    EffectEditTracker tracker;
    MainComponent& mainComponent;
    const int targetIndex;

    // The current index of the track the content was opened for, else -1.
    int trackTarget() const;
    // Opened for a track that the song no longer holds.
    bool lostItsTrack() const { return targetIndex >= 0 && trackTarget() < 0; }

protected:
    EffectEditorContent (MainComponent& main, int index);

    MusicProject& project() const;
    AudioEngine& engine() const;
    // Main-window refresh after an effective commit.
    void notifyEffectsChanged() const;
    // Main-window refresh after RESET.
    void notifyProjectChanged() const;

private:
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    juce::Component::SafePointer<juce::Component> keyWindow;
    juce::String targetTrackId; // the id of the track at targetIndex when opened
};

// The shared look of the effect editors.
namespace EffectEditorLook
{
constexpr int sideBarWidth = 160;

void styleEffectSlider (juce::Slider& slider, double minimum, double maximum, double defaultValue, juce::Colour trackColour);
void styleEffectValueLabel (juce::Label& label);
void stylePresetButton (juce::TextButton& button);
void styleApplyButton (juce::TextButton& button, juce::Colour colour);
void styleResetButton (juce::TextButton& button);
void stylePowerToggle (juce::ToggleButton& toggle);

// Four preset buttons at x = w - 152, 144 wide: tall ones (38 high every 48 from y = 76) in the
// EQ and compressor windows, short ones (30 high every 36) in the reverb and delay windows.
void layoutPresetButtons (juce::TextButton* const* buttons, int width, bool tall);
// APPLY and RESET of the EQ and compressor windows, one above the other in the side bar's width
// (w - 152, 288 and 326, 144 x 32), so that neither caption is cut in any language.
void layoutApplyAndReset (juce::TextButton& apply, juce::TextButton& reset, int width);

void paintBackground (juce::Graphics& g, int width, int height);
// The preset side bar at the right with its caption.
void paintSideBar (juce::Graphics& g, int width, int height, const juce::String& caption);
void paintHeaderStrip (juce::Graphics& g, int width);
// A caption painted by a content itself, with the current font and colour: whole on one line,
// made smaller when it must be (Theme::drawWholeText).
void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification);

// The common window frame: own title bar with a close button only, resizable border, drop
// shadow, the content owned and listening to the window's keys, the window at the given size
// (title bar included). The window is made off the desktop; with addToDesktop it is centred,
// shown as a tool window of the main window's top-level window (velmora::platform::showToolWindow,
// which gives it its peer at those bounds) and brought to the front.
void setUpWindow (juce::DocumentWindow& window, EffectEditorContent* content, int width, int height, bool addToDesktop);

// Percent texts truncate toward zero: 0.35 reads 35, the float 0.35f reads 34.
int truncatedPercent (double value);
} // namespace EffectEditorLook
