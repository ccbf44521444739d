#include "panels/generator/MidiReferenceGeneratorComponent.h"

#include "audio/TransportState.h"
#include "core/Localisation.h"
#include "core/RememberedFolder.h"
#include "editor/MainComponent.h"
#include "model/MidiFileImport.h"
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

//==============================================================================
VariationCandidateRow::VariationCandidateRow()
{
    styleLabel (titleLabel, {}, 14.0f, true, 0xfff2f2f3);
    titleLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    styleLabel (summaryLabel, {}, 12.0f, false, 0xffe4e4e7);
    styleLabel (descriptionLabel, {}, 12.0f, false, 0xffcfcfd5);
    descriptionLabel.setJustificationType (juce::Justification::topLeft);
    previewButton.setButtonText (uiText ("Preview", "プレビュー"));
    importButton.setButtonText (uiText ("Import", "インポート"));
    styleButton (previewButton, 0xff1b1b1e, 0xfff2f2f3);
    styleButton (importButton, 0xff253852, 0xffcfe1ff);

    previewButton.onClick = [this] { if (onPreview) onPreview(); };
    importButton.onClick = [this] { if (onImport) onImport(); };

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &summaryLabel, &descriptionLabel,
                                                                 &previewButton, &importButton })
        addAndMakeVisible (child);
}

void VariationCandidateRow::paint (juce::Graphics& g)
{
    const auto box = getLocalBounds().toFloat().reduced (1.0f, 2.0f);
    g.setColour (juce::Colour (0xff1a1a1c));
    g.fillRoundedRectangle (box, 8.0f);
    g.setColour (juce::Colour (0xff314156));
    g.drawRoundedRectangle (box, 8.0f, 1.0f);
}

void VariationCandidateRow::resized()
{
    auto area = getLocalBounds().reduced (10, 8);
    auto buttons = area.removeFromRight (juce::jmin (172, area.getWidth()));
    buttons = buttons.withHeight (juce::jmin (30, buttons.getHeight()));
    previewButton.setBounds (buttons.removeFromLeft (juce::jmin (82, buttons.getWidth())));
    buttons.removeFromLeft (juce::jmin (8, buttons.getWidth()));
    importButton.setBounds (buttons.removeFromLeft (juce::jmin (82, buttons.getWidth())));

    titleLabel.setBounds (area.removeFromTop (juce::jmin (20, area.getHeight())));
    summaryLabel.setBounds (area.removeFromTop (juce::jmin (18, area.getHeight())));
    descriptionLabel.setBounds (area);
}

//==============================================================================
MidiReferenceGeneratorComponent::MidiReferenceGeneratorComponent (MainComponent& owner)
    : main (owner), reference (std::make_unique<MusicProject>())
{
    setName ("MidiReferenceGeneratorComponent");
    // A default project holds the demo song; the generator starts without a reference.
    reference->clear();
    styleLabel (titleLabel, uiText ("MIDI Reference Generator", "MIDI リファレンス ジェネレーター"), 20.0f, true, 0xffffffff);
    styleLabel (referenceLabel, uiText ("No reference MIDI loaded.", "参照MIDIが読み込まれていません。"), 12.0f, false, 0xffe4e4e7);
    importButton.setButtonText (uiText ("Import Reference MIDI", "参照MIDIをインポート"));
    generateButton.setButtonText (uiText ("Generate 4 Variations", "バリエーションを4つ生成"));
    generateMoreButton.setButtonText (uiText ("Generate More", "さらに生成"));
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
    analysisEditor.setText (uiText ("Import a MIDI file to analyze tempo, structure, and role balance before generating candidates.",
                                    "候補を生成する前に、MIDIファイルをインポートしてテンポ、構成、パートのバランスを解析します。"),
                            false);

    styleLabel (statusLabel, uiText ("Ready.", "準備完了。"), 12.0f, false, 0xffcfcfd5);

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &referenceLabel, &importButton, &generateButton,
                                                                 &generateMoreButton, &analysisEditor, &statusLabel, &viewport })
        addAndMakeVisible (child);

    importButton.onClick = [this] { importReferenceMidi(); };
    generateButton.onClick = [this] { generateCandidates (false); };
    generateMoreButton.onClick = [this] { generateCandidates (true); };

    viewport.setViewedComponent (&rowsContainer, false);
    viewport.setScrollBarsShown (true, false);
    startTimerHz (4);
}

MidiReferenceGeneratorComponent::~MidiReferenceGeneratorComponent()
{
    stopTimer();
    rowsContainer.removeAllChildren();
    rows.clear();
}

