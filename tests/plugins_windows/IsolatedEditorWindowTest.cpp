#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "plugins/IsolatedSharedBlock.h"
#include "plugins/ui/IsolatedEditorWindow.h"

#include <X11/Xlib.h>
#include <cstring>

namespace
{
// A processor with a plain editor, standing in for the plug-in a worker hosts.
class ProcessorWithEditor final : public juce::AudioProcessor
{
public:
    const juce::String getName() const override { return "Editor Fixture"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return withEditor; }
    juce::AudioProcessorEditor* createEditor() override
    {
        if (! withEditor)
            return nullptr;
        struct Editor final : juce::AudioProcessorEditor
        {
            explicit Editor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) { setSize (320, 200); }
            void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkslateblue); }
        };
        return new Editor (*this);
    }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    bool withEditor = true;
};

std::unique_ptr<IsolatedPlugin::IsolatedSharedBlock> zeroBlock()
{
    auto block = std::make_unique<IsolatedPlugin::IsolatedSharedBlock>();
    std::memset (block.get(), 0, sizeof (IsolatedPlugin::IsolatedSharedBlock));
    return block;
}
} // namespace

TEST (IsolatedEditorWindow, ReportsWhetherTheEditorIsShowing)
{
    // Bare Xvfb has no window manager: keep xlib's default handler from ending the process.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    juce::ScopedJuceInitialiser_GUI gui;
    ProcessorWithEditor plugin;
    auto block = zeroBlock();
    {
        IsolatedPlugin::EditorWindow window (plugin, block.get());
        EXPECT_EQ (window.getName(), "Editor Fixture");
        ASSERT_TRUE (window.showEditor());
        EXPECT_EQ (block->editorOpen, 1);
        EXPECT_TRUE (window.isVisible());
        EXPECT_TRUE (window.isAlwaysOnTop());
        ASSERT_NE (plugin.getActiveEditor(), nullptr);
        EXPECT_EQ (window.getContentComponent(), plugin.getActiveEditor());
        EXPECT_EQ (window.getContentComponent()->getWidth(), 320);

        // The close button hides the window; it stays for the next request.
        window.closeButtonPressed();
        EXPECT_EQ (block->editorOpen, 0);
        EXPECT_FALSE (window.isVisible());
        ASSERT_TRUE (window.showEditor());
        EXPECT_EQ (block->editorOpen, 1);
    }
    EXPECT_EQ (block->editorOpen, 0);          // destroying the window clears the flag
    EXPECT_EQ (plugin.getActiveEditor(), nullptr); // and deletes the editor before the plug-in goes

    plugin.withEditor = false;
    IsolatedPlugin::EditorWindow none (plugin, block.get());
    EXPECT_FALSE (none.showEditor());
    EXPECT_EQ (block->editorOpen, 0);
}
