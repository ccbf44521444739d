#include "../editor/EditorTestSupport.h"

#include "audio/TransportState.h"
#include "panels/generator/MidiReferenceGeneratorComponent.h"

namespace velmora::test
{
class GeneratorWindowTest : public EditorTest
{
protected:
    void SetUp() override
    {
        makeEditor (false);
        ASSERT_TRUE (waitForIdle());
    }

    // The window as the main window makes it: owning the view, 980 x 720.
    MidiReferenceGeneratorWindow* openWindow()
    {
        auto* window = new MidiReferenceGeneratorWindow ("MIDI Reference Generator");
        auto* view = new MidiReferenceGeneratorComponent (*editor);
        window->setContentOwned (view, false);
        window->setResizeLimits (720, 520, 1600, 1200);
        window->setSize (980, 720);
        view->setSize (980, 720);
        return window;
    }

    static MidiReferenceGeneratorComponent& viewOf (MidiReferenceGeneratorWindow& w)
    {
        return *dynamic_cast<MidiReferenceGeneratorComponent*> (w.getContentComponent());
    }
};

TEST_F (GeneratorWindowTest, StartsEmptyAndLaysOutItsRows)
{
    std::unique_ptr<MidiReferenceGeneratorWindow> window (openWindow());
    EXPECT_EQ (window->getName(), "MIDI Reference Generator");
    EXPECT_EQ (window->getBackgroundColour().getARGB(), 0xff222226u);
    EXPECT_TRUE (window->isResizable());
    auto& view = viewOf (*window);

    EXPECT_EQ (view.titleLabel.getText(), "MIDI Reference Generator");
    EXPECT_EQ (view.referenceLabel.getText(), "No reference MIDI loaded.");
    EXPECT_EQ (view.statusLabel.getText(), "Ready.");
    EXPECT_EQ (view.analysisEditor.getText(),
               "Import a MIDI file to analyze tempo, structure, and role balance before generating candidates.");
    EXPECT_TRUE (view.analysisEditor.isReadOnly());
    EXPECT_TRUE (view.importButton.isEnabled());
    EXPECT_FALSE (view.generateButton.isEnabled());
    EXPECT_FALSE (view.generateMoreButton.isEnabled());

    EXPECT_EQ (view.titleLabel.getBounds(), juce::Rectangle<int> (14, 12, 952, 28));
    EXPECT_EQ (view.referenceLabel.getBounds(), juce::Rectangle<int> (14, 46, 952, 20));
    EXPECT_EQ (view.importButton.getBounds(), juce::Rectangle<int> (14, 74, 160, 30));
    EXPECT_EQ (view.generateButton.getBounds(), juce::Rectangle<int> (182, 74, 160, 30));
    EXPECT_EQ (view.generateMoreButton.getBounds(), juce::Rectangle<int> (350, 74, 160, 30));
    EXPECT_EQ (view.analysisEditor.getBounds(), juce::Rectangle<int> (14, 114, 952, 120));
    EXPECT_EQ (view.statusLabel.getBounds(), juce::Rectangle<int> (14, 242, 952, 18));
    EXPECT_EQ (view.viewport.getBounds(), juce::Rectangle<int> (14, 266, 952, 454));
    EXPECT_EQ (view.rowsContainer.getWidth(), 952 - view.viewport.getScrollBarThickness());
    EXPECT_EQ (view.rowsContainer.getHeight(), 454);

    // Rows: 78 high every 86 px, never narrower than 320.
    for (int i = 0; i < 7; ++i)
    {
        view.rows.push_back (std::make_unique<VariationCandidateRow>());
        view.rowsContainer.addAndMakeVisible (*view.rows.back());
    }
    view.setSize (300, 720);
    EXPECT_EQ (view.rows[6]->getBounds(), juce::Rectangle<int> (0, 6 * 86, 320, 78));
    EXPECT_EQ (view.rowsContainer.getHeight(), 7 * 86);

    // A short view gives every element what is left, down to nothing.
    view.setSize (980, 100);
    EXPECT_EQ (view.importButton.getHeight(), 26);
    EXPECT_EQ (view.analysisEditor.getHeight(), 0);
    EXPECT_EQ (view.viewport.getHeight(), 0);

    view.setSize (980, 720);
    savePng (view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f), "generator-window.png");
}

TEST_F (GeneratorWindowTest, TimerClearsAFinishedPreview)
{
    std::unique_ptr<MidiReferenceGeneratorWindow> window (openWindow());
    auto& view = viewOf (*window);
    view.previewingId = "candidate-1";
    editor->getTransport().playState.store (1);
    pump (400);
    EXPECT_EQ (view.previewingId, "candidate-1") << "cleared while the transport plays";

    editor->getTransport().playState.store (0);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (pumpUntil ([&] { return view.previewingId.isEmpty(); }, 1000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 300.0);
}

// The close button hides the window and posts onClose; the next window starts afresh.
TEST_F (GeneratorWindowTest, CloseAndReopen)
{
    auto* window = openWindow();
    juce::Component::SafePointer<juce::Component> safe (window);
    editor->chooseImportFile = [] (const juce::String&, const juce::File&, const juce::String&) { return juce::File ("/nonexistent/ref.mid"); };
    viewOf (*window).importButton.triggerClick();
    pump (20);
    EXPECT_EQ (viewOf (*window).statusLabel.getText(), "File not found.");

    window->onClose = [&] { delete window; window = nullptr; };
    window->setVisible (true);
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_NE (safe.getComponent(), nullptr);
    pump (50);
    EXPECT_EQ (safe.getComponent(), nullptr);

    std::unique_ptr<MidiReferenceGeneratorWindow> reopened (openWindow());
    EXPECT_EQ (viewOf (*reopened).statusLabel.getText(), "Ready.");
    EXPECT_EQ (viewOf (*reopened).referenceLabel.getText(), "No reference MIDI loaded.");
}
} // namespace velmora::test