void MidiReferenceGeneratorComponent::importReferenceMidi()
{
    const juce::String key ("midi.referenceGeneratorDir");
    const auto start = loadRememberedFolder (key, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    const juce::String title (uiText ("Import Reference MIDI", "参照MIDIをインポート")), patterns ("*.mid;*.midi");

    juce::File file;
    if (main.chooseImportFile)
    {
        file = main.chooseImportFile (title, start, patterns);
    }
    else
    {
        juce::FileChooser chooser (title, start, patterns, true);
        if (chooser.browseForFileToOpen())
            file = chooser.getResult();
    }
    if (file == juce::File())
        return;

    saveRememberedFolder (key, file.getParentDirectory());
    loadReference (file);
}

void MidiReferenceGeneratorComponent::loadReference (const juce::File& file)
{
    MusicProject parsed;
    juce::String summary, error;
    const bool ok = parseMidiFileAt (file, parsed, summary, error);

    if (! ok)
    {
        statusLabel.setText (error.isNotEmpty() ? error : uiText ("Failed to import reference MIDI.", "参照MIDIのインポートに失敗しました。"),
                             juce::dontSendNotification);
        return;
    }

    referencePath = file.getFullPathName();
    *reference = std::move (parsed);
    reference->normaliseTabs();
    variationCounter = 0;
    previewingId.clear();
    candidates.clear();
    referenceLabel.setText (file.getFileName() + " | " + summary, juce::dontSendNotification);
    analysisEditor.setText (buildReferenceAnalysisText (*reference), false);
    generateButton.setEnabled (true);
    generateMoreButton.setEnabled (true);
    rebuildCandidateRows();
    statusLabel.setText (uiText ("Reference loaded. Generate variations to build a preview list.",
                                 "参照MIDIを読み込みました。バリエーションを生成するとプレビューリストを作成します。"),
                         juce::dontSendNotification);
}

void MidiReferenceGeneratorComponent::generateCandidates (bool append)
{
    if (reference->tracks.empty())
    {
        statusLabel.setText (uiText ("Load a reference MIDI first.", "先に参照MIDIを読み込んでください。"), juce::dontSendNotification);
        return;
    }

    if (! append)
    {
        // A running preview keeps playing; only its marker goes.
        candidates.clear();
        previewingId.clear();
    }

    constexpr int count = 4;
    for (int n = 0; n < count; ++n)
        candidates.push_back (makeVariationCandidate (*reference, variationCounter++));

    rebuildCandidateRows();
    statusLabel.setText (uiText ("Generated ", "生成しました: ") + juce::String (count)
                             + uiText (" candidates. Each row supports preview and import.", " 件の候補。各行からプレビューとインポートができます。"),
                         juce::dontSendNotification);
}

void MidiReferenceGeneratorComponent::toggleCandidatePreview (int index)
{
    if (index < 0 || index >= (int) candidates.size())
        return;

    const auto& candidate = candidates[(size_t) index];
    if (candidate.id == previewingId && main.getTransport().playState.load() == 1)
    {
        main.stopPlayback();
        previewingId.clear();
        rebuildCandidateRows();
        statusLabel.setText (uiText ("Preview stopped.", "プレビューを停止しました。"), juce::dontSendNotification);
        return;
    }

    const auto name = candidate.name;
    main.previewGeneratedProject (candidate.project, name);
    previewingId = candidate.id;
    rebuildCandidateRows();
    statusLabel.setText (uiText ("Previewing ", "プレビュー中: ") + name + ".", juce::dontSendNotification);
}

void MidiReferenceGeneratorComponent::importCandidate (int index)
{
    if (index < 0 || index >= (int) candidates.size() || candidates[(size_t) index].imported)
        return;

    auto& candidate = candidates[(size_t) index];
    main.importProjectIntoNewTab (candidate.project, candidate.name, true);
    candidate.imported = true;
    const auto name = candidate.name;
    rebuildCandidateRows();
    statusLabel.setText (name + uiText (" imported into a new tab.", " を新しいタブへインポートしました。"), juce::dontSendNotification);
}

void MidiReferenceGeneratorComponent::rebuildCandidateRows()
{
    rowsContainer.removeAllChildren();
    rows.clear();

    for (size_t i = 0; i < candidates.size(); ++i)
    {
        const auto& candidate = candidates[i];
        auto row = std::make_unique<VariationCandidateRow>();
        row->titleLabel.setText (candidate.name, juce::dontSendNotification);
        row->summaryLabel.setText (candidate.summary, juce::dontSendNotification);
        row->descriptionLabel.setText (candidate.description, juce::dontSendNotification);
        row->previewButton.setButtonText (candidate.id == previewingId ? uiText ("Stop", "停止") : uiText ("Preview", "プレビュー"));
        row->importButton.setButtonText (candidate.imported ? uiText ("Imported", "インポート済み") : uiText ("Import", "インポート"));
        row->importButton.setEnabled (! candidate.imported);

        // Each action rebuilds the rows and so deletes the row whose button was clicked: it is
        // posted, and runs with only the generator (if it still exists) and the index.
        const juce::Component::SafePointer<MidiReferenceGeneratorComponent> self (this);
        const int index = (int) i;
        row->onPreview = [self, index]
        {
            juce::MessageManager::callAsync ([self, index] { if (auto* g = self.getComponent()) g->toggleCandidatePreview (index); });
        };
        row->onImport = [self, index]
        {
            juce::MessageManager::callAsync ([self, index] { if (auto* g = self.getComponent()) g->importCandidate (index); });
        };

        rowsContainer.addAndMakeVisible (*row);
        rows.push_back (std::move (row));
    }
    layoutCandidateRows();
}

void MidiReferenceGeneratorComponent::layoutCandidateRows()
{
    const int width = juce::jmax (minimumRowWidth, viewport.getWidth() - viewport.getScrollBarThickness());
    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, rowPitch * (int) i, width, rowHeight);
    rowsContainer.setSize (width, juce::jmax (viewport.getHeight(), rowPitch * (int) rows.size()));
    repaint();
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
    : juce::DocumentWindow (title, juce::Colour (0xff222226), juce::DocumentWindow::allButtons, false)
{
    setUsingNativeTitleBar (true);
    setResizable (true, false);
}

void MidiReferenceGeneratorWindow::closeButtonPressed() { hideAndPostClose (*this, onClose); }
