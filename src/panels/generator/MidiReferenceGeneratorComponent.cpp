#include "panels/generator/MidiReferenceGeneratorComponent.h"

#include "audio/TransportState.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "panels/windows/EditorHostWindows.h"
#include "ui/Theme.h"

namespace
{
void styleLabel (juce::Label& label, const juce::String& text, float height, bool bold, juce::uint32 colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (themeFont (height, bold ? juce::Font::bold : juce::Font::plain));
    label.setColour (juce::Label::textColourId, juce::Colour (colour));
    label.setJustificationType (juce::Justification::centredLeft);
}

void styleButton (juce::TextButton& button, juce::uint32 colour, juce::uint32 text)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (text));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (text));
}
} // namespace

MidiReferenceGeneratorComponent::MidiReferenceGeneratorComponent (MainComponent& owner)
    : main (owner), reference (std::make_unique<MusicProject>())
{
    setName ("MidiReferenceGeneratorComponent");
    styleLabel (titleLabel, "MIDI Reference Generator", 20.0f, true, 0xffffffff);
    styleLabel (referenceLabel, "No reference MIDI loaded.", 12.0f, false, 0xffe4e4e7);
    styleButton (importButton, 0xff2b4666, 0xffdeebff);
    styleButton (generateButton, 0xff1b1b1e, 0xfff2f2f3);
    styleButton (generateMoreButton, 0xff4d3a1f, 0xffffe0b2);
    generateButton.setEnabled (false);
    generateMoreButton.setEnabled (false);

    analysisEditor.setMultiLine (true, true);
    analysisEditor.setReadOnly (true);
    analysisEditor.setFont (themeFont (12.5f));
    analysisEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff171719));
    analysisEditor.setColour (juce::TextEditor::textColourId, juce::Colour (0xfff2f2f3));
    analysisEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff2e3e54));
    analysisEditor.setText ("Import a MIDI file to analyze tempo, structure, and role balance before generating candidates.", false);

    styleLabel (statusLabel, "Ready.", 12.0f, false, 0xffcfcfd5);

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &referenceLabel, &importButton, &generateButton,
                                                                 &generateMoreButton, &analysisEditor, &statusLabel, &viewport })
        addAndMakeVisible (child);

    importButton.onClick = [this] { importReferenceMidi(); };
    // The generation operations arrive with the generator's own work; both buttons stay disabled
    // until a reference is loaded, which this build cannot do.
    generateButton.onClick = [this] { main.reportNotAvailable ("generateCandidates"); };
    generateMoreButton.onClick = [this] { main.reportNotAvailable ("generateCandidates"); };

    viewport.setViewedComponent (&rowsContainer, false);
    viewport.setScrollBarsShown (true, false);
    startTimerHz (4);
}

MidiReferenceGeneratorComponent::~MidiReferenceGeneratorComponent()
{
    stopTimer();
    rows.clear();
}

void MidiReferenceGeneratorComponent::importReferenceMidi()
{
    const juce::String text = "importReferenceMidi: not available in this build.";
    main.reportNotAvailable ("importReferenceMidi");
    statusLabel.setText (text, juce::dontSendNotification);
}

void MidiReferenceGeneratorComponent::rebuildCandidateRows()
{
    // No candidates exist in this build: the list is emptied and laid out.
    rows.clear();
    rowsContainer.removeAllChildren();
    layoutCandidateRows();
}

void MidiReferenceGeneratorComponent::layoutCandidateRows()
{
    const int width = juce::jmax (minimumRowWidth, viewport.getWidth() - viewport.getScrollBarThickness());
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, rowPitch * (int) i, width, rowHeight);
    rowsContainer.setSize (width, juce::jmax (viewport.getHeight(), rowPitch * (int) rows.size()));
}

void MidiReferenceGeneratorComponent::timerCallback()
{
    if (previewingId.isNotEmpty() && main.getTransport().playState.load() != 1)
    {
        previewingId.clear();
        rebuildCandidateRows();
    }
}

void MidiReferenceGeneratorComponent::paint (juce::Graphics& g)
{
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff15181b), 0.0f, juce::Colour (0xff1d2226), (float) getHeight()));
    g.fillAll();
}

void MidiReferenceGeneratorComponent::resized()
{
    const int x = 14, width = juce::jmax (0, getWidth() - 28);
    int y = 12;
    auto take = [&] (int height)
    {
        const int h = juce::jmin (height, juce::jmax (0, getHeight() - y));
        const juce::Rectangle<int> r (x, y, width, h);
        y += h;
        return r;
    };

    titleLabel.setBounds (take (28));
    take (6);
    referenceLabel.setBounds (take (20));
    take (8);
    auto buttons = take (30);
    importButton.setBounds (buttons.removeFromLeft (juce::jmin (160, buttons.getWidth())));
    buttons.removeFromLeft (juce::jmin (8, buttons.getWidth()));
    generateButton.setBounds (buttons.removeFromLeft (juce::jmin (160, buttons.getWidth())));
    buttons.removeFromLeft (juce::jmin (8, buttons.getWidth()));
    generateMoreButton.setBounds (buttons.removeFromLeft (juce::jmin (160, buttons.getWidth())));
    take (10);
    analysisEditor.setBounds (take (120));
    take (8);
    statusLabel.setBounds (take (18));
    take (6);
    viewport.setBounds (take (juce::jmax (0, getHeight() - y)));
    layoutCandidateRows();
}

//==============================================================================
MidiReferenceGeneratorWindow::MidiReferenceGeneratorWindow (const juce::String& title)
    : juce::DocumentWindow (title, juce::Colour (0xff222226), juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);
}

void MidiReferenceGeneratorWindow::closeButtonPressed() { hideAndPostClose (*this, onClose); }
