// The effect and plug-in editor windows on the desktop beside the main window: the pointer and the
// keys come from xdotool through the X server, so this suite owns the display while it runs.
#include "../editor/EditorTestSupport.h"

#include "panels/InspectorComponent.h"
#include "panels/effects/EffectWindowSlots.h"
#include "plugins/PluginHost.h"

// Xlib last: its macros must not reach the JUCE headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace velmora::test;

namespace
{
bool xdotool (const juce::String& arguments)
{
    return std::system (("xdotool " + arguments).toRawUTF8()) == 0;
}

juce::String at (juce::Point<int> screen)
{
    return juce::String (screen.x) + " " + juce::String (screen.y);
}

unsigned long windowIdOf (juce::Component& component)
{
    auto* peer = component.getPeer();
    return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

// WM_TRANSIENT_FOR as the server holds it, read on a connection of the test's own (0 without it).
unsigned long transientOwnerOf (unsigned long window)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 0;
    ::Window owner = 0;
    if (XGetTransientForHint (display, (::Window) window, &owner) == 0)
        owner = 0;
    XCloseDisplay (display);
    return (unsigned long) owner;
}

// A processor without an editor of its own: the host shows the generic editor in its window.
class PlainProcessor final : public juce::AudioProcessor
{
public:
    PlainProcessor() { addParameter (new juce::AudioParameterFloat ("gain", "Gain", 0.0f, 1.0f, 0.5f)); }
    const juce::String getName() const override { return "Plain"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// The editor with its real track processors in a top-level window at the screen's top left,
// track 0 selected and an empty undo history.
class EffectWindowKeys : public EditorTest
{
protected:
    void SetUp() override
    {
        if (std::system ("command -v xdotool > /dev/null") != 0)
            GTEST_SKIP() << "xdotool is not installed";

        makeEditor (false);
        ASSERT_TRUE (waitForIdle());
        ASSERT_GE (song().tracks.size(), 1u);
        editor->setSize (1200, 800);
        mainWindow = std::make_unique<juce::DocumentWindow> ("main", juce::Colours::black, 0, true);
        mainWindow->setContentNonOwned (editor.get(), true);
        mainWindow->setTopLeftPosition (0, 0);
        mainWindow->setVisible (true);
        editor->selectTrack (0);
        song().clearUndoHistory();
        pump (200);
    }

    void TearDown() override
    {
        if (mainWindow != nullptr)
            mainWindow->clearContentComponent();
        mainWindow.reset();
    }

    // A key typed with the pointer over the component (without a window manager the server sends
    // keys to the window under the pointer); false when xdotool failed.
    bool typeOver (juce::Component& component, const juce::String& keys)
    {
        if (! xdotool ("mousemove " + at (component.getScreenBounds().getCentre())))
            return false;
        pump (100);
        if (! xdotool ("key --clearmodifiers " + keys))
            return false;
        pump (300);
        return true;
    }

    const ReverbSettings& reverb() { return std::as_const (song().tracks)[0].reverb; }

    std::unique_ptr<juce::DocumentWindow> mainWindow;
};

TEST_F (EffectWindowKeys, CtrlZInTheReverbWindowUndoesItsDragAndCtrlShiftZRedoesIt)
{
    song().tracks[0].reverb.mix = 0.2f;
    editor->getInspector()->openTrackReverbWindow();
    auto* window = editor->getInspector()->getEffectWindows().reverbWindow.get();
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (pumpUntil ([window] { return window->isShowing(); }));
    auto* content = dynamic_cast<ReverbWindow::ReverbContent*> (window->getContentComponent());
    ASSERT_NE (content, nullptr);
    auto& slider = content->sliders[ReverbWindow::ReverbContent::mix];
    ASSERT_DOUBLE_EQ (slider.getValue(), 0.2f);

    EXPECT_EQ (transientOwnerOf (windowIdOf (*window)), windowIdOf (*mainWindow)) << "the reverb window belongs to the main window";

    // The mix slider's thumb dragged from 0.2 to about 0.7 by the real pointer.
    const auto y = slider.getHeight() / 2;
    const auto from = slider.localPointToGlobal (juce::Point<int> ((int) slider.getPositionOfValue (0.2), y));
    const auto to = slider.localPointToGlobal (juce::Point<int> ((int) slider.getPositionOfValue (0.7), y));
    ASSERT_TRUE (xdotool ("mousemove " + at (from)));
    pump (100);
    ASSERT_TRUE (xdotool ("mousedown 1"));
    pump (100);
    for (int step = 1; step <= 5; ++step)
    {
        ASSERT_TRUE (xdotool ("mousemove " + at (from + (to - from) * step / 5)));
        pump (60);
    }
    ASSERT_TRUE (xdotool ("mouseup 1"));
    pump (200);

    const float dragged = reverb().mix;
    EXPECT_GT (dragged, 0.6f);
    EXPECT_LT (dragged, 0.8f);
    ASSERT_EQ (song().undoManager->history.getUndoDescriptions(), juce::StringArray ({ "change reverb" })) << "the drag is one step";

    ASSERT_TRUE (typeOver (*window, "ctrl+z"));
    EXPECT_EQ (reverb().mix, 0.2f) << "Ctrl+Z in the reverb window restores the value";
    EXPECT_DOUBLE_EQ (slider.getValue(), 0.2f) << "and the window shows it";
    EXPECT_FALSE (song().canUndo());

    ASSERT_TRUE (typeOver (*window, "ctrl+shift+z"));
    EXPECT_EQ (reverb().mix, dragged) << "Ctrl+Shift+Z brings it back";
    EXPECT_DOUBLE_EQ (slider.getValue(), dragged);
}

// Every effect editor of the inspector is transient for the main window and takes both keys.
TEST_F (EffectWindowKeys, EveryEffectWindowBelongsToTheMainWindowAndTakesTheUndoKeys)
{
    auto& slots = editor->getInspector()->getEffectWindows();
    auto* inspector = editor->getInspector();
    struct Case
    {
        const char* name;
        std::function<void()> open;
        std::function<juce::DocumentWindow*()> window;
    };
    const Case cases[] = {
        { "EQ", [inspector] { inspector->openTrackEqWindow(); }, [&slots] { return (juce::DocumentWindow*) slots.eqWindow.get(); } },
        { "compressor", [inspector] { inspector->openTrackCompressorWindow(); }, [&slots] { return (juce::DocumentWindow*) slots.compWindow.get(); } },
        { "reverb", [inspector] { inspector->openTrackReverbWindow(); }, [&slots] { return (juce::DocumentWindow*) slots.reverbWindow.get(); } },
        { "delay", [inspector] { inspector->openTrackDelayWindow(); }, [&slots] { return (juce::DocumentWindow*) slots.delayWindow.get(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // An edit of the song made in the main window.
        song().tempoBpm = 120.0f;
        song().clearUndoHistory();
        song().beginUndoableEdit ("change tempo");
        song().tempoBpm = 97.0f;
        editor->projectChanged (true);

        c.open();
        auto* window = c.window();
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (pumpUntil ([window] { return window->isShowing(); }));
        EXPECT_EQ (transientOwnerOf (windowIdOf (*window)), windowIdOf (*mainWindow));

        ASSERT_TRUE (typeOver (*window, "ctrl+z"));
        EXPECT_EQ (song().tempoBpm, 120.0f) << "undone in the window";
        ASSERT_TRUE (typeOver (*window, "ctrl+shift+z"));
        EXPECT_EQ (song().tempoBpm, 97.0f) << "redone in the window";
        window->setVisible (false);
        pump (100);
    }
}

TEST_F (EffectWindowKeys, CtrlZInAPluginEditorWindowUndoesTheSongsLastStep)
{
    PlainProcessor processor;
    auto& host = editor->getPluginHost();
    ASSERT_TRUE (host.showPluginEditor (&processor, "Plain", mainWindow->getScreenBounds(), {}));
    ASSERT_TRUE (host.getPluginWithOpenEditor() == PluginIdentity (&processor));
    juce::DocumentWindow* window = nullptr;
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* w = dynamic_cast<juce::DocumentWindow*> (juce::Desktop::getInstance().getComponent (i)); w != nullptr && w->getName() == "Plain")
            window = w;
    ASSERT_NE (window, nullptr);
    ASSERT_TRUE (pumpUntil ([window] { return window->isShowing(); }));

    const float tempoBefore = song().tempoBpm;
    song().beginUndoableEdit ("change tempo");
    song().tempoBpm = tempoBefore + 13.0f;
    editor->projectChanged (true);

    ASSERT_TRUE (typeOver (*window, "ctrl+z"));
    EXPECT_EQ (song().tempoBpm, tempoBefore);
    ASSERT_TRUE (typeOver (*window, "ctrl+shift+z"));
    EXPECT_EQ (song().tempoBpm, tempoBefore + 13.0f);
    host.closeAllEditors();
}
} // namespace
