#include "../editor/EditorTestSupport.h"

#include "core/RememberedFolder.h"
#include "panels/generator/MidiReferenceGeneratorComponent.h"

namespace velmora::test
{
class ReferenceGeneratorTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor (false);
        ASSERT_TRUE (waitForIdle());
        editor->chooseImportFile = [this] (const juce::String& title, const juce::File& start, const juce::String& patterns)
        {
            chooserCalls.add (title + "|" + start.getFullPathName() + "|" + patterns);
            return answer;
        };
        window.reset (new MidiReferenceGeneratorWindow ("MIDI Reference Generator"));
        view = new MidiReferenceGeneratorComponent (*editor);
        window->setContentOwned (view, false);
        window->setSize (980, 720);
        view->setSize (980, 720);
    }

    void TearDown() override { window.reset(); }

    // A reference of two 4/4 bars at 120 BPM, ppq 480: a melody on channel 1 and a kick on 10.
    juce::File writeReference (const juce::String& name, int firstPitch = 60, int noteCount = 8)
    {
        juce::MidiMessageSequence melody, drums;
        auto tempo = juce::MidiMessage::tempoMetaEvent (500000);
        melody.addEvent (tempo);
        melody.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4));
        for (int i = 0; i < noteCount; ++i)
        {
            melody.addEvent (juce::MidiMessage::noteOn (1, firstPitch + i, (juce::uint8) 100), 480.0 * i);
            melody.addEvent (juce::MidiMessage::noteOff (1, firstPitch + i), 480.0 * i + 480);
            drums.addEvent (juce::MidiMessage::noteOn (10, 36, (juce::uint8) 110), 480.0 * i);
            drums.addEvent (juce::MidiMessage::noteOff (10, 36), 480.0 * i + 120);
        }
        melody.updateMatchedPairs();
        drums.updateMatchedPairs();
        juce::MidiFile file;
        file.setTicksPerQuarterNote (480);
        file.addTrack (melody);
        file.addTrack (drums);
        auto out = appData.folder().getChildFile ("refs").getChildFile (name);
        out.getParentDirectory().createDirectory();
        out.deleteFile();
        juce::FileOutputStream stream (out);
        EXPECT_TRUE (file.writeTo (stream, 1));
        return out;
    }

    // Presses a button the way a user does and lets the posted click (and action) run.
    void click (juce::Button& button)
    {
        button.triggerClick();
        pump (40);
    }

    void load (const juce::File& file)
    {
        answer = file;
        click (view->importButton);
    }

    juce::StringArray rowTitles() const
    {
        juce::StringArray titles;
        for (auto& row : view->rows)
            titles.add (row->titleLabel.getText());
        return titles;
    }

    std::unique_ptr<MidiReferenceGeneratorWindow> window;
    MidiReferenceGeneratorComponent* view = nullptr;
    juce::File answer;
    juce::StringArray chooserCalls;
};

TEST_F (ReferenceGeneratorTest, LoadsAReferenceAndRemembersItsFolder)
{
    click (view->generateMoreButton); // disabled: nothing happens
    view->generateCandidates (false);
    EXPECT_EQ (view->statusLabel.getText(), "Load a reference MIDI first.");

    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    answer = juce::File();
    click (view->importButton);
    ASSERT_EQ (chooserCalls.size(), 1);
    EXPECT_EQ (chooserCalls[0], "Import Reference MIDI|" + documents.getFullPathName() + "|*.mid;*.midi");
    EXPECT_EQ (view->statusLabel.getText(), "Load a reference MIDI first.") << "a cancelled chooser changes nothing";
    EXPECT_EQ (view->referenceLabel.getText(), "No reference MIDI loaded.");

    const auto file = writeReference ("ref.mid");
    load (file);
    EXPECT_EQ (view->statusLabel.getText(), "Reference loaded. Generate variations to build a preview list.");
    EXPECT_TRUE (view->referenceLabel.getText().startsWith ("ref.mid | ")) << view->referenceLabel.getText();
    EXPECT_TRUE (view->analysisEditor.getText().startsWith ("Tempo: 120.0 BPM\nTime Signature: 4/4\n")) << view->analysisEditor.getText();
    EXPECT_TRUE (view->analysisEditor.getText().contains ("Structure: 2 bars, 4.0s\n")) << view->analysisEditor.getText();
    EXPECT_EQ (view->referencePath, file.getFullPathName());
    EXPECT_EQ (view->reference->tracks.size(), 2u);
    EXPECT_TRUE (view->generateButton.isEnabled());
    EXPECT_TRUE (view->generateMoreButton.isEnabled());
    EXPECT_TRUE (view->rows.empty());
    EXPECT_EQ (loadRememberedFolder ("midi.referenceGeneratorDir", {}), file.getParentDirectory());

    click (view->importButton);
    EXPECT_EQ (chooserCalls[2], "Import Reference MIDI|" + file.getParentDirectory().getFullPathName() + "|*.mid;*.midi");
}

