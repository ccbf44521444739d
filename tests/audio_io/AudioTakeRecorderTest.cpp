#include "AudioIoSupport.h"

#include "audio/AudioTakeRecorder.h"

#include <cmath>
#include <thread>

using namespace velmora::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 480;

class TakeRecorderTest : public AppDataTest
{
protected:
    void SetUp() override
    {
        folder = appData().getChildFile ("takes");
        project.tracks.clear();
        project.tracks.push_back (makeTrack ("target"));
    }

    // Feeds the recorder the way the callback does: blocks of 480 frames, paced so that the disk
    // thread keeps up with a test that runs faster than real time.
    void feed (const std::function<float (int frame, int channel)>& signal, int frames, int channels, int positionTicks)
    {
        juce::AudioBuffer<float> input (channels, block);
        for (int done = 0; done < frames; done += block)
        {
            for (int ch = 0; ch < channels; ++ch)
                for (int s = 0; s < block; ++s)
                    input.setSample (ch, s, signal (done + s, ch));
            recorder.writeInput (input.getArrayOfReadPointers(), channels, block, true, positionTicks);
            if ((done / block) % 40 == 39)
                std::this_thread::sleep_for (std::chrono::milliseconds (15));
        }
    }

    juce::File folder;
    MusicProject project;
    AudioTakeRecorder recorder;
};

float toneAfter (int frame, int silentFrames)
{
    return frame < silentFrames ? 0.0f : 0.5f * (float) std::cos (2.0 * juce::MathConstants<double>::pi * 440.0 * (frame - silentFrames) / rate);
}
} // namespace

TEST_F (TakeRecorderTest, LeadingSilenceIsTrimmedTo10msBeforeTheFirstLoudSample)
{
    const auto file = folder.getChildFile ("take1.wav");
    juce::String error;
    ASSERT_TRUE (recorder.startTake (0, 0, file, rate, 0, &error)) << error;

    const auto silent = (int) (3 * rate);
    feed ([] (int frame, int) { return toneAfter (frame, silent); }, silent + (int) rate, 2, 100);
    ASSERT_TRUE (recorder.finishTake (project, 120.0f, 480, &error)) << error;
    EXPECT_TRUE (error.isEmpty());

    double fileRate = 0.0;
    int bits = 0;
    const auto audio = readWavFile (file, &fileRate, &bits);
    EXPECT_EQ (bits, 24);
    EXPECT_EQ (fileRate, rate);
    ASSERT_EQ (audio.getNumChannels(), 2);
    ASSERT_EQ (audio.getNumSamples(), 48000 + 480);
    EXPECT_LE (audio.getMagnitude (0, 479), 0.01f);
    EXPECT_NEAR (audio.getSample (0, 480), 0.5f, 1.0e-4f);
    EXPECT_FALSE (folder.getChildFile ("take1_trim.wav").exists());

    ASSERT_EQ (project.tracks[0].audioClips.size(), 1u);
    const auto& clip = project.tracks[0].audioClips[0];
    // 960 ticks per second: 143,520 frames cut = 2870.4 ticks after the first block's tick 100.
    EXPECT_EQ (clip.startTick, 100 + 2870);
    EXPECT_EQ (clip.lengthTick, 970);
    EXPECT_EQ (clip.sourceLengthSamples, 48480);
    EXPECT_EQ (clip.sourceNumChannels, 2);
    EXPECT_EQ (clip.sourceSampleRate, rate);
    EXPECT_EQ (clip.filePath, file.getFullPathName());
    EXPECT_EQ (clip.name, "take1");
    EXPECT_EQ (clip.id.length(), 32);
}

