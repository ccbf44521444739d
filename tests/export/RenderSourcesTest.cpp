#include "ExportTestSupport.h"

#include "audio/TrackMidiMessages.h"
#include "export/TrackRenderSources.h"

namespace velmora::test
{
namespace
{
constexpr double rate = 48000.0;
constexpr int samplesPerTick = 50; // 120 BPM, 480 ppq, 48 kHz

struct Sent
{
    int sample;
    bool on;
    int note;
};

std::vector<Sent> describe (const std::vector<RenderMidiEvent>& events)
{
    std::vector<Sent> list;
    for (const auto& e : events)
    {
        if (e.bytes.getSize() > 0)
        {
            const auto* b = static_cast<const juce::uint8*> (e.bytes.getData());
            list.push_back ({ e.sample, (b[0] & 0xf0) == 0x90 && b[2] > 0, b[1] });
        }
        else
        {
            list.push_back ({ e.sample, e.isNoteOn, e.note });
        }
    }
    return list;
}
} // namespace

TEST (TicksToSamples, ConvertsAndClamps)
{
    auto project = emptySong (0);
    struct Case { int ticks; int ppq; float bpm; double rate; double expected; };
    const Case cases[] = {
        { 480, 480, 120.0f, 48000.0, 24000.0 },
        { 1, 480, 120.0f, 48000.0, 50.0 },
        { 240, 480, 90.0f, 44100.0, 14700.0 },
        { -10, 480, 120.0f, 48000.0, 0.0 },              // negative ticks count as 0
        { 24, 1, 120.0f, 48000.0, 24000.0 },             // ppq at least 24
        { 480, 480, 1000.0f, 48000.0, 9600.0 },          // tempo at most 300
        { 480, 480, 120.0f, 1000.0, 4000.0 },            // rate at least 8000
        { 0x7fffffff, 480, 120.0f, 48000.0, 536870911.0 * 50.0 },
    };
    for (const auto& c : cases)
    {
        project.ppq = c.ppq;
        project.tempoBpm = c.bpm;
        EXPECT_DOUBLE_EQ (ticksToSamples (c.ticks, project, c.rate), c.expected) << c.ticks << " " << c.ppq << " " << c.bpm;
    }
    project.ppq = 480;
    project.tempoBpm = 120.0f;
    EXPECT_DOUBLE_EQ (ticksToSamples (7, project, 44100.0), 7.0 / 480.0 * 0.5 * 44100.0); // keeps the fraction
}

TEST (TrackRenderEvents, OrderAndClampsAtOneSample)
{
    auto project = emptySong (1);
    auto& track = project.tracks[0];
    // A note ending where the same pitch starts again, and two notes starting together (64 before 60
    // in the clip).
    addNote (track, 0, 10, 62);
    addNote (track, 10, 10, 62);
    addNote (track, 30, 5, 64);
    addNote (track, 30, 5, 60);
    addNote (track, 40, 5, 130); // played and released as 127
    addNote (track, 50, 0, 61);  // one tick long

    const auto events = describe (buildTrackRenderEvents (track, project, rate, 1000000));
    const std::vector<std::tuple<int, bool, int>> expected {
        { 0, true, 62 },
        { 10 * samplesPerTick, false, 62 }, { 10 * samplesPerTick, true, 62 },
        { 20 * samplesPerTick, false, 62 },
        { 30 * samplesPerTick, true, 60 }, { 30 * samplesPerTick, true, 64 },
        { 35 * samplesPerTick, false, 64 }, { 35 * samplesPerTick, false, 60 },
        { 40 * samplesPerTick, true, 127 }, { 45 * samplesPerTick, false, 127 },
        { 50 * samplesPerTick, true, 61 }, { 51 * samplesPerTick, false, 61 },
    };
    ASSERT_EQ (events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (events[i].sample, std::get<0> (expected[i])) << i;
        EXPECT_EQ (events[i].on, std::get<1> (expected[i])) << i;
        EXPECT_EQ (events[i].note, std::get<2> (expected[i])) << i;
    }
}

TEST (TrackRenderEvents, RenderEdgesMutedClipsAndChannel)
{
    auto project = emptySong (1);
    auto& track = project.tracks[0];
    track.instrument.midiChannel = 3;
    addNote (track, -20, 40, 70);  // starts before its clip: note-on moves to sample 0
    addNote (track, 100, 400, 72); // ends after the render: note-off at the last sample
    addNote (track, 300, 10, 74);  // starts after the render: dropped
    addNote (track, -40, 10, 76);  // ends before the render: dropped

    MidiClip muted;
    muted.clipMuted = true;
    Note silent;
    silent.startTick = 5;
    muted.notes.push_back (silent);
    track.clips.push_back (muted);

    const int renderLength = 200 * samplesPerTick;
    const auto raw = buildTrackRenderEvents (track, project, rate, renderLength);
    const auto events = describe (raw);
    ASSERT_EQ (events.size(), 4u);
    EXPECT_EQ (events[0].sample, 0);
    EXPECT_EQ (events[0].note, 70);
    EXPECT_EQ (events[1].sample, 20 * samplesPerTick);
    EXPECT_EQ (events[2].sample, 100 * samplesPerTick);
    EXPECT_EQ (events[3].sample, renderLength - 1);
    EXPECT_FALSE (events[3].on);
    for (const auto& e : raw)
        EXPECT_EQ (e.channel, 3);
    EXPECT_EQ (static_cast<const juce::uint8*> (raw[3].bytes.getData())[0], 0x82);
}

TEST (TrackRenderEvents, SourceMidiKeepsBytesAndOrder)
{
    auto project = emptySong (1);
    auto& track = project.tracks[0];
    track.instrument.midiChannel = 2;
    MidiClip clip;
    clip.sourceMidi = true;
    clip.startTick = 10;
    Note note;
    note.pitch = 60;
    note.startTick = 0;
    note.durationTick = 20;
    note.velocity = 90;
    note.releaseAsNoteOn = true;
    note.midiOnOrder = 2;
    note.midiOffOrder = 1;
    clip.notes.push_back (note);
    clip.midiEvents.push_back (makeControllerEvent (0, 7, 100, 2));
    clip.midiEvents.back().order = 1;
    track.clips.push_back (clip);

    const auto source = buildSourceMidiEvents (track.clips[0], 2);
    ASSERT_EQ (source.size(), 3u);
    EXPECT_EQ (source[0].data.getSize(), 3u);
    EXPECT_EQ (static_cast<const juce::uint8*> (source[0].data.getData())[0], 0xb1); // order 1 before order 2
    EXPECT_EQ (static_cast<const juce::uint8*> (source[1].data.getData())[0], 0x91);
    const auto* release = static_cast<const juce::uint8*> (source[2].data.getData());
    EXPECT_EQ (source[2].tick, 20);
    EXPECT_EQ (release[0], 0x91); // released as a zero-velocity note-on
    EXPECT_EQ (release[2], 0);

    const auto events = buildTrackRenderEvents (track, project, rate, 1000000);
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].sample, 10 * samplesPerTick);
    EXPECT_EQ (events[0].order, 1);
    EXPECT_EQ (events[1].order, 2);
    EXPECT_EQ (events[2].sample, 30 * samplesPerTick);
    for (const auto& e : events)
        EXPECT_GT (e.bytes.getSize(), 0u);
}

