#include "AudioIoSupport.h"

#include "audio/AudioClipPlayback.h"
#include "audio/StreamingResampler.h"

#include <cmath>

using namespace velmora::test;

namespace
{
juce::AudioBuffer<float> constant (int channels, int n, float value)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, n);
    return b;
}

juce::AudioBuffer<float> sine (int n, double frequency, double rate, float level)
{
    juce::AudioBuffer<float> b (1, n);
    for (int i = 0; i < n; ++i)
        b.setSample (0, i, level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate));
    return b;
}

double rmsOf (const juce::AudioBuffer<float>& b, int start, int length)
{
    double sum = 0.0;
    for (int i = start; i < start + length; ++i)
        sum += (double) b.getSample (0, i) * b.getSample (0, i);
    return std::sqrt (sum / length);
}
} // namespace

TEST (SincResampler, LengthFollowsTheRateRatio)
{
    struct Case { int n; double from, to; };
    for (const auto& c : { Case { 44100, 44100.0, 48000.0 }, Case { 1000, 44100.0, 48000.0 }, Case { 4410, 48000.0, 44100.0 },
                           Case { 7, 44100.0, 48000.0 }, Case { 96000, 96000.0, 48000.0 } })
    {
        const auto out = resampleAudioBuffer (constant (2, c.n, 0.25f), c.from, c.to);
        EXPECT_EQ (out.getNumSamples(), (int) std::ceil ((double) c.n * c.to / c.from)) << c.n << " " << c.from << "->" << c.to;
        EXPECT_EQ (out.getNumChannels(), 2);
    }
}

TEST (SincResampler, DcStaysConstantToTheEnds)
{
    for (const auto& rates : { std::pair { 44100.0, 48000.0 }, std::pair { 48000.0, 44100.0 }, std::pair { 96000.0, 44100.0 } })
    {
        const auto out = resampleAudioBuffer (constant (1, 3000, 0.5f), rates.first, rates.second);
        float worst = 0.0f;
        for (int i = 0; i < out.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (out.getSample (0, i) - 0.5f));
        EXPECT_LE (worst, 1.0e-6f) << rates.first << "->" << rates.second;
    }
}

TEST (SincResampler, EqualRatesAreBitExactAndExactPositionsPassUnchanged)
{
    juce::Random random (7);
    juce::AudioBuffer<float> noise (2, 1000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 1000; ++i)
            noise.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);

    const auto out = resampleAudioBuffer (noise, 48000.0, 48000.0);
    ASSERT_EQ (out.getNumSamples(), 1000);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (out.getReadPointer (ch), noise.getReadPointer (ch), sizeof (float) * 1000), 0);

    EXPECT_EQ (sincInterpolate (noise.getReadPointer (0), 1000, 123.0, 1.0), noise.getSample (0, 123));
    EXPECT_EQ (sincInterpolate (noise.getReadPointer (0), 1000, -0.5, 1.0), 0.0f);
    EXPECT_EQ (sincInterpolate (noise.getReadPointer (0), 1000, 1000.0, 1.0), 0.0f);
    EXPECT_EQ (sincInterpolate (noise.getReadPointer (0), 0, 0.0, 1.0), 0.0f);
}

TEST (SincResampler, BlockByBlockMatchesTheSineAtTheNewRate)
{
    // Fed in blocks of any size, the stream gives the same samples, and they are the sine's own
    // values at the target rate's instants (edges aside, where the filter sees the repeated ends).
    struct Case { double from, to; };
    for (const auto& c : { Case { 44100.0, 48000.0 }, Case { 48000.0, 44100.0 }, Case { 44056.0, 48000.0 }, Case { 96000.0, 48000.0 } })
    {
        const auto in = sine (20000, 1000.0, c.from, 0.5f);
        const auto whole = resampleAudioBuffer (in, c.from, c.to);
        for (const int block : { 1, 7, 4096 })
        {
            StreamingResampler resampler (1, c.from, c.to);
            std::vector<float> out;
            const auto sink = [&out] (const float* const* data, int n) { out.insert (out.end(), data[0], data[0] + n); };
            for (int from = 0; from < in.getNumSamples(); from += block)
            {
                const float* channel[] = { in.getReadPointer (0, from) };
                resampler.push (channel, juce::jmin (block, in.getNumSamples() - from), sink);
            }
            resampler.finish (sink);
            ASSERT_EQ ((int) out.size(), whole.getNumSamples()) << c.from << "->" << c.to << " in blocks of " << block;
            for (int i = 0; i < whole.getNumSamples(); ++i)
                ASSERT_EQ (out[(size_t) i], whole.getSample (0, i)) << c.from << "->" << c.to << " in blocks of " << block << " at " << i;
        }
        float worst = 0.0f;
        for (int i = 200; i < whole.getNumSamples() - 200; ++i)
            worst = juce::jmax (worst, std::abs (whole.getSample (0, i) - 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / c.to)));
        EXPECT_LT (worst, 1.0e-3f) << c.from << "->" << c.to;
    }
}

