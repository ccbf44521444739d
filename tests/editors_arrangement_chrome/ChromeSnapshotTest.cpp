#include "ChromeTestSupport.h"

using namespace velmora::test;

namespace
{
class ChromeSnapshot : public ChromeTest
{
};

// The whole top of the timeline with every part drawn in a known state, saved for a look.
TEST_F (ChromeSnapshot, TabBarToolStripRulerAndHeaderRows)
{
    makeSong (3);
    song().tracks[0].name = "Lead";
    song().tracks[1].name = "Track 2";
    song().tracks[1].muted = true;
    song().tracks[2].name = "Bass";
    song().tracks[2].solo = true;
    song().tracks[2].volume = 0.5f;
    song().tabs[0].name = "Verse ideas";
    for (int i = 1; i < 3; ++i)
    {
        ProjectTab tab;
        tab.id = createProjectId();
        tab.name = "Song " + juce::String (i + 1);
        song().tabs.push_back (tab);
    }
    song().getActiveMarkers() = { { 1920, "Intro" }, { 7680, "Chorus" } };
    song().loopStartTick = 3840;
    song().loopEndTick = 7680;
    song().loopEnabled = true;
    transport().setLoopRange (3840, 7680);
    transport().loopEnabled.store (true);
    editor->selectTrack (0);
    changed();

    timeline->setBounds (0, 0, 1000, 360);
    timeline->refreshFromProject();
    editor->setEditTool (2);

    // Hover row 1's mute button.
    auto& clips = arrangement();
    clips.mouseMove (eventAt (clips, 20, 64 + 48));
    EXPECT_EQ (clips.hoverTrack, 1);
    EXPECT_EQ (clips.hoverHeaderPart, 1);

    const auto image = timeline->createComponentSnapshot (timeline->getLocalBounds());
    savePng (image, "arrangement-chrome.png");

    // A few probes: the selected row's colour strip, the band's fill, the tab bar's background.
    const int rulerTop = timeline->getRuler().getY();
    const int clipTop = clips.getY();
    EXPECT_EQ (image.getPixelAt (50, 2).getARGB(), juce::Colour (0xff151517).getARGB());
    EXPECT_NE (image.getPixelAt (1, clipTop + 10), image.getPixelAt (1, clipTop + 64 + 10));
    EXPECT_EQ (image.getPixelAt (100, rulerTop + 2).getARGB(), juce::Colour (0xff151517).getARGB());
}
} // namespace
