#include "selftest/PlaybackLoadSmoke.h"

#include "audio/TransportState.h"
#include "core/AppData.h"
#include "editor/MainComponent.h"
#include "editors/RulerComponent.h"
#include "editors/TimelineComponent.h"
#include "model/MusicProject.h"
#include "selftest/AudioSettingsMockSmoke.h"
#include "selftest/AudioStopFlowSmoke.h"
#include "selftest/PlaybackLoadStages.h"
#include "selftest/RepaintRecorder.h"
#include "selftest/SmokeHarness.h"

#include <cstdlib>
#include <iostream>

namespace PlaybackLoadSmoke
{
FrameDifference compareFrames (const juce::Image& partial, const juce::Image& full)
{
    FrameDifference difference;
    const int width = juce::jmin (partial.getWidth(), full.getWidth());
    const int height = juce::jmin (partial.getHeight(), full.getHeight());
    if (width <= 0 || height <= 0)
        return difference;

    const juce::Image::BitmapData a (partial, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (full, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto p = a.getPixelColour (x, y), f = b.getPixelColour (x, y);
            if (p.getARGB() == f.getARGB())
                continue;

            if (difference.pixelLines.size() < 2)
                difference.pixelLines.add ("pixel " + juce::String (x) + "," + juce::String (y) + " partial="
                                           + p.toDisplayString (true) + " full=" + f.toDisplayString (true));
            const juce::Rectangle<int> pixel (x, y, 1, 1);
            difference.bounds = difference.differentPixels == 0 ? pixel : difference.bounds.getUnion (pixel);
            ++difference.differentPixels;

            const int error = juce::jmax (std::abs (p.getAlpha() - f.getAlpha()), std::abs (p.getRed() - f.getRed()),
                                          std::abs (p.getGreen() - f.getGreen()), std::abs (p.getBlue() - f.getBlue()));
            difference.maxChannelError = juce::jmax (difference.maxChannelError, error);
        }
    }
    return difference;
}

void loadPlayheadFixture (MusicProject& project)
{
    project.tracks = std::vector<Track> {};
    project.tabs.clear();

    MidiClip clip;
    clip.startTick = 0;
    clip.lengthTick = 32 * project.ppq;
    for (int i = 0; i < 128; ++i)
    {
        Note note;
        note.pitch = 48 + i % 24;
        note.startTick = 120 * i;
        note.durationTick = 180;
        note.velocity = 70 + i % 40;
        clip.notes.push_back (note);
    }

    Track track;
    track.id = "playhead-paint-fixture";
    track.name = "Playhead redraw";
    track.clips.push_back (clip);
    project.tracks.push_back (track);
    project.normaliseTabs();
}

juce::File evidenceFolder (const juce::File& executableFolder, const juce::File& appDataFolder)
{
    const auto beside = executableFolder.getChildFile ("v9-evidence");
    return beside.createDirectory().wasOk() ? beside : appDataFolder.getChildFile ("v9-evidence");
}
} // namespace PlaybackLoadSmoke

namespace
{
juce::Image timelineSnapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

// The timeline painted whole over a copy of frame, only inside region.
juce::Image paintTimelineOver (const juce::Image& frame, TimelineComponent& timeline, const juce::RectangleList<int>& region)
{
    auto painted = frame.createCopy();
    {
        juce::Graphics g (painted);
        if (g.reduceClipRegion (region))
            timeline.paintEntireComponent (g, true);
    }
    return painted;
}

// A mouse event of the check's form: at (x, 10) in the target's coordinates, pressed there, one
// click, dragged.
juce::MouseEvent stageMouseEvent (juce::Component& target, int x, juce::ModifierKeys mods)
{
    const juce::Point<float> at ((float) x, 10.0f);
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &target, &target, now, at, now, 1, true };
}

// One downward wheel step.
juce::MouseWheelDetails stageWheelStepDown()
{
    juce::MouseWheelDetails wheel;
    wheel.deltaX = 0.0f;
    wheel.deltaY = -1.0f;
    wheel.isReversed = false;
    wheel.isSmooth = false;
    wheel.isInertial = false;
    return wheel;
}

const juce::ModifierKeys leftButtonWithAlt (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);
} // namespace

juce::Image PlaybackLoadSmokeAccess::preparePlayheadFixture (MainComponent& editor)
{
    auto& timeline = *editor.getTimeline();
    PlaybackLoadSmoke::loadPlayheadFixture (editor.getProject());
    timeline.setSize (1000, 500);
    editor.getTransport().setPositionTicks (0);
    timeline.refreshFromProject();
    return timelineSnapshot (timeline);
}

PlaybackLoadSmoke::FrameDifference PlaybackLoadSmokeAccess::probePlayhead (MainComponent& editor, int tick, juce::Image& previousFrame,
                                                                           const PlaybackLoadSmoke::RepaintFilter& filter)
{
    auto& timeline = *editor.getTimeline();
    const int x0 = timeline.playheadX();
    juce::RectangleList<int> region;
    {
        const RepaintRecorder recorder (timeline);
        editor.getTransport().setPositionTicks (tick);
        timeline.updatePlayhead();
        region = recorder.getArea();
    }
    if (filter)
        region = filter (timeline, region, x0, timeline.playheadX());
    const auto partial = paintTimelineOver (previousFrame, timeline, region);
    auto full = timelineSnapshot (timeline);
    auto difference = PlaybackLoadSmoke::compareFrames (partial, full);
    if (difference.differentPixels > 0)
    {
        // What painting the whole timeline directly gives at the first differing pixel.
        const auto& b = difference.bounds;
        const auto direct = paintTimelineOver (full, timeline, juce::RectangleList<int> (full.getBounds()));
        difference.pixelLines.add ("direct_full_repaint_pixel=" + direct.getPixelAt (b.getX(), b.getY()).toDisplayString (true));
    }
    previousFrame = std::move (full);
    return difference;
}