TEST (SincResampler, SineKeepsItsLevel)
{
    const auto in = sine (44100, 1000.0, 44100.0, 0.5f);
    const auto out = resampleAudioBuffer (in, 44100.0, 48000.0);
    EXPECT_NEAR (rmsOf (out, 2000, 40000), 0.5 / std::sqrt (2.0), 0.002);
}

//==============================================================================
class ClipPlaybackTest : public AppDataTest
{
protected:
    void SetUp() override { folder = appData().getChildFile ("clips"); folder.createDirectory(); }

    // One track with one clip of the given file, at startTick.
    MusicProject projectWithClip (const juce::File& file, int startTick, int lengthTick)
    {
        MusicProject project;
        project.tracks.clear();
        project.masterVolume = 1.0f;
        auto track = makeTrack ("t1");
        AudioClip clip;
        clip.id = "c1";
        clip.filePath = file.getFullPathName();
        clip.startTick = startTick;
        clip.lengthTick = lengthTick;
        track.audioClips.push_back (clip);
        project.tracks.push_back (track);
        return project;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder;
};

TEST_F (ClipPlaybackTest, NonZeroStartFadesInOver5msAndSilentStartPlaysUntouched)
{
    PulledEngine pulled (48000.0, 480);
    const auto loud = folder.getChildFile ("dc.wav");
    writeWavFile (loud, constant (1, 48000, 0.5f), 48000.0);

    // 120 BPM, 480 ppq: tick 480 is 0.5 s = 24000 samples = block 50.
    pulled.load (projectWithClip (loud, 480, 960));
    pulled.start();
    pulled.transport.play();
    const auto out = pulled.render (100);

    const auto start = 24000;
    EXPECT_EQ (out.getSample (0, start - 1), 0.0f);
    const auto full = out.getSample (0, start + 2000);
    ASSERT_GT (full, 0.05f);
    EXPECT_NEAR (out.getSample (0, start), 0.0f, 1.0e-6f);
    EXPECT_NEAR (out.getSample (0, start + 120) / full, 0.5f, 0.01f);
    EXPECT_NEAR (out.getSample (0, start + 239) / full, 239.0f / 240.0f, 0.01f);
    EXPECT_NEAR (out.getSample (0, start + 240) / full, 1.0f, 1.0e-4f);
    // A mono file feeds both channels alike.
    EXPECT_EQ (out.getSample (0, start + 3000), out.getSample (1, start + 3000));

    // A file that starts with silence gets no fade-in.
    PulledEngine quietStart (48000.0, 480);
    auto shaped = constant (1, 48000, 0.5f);
    shaped.clear (0, 0, 10);
    const auto quiet = folder.getChildFile ("quiet-start.wav");
    writeWavFile (quiet, shaped, 48000.0);
    quietStart.load (projectWithClip (quiet, 480, 960));
    quietStart.start();
    quietStart.transport.play();
    const auto out2 = quietStart.render (100);
    EXPECT_NEAR (out2.getSample (0, start + 20) / out2.getSample (0, start + 2000), 1.0f, 1.0e-4f);
}

TEST_F (ClipPlaybackTest, FileAtAnotherRateIsConvertedAndStoppingFadesOut)
{
    PulledEngine pulled (48000.0, 480);
    const auto file = folder.getChildFile ("dc44.wav");
    writeWavFile (file, constant (2, 44100 * 2, 0.5f), 44100.0);
    pulled.load (projectWithClip (file, 0, 1920));
    pulled.start();

    const auto entry = pulled.engine->getCachedAudioFile (file.getFullPathName());
    ASSERT_NE (entry, nullptr);
    EXPECT_EQ (entry->resampledRate, 48000.0);
    EXPECT_EQ (entry->resampled.getNumSamples(), (int) std::ceil (88200.0 * 48000.0 / 44100.0));

    pulled.transport.play();
    const auto playing = pulled.render (20);
    const auto level = playing.getSample (0, 5000);
    EXPECT_GT (level, 0.05f);

    pulled.transport.stop();
    const auto stopping = pulled.render (2);
    // Linear fade over 240 samples from the stop, then silence.
    EXPECT_NEAR (stopping.getSample (0, 0) / level, 1.0f, 0.01f);
    EXPECT_NEAR (stopping.getSample (0, 120) / level, 0.5f, 0.02f);
    EXPECT_EQ (stopping.getSample (0, 300), 0.0f);
}

TEST_F (ClipPlaybackTest, UnchangedFileIsReusedAndEditedFileDecodedAgain)
{
    PulledEngine pulled (48000.0, 480);
    const auto file = folder.getChildFile ("edit.wav");
    writeWavFile (file, constant (1, 4800, 0.25f), 48000.0);
    const auto project = projectWithClip (file, 0, 100);

    pulled.engine->setProject (project);
    const auto first = pulled.engine->getCachedAudioFile (file.getFullPathName());
    ASSERT_NE (first, nullptr);
    pulled.engine->setProject (project);
    EXPECT_EQ (pulled.engine->getCachedAudioFile (file.getFullPathName()), first);

    writeWavFile (file, constant (1, 4800, 0.75f), 48000.0);
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    pulled.engine->setProject (project);
    const auto second = pulled.engine->getCachedAudioFile (file.getFullPathName());
    ASSERT_NE (second, nullptr);
    EXPECT_NE (second, first);
    EXPECT_FLOAT_EQ (second->resampled.getSample (0, 10), 0.75f);

    // A clip that is gone from the project leaves the cache; a missing file never enters it.
    MusicProject empty;
    pulled.engine->setProject (empty);
    EXPECT_EQ (pulled.engine->getCachedAudioFile (file.getFullPathName()), nullptr);
    const auto missing = folder.getChildFile ("missing.wav");
    pulled.engine->setProject (projectWithClip (missing, 0, 100));
    EXPECT_EQ (pulled.engine->getCachedAudioFile (missing.getFullPathName()), nullptr);
}

TEST_F (ClipPlaybackTest, ShortClipInMidBlockFadesOverHalfItsLength)
{
    PulledEngine pulled (48000.0, 480);
    const auto file = folder.getChildFile ("eight.wav");
    writeWavFile (file, constant (1, 8, 0.5f), 48000.0);
    // Tick 485 is sample 24,250: 250 samples into block 50.
    pulled.load (projectWithClip (file, 485, 10));
    pulled.start();
    pulled.transport.play();
    const auto out = pulled.render (52);

    const auto at = [&out] (int n) { return out.getSample (0, 24250 + n); };
    EXPECT_EQ (at (-1), 0.0f);
    EXPECT_EQ (at (0), 0.0f);
    ASSERT_GT (at (3), 0.0f);
    // Edge gain min(7 - n, n) / 3.5: 0, 1/3.5, 2/3.5, 3/3.5, 3/3.5, 2/3.5, 1/3.5, 0.
    EXPECT_NEAR (at (1) / at (3), 1.0f / 3.0f, 1.0e-4f);
    EXPECT_NEAR (at (2) / at (3), 2.0f / 3.0f, 1.0e-4f);
    EXPECT_NEAR (at (4) / at (3), 1.0f, 1.0e-4f);
    EXPECT_NEAR (at (6) / at (3), 1.0f / 3.0f, 1.0e-4f);
    EXPECT_EQ (at (7), 0.0f);
    EXPECT_EQ (at (8), 0.0f);
}

TEST_F (ClipPlaybackTest, DeviceRateChangeConvertsEveryCachedFileOnce)
{
    const auto file = folder.getChildFile ("rate.wav");
    writeWavFile (file, constant (2, 48000, 0.5f), 48000.0);

    PulledEngine pulled (48000.0, 480);
    pulled.load (projectWithClip (file, 0, 960));
    pulled.start();
    const auto at48 = pulled.engine->getCachedAudioFile (file.getFullPathName());
    ASSERT_NE (at48, nullptr);
    EXPECT_EQ (at48->resampledRate, 48000.0);
    EXPECT_EQ (at48->resampled.getNumSamples(), 48000);

    HeadlessAudioDevice slower ("Slower", "Test", 44100.0, 441);
    pulled.engine->audioDeviceAboutToStart (&slower);
    const auto at44 = pulled.engine->getCachedAudioFile (file.getFullPathName());
    ASSERT_NE (at44, nullptr);
    EXPECT_NE (at44, at48); // published entries are replaced, never changed
    EXPECT_EQ (at48->resampledRate, 48000.0);
    EXPECT_EQ (at44->resampledRate, 44100.0);
    EXPECT_EQ (at44->resampled.getNumSamples(), 44100);

    pulled.engine->audioDeviceAboutToStart (&slower); // same rate: nothing converted again
    EXPECT_EQ (pulled.engine->getCachedAudioFile (file.getFullPathName()), at44);
}