TEST_F (TakeRecorderTest, LatencyMovesTheClipEarlierButNeverBeforeZero)
{
    struct Case { int firstBlockTick, latency, expectedStart; };
    int n = 0;
    for (const auto& c : { Case { 500, 480, 490 }, Case { 5, 480, 0 }, Case { 500, 0, 500 }, Case { 500, -20, 500 } })
    {
        const auto file = folder.getChildFile ("lat" + juce::String (n++) + ".wav");
        juce::String error;
        ASSERT_TRUE (recorder.startTake (0, 0, file, rate, c.latency, &error)) << error;
        // Loud from the first sample: nothing is trimmed.
        feed ([] (int frame, int) { return toneAfter (frame, 0); }, 4800, 2, c.firstBlockTick);
        ASSERT_TRUE (recorder.finishTake (project, 120.0f, 480, &error)) << error;
        EXPECT_EQ (project.tracks[0].audioClips.back().startTick, c.expectedStart) << c.firstBlockTick << " " << c.latency;
        project.tracks[0].audioClips.clear();
    }
}

TEST_F (TakeRecorderTest, MonoInputIsRecordedOnBothSidesAndQuietTakeStaysWhole)
{
    const auto file = folder.getChildFile ("mono.wav");
    ASSERT_TRUE (recorder.startTake (0, 0, file, rate, 0, nullptr));
    // Quiet throughout (never above 0.01): the take keeps its leading part.
    feed ([] (int frame, int) { return 0.008f * (float) std::sin (frame * 0.05); }, 9600, 1, 0);
    ASSERT_TRUE (recorder.finishTake (project, 120.0f, 480, nullptr));

    const auto audio = readWavFile (file);
    ASSERT_EQ (audio.getNumChannels(), 2);
    EXPECT_EQ (audio.getNumSamples(), 9600);
    for (int s = 0; s < 9600; s += 97)
        EXPECT_EQ (audio.getSample (0, s), audio.getSample (1, s));
    EXPECT_GT (audio.getMagnitude (0, 0, 9600), 0.005f);
}

TEST_F (TakeRecorderTest, ErrorsKeepRecordedAudioOnDisk)
{
    juce::String error = "stale";
    EXPECT_FALSE (recorder.finishTake (project, 120.0f, 480, &error));
    EXPECT_EQ (error, "No active audio recording take.");

    EXPECT_FALSE (recorder.startTake (0, 0, folder.getChildFile ("x.wav"), 1000.0, 0, &error));
    EXPECT_EQ (error, "Audio device is not running.");

    const auto blocker = appData().getChildFile ("not-a-folder");
    blocker.replaceWithText ("file");
    const auto blocked = blocker.getChildFile ("take.wav");
    EXPECT_FALSE (recorder.startTake (0, 0, blocked, rate, 0, &error));
    EXPECT_EQ (error, "Could not create recording folder:\n" + blocker.getFullPathName());
    EXPECT_FALSE (recorder.isActive());

    // Nothing captured: the empty file goes.
    const auto empty = folder.getChildFile ("empty.wav");
    ASSERT_TRUE (recorder.startTake (0, 0, empty, rate, 0, &error));
    EXPECT_TRUE (error.isEmpty());
    recorder.writeInput (nullptr, 0, block, true, 0);
    EXPECT_FALSE (recorder.finishTake (project, 120.0f, 480, &error));
    EXPECT_EQ (error, "No audio input was captured.");
    EXPECT_FALSE (empty.exists());

    // A take whose track is gone, or whose timing is invalid, stays on disk and names its file.
    struct Case { int target; float tempo; int ppq; const char* text; };
    int n = 0;
    for (const auto& c : { Case { 3, 120.0f, 480, "Audio recording target track no longer exists." },
                           Case { -1, 120.0f, 480, "Audio recording target track no longer exists." },
                           Case { 0, 0.0f, 480, "Invalid project timing while saving audio recording." },
                           Case { 0, 120.0f, 0, "Invalid project timing while saving audio recording." } })
    {
        const auto file = folder.getChildFile ("kept" + juce::String (n++) + ".wav");
        ASSERT_TRUE (recorder.startTake (c.target, 0, file, rate, 0, &error));
        feed ([] (int frame, int) { return toneAfter (frame, 0); }, 4800, 2, 0);
        EXPECT_FALSE (recorder.finishTake (project, c.tempo, c.ppq, &error));
        EXPECT_EQ (error, juce::String (c.text) + "\nThe recording was kept:\n" + file.getFullPathName());
        EXPECT_EQ (readWavFile (file).getNumSamples(), 4800);
        EXPECT_FALSE (recorder.isActive());
    }
    EXPECT_TRUE (project.tracks[0].audioClips.empty());
}

