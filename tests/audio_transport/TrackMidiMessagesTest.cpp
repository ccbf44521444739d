#include "MidiTestSupport.h"

#include "audio/TrackMidiMessages.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace
{
std::vector<Msg> setupMessages (const Track& track)
{
    juce::MidiBuffer buffer;
    appendChannelSetupMessages (track, buffer);
    return messagesOf (buffer);
}

MidiClip sourceClip()
{
    MidiClip clip;
    clip.sourceMidi = true;
    return clip;
}
} // namespace

TEST (TrackMidiMessages, OutputChannel)
{
    struct Case { const char* name; juce::String kind; int channel; bool sourceMidi; int expected; };
    const Case cases[] {
        { "built-in", "builtin_synth", 5, false, 5 },
        { "built-in channel 0", "builtin_synth", 0, false, 1 },
        { "built-in channel -3", "builtin_synth", -3, false, 1 },
        { "built-in channel 20", "builtin_synth", 20, false, 16 },
        { "vst3 without source MIDI", "vst3", 7, false, 1 },
        { "vst without source MIDI", "vst", 7, false, 1 },
        { "vst3 with source MIDI", "vst3", 7, true, 7 },
        { "vst3 with source MIDI channel 99", "vst3", 99, true, 16 },
    };

    for (const auto& c : cases)
    {
        Track t = builtInTrack (c.channel);
        t.instrument.kind = c.kind;
        t.clips.push_back (MidiClip {});
        if (c.sourceMidi)
            t.clips.push_back (sourceClip());

        EXPECT_EQ (outputMidiChannel (t), c.expected) << c.name;
    }
}

TEST (TrackMidiMessages, DrumChannelGetsOnlyVolumePanExpression)
{
    Track t = builtInTrack (10);
    t.instrument.gmProgram = 0;
    t.instrument.gmBankMsb = -1;
    t.instrument.gmBankLsb = -1;
    t.midiVolume = 100;
    t.midiPan = 30;
    t.midiExpression = 90;

    EXPECT_EQ (setupMessages (t), setupOf (10, 100, 30, 90));
}

TEST (TrackMidiMessages, SetupSendsBanksProgramAndClampedLevels)
{
    Track t = builtInTrack (3);
    t.instrument.gmBankMsb = 200;
    t.instrument.gmBankLsb = 5;
    t.instrument.gmProgram = 200;
    t.midiVolume = -5;
    t.midiPan = 300;
    t.midiExpression = 64;

    const std::vector<Msg> expected { cc (0, 3, 0, 127), cc (0, 3, 32, 5), program (0, 3, 127),
                                      cc (0, 3, 7, 0), cc (0, 3, 10, 127), cc (0, 3, 11, 64) };
    EXPECT_EQ (setupMessages (t), expected);

    t.instrument.midiChannel = 0; // plays on channel 1
    t.instrument.gmBankMsb = t.instrument.gmBankLsb = -1;
    t.instrument.gmProgram = 5;
    EXPECT_EQ (setupMessages (t), concat ({ program (0, 1, 5) }, setupOf (1, 0, 127, 64)));
}

TEST (TrackMidiMessages, PluginAndSourceMidiTracksGetNoSetup)
{
    Track plugin = builtInTrack (2);
    plugin.instrument.kind = "vst3";
    plugin.instrument.gmProgram = 4;
    EXPECT_TRUE (setupMessages (plugin).empty());

    plugin.clips.push_back (sourceClip());
    EXPECT_EQ (outputMidiChannel (plugin), 2);
    EXPECT_TRUE (setupMessages (plugin).empty());

    Track builtIn = builtInTrack (2);
    builtIn.clips.push_back (sourceClip());
    EXPECT_TRUE (setupMessages (builtIn).empty());
}

TEST (TrackMidiMessages, ReleaseSilencesTheOutputChannel)
{
    Track t = builtInTrack (4);
    const SoundingNote sounding[] { { 11, 60 }, { 12, 64 }, { 13, 67 } };
    juce::MidiBuffer buffer;
    appendNoteReleaseMessages (t, sounding, buffer);

    const std::vector<Msg> expected { cc (0, 4, 64, 0), cc (0, 4, 123, 0), noteOff (0, 4, 60, 0),
                                      noteOff (0, 4, 64, 0), noteOff (0, 4, 67, 0) };
    EXPECT_EQ (messagesOf (buffer), expected);

    // A plug-in track plays, and is released, on channel 1.
    t.instrument.kind = "vst3";
    buffer.clear();
    appendNoteReleaseMessages (t, {}, buffer);
    EXPECT_EQ (messagesOf (buffer), (std::vector<Msg> { cc (0, 1, 64, 0), cc (0, 1, 123, 0) }));
}
