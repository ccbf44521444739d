// PluginHost's editor windows under a display: one window at a time, the same window again after
// its close button, the generic editor when a plug-in has none or its editor faults, placement
// beside the anchor, and the thumbnail picture.

#include "HostedCalls.h"
#include "LogCapture.h"
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "TestAppData.h"

#include "core/InstrumentThumbnails.h"
#include "plugins/PluginHost.h"
#include "plugins/ui/PluginEditorWindows.h"

#include <functional>
#include <mutex>

#include <X11/Xlib.h>

using namespace velmora::test;

namespace
{
volatile std::uintptr_t nullAddress = 0;
[[gnu::noinline]] void faultNow()
{
    *reinterpret_cast<volatile int*> (nullAddress) = 1;
}

using velmora::test::LogCapture;

// A plug-in with a custom editor of one flat colour, one that faults while creating it, or none.
class EditorProcessor final : public juce::AudioProcessor
{
public:
    enum class Editor { flat, faults, returnsNull, none, unsized, faultsWhenClosed };
    EditorProcessor (Editor e, juce::Colour c = juce::Colours::orange) : kind (e), colour (c)
    {
        addParameter (new juce::AudioParameterFloat (juce::ParameterID { "level", 1 }, "Level", 0.0f, 1.0f, 0.5f));
    }

    struct FlatEditor final : public juce::AudioProcessorEditor
    {
        FlatEditor (juce::AudioProcessor& p, juce::Colour c, bool sized, bool faultWhenClosed = false)
            : juce::AudioProcessorEditor (p), colour (c), faultsWhenClosed (faultWhenClosed)
        {
            if (sized)
                setSize (400, 300);
        }
        ~FlatEditor() override
        {
            if (faultsWhenClosed)
                faultNow();
        }
        void paint (juce::Graphics& g) override { g.fillAll (colour); }
        juce::Colour colour;
        bool faultsWhenClosed;
    };

    const juce::String getName() const override { return "Editor"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return kind != Editor::none; }
    juce::AudioProcessorEditor* createEditor() override
    {
        ++editorsCreated;
        if (kind == Editor::faults)
            faultNow();
        if (kind == Editor::returnsNull)
            return nullptr;
        return new FlatEditor (*this, colour, kind != Editor::unsized, kind == Editor::faultsWhenClosed);
    }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    Editor kind;
    juce::Colour colour;
    int editorsCreated = 0;
};

// Bare Xvfb has no window manager, so some window-state atoms do not exist: keep xlib's default
// error handler from ending the process.
struct XErrorsIgnored
{
    XErrorsIgnored() { XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; }); }
};

class PluginEditorWindows : public AppDataTest
{
protected:
    XErrorsIgnored xErrorsIgnored;
    juce::ScopedJuceInitialiser_GUI messageThread;

    static int countWindows (const juce::String& title)
    {
        int n = 0;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* window = dynamic_cast<juce::DocumentWindow*> (juce::Desktop::getInstance().getComponent (i)))
                n += window->getName() == title ? 1 : 0;
        return n;
    }

    static juce::DocumentWindow* findWindow (const juce::String& title)
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* window = dynamic_cast<juce::DocumentWindow*> (juce::Desktop::getInstance().getComponent (i)))
                if (window->getName() == title)
                    return window;
        return nullptr;
    }

    static void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
};
} // namespace

TEST_F (PluginEditorWindows, OneWindowAtATimeAndTheSameWindowAfterClosing)
{
    PluginHost host (false);
    EditorProcessor a (EditorProcessor::Editor::flat), b (EditorProcessor::Editor::flat);

    ASSERT_TRUE (host.showPluginEditor (&a, "A", {}, {}));
    ASSERT_TRUE (host.showPluginEditor (&b, "B", {}, {}));
    EXPECT_EQ (countWindows ("A"), 0);
    EXPECT_EQ (countWindows ("B"), 1);
    EXPECT_TRUE (host.getPluginWithOpenEditor() == PluginIdentity (&b));

    auto* window = findWindow ("B");
    ASSERT_NE (window, nullptr);
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_FALSE (host.isAnyEditorOpen());
    EXPECT_FALSE (host.getPluginWithOpenEditor());

    ASSERT_TRUE (host.showPluginEditor (&b, "B", {}, {}));
    EXPECT_EQ (findWindow ("B"), window);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (b.editorsCreated, 1);
    EXPECT_TRUE (host.isAnyEditorOpen());

    host.closeAllEditors();
    EXPECT_EQ (countWindows ("B"), 0);
    EXPECT_FALSE (host.showPluginEditor (nullptr, "none", {}, {}));
}

