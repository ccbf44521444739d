#include "../editors_pianoroll/PianoRollTestSupport.h"
#include "HostedCalls.h"

#include "audio/MidiOutputScheduler.h"
#include "audio/TrackProcessor.h"
#include "audio/TransportState.h"
#include "editors/pianoroll/VelocityLaneComponent.h"

using namespace velmora::test;

namespace
{
struct Ev
{
    int tick, value;
    bool operator== (const Ev& o) const { return tick == o.tick && value == o.value; }
};
std::ostream& operator<< (std::ostream& out, const Ev& e) { return out << "(" << e.tick << ", " << e.value << ")"; }

// A 46-px lane under the grid at 0.125 px per tick: x = tick / 8.
class ControllerLaneTest : public NoteGridTest
{
protected:
    void SetUp() override
    {
        NoteGridTest::SetUp();
        lane = std::make_unique<VelocityLaneComponent> (*editor, grid);
        lane->setBounds (0, 0, 1200, 46);
        lane->pixelsPerTick = 0.125f;
    }
    void TearDown() override
    {
        lane.reset();
        NoteGridTest::TearDown();
    }

    juce::MouseEvent laneEvent (juce::Point<int> at, juce::ModifierKeys mods)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods, 1.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, lane.get(), lane.get(), now, laneDownAt.toFloat(), now, 1, at != laneDownAt);
    }
    void stroke (std::vector<juce::Point<int>> points, juce::ModifierKeys mods)
    {
        laneDownAt = points.front();
        lane->mouseDown (laneEvent (points.front(), mods));
        for (size_t i = 1; i < points.size(); ++i)
            lane->mouseDrag (laneEvent (points[i], mods));
        lane->mouseUp (laneEvent (points.back(), mods));
    }

    std::vector<Ev> events (int clip, int controller)
    {
        std::vector<Ev> result;
        for (const auto& e : std::as_const (editor->getProject()).tracks[0].clips[(size_t) clip].midiEvents)
            if (e.data.getSize() == 3 && (e.data[0] & 0xf0) == 0xb0 && e.data[1] == controller)
                result.push_back ({ e.tick, e.data[2] });
        return result;
    }
    int statusOfFirst (int clip)
    {
        return std::as_const (editor->getProject()).tracks[0].clips[(size_t) clip].midiEvents[0].data[0];
    }

    static juce::ModifierKeys mods (int flags) { return juce::ModifierKeys (flags); }

    std::unique_ptr<VelocityLaneComponent> lane;
    juce::Point<int> laneDownAt;
};

constexpr int leftButton = juce::ModifierKeys::leftButtonModifier;
} // namespace

TEST_F (ControllerLaneTest, ValuesFromYAndLabels)
{
    EXPECT_EQ (lane->baselineY(), 42);
    EXPECT_EQ (lane->usableHeight(), 37);
    EXPECT_EQ (lane->velocityFromY (5), 127);
    EXPECT_EQ (lane->velocityFromY (0), 127);
    EXPECT_EQ (lane->velocityFromY (42), 1);
    EXPECT_EQ (lane->velocityFromY (45), 1);

    struct Case
    {
        int lane, y, value;
    };
    for (const auto& c : { Case { 64, 11, 127 }, Case { 64, 12, 103 }, Case { 64, 35, 24 }, Case { 64, 36, 0 },
                           Case { 1, 42, 0 }, Case { 1, 5, 127 }, Case { 128, 42, 0 }, Case { 128, 5, 16383 } })
    {
        lane->setLane (c.lane);
        EXPECT_EQ (lane->controllerValueFromY (c.y), c.value) << c.lane << " at " << c.y;
    }

    lane->setLane (128);
    lane->shownValue = 8192 + 100;
    EXPECT_EQ (lane->strokeLabelText(), "Pitch Bend: 100");
    lane->setLane (64);
    lane->shownValue = 64;
    EXPECT_EQ (lane->strokeLabelText(), "CC64 Sustain Pedal: 64 (Half)");
    lane->shownValue = 127;
    EXPECT_EQ (lane->strokeLabelText(), "CC64 Sustain Pedal: 127 (On)");
}