bool PlaybackLoadSmokeAccess::runPlayheadRedrawStage (MainComponent& editor, const PlaybackLoadSmoke::RepaintFilter& filter)
{
    bool allPassed = true;
    if (editor.getTimeline() == nullptr)
    {
        for (const int tick : PlaybackLoadSmoke::playheadProbeTicks)
            printSmokeCheck ("playhead partial redraw tick=" + juce::String (tick), false, allPassed);
        return false;
    }

    auto previous = preparePlayheadFixture (editor);
    for (const int tick : PlaybackLoadSmoke::playheadProbeTicks)
    {
        const auto difference = probePlayhead (editor, tick, previous, filter);
        for (const auto& line : difference.pixelLines)
            std::cout << line << std::endl;
        const auto& b = difference.bounds;
        printSmokeCheck ("playhead partial redraw tick=" + juce::String (tick) + " different_pixels="
                             + juce::String (difference.differentPixels) + " max_channel_error="
                             + juce::String (difference.maxChannelError) + " bounds=" + juce::String (b.getX()) + " "
                             + juce::String (b.getY()) + " " + juce::String (b.getWidth()) + " " + juce::String (b.getHeight()),
                         difference.differentPixels == 0, allPassed);
    }
    return allPassed;
}

bool PlaybackLoadSmokeAccess::runScrollStage (MainComponent& editor)
{
    bool allPassed = true;
    auto* timeline = editor.getTimeline();
    if (timeline == nullptr)
    {
        for (const char* label : { "plain wheel preserves horizontal position", "Shift wheel still pans horizontally",
                                   "track header wheel preserves horizontal position", "held right edge scrolls and seeks while stopped",
                                   "left edge scrolls backwards", "leaving edge stops scrolling timer", "release ends edge scrolling" })
            printSmokeCheck (label, false, allPassed);
        return false;
    }

    auto& ruler = timeline->getRuler();
    // The track header column is the clip area's left 172 pixels.
    auto& lanes = timeline->getArrangement();
    auto& transport = editor.getTransport();
    const auto offset = [timeline] { return timeline->getScrollX(); };

    timeline->scrollBy (-100000, 0);
    lanes.mouseWheelMove (stageMouseEvent (lanes, 500, {}), stageWheelStepDown());
    printSmokeCheck ("plain wheel preserves horizontal position", offset() == 0, allPassed);

    int before = offset();
    ruler.mouseWheelMove (stageMouseEvent (ruler, 500, juce::ModifierKeys (juce::ModifierKeys::shiftModifier)), stageWheelStepDown());
    printSmokeCheck ("Shift wheel still pans horizontally", offset() > before, allPassed);

    before = offset();
    lanes.mouseWheelMove (stageMouseEvent (lanes, 20, {}), stageWheelStepDown());
    printSmokeCheck ("track header wheel preserves horizontal position", offset() == before, allPassed);

    timeline->scrollBy (-100000, 0);
    ruler.mouseDown (stageMouseEvent (ruler, 400, leftButtonWithAlt));
    ruler.mouseDrag (stageMouseEvent (ruler, ruler.getWidth() - 2, leftButtonWithAlt));
    before = offset();
    const int positionBefore = transport.positionTicks.load();
    bool stopped = transport.playState.load() == 0;
    for (int i = 0; i < 5; ++i)
    {
        tickEdgeScroll (ruler);
        stopped = stopped && transport.playState.load() == 0;
    }
    printSmokeCheck ("held right edge scrolls and seeks while stopped",
                     offset() > before && transport.positionTicks.load() > positionBefore && stopped, allPassed);

    ruler.mouseDrag (stageMouseEvent (ruler, 174, leftButtonWithAlt));
    before = offset();
    tickEdgeScroll (ruler);
    printSmokeCheck ("left edge scrolls backwards", offset() < before, allPassed);

    ruler.mouseDrag (stageMouseEvent (ruler, 400, leftButtonWithAlt));
    printSmokeCheck ("leaving edge stops scrolling timer", edgeScrollPeriod (ruler) <= 0, allPassed);

    ruler.mouseUp (stageMouseEvent (ruler, 400, {}));
    before = offset();
    tickEdgeScroll (ruler);
    printSmokeCheck ("release ends edge scrolling", offset() == before && edgeScrollPeriod (ruler) <= 0, allPassed);
    return allPassed;
}

void PlaybackLoadSmokeAccess::tickEdgeScroll (RulerComponent& ruler) { ruler.timerCallback(); }

int PlaybackLoadSmokeAccess::edgeScrollPeriod (RulerComponent& ruler)
{
    const juce::Timer& timer = ruler;
    return timer.isTimerRunning() ? timer.getTimerInterval() : 0;
}

bool PlaybackLoadSmokeAccess::run()
{
    const auto appDataFolder = appDataDirectory();
    auto editor = std::make_unique<MainComponent> (false);
    makeEditorUnattended (*editor);
    runMessageLoopFor (30);

    bool verdict = runPlayheadRedrawStage (*editor);
    verdict = runScrollStage (*editor) && verdict;
    verdict = runPlaybackLoadStagesCD (*editor, appDataFolder) && verdict;
    const auto executableFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    verdict = runAudioSettingsMockSmoke (*editor, PlaybackLoadSmoke::evidenceFolder (executableFolder, appDataFolder)) && verdict;
    verdict = runPlaybackLoadStagesFJ (*editor, appDataFolder) && verdict;
    verdict = runAudioStopFlowSmoke (*editor) && verdict;

    std::cout << smokeVerdictLine ("Playback load UI smoke", verdict) << std::endl;
    editor.reset();
    return verdict;
}