// A plug-in without an editor gets the generic one; one whose editor creation faults is marked
// faulted and kept: no window, and nothing of it (not even a generic editor, which reads its
// parameters) is called again.
TEST_F (PluginEditorWindows, GenericEditorStandsInForAMissingEditorAndAFaultingOneIsKept)
{
    PluginHost host (false);
    struct Case
    {
        EditorProcessor::Editor kind;
        bool shown;
        bool generic;
        juce::String logLine;
    };
    const Case cases[] {
        { EditorProcessor::Editor::faults, false, false, "PluginHost::showPluginEditor: createEditor() caused SEH crash; the plug-in is kept and never called again." },
        { EditorProcessor::Editor::none, true, true, "PluginHost::showPluginEditor: plugin has no custom editor, using generic editor." },
        { EditorProcessor::Editor::returnsNull, false, false, "PluginHost::showPluginEditor: createEditor() returned null." },
        { EditorProcessor::Editor::flat, true, false, {} },
    };

    for (const auto& c : cases)
    {
        LogCapture log;
        auto owned = std::make_unique<EditorProcessor> (c.kind);
        auto& processor = *owned;
        EXPECT_EQ (host.showPluginEditor (&processor, "Plug", {}, {}), c.shown);
        EXPECT_EQ (HostedPlugin::isFaulted (PluginIdentity (&processor)), c.kind == EditorProcessor::Editor::faults);
        const auto lines = log.lines();
        if (HostedPlugin::isFaulted (PluginIdentity (&processor)))
        {
            const auto created = processor.editorsCreated;
            EXPECT_FALSE (host.showPluginEditor (&processor, "Plug", {}, {}));
            EXPECT_EQ (processor.editorsCreated, created) << "the faulted plug-in was called again";
            owned.release(); // kept, as the host keeps it
        }
        EXPECT_EQ (lines.size(), c.logLine.isEmpty() ? 0 : 1) << lines.joinIntoString ("\n");
        if (c.logLine.isNotEmpty())
            EXPECT_EQ (lines[0], c.logLine);

        auto* window = findWindow ("Plug");
        EXPECT_EQ (window != nullptr, c.shown);
        if (window != nullptr)
        {
            EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getContentComponent()) != nullptr, c.generic);
            EXPECT_TRUE (window->isVisible());
        }
        host.closeAllEditors();
    }
}

// An editor that faults in its destructor: closing it (another plug-in's editor opening, or all of
// them closing) leaves the program running, the log naming the crash once; the next editor opens.
TEST_F (PluginEditorWindows, EditorThatFaultsWhileClosingIsKeptAndTheNextOneOpens)
{
    PluginHost host (false);
    LogCapture log;
    const juce::String crashed ("PluginHost: a plug-in editor crashed while closing; what is left of it is kept and never touched again.");
    struct Road
    {
        const char* name;
        std::function<void (PluginHost&, EditorProcessor&)> close;
    };
    EditorProcessor next (EditorProcessor::Editor::flat);
    const Road roads[] = {
        { "another editor opens", [] (PluginHost& h, EditorProcessor& other) { EXPECT_TRUE (h.showPluginEditor (&other, "Next", {}, {})); } },
        { "all editors close", [] (PluginHost& h, EditorProcessor&) { h.closeAllEditors(); } },
    };
    int expected = 0;
    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.name);
        auto* faulting = new EditorProcessor (EditorProcessor::Editor::faultsWhenClosed); // kept with its editor
        ASSERT_TRUE (host.showPluginEditor (faulting, "Faulting", {}, {}));
        road.close (host, next);
        EXPECT_EQ (log.count (crashed), ++expected) << log.lines().joinIntoString ("\n");
        host.closeAllEditors();
        EXPECT_TRUE (host.showPluginEditor (&next, "Next", {}, {}));
        EXPECT_NE (findWindow ("Next"), nullptr);
        host.closeAllEditors();
    }
}

