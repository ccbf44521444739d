#include "UnsavedChangesDialog.h"

#include "core/Localisation.h"
#include "ui/Theme.h"

extern const unsigned char velmoraUnsavedChangesIcon[];
extern const std::size_t velmoraUnsavedChangesIconSize;

namespace
{
using namespace Theme::Palette;

const juce::Colour destructiveColour { 0xfff06a67 };

constexpr int buttonWidth = 150;
constexpr int buttonHeight = 49;

void drawFittedLine (juce::Graphics& g, const juce::String& text, juce::Colour colour, const juce::Font& font,
                     juce::Rectangle<int> area)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawFittedText (text, area, juce::Justification::centredLeft, 1, 1.0f);
}
} // namespace

UnsavedChangesTexts makeUnsavedChangesTexts (const juce::File& projectFile)
{
    UnsavedChangesTexts t;
    t.title = uiText ("Unsaved Changes", "未保存の変更");
    t.message = uiText ("This project contains changes that have not been saved.", "このプロジェクトには保存されていない変更があります。");
    t.question = uiText ("Would you like to save before continuing?", "続行する前に保存しますか？");
    t.destinationLabel = uiText ("Save destination", "保存先");
    t.destinationPath = projectFile.existsAsFile() ? projectFile.getFullPathName()
                                                   : uiText ("Documents / Velmora / Projects", "ドキュメント / Velmora / Projects");
    t.cancelText = uiText ("Cancel", "キャンセル");
    t.discardText = uiText ("Discard", "破棄");
    t.saveText = uiText ("Save", "保存");
    return t;
}

//==============================================================================
UnsavedChangesDialog::DialogButton::DialogButton (const juce::String& text, int s) : juce::Button (text), style (s)
{
    setButtonText (text);
    setTitle (text);
    setWantsKeyboardFocus (true);
}

void UnsavedChangesDialog::DialogButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto d = down ? 1.0f : 0.0f;
    const auto body = juce::Rectangle<float> (0.75f, 0.75f + d, juce::jmax (0.0f, (float) getWidth() - 1.5f),
                                              juce::jmax (0.0f, (float) getHeight() - 1.5f));

    juce::Colour face, outline, text;
    if (style == stylePrimary)
    {
        face = down ? accentDark : (highlighted ? accentLight : accentBase);
        outline = face.brighter (0.08f);
        text = backgroundDeepest;
    }
    else if (style == styleDestructive)
    {
        face = destructiveColour.withAlpha (down ? 0.18f : (highlighted ? 0.11f : 0.035f));
        outline = destructiveColour.withAlpha (highlighted ? 0.95f : 0.72f);
        text = highlighted ? destructiveColour.brighter (0.12f) : destructiveColour;
    }
    else
    {
        face = down ? backgroundSelected : (highlighted ? backgroundHover.brighter (0.08f) : backgroundHover);
        outline = highlighted ? trackLine.brighter (0.18f) : trackLine;
        text = textPrimary;
    }

    g.setColour (face);
    g.fillRoundedRectangle (body, 7.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (body, 7.0f, 1.0f);

    if (hasKeyboardFocus (true))
    {
        const auto ring = body.reduced (juce::jmin (2.5f, body.getWidth() / 2.0f), juce::jmin (2.5f, body.getHeight() / 2.0f));
        g.setColour (accentLight.withAlpha (0.85f));
        g.drawRoundedRectangle (ring, 5.0f, 1.25f);
    }

    g.setColour (text);
    g.setFont (themeFont (14.5f, juce::Font::bold));
    g.drawFittedText (getButtonText(), getLocalBounds().translated (0, (int) d), juce::Justification::centred, 1, 1.0f);
}

//==============================================================================
UnsavedChangesDialog::UnsavedChangesDialog (const UnsavedChangesTexts& t)
    : texts (t),
      cancelButton (t.cancelText, DialogButton::styleSecondary),
      discardButton (t.discardText, DialogButton::styleDestructive),
      saveButton (t.saveText, DialogButton::stylePrimary)
{
    icon = juce::ImageFileFormat::loadFrom (velmoraUnsavedChangesIcon, velmoraUnsavedChangesIconSize);

    setOpaque (false);
    setWantsKeyboardFocus (true);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    setTitle (texts.title);

    for (auto* button : { &cancelButton, &discardButton, &saveButton })
        addAndMakeVisible (button);

    cancelButton.onClick = [this] { exitModalState (0); };
    discardButton.onClick = [this] { exitModalState (2); };
    saveButton.onClick = [this] { exitModalState (1); };

    cancelButton.setTooltip (uiText ("Return without continuing", "続行せずに戻る"));
    discardButton.setTooltip (uiText ("Continue without saving", "保存せずに続行"));
    saveButton.setTooltip (uiText ("Save the project and continue", "プロジェクトを保存して続行"));
}

