#include "panels/effects/EffectEditorCommon.h"

#include "editor/MainComponent.h"
#include "editor/MainWindowUtilities.h"
#include "model/MusicProject.h"
#include "model/ProjectJson.h"
#include "platform/X11WindowState.h"
#include "ui/Theme.h"
#include "ui/ThemeLookAndFeel.h"

#include <cmath>

bool EffectEditTracker::registerChange (MusicProject& project, const juce::var& before, const juce::var& after,
                                        const juce::String& transactionName)
{
    // The project file's writer gives equal records equal text.
    if (ProjectJson::toJsonText (before) == ProjectJson::toJsonText (after))
        return false;

    if (! dragActive || project.changeCounter != undoGeneration)
    {
        project.beginUndoableEdit (transactionName);
        undoGeneration = project.changeCounter;
    }
    return true;
}

void EffectEditTracker::groupGesturesOf (juce::Slider& slider)
{
    slider.onDragStart = [this] { dragStarted(); };
    slider.onDragEnd = [this] { dragEnded(); };
}

//==============================================================================
EffectEditorContent::EffectEditorContent (MainComponent& main, int index) : mainComponent (main), targetIndex (index)
{
    if (juce::isPositiveAndBelow (index, (int) std::as_const (project()).tracks.size()))
        targetTrackId = std::as_const (project()).tracks[(size_t) index].id;
}

EffectEditorContent::~EffectEditorContent()
{
    if (auto* window = keyWindow.getComponent())
        window->removeKeyListener (this);
}

void EffectEditorContent::listenToKeysOf (juce::Component& window)
{
    if (auto* old = keyWindow.getComponent())
        old->removeKeyListener (this);
    keyWindow = &window;
    window.addKeyListener (this);
}

bool EffectEditorContent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    return mainComponent.handleUndoRedoKey (key);
}

int EffectEditorContent::trackTarget() const
{
    const auto& tracks = std::as_const (project()).tracks;
    if (targetTrackId.isEmpty())
        return -1;
    if (juce::isPositiveAndBelow (targetIndex, (int) tracks.size()) && tracks[(size_t) targetIndex].id == targetTrackId)
        return targetIndex;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == targetTrackId)
            return (int) i;
    return -1;
}

MusicProject& EffectEditorContent::project() const { return mainComponent.getProject(); }
AudioEngine& EffectEditorContent::engine() const { return mainComponent.getAudioEngine(); }
void EffectEditorContent::notifyEffectsChanged() const { mainComponent.trackEffectsChanged(); }
void EffectEditorContent::notifyProjectChanged() const { mainComponent.projectChanged (true); }

//==============================================================================
namespace EffectEditorLook
{
void styleEffectSlider (juce::Slider& slider, double minimum, double maximum, double defaultValue, juce::Colour trackColour)
{
    slider.setRange (minimum, maximum, 0.0);
    slider.setValue (defaultValue, juce::dontSendNotification);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setColour (juce::Slider::trackColourId, trackColour);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff2c2c34));
    slider.setColour (juce::Slider::thumbColourId, juce::Colour (0xffb0b0b6));
}

void styleEffectValueLabel (juce::Label& label)
{
    label.setFont (localizedUiFont (12.0f, juce::Font::bold));
    label.setColour (juce::Label::textColourId, juce::Colour (0xffeeeeee));
    label.setColour (juce::Label::backgroundColourId, juce::Colour (0xff1e1e26));
    label.setColour (juce::Label::outlineColourId, juce::Colour (0xff2c2c34));
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (false, false, false);
}

void stylePresetButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff222228));
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
}

void styleApplyButton (juce::TextButton& button, juce::Colour colour)
{
    button.setColour (juce::TextButton::buttonColourId, colour);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
}

void styleResetButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff222226));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffccccce));
}

void stylePowerToggle (juce::ToggleButton& toggle)
{
    toggle.setColour (juce::ToggleButton::tickColourId, juce::Colour (0xffe2a55e));
    toggle.setColour (juce::ToggleButton::textColourId, juce::Colour (0xfff2f2f3));
}

void layoutPresetButtons (juce::TextButton* const* buttons, int width, bool tall)
{
    for (int i = 0; i < 4; ++i)
        buttons[i]->setBounds (width - 152, 76 + (tall ? 48 : 36) * i, 144, tall ? 38 : 30);
}

void layoutApplyAndReset (juce::TextButton& apply, juce::TextButton& reset, int width)
{
    apply.setBounds (width - 152, 288, 144, 32);
    reset.setBounds (width - 152, 326, 144, 32);
}

void paintBackground (juce::Graphics& g, int width, int height)
{
    g.setColour (juce::Colour (0xff141416));
    g.fillRect (0, 0, width, height);
}

void paintSideBar (juce::Graphics& g, int width, int height, const juce::String& caption)
{
    g.setColour (juce::Colour (0xff111114));
    g.fillRect (width - sideBarWidth, 0, sideBarWidth, height);
    g.setColour (juce::Colour (0xff262630));
    g.drawVerticalLine (width - sideBarWidth, 0.0f, (float) height);
    const auto colour = juce::Colour (0xff585860);
    const auto font = localizedUiFont (11.0f, juce::Font::bold);
    juce::Rectangle<int> area (width - 152, 52, 144, 18);
    auto text = caption;
    // The interface fonts have no gear sign; the gear comes from the symbol icons.
    constexpr juce::juce_wchar gear = 0x2699;
    if (text[0] == gear)
    {
        const auto size = font.getHeight();
        drawSymbolGlyph (g, area.removeFromLeft ((int) std::ceil (size)).toFloat(), 0xE713, size * 0.8f, colour);
        text = text.substring (1);
    }
    g.setColour (colour);
    g.setFont (font);
    drawCaption (g, text, area, juce::Justification::centredLeft);
}

void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, juce::Justification justification)
{
    Theme::drawWholeText (g, text, area, justification, 1);
}

void paintHeaderStrip (juce::Graphics& g, int width)
{
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff101014), 0.0f, 0.0f, juce::Colour (0xff161618), 0.0f, 46.0f, false));
    g.fillRect (0, 0, width, 46);
    g.setColour (juce::Colour (0xff2c2c34));
    g.drawHorizontalLine (45, 0.0f, (float) width);
}

void setUpWindow (juce::DocumentWindow& window, EffectEditorContent* content, int width, int height, bool addToDesktop)
{
    window.setUsingNativeTitleBar (false);
    window.setTitleBarButtonsRequired (juce::DocumentWindow::closeButton, false);
    window.setResizable (true, false);
    window.setDropShadowEnabled (true);
    window.setContentOwned (content, true);
    content->listenToKeysOf (window);
    window.setSize (width, height);
    if (addToDesktop)
    {
        centreOnMainWindow (window, content->mainComponent, window.getWidth(), window.getHeight());
        velmora::platform::showToolWindow (window, content->mainComponent);
        window.toFront (true);
    }
}

int truncatedPercent (double value)
{
    return (int) (value * 100.0);
}
} // namespace EffectEditorLook