TEST_F (PluginEditorWindows, PlacementBesideTheAnchor)
{
    const juce::Rectangle<int> area (0, 0, 1920, 1080);
    const juce::Rectangle<int> size (0, 0, 400, 300);
    struct Case
    {
        const char* label;
        juce::Rectangle<int> anchor;
        juce::Rectangle<int> expected;
    };
    const Case cases[] {
        { "right of the anchor", { 100, 100, 200, 40 }, { 312, 164, 400, 300 } },
        { "left at the right edge", { 1800, 100, 120, 200 }, { 1388, 164, 400, 300 } },
        { "below a tall anchor spanning the width's middle", { 0, 0, 1920, 500 }, { 760, 512, 400, 300 } },
        { "whole work area gives the centred position", area, { 760, 390, 400, 300 } },
        { "no anchor: centred", {}, { 760, 390, 400, 300 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (placeEditorWindowInArea (size, c.anchor, area), c.expected) << c.label;

    // Larger than the work area: cut to it.
    EXPECT_EQ (placeEditorWindowInArea ({ 0, 0, 3000, 2000 }, {}, area), area);
}

TEST_F (PluginEditorWindows, WindowWithoutSizeOpensAt800By600OrTheWorkArea)
{
    PluginHost host (false);
    EditorProcessor processor (EditorProcessor::Editor::unsized);
    ASSERT_TRUE (host.showPluginEditor (&processor, "Unsized", {}, {}));
    auto* window = findWindow ("Unsized");
    ASSERT_NE (window, nullptr);
    const auto work = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    EXPECT_EQ (window->getWidth(), juce::jmin (800, work.getWidth()));
    EXPECT_EQ (window->getHeight(), juce::jmin (600, work.getHeight()));
}

TEST_F (PluginEditorWindows, ThumbnailOnlyForAPaintedEditor)
{
    PluginHost host (false);
    EditorProcessor bright (EditorProcessor::Editor::flat, juce::Colours::orange);
    EditorProcessor black (EditorProcessor::Editor::flat, juce::Colours::black);

    ASSERT_TRUE (host.showPluginEditor (&black, "Black", {}, {}));
    EXPECT_FALSE (saveEditorThumbnail (findWindow ("Black"), "Black Synth", "id-black"));
    EXPECT_FALSE (instrumentThumbnailFile ("Black Synth", "id-black").exists());

    // Scheduled with the window: written 2.5 s later.
    ASSERT_TRUE (host.showPluginEditor (&bright, "Bright", {}, "Bright Synth"));
    const auto identifier = juce::String ("Editor"); // not a plug-in instance: its name
    const auto file = instrumentThumbnailFile ("Bright Synth", identifier);
    pump (1500);
    EXPECT_FALSE (file.exists());
    for (int waited = 0; waited < 5000 && ! file.existsAsFile(); waited += 100)
        pump (100);
    ASSERT_TRUE (file.existsAsFile());

    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 320);
    EXPECT_EQ (image.getHeight(), 240);
    EXPECT_EQ (image.getPixelAt (160, 120).getRed(), juce::Colours::orange.getRed());
    // Nothing but the PNG is left in the folder.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);

    // A window closed before the delay produces no picture; an empty name never schedules one.
    file.deleteFile();
    ASSERT_TRUE (host.showPluginEditor (&black, "Black", {}, "Gone"));
    ASSERT_TRUE (host.showPluginEditor (&bright, "Bright", {}, {}));
    pump (2800);
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (instrumentThumbnailFile ("Gone", identifier).exists(), false);
}

TEST_F (PluginEditorWindows, FixtureSynthWithoutEditorGetsTheGenericEditor)
{
    const juce::File folder { VELMORA_FIXTURE_VST3_DIR };
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, folder.getChildFile ("Velmora Test Synth.vst3").getFullPathName());
    ASSERT_EQ (found.size(), 1);

    PluginHost host (false);
    host.knownPlugins.addType (*found[0]);
    juce::String error;
    auto synth = takeInstance (host.loadPlugin (*found[0], 48000.0, 512, error));
    ASSERT_NE (synth, nullptr) << error;
    ASSERT_TRUE (host.showPluginEditor (synth.get(), "Track 1 - Velmora Test Synth", { 10, 10, 100, 30 }, {}));
    auto* window = findWindow ("Track 1 - Velmora Test Synth");
    ASSERT_NE (window, nullptr);
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (window->getContentComponent()), nullptr);
    host.closeAllEditors();
}
