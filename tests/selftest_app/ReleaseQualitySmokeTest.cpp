// The release quality run's own rules: the restore tolerance, the benchmark's signal check, the
// count of notated notes, and the refusal without an isolated application-data folder.
#include "TestAppData.h"
#include "score/ScoreDocument.h"
#include "selftest/InstalledInstrumentSmoke.h"
#include "selftest/ReleaseQualitySmoke.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

namespace
{
TEST (ReleaseQualityRestore, ValueCountsAsRestoredWithinFiveThousandths)
{
    struct Row { double value; bool restored; };
    const Row rows[] = { { 0.37, true }, { 0.374, true }, { 0.376, false }, { 0.366, true }, { 0.364, false }, { 0.9, false } };
    for (const auto& row : rows)
        EXPECT_EQ (isRestoredValue (row.value, 0.37), row.restored) << row.value;
}

// A stereo file of the given length holding a steady tone that is never exactly zero.
juce::AudioBuffer<float> toneOf (int length)
{
    juce::AudioBuffer<float> audio (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            audio.setSample (ch, i, 0.1f * std::sin (0.06f * (float) i) + (i % 2 == 0 ? 0.001f : -0.001f));
    return audio;
}

TEST (ReleaseQualityBenchmark, SignalCheckFindsDropoutsBrokenSamplesAndShortFiles)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    struct Row
    {
        const char* name;
        int length;
        int silentFrom, silentTo; // a digitally silent stretch (both channels), none when equal
        int badSample;            // -1: none
        float badValue;
        bool passed;
        int silentBlocks;
    };
    const Row rows[] = {
        { "steady tone", 240000, 0, 0, -1, 0.0f, true, 0 },
        { "exactly 72000 samples", 72000, 0, 0, -1, 0.0f, true, 0 },
        { "one sample short", 71999, 0, 0, -1, 0.0f, false, 0 },
        { "NaN after the sustain", 240000, 0, 0, 200000, nan, false, 0 },
        { "infinity in the sustain", 240000, 0, 0, 30000, infinity, false, 0 },
        { "dropout of one block", 240000, 40384, 40896, -1, 0.0f, false, 1 },
        { "dropout over two blocks", 240000, 24000, 25024, -1, 0.0f, false, 2 },
        { "silence before the sustain", 240000, 0, 24000, -1, 0.0f, true, 0 },
        { "silence after the sustain", 240000, 72000, 240000, -1, 0.0f, true, 0 },
        // The block at 71616 would end past 72000: it is not part of the sustain.
        { "silent last partial block", 240000, 71616, 72128, -1, 0.0f, true, 0 },
        { "all silent", 240000, 0, 240000, -1, 0.0f, false, 93 },
    };
    for (const auto& row : rows)
    {
        auto audio = toneOf (row.length);
        for (int ch = 0; ch < 2; ++ch)
        {
            if (row.silentTo > row.silentFrom)
                audio.clear (ch, row.silentFrom, row.silentTo - row.silentFrom);
            if (row.badSample >= 0)
                audio.setSample (ch, row.badSample, row.badValue);
        }
        const auto signal = checkBenchmarkSignal (audio);
        EXPECT_EQ (signal.passed, row.passed) << row.name;
        EXPECT_EQ (signal.silentBlocks, row.silentBlocks) << row.name;
        EXPECT_EQ (signal.allFinite, row.badSample < 0) << row.name;
    }

    // A silent block in one channel only is no dropout.
    auto oneChannel = toneOf (240000);
    oneChannel.clear (0, 30000, 4096);
    EXPECT_TRUE (checkBenchmarkSignal (oneChannel).passed);
    // A quiet but sounding file passes; one below the floor does not.
    auto quiet = toneOf (240000);
    quiet.applyGain (0.0002f);
    EXPECT_TRUE (checkBenchmarkSignal (quiet).passed);
    quiet.applyGain (0.01f);
    EXPECT_FALSE (checkBenchmarkSignal (quiet).passed);
}

Score::Event noteEvent (std::initializer_list<std::pair<int, bool>> pitches, bool rest = false)
{
    Score::Event event;
    event.rest = rest;
    for (const auto& [midi, tieStop] : pitches)
    {
        Score::Pitch pitch;
        pitch.midi = midi;
        pitch.tieStop = tieStop;
        pitch.tieStart = ! tieStop;
        event.pitches.push_back (pitch);
    }
    return event;
}

TEST (ReleaseQualityScore, NotatedNotesCountTiedNotesOnceAndSkipRests)
{
    struct Row { const char* name; std::vector<std::vector<std::vector<Score::Event>>> parts; int notes; };
    const Row rows[] = {
        { "empty", {}, 0 },
        { "one note", { { { noteEvent ({ { 60, false } }) } } }, 1 },
        { "a rest", { { { noteEvent ({}, true) } } }, 0 },
        // A rest event that carries a pitch (its display position) is still a rest.
        { "a rest with a position", { { { noteEvent ({ { 60, false } }, true) } } }, 0 },
        { "a note tied over the bar line", { { { noteEvent ({ { 60, false } }) }, { noteEvent ({ { 60, true } }) } } }, 1 },
        { "a note tied three times", { { { noteEvent ({ { 60, false } }), noteEvent ({ { 60, true } }) },
                                         { noteEvent ({ { 60, true } }), noteEvent ({}, true) } } }, 1 },
        { "a chord", { { { noteEvent ({ { 60, false }, { 64, false }, { 67, false } }) } } }, 3 },
        { "two parts", { { { noteEvent ({ { 60, false } }) } }, { { noteEvent ({ { 48, false } }), noteEvent ({}, true) } } }, 2 },
    };
    for (const auto& row : rows)
    {
        Score::Document document;
        for (const auto& measures : row.parts)
        {
            Score::Part part;
            for (const auto& events : measures)
            {
                Score::Measure measure;
                measure.events = events;
                part.measures.push_back (measure);
            }
            document.parts.push_back (part);
        }
        EXPECT_EQ (countNotatedNotes (document), row.notes) << row.name;
    }
}

// Without VELMORA_APPDATA the run ends before it writes anything (the account token above all).
TEST (ReleaseQualityRun, RefusesWithoutIsolatedAppData)
{
    const auto folder = juce::File::createTempFile ("release-quality-refusal");
    bool passed = false;
    juce::String error;
    {
        const velmora::test::ScopedEnv noAppData ("VELMORA_APPDATA", nullptr);
        testing::internal::CaptureStderr();
        passed = runReleaseQualitySmoke (folder);
        error = juce::String (testing::internal::GetCapturedStderr());
    }

    EXPECT_FALSE (passed);
    EXPECT_EQ (error, "Set isolated VELMORA_APPDATA for release quality smoke.\n");
    EXPECT_FALSE (folder.exists());
}
} // namespace
