// hasAudioSignal on WAV files that sox writes.

#include "selftest/fixtures/SelfTestSupport.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
class AudioSignal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("signal");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Runs sox with these arguments; false (with its output) when it fails.
    ::testing::AssertionResult sox (const juce::StringArray& arguments)
    {
        juce::StringArray command { "sox" };
        command.addArray (arguments);
        juce::ChildProcess process;
        if (! process.start (command))
            return ::testing::AssertionFailure() << "sox could not be started (is the sox package installed?)";
        const auto output = process.readAllProcessOutput();
        if (process.getExitCode() != 0)
            return ::testing::AssertionFailure() << "sox failed: " << output;
        return ::testing::AssertionSuccess();
    }

    // A stereo 32-bit float WAV of `frames` silent frames, except `value` at one sample.
    juce::File writeOneSample (const juce::String& name, int frames, int frame, int channel, float value)
    {
        juce::HeapBlock<float> samples ((size_t) frames * 2, true);
        samples[(size_t) frame * 2 + (size_t) channel] = value;
        const auto raw = folder.getChildFile (name + ".f32");
        raw.replaceWithData (samples.get(), (size_t) frames * 2 * sizeof (float));
        const auto wav = folder.getChildFile (name + ".wav");
        EXPECT_TRUE (sox ({ "-t", "f32", "-r", "44100", "-c", "2", raw.getFullPathName(), "-e", "floating-point", "-b", "32",
                            wav.getFullPathName() }));
        return wav;
    }

    juce::File folder;
};

TEST_F (AudioSignal, DigitalSilenceIsNoSignal)
{
    const auto silence = folder.getChildFile ("silence.wav");
    ASSERT_TRUE (sox ({ "-D", "-r", "44100", "-n", "-c", "2", "-b", "16", silence.getFullPathName(), "trim", "0", "1" }));
    EXPECT_FALSE (hasAudioSignal (silence));

    // The same length with a tone is a signal (the file is read at all).
    const auto tone = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (sox ({ "-D", "-r", "44100", "-n", "-c", "2", "-b", "16", tone.getFullPathName(), "synth", "1", "sine", "440" }));
    EXPECT_TRUE (hasAudioSignal (tone));
}

TEST_F (AudioSignal, OnlyTheFirstFourMillionSamplesCount)
{
    const auto late = folder.getChildFile ("late.wav");
    ASSERT_TRUE (sox ({ "-D", "-r", "44100", "-n", "-c", "1", "-e", "floating-point", "-b", "32", late.getFullPathName(),
                        "synth", "2000s", "sine", "440", "pad", "4000000s" }));
    EXPECT_FALSE (hasAudioSignal (late));

    const auto justInside = folder.getChildFile ("inside.wav");
    ASSERT_TRUE (sox ({ "-D", "-r", "44100", "-n", "-c", "1", "-e", "floating-point", "-b", "32", justInside.getFullPathName(),
                        "synth", "2000s", "sine", "440", "pad", "3999000s" }));
    EXPECT_TRUE (hasAudioSignal (justInside));
}

TEST_F (AudioSignal, OneSampleAboveTheThresholdInAnyChannelIsASignal)
{
    EXPECT_TRUE (hasAudioSignal (writeOneSample ("left", 44100, 1234, 0, 0.0002f)));
    EXPECT_TRUE (hasAudioSignal (writeOneSample ("right", 44100, 44099, 1, -0.0002f)));
    EXPECT_FALSE (hasAudioSignal (writeOneSample ("below", 44100, 1234, 1, 0.00009f)));
}

TEST_F (AudioSignal, UnreadableFilesAreNoSignal)
{
    const auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("not audio at all");
    EXPECT_FALSE (hasAudioSignal (text));
    EXPECT_FALSE (hasAudioSignal (folder.getChildFile ("missing.wav")));

    const auto empty = folder.getChildFile ("empty.wav");
    ASSERT_TRUE (sox ({ "-D", "-r", "44100", "-n", "-c", "2", "-b", "16", empty.getFullPathName(), "trim", "0", "0" }));
    EXPECT_FALSE (hasAudioSignal (empty));
}
} // namespace