TEST_F (ControllerLaneTest, PedalBlocksAndSingleClicks)
{
    addClip (0, 0, 1920, {});
    lane->setLane (64);
    song().clearUndoHistory();

    // Ctrl+click in the upper half at tick 248 on a 120 grid: the cell 240..360.
    stroke ({ { 31, 10 } }, mods (leftButton | juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (events (0, 64), (std::vector<Ev> { { 240, 127 }, { 360, 0 } }));
    ASSERT_EQ (undoSteps(), 1);
    EXPECT_EQ (editor->getProject().undoManager->history.getUndoDescriptions()[0], "Controller Edit");

    // Same value as before the cell: no return event.
    stroke ({ { 60, 10 } }, mods (leftButton | juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (events (0, 64), (std::vector<Ev> { { 240, 127 }, { 360, 0 }, { 480, 127 }, { 600, 0 } }));
    stroke ({ { 46, 10 } }, mods (leftButton | juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (events (0, 64), (std::vector<Ev> { { 240, 127 }, { 360, 127 }, { 480, 127 }, { 600, 0 } }));

    // A plain click on CC1: one event on the 1/32 line, the earlier value after it only where
    // later events depend on it.
    lane->setLane (1);
    stroke ({ { 31, 20 } }, mods (leftButton));
    const int v = lane->controllerValueFromY (20);
    EXPECT_EQ (events (0, 1), (std::vector<Ev> { { 240, v } }));
    song().tracks[0].clips[0].midiEvents = { makeControllerEvent (0, 1, 10, 1), makeControllerEvent (1000, 1, 20, 1) };
    stroke ({ { 31, 20 } }, mods (leftButton));
    EXPECT_EQ (events (0, 1), (std::vector<Ev> { { 0, 10 }, { 240, v }, { 249, 10 }, { 1000, 20 } }));
}

TEST_F (ControllerLaneTest, EraseRampsAndTwoClips)
{
    addClip (0, 0, 1920, {});
    lane->setLane (1);
    const auto original = std::vector<MidiClipEvent> { makeControllerEvent (100, 1, 1, 1), makeControllerEvent (130, 1, 2, 1),
                                                        makeControllerEvent (250, 1, 3, 1), makeControllerEvent (370, 1, 4, 1) };
    song().tracks[0].clips[0].midiEvents = original;
    const auto right = mods (juce::ModifierKeys::rightButtonModifier);
    stroke ({ { 16, 30 }, { 31, 30 } }, right); // ticks 128..248, widened to 120..360
    EXPECT_EQ (events (0, 1), (std::vector<Ev> { { 100, 1 }, { 370, 4 } }));
    song().tracks[0].clips[0].midiEvents = original;
    stroke ({ { 16, 30 }, { 31, 30 } }, mods (juce::ModifierKeys::rightButtonModifier | juce::ModifierKeys::altModifier));
    EXPECT_EQ (events (0, 1), (std::vector<Ev> { { 100, 1 }, { 250, 3 }, { 370, 4 } }));

    // A Shift ramp from the press point, resampled every 60 ticks, changed values only.
    song().tracks[0].clips[0].midiEvents = {};
    const auto shift = mods (leftButton | juce::ModifierKeys::shiftModifier);
    stroke ({ { 0, 42 }, { 30, 20 }, { 60, 5 } }, shift);
    const auto ramp = events (0, 1);
    ASSERT_EQ (ramp.size(), 9u);
    for (size_t i = 0; i < ramp.size(); ++i)
        EXPECT_EQ (ramp[i], (Ev { 60 * (int) i, (int) std::round (127.0 * 60 * (int) i / 480.0) }));
    song().tracks[0].clips[0].midiEvents = {};
    stroke ({ { 0, 20 }, { 60, 20 } }, shift);
    EXPECT_EQ (events (0, 1).size(), 1u) << "a flat line is one event";

    // Across two clips: each in its own channel; pedal curves end one tick before the clip end.
    song().tracks[0].clips.clear();
    addClip (0, 0, 480, {});
    addClip (0, 480, 480, {});
    song().tracks[0].clips[0].midiEvents = { makeControllerEvent (0, 7, 100, 3) };
    lane->setLane (64);
    stroke ({ { 10, 5 }, { 60, 5 }, { 125, 5 } }, mods (leftButton));
    EXPECT_EQ (events (0, 64), (std::vector<Ev> { { 60, 127 }, { 480, 0 } }));
    EXPECT_EQ (events (1, 64), (std::vector<Ev> { { 0, 127 }, { 480, 0 } }));
    const auto& clips = std::as_const (editor->getProject()).tracks[0].clips;
    for (const auto& e : clips[0].midiEvents)
        EXPECT_EQ (e.data[0], 0xb2);
    EXPECT_EQ (statusOfFirst (1), 0xb0);

    lane->setLane (64);
    juce::Image image (juce::Image::ARGB, 1200, 46, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        lane->paintEntireComponent (g, true);
    }
    savePng (image, "controller-lane-sustain.png");
    EXPECT_NE (image.getPixelAt (20, 30), image.getPixelAt (2, 30)) << "the held pedal is filled";
}

TEST_F (ControllerLaneTest, VelocityDragSetsTheSelectionOrTheNotesUnderThePointer)
{
    addClip (0, 0, 1920, { { 0, 120, 60 }, { 0, 120, 64 }, { 0, 120, 67 }, { 480, 120, 72 } });
    grid->selection = { { 0, 0, 0 }, { 0, 0, 1 }, { 0, 0, 3 } };
    song().clearUndoHistory();
    stroke ({ { 3, 30 }, { 3, 5 } }, mods (leftButton));
    EXPECT_EQ (note (0, 0, 0).velocity, 127);
    EXPECT_EQ (note (0, 0, 1).velocity, 127);
    EXPECT_EQ (note (0, 0, 2).velocity, 100);
    EXPECT_EQ (note (0, 0, 3).velocity, 127);
    EXPECT_EQ (undoSteps(), 1);

    grid->selection.clear();
    stroke ({ { 3, 42 } }, mods (leftButton));
    EXPECT_EQ (note (0, 0, 2).velocity, 1);
    EXPECT_EQ (note (0, 0, 3).velocity, 127);
    EXPECT_EQ (lane->notesAtX (60).size(), 1u);
    EXPECT_TRUE (lane->notesAtX (30).empty());

    stroke ({ { 200, 5 } }, mods (leftButton));
    EXPECT_EQ (undoSteps(), 2) << "a press on nothing opens no step";
}

#ifdef VELMORA_MIDI_LOG_FIXTURE_VST3_DIR
// A sustain block drawn on a VST3 track whose stored channel is 5: its notes play on channel 1, and
// the pedal reaches the plug-in there, as the song plays through the engine's scheduler and track.
TEST_F (ControllerLaneTest, SustainOnAPluginTrackReachesThePluginOnTheNotesChannel)
{
    const auto bundle = juce::File (VELMORA_MIDI_LOG_FIXTURE_VST3_DIR).getChildFile ("Velmora Test MIDI Log.vst3");
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    ASSERT_FALSE (found.isEmpty()) << bundle.getFullPathName();
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], rate, blockSize, error);
    ASSERT_NE (instance, nullptr) << error;

    auto& track = song().tracks[0];
    track.instrument.kind = "vst3";
    track.instrument.pluginId = found[0]->createIdentifierString();
    track.instrument.preset = found[0]->name;
    track.instrument.midiChannel = 5;
    addClip (0, 0, 1920, { { 0, 960, 60 } });
    lane->setLane (64);
    stroke ({ { 31, 10 } }, mods (leftButton | juce::ModifierKeys::ctrlModifier)); // pedal down over 240..360

    TrackProcessor processor;
    processor.usesBuiltInSynth = false;
    processor.prepareToPlay (rate, blockSize);
    ASSERT_TRUE (processor.setInstrumentPlugin (instance, true));
    TransportState transport;
    MidiOutputScheduler scheduler;
    scheduler.setTransportClock (&transport);
    scheduler.publish (std::make_shared<MusicProject> (editor->getProject()));
    std::vector<juce::MidiBuffer> buffers;
    buffers.reserve (8);
    juce::AudioBuffer<float> audio (2, blockSize);
    transport.play();
    while (transport.positionTicks.load() < 1920)
    {
        scheduler.render ((int) transport.positionTicks.load(), blockSize, rate, buffers);
        transport.advance (blockSize, rate);
        ASSERT_FALSE (buffers.empty());
        processor.renderInstrument (audio, buffers[0]);
    }

    auto* plugin = instanceOf (processor.getInstrumentPlugin());
    ASSERT_NE (plugin, nullptr);
    // The VST3 host's state: the plug-in's own bytes in base 64 under IComponent.
    juce::MemoryBlock state, component;
    plugin->getStateInformation (state);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    ASSERT_NE (xml->getChildByName ("IComponent"), nullptr);
    ASSERT_TRUE (component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()));
    const auto text = component.toString();
    ASSERT_TRUE (text.contains ("end\n")) << text;
    juce::StringArray received;
    received.addLines (text.upToFirstOccurrenceOf ("end\n", false, false));
    received.removeEmptyStrings();
    EXPECT_EQ (received.joinIntoString (" | "), "90 3c 64 | b0 40 7f | b0 40 00 | 80 3c 00");
    processor.releaseResources();
}
#endif