//==============================================================================
namespace
{
DecodedAudioClip makeClip (juce::AudioBuffer<float> buffer, double start, double length)
{
    DecodedAudioClip clip;
    clip.buffer = std::move (buffer);
    clip.sampleRate = rate;
    clip.startSample = start;
    clip.lengthSamples = length;
    return clip;
}

juce::AudioBuffer<float> sine (int channels, int length, float frequency = 441.0f, double phase = 0.3)
{
    juce::AudioBuffer<float> buffer (channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            buffer.setSample (ch, i, 0.5f * (float) std::sin (phase + juce::MathConstants<double>::twoPi * frequency * i / rate));
    return buffer;
}

juce::AudioBuffer<float> mixAll (const std::vector<DecodedAudioClip>& clips, int length, int block = 480)
{
    juce::AudioBuffer<float> out (2, length);
    out.clear();
    juce::AudioBuffer<float> chunk (2, block);
    for (int pos = 0; pos < length; pos += block)
    {
        const auto n = std::min (block, length - pos);
        chunk.setSize (2, n, false, false, true);
        chunk.clear();
        mixAudioClipsIntoBlock (chunk, clips, pos, n, rate);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, pos, chunk, ch, 0, n);
    }
    return out;
}

juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double fileRate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), fileRate, (unsigned int) buffer.getNumChannels(), 24, {}, 0));
    EXPECT_NE (writer, nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}
} // namespace

TEST (AudioClipMix, MonoOnBothSidesAndFadeOnlyAtLoudEdges)
{
    // A sine cut in the middle at both ends, a mono clip starting at silence, placed across blocks.
    auto cut = sine (1, 4800);
    auto fromSilence = sine (1, 4800, 441.0f, 0.0);
    std::vector<DecodedAudioClip> clips;
    clips.push_back (makeClip (cut, 1000.0, 4800.0));
    const auto mixed = mixAll (clips, 8000);

    for (int i = 0; i < 8000; ++i)
        ASSERT_EQ (mixed.getSample (0, i), mixed.getSample (1, i)) << i; // mono feeds both sides

    // last = 4799, fade 240 samples: gain (last - f) / 240 at the end, f / 240 at the start.
    const auto last = 4799;
    EXPECT_FLOAT_EQ (mixed.getSample (0, 1000), 0.0f);
    EXPECT_NEAR (mixed.getSample (0, 1000 + 120), cut.getSample (0, 120) * 0.5f, 1e-6f);
    EXPECT_NEAR (mixed.getSample (0, 1000 + 2400), cut.getSample (0, 2400), 1e-6f);
    EXPECT_NEAR (mixed.getSample (0, 1000 + last - 240), cut.getSample (0, last - 240), 1e-6f);
    EXPECT_NEAR (mixed.getSample (0, 1000 + last - 60), cut.getSample (0, last - 60) * 0.25f, 1e-6f);
    EXPECT_FLOAT_EQ (mixed.getSample (0, 1000 + last), 0.0f);
    EXPECT_FLOAT_EQ (mixed.getSample (0, 999), 0.0f);
    EXPECT_FLOAT_EQ (mixed.getSample (0, 5800), 0.0f);

    // The first sample is 0: no fade-in, only the fade-out at the loud end.
    const auto plain = mixAll ({ makeClip (fromSilence, 0.0, 4800.0) }, 4800);
    for (int i = 0; i < 240; ++i)
        ASSERT_NEAR (plain.getSample (1, i), fromSilence.getSample (0, i), 1e-6f) << i;
}

