#include "../editor/EditorTestSupport.h"

#include "panels/MixerWorkspaceComponent.h"
#include "panels/windows/DockWindows.h"
#include "panels/windows/EditorHostWindows.h"

namespace velmora::test
{
namespace
{
struct KeyCatcher final : juce::Component
{
    bool keyPressed (const juce::KeyPress& key) override
    {
        keys.add (key.getTextDescription());
        return true;
    }
    juce::StringArray keys;
};
} // namespace

class HostWindowsTest : public EditorTest
{
};

// Title, background, frame and resizing of every window class.
TEST_F (HostWindowsTest, FramesAndTitles)
{
    PianoRollWindow midi;
    DrumSequencerWindow drums ("Kit");
    ResponsivePianoRollWindow responsive;
    VideoPreviewWindow video;
    PanelDockWindow dock ("Editor Panel", {});
    auto* floating = new FloatingWorkspaceWindow ("Effects", std::make_unique<juce::Component>(), 980, 560);

    struct Row
    {
        juce::DocumentWindow* window;
        const char* title;
        juce::uint32 background;
        bool cornerResizer, onTop;
    };
    for (const auto& row : { Row { &midi, "MIDI Editor", 0xff1d1d20, true, true },
                             Row { &drums, "Drum Sequencer - Kit", 0xff26262a, false, false },
                             Row { &responsive, "Responsive Piano Roll", 0xff0e0e10, true, false },
                             Row { &video, "Video Preview", 0xff141420, true, true },
                             Row { &dock, "Editor Panel", 0xff131316, true, false },
                             Row { floating, "Effects", 0xff131316, true, false } })
    {
        SCOPED_TRACE (row.title);
        EXPECT_EQ (row.window->getName(), row.title);
        EXPECT_EQ (row.window->getBackgroundColour().getARGB(), row.background);
        EXPECT_TRUE (row.window->isUsingNativeTitleBar());
        EXPECT_TRUE (row.window->isResizable());
        bool hasCorner = false;
        for (auto* child : row.window->getChildren())
            hasCorner = hasCorner || dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr;
        EXPECT_EQ (hasCorner, row.cornerResizer);
        EXPECT_EQ (row.window->isAlwaysOnTop(), row.onTop);
        EXPECT_EQ (row.window->getDesktopWindowStyleFlags() & juce::ComponentPeer::windowHasMaximiseButton,
                   juce::ComponentPeer::windowHasMaximiseButton);
    }
    auto* limits = floating->getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 520);
    EXPECT_EQ (limits->getMaximumHeight(), 1600);
    delete floating;
}

// The MIDI editor window hides (its peer goes on a posted call); the drum sequencer and responsive windows hide and post
// onClose, so the owner deletes them after the handler; the video and dock windows call it at once.
TEST_F (HostWindowsTest, CloseButtons)
{
    PianoRollWindow midi;
    midi.setVisible (true);
    midi.closeButtonPressed();
    EXPECT_FALSE (midi.isVisible());

    int drumCloses = 0, responsiveCloses = 0, videoCloses = 0, dockCloses = 0;
    auto* drums = new DrumSequencerWindow ("Drums");
    drums->onClose = [&] { ++drumCloses; delete drums; drums = nullptr; };
    auto responsive = std::make_unique<ResponsivePianoRollWindow>();
    responsive->onClose = [&] { ++responsiveCloses; };
    VideoPreviewWindow video;
    video.onClose = [&] { ++videoCloses; };
    PanelDockWindow dock ("AI Assistant", [&] { ++dockCloses; });

    for (juce::DocumentWindow* w : std::initializer_list<juce::DocumentWindow*> { drums, responsive.get(), &video, &dock })
    {
        w->setVisible (true);
        w->closeButtonPressed();
        EXPECT_FALSE (w->isVisible()) << w->getName();
    }
    EXPECT_EQ (videoCloses, 1);
    EXPECT_EQ (dockCloses, 1);
    EXPECT_EQ (drumCloses, 0) << "the close was not posted";
    EXPECT_EQ (responsiveCloses, 0);
    pump (50);
    EXPECT_EQ (drumCloses, 1);
    EXPECT_EQ (drums, nullptr);
    EXPECT_EQ (responsiveCloses, 1);

    // Without onClose the windows only hide.
    DrumSequencerWindow plain ("Plain");
    plain.setVisible (true);
    plain.closeButtonPressed();
    pump (20);
    EXPECT_FALSE (plain.isVisible());
}

TEST_F (HostWindowsTest, ResponsiveWindowPassesKeysToItsView)
{
    ResponsivePianoRollWindow window;
    EXPECT_FALSE (window.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    auto* view = new KeyCatcher();
    view->setWantsKeyboardFocus (true);
    view->setSize (600, 400);
    window.setContentOwned (view, true);
    window.content = view;
    EXPECT_TRUE (window.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (view->keys, juce::StringArray ("spacebar"));
}

// A floating Mixer window closed and the loop pumped is deleted with its workspace; a second
// deletion request for a window already gone does nothing.
TEST_F (HostWindowsTest, FloatingWorkspaceDeletesItselfAfterClose)
{
    makeEditor (false);
    ASSERT_TRUE (waitForIdle());
    auto* window = new FloatingWorkspaceWindow ("Mixer", std::make_unique<MixerWorkspaceComponent> (*editor), 1120, 620);
    juce::Component::SafePointer<juce::Component> safeWindow (window);
    juce::Component::SafePointer<juce::Component> safeMixer (window->getContentComponent());
    ASSERT_NE (safeMixer.getComponent(), nullptr);
    window->setVisible (true);
    EXPECT_EQ (window->getWidth(), 1120);

    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_NE (safeWindow.getComponent(), nullptr) << "deleted inside its own close handler";
    pump (50);
    EXPECT_EQ (safeWindow.getComponent(), nullptr);
    EXPECT_EQ (safeMixer.getComponent(), nullptr);

    // Closed twice, then deleted by the owner before the loop runs: the posted deletions find nothing.
    auto* second = new FloatingWorkspaceWindow ("Effects", std::make_unique<juce::Component>(), 980, 560);
    second->closeButtonPressed();
    second->closeButtonPressed();
    delete second;
    pump (50);
}
} // namespace velmora::test
