#include "AudioIoSupport.h"

#include "../audio_engine/EngineTestSupport.h"
#include "../audio_midi/FakeMidiDevices.h"

#include "audio/LiveMidiRouting.h"
#include "audio/MidiEngine.h"

#include <set>

using namespace velmora::test;

namespace
{
struct Received
{
    int track, channel, note;
    bool on;
};

class LiveRoutingTest : public AppDataTest
{
protected:
    void SetUp() override
    {
        midi.setDeviceAccess (&devices);
        pulled.engine->midiEngine = &midi;
        project.tracks.clear();
        project.tracks.push_back (makeTrack ("track-a"));
        project.tracks.push_back (makeTrack ("track-b"));
        project.tracks.push_back (makeTrack ("track-c"));
    }

    void TearDown() override { pulled.engine->midiEngine = nullptr; }

    // Every track gets a scripted instrument that notes what reaches it; a rebuild makes new ones.
    void installRecordingProcessors()
    {
        pulled.load (project);
        for (int i = 0; i < (int) project.tracks.size(); ++i)
        {
            pulled.engine->modifyTrackProcessor (i, [this, i] (TrackProcessor& processor)
            {
                std::unique_ptr<juce::AudioPluginInstance> plugin = std::make_unique<ScriptedPlugin> ("Rec", 0, 2);
                static_cast<ScriptedPlugin*> (plugin.get())->body = [this, i] (juce::AudioBuffer<float>&, juce::MidiBuffer& m)
                {
                    for (const auto meta : m)
                    {
                        const auto msg = meta.getMessage();
                        if (msg.isNoteOnOrOff())
                            received.push_back ({ i, msg.getChannel(), msg.getNoteNumber(), msg.isNoteOn() });
                        if (msg.isControllerOfType (64))
                            pedals.push_back ({ i, msg.getChannel(), msg.getControllerValue(), msg.getControllerValue() >= 64 });
                    }
                };
                processor.setInstrumentPlugin (plugin, pulled.engine->isDeviceRunning());
                processor.prepareToPlay (pulled.rate, pulled.block);
            });
        }
    }

    void play (const juce::MidiMessage& message)
    {
        midi.handleIncoming (&source, message);
        pulled.render (1);
    }

    juce::ScopedJuceInitialiser_GUI juce;
    FakeMidiDevices devices;
    MidiEngine midi;
    PulledEngine pulled { 48000.0, 480 };
    MusicProject project;
    std::vector<Received> received, pedals;
    int source = 0;
};
} // namespace

TEST_F (LiveRoutingTest, NoteOffFollowsItsNoteOnAcrossTargetChangesAndRebuilds)
{
    installRecordingProcessors();
    pulled.start();
    pulled.engine->setMidiInputTarget (0, 5);

    play (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    pulled.engine->setMidiInputTarget (1, 5);
    play (juce::MidiMessage::noteOff (1, 60));
    // Velocity 0 counts as a note-off: it follows track A's second note as well.
    pulled.engine->setMidiInputTarget (0, 5);
    play (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100));
    installRecordingProcessors(); // a rebuild: new processors, same track ids
    pulled.engine->setMidiInputTarget (2, 5);
    play (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 0));
    play (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 90));

    std::vector<std::tuple<int, int, bool>> seen;
    for (const auto& r : received)
    {
        EXPECT_EQ (r.channel, 5) << "a plug-in instrument hears the input channel";
        seen.emplace_back (r.track, r.note, r.on);
    }
    const std::vector<std::tuple<int, int, bool>> expected { { 0, 60, true }, { 0, 60, false }, { 0, 62, true },
                                                             { 0, 62, false }, { 2, 64, true } };
    EXPECT_EQ (seen, expected);
}