TEST (AudioClipMix, StopsAtFileEndOrClipLengthAndKeepsChannels)
{
    juce::AudioBuffer<float> stereo (2, 1000);
    for (int i = 0; i < 1000; ++i)
    {
        stereo.setSample (0, i, 0.25f);
        stereo.setSample (1, i, -0.5f);
    }
    // Longer than its file: silent after sample 1000. Fades at both loud edges.
    const auto longer = mixAll ({ makeClip (stereo, 0.0, 3000.0) }, 3000);
    EXPECT_NEAR (longer.getSample (0, 500), 0.25f, 1e-6f);
    EXPECT_NEAR (longer.getSample (1, 500), -0.5f, 1e-6f);
    EXPECT_FLOAT_EQ (longer.getSample (0, 1000), 0.0f);
    EXPECT_FLOAT_EQ (longer.getSample (0, 2000), 0.0f);

    // Shorter than its file: stops at the clip length.
    juce::AudioBuffer<float> longFile (2, 2000);
    for (int i = 0; i < 2000; ++i)
    {
        longFile.setSample (0, i, 0.25f);
        longFile.setSample (1, i, -0.5f);
    }
    const auto shorter = mixAll ({ makeClip (longFile, 0.0, 800.0) }, 1000);
    EXPECT_NEAR (shorter.getSample (0, 400), 0.25f, 1e-6f);
    EXPECT_FLOAT_EQ (shorter.getSample (0, 800), 0.0f);

    // A single loud sample contributes nothing.
    juce::AudioBuffer<float> one (1, 1);
    one.setSample (0, 0, 1.0f);
    const auto single = mixAll ({ makeClip (one, 10.0, 1.0) }, 100);
    EXPECT_FLOAT_EQ (single.getMagnitude (0, 100), 0.0f);
}

TEST (AudioClipLoad, DecodesResamplesAndRefusesBadFiles)
{
    const ScopedAppData data;
    auto project = emptySong (0);

    AudioClip clip;
    clip.startTick = 480;
    clip.lengthTick = 960;
    clip.filePath = writeWav (data.folder().getChildFile ("mono.wav"), sine (1, 44100), 44100.0).getFullPathName();

    DecodedAudioClip decoded;
    ASSERT_TRUE (loadExportAudioClip (clip, decoded, project, rate));
    EXPECT_EQ (decoded.buffer.getNumChannels(), 1);
    EXPECT_EQ (decoded.buffer.getNumSamples(), 48000);
    EXPECT_EQ (decoded.sampleRate, rate);
    EXPECT_EQ (decoded.startSample, 24000.0);
    EXPECT_EQ (decoded.lengthSamples, 48000.0);

    juce::AudioBuffer<float> six (6, 100);
    for (int ch = 0; ch < 6; ++ch)
        for (int i = 0; i < 100; ++i)
            six.setSample (ch, i, 0.1f * (float) (ch + 1));
    clip.filePath = writeWav (data.folder().getChildFile ("six.wav"), six, rate).getFullPathName();
    clip.lengthTick = 0;
    ASSERT_TRUE (loadExportAudioClip (clip, decoded, project, rate));
    EXPECT_EQ (decoded.buffer.getNumChannels(), 2);
    EXPECT_NEAR (decoded.buffer.getSample (0, 50), 0.1f, 1e-4f);
    EXPECT_NEAR (decoded.buffer.getSample (1, 50), 0.2f, 1e-4f);
    EXPECT_EQ (decoded.lengthSamples, 50.0); // length at least one tick

    for (const auto& bad : { data.folder().getChildFile ("missing.wav").getFullPathName(), juce::String ("relative.wav"), juce::String() })
    {
        clip.filePath = bad;
        EXPECT_FALSE (loadExportAudioClip (clip, decoded, project, rate)) << bad;
    }
    const auto text = data.folder().getChildFile ("text.wav");
    text.replaceWithText ("not audio");
    clip.filePath = text.getFullPathName();
    EXPECT_FALSE (loadExportAudioClip (clip, decoded, project, rate));
}
} // namespace velmora::test
