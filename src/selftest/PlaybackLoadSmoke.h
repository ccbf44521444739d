#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MainComponent;
class MusicProject;
class RulerComponent;
class TimelineComponent;

// The playhead redraw check of "--playback-load-smoke", in parts the unit tests use on their own.
namespace PlaybackLoadSmoke
{
// How a partial frame differs from a full one, scanned row by row from the top, each row from the
// left. bounds grows to hold every differing pixel (empty when none); the channel error of a pixel
// is the largest absolute difference of its four 8-bit channels. pixelLines holds the first two
// "pixel <x>,<y> partial=<AARRGGBB> full=<AARRGGBB>" lines. Frames of different sizes compare
// over their common area only.
struct FrameDifference
{
    int differentPixels = 0;
    int maxChannelError = 0;
    juce::Rectangle<int> bounds;
    juce::StringArray pixelLines;
};

FrameDifference compareFrames (const juce::Image& partial, const juce::Image& full);

// What a probe paints over the previous frame: the areas the timeline repainted while its
// playhead moved from x0 to x1 (recorded from the component), passed through this filter when one
// is given. Tests use it to drop an area, as a timeline that forgot to repaint it would.
using RepaintFilter = std::function<juce::RectangleList<int> (TimelineComponent&, const juce::RectangleList<int>& repainted, int x0, int x1)>;

// The song of the playhead check replaces the project's tracks and tabs: one track
// "playhead-paint-fixture" with one 32-quarter clip of 128 short notes, in one tab.
void loadPlayheadFixture (MusicProject& project);

// The playhead's probe ticks, in the order they are visited.
inline constexpr int playheadProbeTicks[] = { 160, 9000, 320, 610, 611 };

// Where the audio settings image goes: "v9-evidence" in executableFolder, created here; where that
// folder cannot be created (an installed program's folder may be read-only), "v9-evidence" in
// appDataFolder instead (created by the stage that writes into it).
juce::File evidenceFolder (const juce::File& executableFolder, const juce::File& appDataFolder);
} // namespace PlaybackLoadSmoke

// The "--playback-load-smoke" runner: stages A (playhead partial redraw), B (wheel and edge
// scrolling), E (the audio settings page on mock devices) and K (the stop flow) on one windowless
// editor it builds and deletes itself. Check lines go to standard output as "PASS <label>" or
// "FAIL <label>", then "Playback load UI smoke: PASS" or "... FAIL". Also the friend scope through
// which the run reaches the ruler's private edge-scroll timer. Message thread; no stage waits on
// time: the ruler's timer is ticked by direct calls.
struct PlaybackLoadSmokeAccess
{
    // The whole run; true when every check line passed and both nested runners returned true.
    static bool run();

    // Stage A on the editor's timeline: its song becomes the 128-note fixture, the timeline 1000 x
    // 500, and every probe tick prints its "playhead partial redraw" line (with the pixel lines of a
    // failing tick). filter changes the recorded repaint areas (tests only).
    static bool runPlayheadRedrawStage (MainComponent& editor, const PlaybackLoadSmoke::RepaintFilter& filter = {});
    // The parts of stage A. The fixture song on a 1000 x 500 timeline at tick 0, and its first
    // frame; then one probe: the playhead moved to tick (TimelineComponent::updatePlayhead) while
    // the timeline's repaints are recorded, the timeline painted over previousFrame inside the
    // recorded areas only, compared with a full snapshot, which becomes previousFrame.
    // When pixels differ, the lines end with "direct_full_repaint_pixel=<AARRGGBB>": the whole
    // timeline painted over the full frame, at the top left of the differing bounds.
    static juce::Image preparePlayheadFixture (MainComponent& editor);
    static PlaybackLoadSmoke::FrameDifference probePlayhead (MainComponent& editor, int tick, juce::Image& previousFrame,
                                                             const PlaybackLoadSmoke::RepaintFilter& filter = {});

    // Stage B: the seven wheel and edge-scroll checks on the editor's timeline.
    static bool runScrollStage (MainComponent& editor);

    // One tick of the ruler's edge-scroll timer, called directly; and its period (0 when stopped).
    static void tickEdgeScroll (RulerComponent& ruler);
    static int edgeScrollPeriod (RulerComponent& ruler);
};