TEST_F (LiveRoutingTest, SustainReleaseReachesThePedalOwnerAndRemovedTrackDropsTheNoteOff)
{
    installRecordingProcessors();
    pulled.start();
    pulled.engine->setMidiInputTarget (0, 1);
    play (juce::MidiMessage::controllerEvent (1, 64, 127));
    play (juce::MidiMessage::noteOn (1, 70, (juce::uint8) 100));
    pulled.engine->setMidiInputTarget (1, 1);
    play (juce::MidiMessage::controllerEvent (1, 64, 0));

    ASSERT_EQ (pedals.size(), 2u);
    EXPECT_EQ (pedals[0].track, 0);
    EXPECT_EQ (pedals[1].track, 0);
    EXPECT_FALSE (pedals[1].on);

    // Track A disappears: its note-off has nowhere to go and reaches no other track.
    project.tracks.erase (project.tracks.begin());
    received.clear();
    installRecordingProcessors();
    play (juce::MidiMessage::noteOff (1, 70));
    EXPECT_TRUE (received.empty());
}

TEST (LiveMidiRouter, OwnerListsKeepOrderAndOverwriteTheNewestSlotWhenFull)
{
    LiveMidiRouter router;
    for (juce::uint64 owner = 1; owner <= 130; ++owner)
        router.noteOn (3, 40, owner);
    EXPECT_EQ (router.heldCount (3, 40), 128);

    bool had = false;
    EXPECT_EQ (router.noteOff (3, 40, had), 1u);
    EXPECT_TRUE (had);
    router.releaseAll();
    EXPECT_EQ (router.heldCount (3, 40), 0);
    router.noteOff (3, 40, had);
    EXPECT_FALSE (had);
    EXPECT_EQ (LiveMidiRouter::ownerHash (""), 0u);
}

//==============================================================================
namespace
{
class ExternalOutputTest : public AppDataTest
{
protected:
    void SetUp() override
    {
        devices.outputs = { juce::MidiDeviceInfo ("GM Out", "out-a") };
        midi.setDeviceAccess (&devices);
        ASSERT_TRUE (midi.openOutput ("out-a"));
        pulled.engine->midiEngine = &midi;

        project.tracks.clear();
        project.masterVolume = 1.0f;
        for (const auto& [id, channel] : { std::pair { "piano", 1 }, std::pair { "bass", 1 }, std::pair { "drums", 10 } })
        {
            auto track = makeTrack (id, channel);
            MidiClip clip;
            clip.id = juce::String (id) + "-clip";
            clip.startTick = 0;
            clip.lengthTick = 1920;
            Note note;
            note.pitch = channel == 10 ? 36 : 60;
            note.startTick = 0;
            note.durationTick = 240;
            clip.notes.push_back (note);
            track.clips.push_back (clip);
            project.tracks.push_back (track);
        }
    }

    void TearDown() override
    {
        pulled.engine->midiEngine = nullptr;
        midi.closeOutput();
    }