// Numbers keep counting until the next load; "Generate More" appends and the plain button replaces.
TEST_F (ReferenceGeneratorTest, GeneratesCandidatesInFours)
{
    load (writeReference ("ref.mid"));
    click (view->generateButton);
    EXPECT_EQ (view->statusLabel.getText(), "Generated 4 candidates. Each row supports preview and import.");
    EXPECT_EQ (rowTitles(), juce::StringArray ("Var 1 - Close Groove", "Var 2 - Warm Lift", "Var 3 - Night Drive", "Var 4 - Wide Air"));

    for (int i = 0; i < 3; ++i)
        click (view->generateMoreButton);
    ASSERT_EQ (view->rows.size(), 16u);
    ASSERT_EQ (view->candidates.size(), 16u);
    EXPECT_EQ (view->rows[15]->titleLabel.getText(), "Var 16 - Wide Air");
    const int width = 952 - view->viewport.getScrollBarThickness();
    EXPECT_EQ (view->rows[15]->getBounds(), juce::Rectangle<int> (0, 86 * 15, width, 78));
    EXPECT_EQ (view->rowsContainer.getHeight(), 86 * 16);

    click (view->generateButton);
    EXPECT_EQ (rowTitles(), juce::StringArray ("Var 17 - Close Groove", "Var 18 - Warm Lift", "Var 19 - Night Drive", "Var 20 - Wide Air"));

    const auto& first = view->candidates[0];
    EXPECT_EQ (first.id.length(), 32);
    EXPECT_EQ (view->rows[0]->summaryLabel.getText(), first.summary);
    EXPECT_TRUE (first.summary.startsWith ("2 tracks | ")) << first.summary;
    EXPECT_TRUE (first.summary.endsWith (" | 30.0s | 120.0 BPM")) << first.summary;
    EXPECT_TRUE (view->rows[0]->descriptionLabel.getText().endsWith (" Target length 30.0s."));
    EXPECT_EQ (view->rows[0]->previewButton.getButtonText(), "Preview");
    EXPECT_EQ (view->rows[0]->importButton.getButtonText(), "Import");
    EXPECT_EQ (view->rows[0]->titleLabel.getFont().isBold(), true);

    load (writeReference ("other.mid", 64));
    EXPECT_TRUE (view->rows.empty());
    EXPECT_TRUE (view->candidates.empty());
    EXPECT_EQ (view->variationCounter, 0);
    click (view->generateMoreButton);
    EXPECT_EQ (view->rows[0]->titleLabel.getText(), "Var 1 - Close Groove");

    view->setSize (980, 720);
    savePng (view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f), "reference-generator.png");
}

// A failed load shows why and keeps the reference, the candidates and the rows.
TEST_F (ReferenceGeneratorTest, FailedLoadsKeepTheState)
{
    const auto good = writeReference ("ref.mid");
    load (good);
    click (view->generateButton);
    const auto firstId = view->candidates[0].id;
    const auto label = view->referenceLabel.getText();
    const auto* firstRow = view->rows[0].get();

    auto garbage = appData.folder().getChildFile ("refs/garbage.mid");
    garbage.replaceWithText ("this is not a MIDI file");
    const auto noNotes = writeReference ("silent.mid", 60, 0);

    struct Case { juce::File file; juce::String expected; };
    for (const auto& [file, expected] : { Case { appData.folder().getChildFile ("refs/missing.mid"), "File not found." },
                                          Case { garbage, "MIDI parse failed." },
                                          Case { noNotes, "No MIDI notes were found." } })
    {
        load (file);
        EXPECT_EQ (view->statusLabel.getText(), expected) << file.getFileName();
        EXPECT_EQ (view->referencePath, good.getFullPathName());
        EXPECT_EQ (view->reference->tracks.size(), 2u);
        ASSERT_EQ (view->candidates.size(), 4u);
        EXPECT_EQ (view->candidates[0].id, firstId);
        EXPECT_EQ (view->rows[0].get(), firstRow) << "rows are not rebuilt";
        EXPECT_EQ (view->referenceLabel.getText(), label);
    }
}

