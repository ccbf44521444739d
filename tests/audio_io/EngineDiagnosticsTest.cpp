#include "AudioIoSupport.h"

#include "core/SessionMarker.h"
#include "audio/EngineDiagnostics.h"

#include <limits>
#include <regex>

using namespace velmora::test;

namespace
{
class DiagnosticsTest : public AppDataTest
{
protected:
    // One track playing a constant stereo clip at the given level; master volume as given.
    void loadLoudClip (PulledEngine& pulled, float level, float masterVolume)
    {
        const auto file = appData().getChildFile ("loud.wav");
        juce::AudioBuffer<float> dc (2, 48000 * 4);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (dc.getWritePointer (ch), level, dc.getNumSamples());
        writeWavFile (file, dc, 48000.0);

        MusicProject project;
        project.tracks.clear();
        project.masterVolume = masterVolume;
        auto track = makeTrack ("loud");
        AudioClip clip;
        clip.id = "c";
        clip.filePath = file.getFullPathName();
        clip.lengthTick = 3840;
        track.audioClips.push_back (clip);
        project.tracks.push_back (track);
        pulled.load (project);
    }

    juce::ScopedJuceInitialiser_GUI juce;
};
} // namespace

TEST_F (DiagnosticsTest, OversBeforeProtectionAreReportedOncePerFiveSeconds)
{
    LogCapture log;
    PulledEngine pulled (48000.0, 480);
    loadLoudClip (pulled, 0.9f, 2.0f);
    pulled.start();
    pulled.transport.play();

    const auto out = pulled.render (50);
    // Protection keeps the device below full scale...
    EXPECT_LE (juce::jmax (out.getMagnitude (0, 0, out.getNumSamples()), out.getMagnitude (1, 0, out.getNumSamples())), 1.0f);
    // ...while the mix behind it went over, which is what the overload line reports.
    EXPECT_GT (pulled.engine->outputOversSinceReport.load(), 0);

    pulled.engine->timerCallback();
    EXPECT_EQ (log.countStarting ("[AudioEngine] OUTPUT OVERLOAD: peak="), 1);
    EXPECT_EQ (log.countStarting ("[AudioEngine] OUTPUT PROTECTION: mix peak="), 1);

    // Within 5 s of the last report the counts are dropped, not carried over.
    pulled.render (20);
    pulled.engine->timerCallback();
    EXPECT_EQ (log.countStarting ("[AudioEngine] OUTPUT OVERLOAD: peak="), 1);
    EXPECT_EQ (pulled.engine->outputOversSinceReport.load(), 0);
}

TEST_F (DiagnosticsTest, MixBelowFullScaleReportsNoOverload)
{
    LogCapture log;
    PulledEngine pulled (48000.0, 480);
    loadLoudClip (pulled, 0.2f, 1.0f);
    pulled.start();
    pulled.transport.play();
    pulled.render (30);
    pulled.engine->timerCallback();
    EXPECT_EQ (log.countStarting ("[AudioEngine] OUTPUT OVERLOAD"), 0);
    EXPECT_EQ (log.countStarting ("[AudioEngine] OUTPUT PROTECTION"), 0);
}

TEST (EngineDiagnostics, OversCountOnlyFiniteSamplesAboveFullScale)
{
    float left[] = { 0.5f, 1.5f, -2.0f, std::numeric_limits<float>::infinity() };
    float right[] = { std::numeric_limits<float>::quiet_NaN(), 1.0f, -1.0f, 0.0f };
    const float* channels[] = { left, nullptr, right };
    const auto measured = measureOvers (channels, 3, 4);
    EXPECT_EQ (measured.overs, 2);
    EXPECT_FLOAT_EQ (measured.peak, 2.0f);
    EXPECT_EQ (retiredObjectName (nullptr, nullptr), "empty");
}

TEST_F (DiagnosticsTest, RetiredProcessorsAreDestroyedWithActivityLogLines)
{
    checkPreviousSession();
    ASSERT_TRUE (sessionMarkerActive());
    {
        PulledEngine pulled (48000.0, 480);
        std::vector<std::unique_ptr<TrackProcessor>> processors;
        processors.push_back (std::make_unique<TrackProcessor>());
        processors.back()->instrumentPluginId = "synth-id";
        pulled.engine->installTrackProcessors (std::move (processors));
        pulled.engine->installTrackProcessors ({}); // the first list is retired
        pulled.engine->destroyRetiredProcessors (true);
    }
    const auto log = pluginActivityLogFile().loadFileAsString();
    endSession();

    juce::StringArray lines;
    lines.addLines (log.trimEnd());
    ASSERT_GE (lines.size(), 2);
    EXPECT_TRUE (std::regex_match (lines[lines.size() - 2].toStdString(),
                                   std::regex ("[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} destroy begin: track processor synth-id")));
    EXPECT_TRUE (lines[lines.size() - 1].endsWith (" destroy end: track processor synth-id"));
}