juce::Rectangle<int> UnsavedChangesDialog::cardBounds() const
{
    const auto w = juce::jlimit (320, 564, getWidth() - 32);
    const auto h = juce::jlimit (300, 350, getHeight() - 32);
    return { getWidth() / 2 - w / 2, getHeight() / 2 - h / 2, w, h };
}

void UnsavedChangesDialog::resized()
{
    const auto card = cardBounds();
    const auto y = card.getBottom() - 77;
    int i = 0;
    for (auto* button : { &cancelButton, &discardButton, &saveButton })
        button->setBounds (card.getCentreX() - 245 + 170 * i++, y, buttonWidth, buttonHeight);
}

void UnsavedChangesDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.7f));

    const auto card = cardBounds();
    juce::Path outline;
    outline.addRoundedRectangle (card.toFloat(), 14.0f);

    juce::DropShadow (juce::Colours::black.withAlpha (0.72f), 22, { 0, 7 }).drawForPath (g, outline);
    g.setColour (backgroundWindow);
    g.fillPath (outline);
    g.setColour (trackLine.brighter (0.18f));
    g.strokePath (outline, juce::PathStrokeType (1.0f));

    if (icon.isValid())
        g.drawImageWithin (icon, card.getX() + 30, card.getY() + 30, 54, 54, juce::RectanglePlacement::centred);

    const auto w = card.getWidth();
    const auto at = [&card] (int x, int y, int width, int height) { return juce::Rectangle<int> (card.getX() + x, card.getY() + y, width, height); };
    drawFittedLine (g, texts.title, juce::Colours::white, themeFont (22.0f, juce::Font::bold), at (108, 32, w - 138, 32));
    drawFittedLine (g, texts.message, textSoft, themeFont (14.5f), at (108, 76, w - 138, 24));
    drawFittedLine (g, texts.question, textSubtle, themeFont (14.5f), at (108, 103, w - 138, 24));
    drawFittedLine (g, texts.destinationLabel, textSubtle, themeFont (12.5f, juce::Font::bold), at (32, 159, w - 64, 20));
    drawFittedLine (g, texts.destinationPath, textPrimary, themeFont (14.5f), at (32, 184, w - 64, 25));

    g.setColour (outlineDefault.brighter (0.08f));
    g.drawHorizontalLine (card.getY() + 239, (float) (card.getX() + 32), (float) (card.getX() + w - 32));
}

bool UnsavedChangesDialog::keyPressed (const juce::KeyPress& key)
{
    // By key code alone, whatever modifiers are counted as held: a window manager that takes
    // Alt+F4 as its close keeps the Alt release from the program, so the question opens with Alt
    // still down as far as the program knows.
    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        exitModalState (0);
        return true;
    }
    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        exitModalState (1);
        return true;
    }
    return juce::Component::keyPressed (key);
}

UnsavedChangesDialog* UnsavedChangesDialog::open (juce::Component& parent, UnsavedChangesTexts texts)
{
    auto* dialog = new UnsavedChangesDialog (texts);
    parent.addAndMakeVisible (dialog);
    dialog->setBounds (parent.getLocalBounds());
    dialog->toFront (false);
    return dialog;
}

int UnsavedChangesDialog::runModal (juce::Component& parent, UnsavedChangesTexts texts)
{
    std::unique_ptr<UnsavedChangesDialog> dialog (open (parent, std::move (texts)));
    // Entering the modal state gives the dialog itself the focus: Save takes it after that.
    dialog->enterModalState (true);
    dialog->saveButton.grabKeyboardFocus();
    return dialog->runModalLoop();
}

void UnsavedChangesDialog::showAsync (juce::Component& parent, UnsavedChangesTexts texts, std::function<void (int)> onResult)
{
    auto* dialog = open (parent, std::move (texts));
    auto callback = juce::ModalCallbackFunction::create ([onResult = std::move (onResult)] (int result)
    {
        if (onResult)
            onResult (result);
    });
    dialog->enterModalState (true, callback, true);
    dialog->saveButton.grabKeyboardFocus();
}