    std::vector<juce::MidiMessage> sent() const
    {
        std::vector<juce::MidiMessage> out;
        for (const auto& [message, due] : devices.outputLogs.at ("out-a").scheduled)
            out.push_back (message);
        return out;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    FakeMidiDevices devices;
    MidiEngine midi;
    PulledEngine pulled { 48000.0, 480 };
    MusicProject project;
};
} // namespace

TEST_F (ExternalOutputTest, BuiltInTracksCycleChannelsAndDrumsKeepTen)
{
    pulled.load (project);
    pulled.start();
    pulled.transport.play();
    pulled.render (4);

    std::set<int> channels;
    for (const auto& m : sent())
        if (m.isNoteOn())
            channels.insert (m.getChannel());
    EXPECT_EQ (channels, (std::set<int> { 1, 2, 10 }));

    // Volume and pan are sent once per track: CC 7 folds the mixer (sqrt of volume), CC 10 the pan.
    int volumeMessages = 0;
    for (const auto& m : sent())
        volumeMessages += m.isControllerOfType (7) ? 1 : 0;
    EXPECT_EQ (volumeMessages, 3);
}

TEST_F (ExternalOutputTest, MutedTrackDropsNoteOnsAndHardResetClearsEveryChannel)
{
    project.tracks[1].muted = true;
    project.tracks[0].volume = 0.25f;
    project.tracks[0].pan = 1.0f;
    pulled.load (project);
    pulled.start();
    pulled.transport.play();
    pulled.render (2);

    int pianoControllers = 0;
    for (const auto& m : sent())
    {
        EXPECT_FALSE (m.isNoteOn() && m.getChannel() == 2) << "the muted track's note-on went out";
        if (m.isControllerOfType (7) && m.getChannel() == 1)
        {
            EXPECT_EQ (m.getControllerValue(), 64); // round(127 * sqrt(0.25))
            ++pianoControllers;
        }
        if (m.isControllerOfType (10) && m.getChannel() == 1)
        {
            EXPECT_EQ (m.getControllerValue(), 127); // 64 + 63
            ++pianoControllers;
        }
    }
    EXPECT_EQ (pianoControllers, 2);

    devices.outputLogs["out-a"].scheduled.clear();
    pulled.engine->requestHardReset();
    pulled.render (1);
    const auto after = sent();
    ASSERT_GE (after.size(), 32u);
    for (int ch = 1; ch <= 16; ++ch)
    {
        const auto& first = after[(size_t) (ch - 1) * 2];
        const auto& second = after[(size_t) (ch - 1) * 2 + 1];
        EXPECT_TRUE (first.isControllerOfType (123) && first.getChannel() == ch);
        EXPECT_TRUE (second.isControllerOfType (120) && second.getChannel() == ch);
    }
}

TEST_F (ExternalOutputTest, VolumeAndPanAreResentOnlyWhenTheirValuesChange)
{
    pulled.load (project);
    pulled.start();
    pulled.transport.play();
    pulled.render (2);

    const auto controllers = [this] (int number)
    {
        int n = 0;
        for (const auto& m : sent())
            n += m.isControllerOfType (number) ? 1 : 0;
        return n;
    };
    EXPECT_EQ (controllers (7), 3);
    devices.outputLogs["out-a"].scheduled.clear();

    pulled.render (5);
    EXPECT_EQ (controllers (7), 0);
    EXPECT_EQ (controllers (10), 0);

    project.tracks[2].volume = 0.5f; // the drum fader moves
    pulled.engine->applyProjectSettings (project);
    pulled.render (2);
    ASSERT_EQ (controllers (7), 1);
    for (const auto& m : sent())
        if (m.isControllerOfType (7))
            EXPECT_EQ (m.getChannel(), 10);
    EXPECT_EQ (controllers (10), 0);

    // Closing the output forgets what was sent: reopening sends the values again.
    midi.closeOutput();
    pulled.render (1);
    ASSERT_TRUE (midi.openOutput ("out-a"));
    devices.outputLogs["out-a"].scheduled.clear();
    pulled.render (1);
    EXPECT_EQ (controllers (7), 3);
}

// Tracks played on the external output: their meters and the master level follow the velocities
// they send, even with nothing audible in the mix (here the output is muted).
TEST_F (ExternalOutputTest, MetersFollowTheNotesSentToTheOutput)
{
    project.tracks.resize (1);
    project.tracks[0].clips[0].notes[0].velocity = 127;
    project.tracks[0].volume = 1.0f;
    pulled.load (project);
    pulled.engine->outputMuted = true;
    pulled.start();
    pulled.render (2);
    EXPECT_EQ (pulled.engine->getMasterLevel(), 0.0f); // stopped: nothing sent, nothing shown
    auto* processor = pulled.engine->getTrackProcessor (0);
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (processor->rmsLevel.load(), 0.0f);

    pulled.transport.play();
    pulled.render (1);
    ASSERT_TRUE (pulled.engine->outputSilenced.load());
    EXPECT_GE (processor->rmsLevel.load(), 0.35f);               // velocity 127 x volume 1, meter scale
    EXPECT_FLOAT_EQ (pulled.engine->getMasterLevel(), processor->rmsLevel.load()); // x master volume 1

    // The master volume scales the master meter.
    project.masterVolume = 0.5f;
    pulled.engine->setProject (project);
    pulled.transport.setPositionTicks (0);
    pulled.render (1);
    EXPECT_NEAR (pulled.engine->getMasterLevel(), 0.5f * processor->rmsLevel.load(), 1.0e-6f);

    // With the output closed the track makes no external meter level.
    midi.closeOutput();
    pulled.transport.stop();
    for (int b = 0; b < 200; ++b)
        pulled.render (1);
    EXPECT_EQ (pulled.engine->getMasterLevel(), 0.0f);
}