// Import adds a tab as one undo step; the row stays "Imported" through later rebuilds.
TEST_F (ReferenceGeneratorTest, ImportsACandidateOnce)
{
    load (writeReference ("ref.mid"));
    click (view->generateButton);
    const auto tabsBefore = song().tabs.size();
    const auto tracksBefore = song().tracks.size();
    const int stepsBefore = song().undoManager->history.getUndoDescriptions().size();

    click (view->rows[1]->importButton);
    ASSERT_EQ (song().tabs.size(), tabsBefore + 1);
    EXPECT_EQ (song().tabs.back().name, "Var 2 - Warm Lift");
    EXPECT_EQ (song().tracks.size(), tracksBefore + 2);
    EXPECT_EQ (song().undoManager->history.getUndoDescriptions().size(), stepsBefore + 1);
    EXPECT_EQ (song().undoManager->history.getUndoDescription(), "midi-reference-import");
    EXPECT_EQ (view->statusLabel.getText(), "Var 2 - Warm Lift imported into a new tab.");
    EXPECT_TRUE (view->candidates[1].imported);
    EXPECT_EQ (view->rows[1]->importButton.getButtonText(), "Imported");
    EXPECT_FALSE (view->rows[1]->importButton.isEnabled());
    EXPECT_TRUE (view->rows[0]->importButton.isEnabled());

    view->importCandidate (1);
    view->importCandidate (-1);
    view->importCandidate (4);
    EXPECT_EQ (song().tabs.size(), tabsBefore + 1) << "a candidate imports once; bad indices do nothing";

    click (view->generateMoreButton);
    ASSERT_EQ (view->rows.size(), 8u);
    EXPECT_EQ (view->rows[1]->importButton.getButtonText(), "Imported");
    EXPECT_FALSE (view->rows[1]->importButton.isEnabled());

    song().undo();
    EXPECT_EQ (song().tabs.size(), tabsBefore);
    EXPECT_EQ (song().tracks.size(), tracksBefore);
}

// The click's action runs after the button's own handler has returned, even though it deletes
// the row; closing the window before the posted action runs leaves nothing to touch.
TEST_F (ReferenceGeneratorTest, RowActionsOutliveTheirRow)
{
    load (writeReference ("ref.mid"));
    click (view->generateButton);
    juce::Component::SafePointer<juce::Component> row (view->rows[0].get());
    view->rows[0]->onImport();
    EXPECT_NE (row.getComponent(), nullptr) << "the action is posted";
    pump (40);
    EXPECT_EQ (row.getComponent(), nullptr);
    EXPECT_TRUE (view->candidates[0].imported);

    const auto tabs = song().tabs.size();
    view->rows[2]->onImport();
    window.reset();
    pump (40);
    EXPECT_EQ (song().tabs.size(), tabs);
}

TEST_F (ReferenceGeneratorTest, PreviewButtonPlaysTheCandidate)
{
    editor->rebuildProcessorsNow = [] (MusicProject&, bool) {};
    load (writeReference ("ref.mid"));
    click (view->generateButton);
    const auto name = view->candidates[0].name;
    click (view->rows[0]->previewButton);
    EXPECT_EQ (view->statusLabel.getText(), "Previewing " + name + ".");
    EXPECT_EQ (view->rows.size(), 4u);
    EXPECT_EQ (view->rows[0]->previewButton.getButtonText(), "Stop");
    editor->stopPlayback();
}

TEST_F (ReferenceGeneratorTest, JapaneseTexts)
{
    setLanguage (UiLanguage::Japanese);
    view->generateCandidates (false);
    EXPECT_EQ (view->statusLabel.getText(), juce::String (juce::CharPointer_UTF8 ("先に参照MIDIを読み込んでください。")));
    load (writeReference ("ref.mid"));
    click (view->generateButton);
    EXPECT_EQ (view->statusLabel.getText(),
               juce::String (juce::CharPointer_UTF8 ("生成しました: 4 件の候補。各行からプレビューとインポートができます。")));
    EXPECT_EQ (view->rows[0]->previewButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("プレビュー")));
    click (view->rows[0]->importButton);
    EXPECT_EQ (view->rows[0]->importButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("インポート済み")));
}
} // namespace velmora::test