TEST_F (TakeRecorderTest, SecondTakeClosesAndKeepsTheOpenOne)
{
    const auto first = folder.getChildFile ("first.wav");
    const auto second = folder.getChildFile ("second.wav");
    ASSERT_TRUE (recorder.startTake (0, 0, first, rate, 0, nullptr));
    feed ([] (int frame, int) { return toneAfter (frame, 0); }, 4800, 2, 0);

    ASSERT_TRUE (recorder.startTake (0, 0, second, rate, 0, nullptr));
    EXPECT_EQ (recorder.getKeptTakeFile(), first);
    EXPECT_EQ (readWavFile (first).getNumSamples(), 4800);

    // A take that captured nothing leaves no empty file behind when the next one starts.
    const auto third = folder.getChildFile ("third.wav");
    ASSERT_TRUE (recorder.startTake (0, 0, third, rate, 0, nullptr));
    EXPECT_FALSE (second.exists());
    EXPECT_EQ (recorder.getKeptTakeFile(), first);

    // Aborting is the user's discard: that file goes.
    recorder.abortTake();
    EXPECT_FALSE (third.exists());
    EXPECT_TRUE (first.existsAsFile());
}

TEST_F (TakeRecorderTest, NothingIsWrittenUnlessPlayingAndRecording)
{
    const auto file = folder.getChildFile ("idle.wav");
    ASSERT_TRUE (recorder.startTake (0, 0, file, rate, 0, nullptr));
    juce::AudioBuffer<float> input (2, block);
    input.clear();
    recorder.writeInput (input.getArrayOfReadPointers(), 2, block, false, 0);
    EXPECT_EQ (recorder.getSamplesWritten(), 0);
    recorder.writeInput (input.getArrayOfReadPointers(), 2, block, true, 0);
    EXPECT_EQ (recorder.getSamplesWritten(), block);
    recorder.abortTake();
}

TEST_F (TakeRecorderTest, EngineCallbackHandsTheDeviceInputToTheRecorder)
{
    juce::ScopedJuceInitialiser_GUI juce;
    PulledEngine pulled (rate, block);
    pulled.engine->takeRecorder = &recorder;
    pulled.start();

    const auto file = folder.getChildFile ("engine.wav");
    ASSERT_TRUE (recorder.startTake (0, 0, file, rate, 0, nullptr));
    juce::AudioBuffer<float> input (1, block);
    for (int s = 0; s < block; ++s)
        input.setSample (0, s, 0.25f);

    pulled.render (3, input.getArrayOfReadPointers(), 1); // stopped: nothing recorded
    EXPECT_EQ (recorder.getSamplesWritten(), 0);

    pulled.transport.setPositionTicks (240);
    pulled.transport.setRecording (true);
    pulled.transport.play();
    pulled.render (4, input.getArrayOfReadPointers(), 1);
    EXPECT_EQ (recorder.getSamplesWritten(), 4 * block);

    // A block without device outputs renders nothing and moves no time: its input is not taken.
    pulled.engine->audioDeviceIOCallbackWithContext (input.getArrayOfReadPointers(), 1, nullptr, 0, block, {});
    EXPECT_EQ (recorder.getSamplesWritten(), 4 * block);

    ASSERT_TRUE (recorder.finishTake (project, 120.0f, 480, nullptr));
    EXPECT_EQ (project.tracks[0].audioClips.at (0).startTick, 240);
    EXPECT_FLOAT_EQ (readWavFile (file).getSample (1, 100), 0.25f);
}
