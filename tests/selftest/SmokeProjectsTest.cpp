// The fixture songs of the self-tests: their contents, their tabs and their round trip through
// the project file text, including the configured tone song on the tone fixture instrument.
#include "TestAppData.h"

#include "model/MusicProject.h"
#include "selftest/fixtures/SelfTestSupport.h"
#include "selftest/fixtures/SmokeProjects.h"

#include <gtest/gtest.h>

namespace
{
std::vector<int> pitchesOf (const MidiClip& clip)
{
    std::vector<int> pitches;
    for (const auto& note : clip.notes)
        pitches.push_back (note.pitch);
    return pitches;
}

TEST (SmokeProjects, ExportAndTwoTabSongsHoldTheirFixtureContent)
{
    const auto song = makeExportSmokeProject();
    EXPECT_EQ (song.ppq, 480);
    EXPECT_FLOAT_EQ (song.tempoBpm, 120.0f);
    EXPECT_FLOAT_EQ (song.masterVolume, 0.8f);
    ASSERT_EQ (song.tracks.size(), 1u);
    const auto& track = song.tracks[0];
    EXPECT_EQ (track.id, "smoke-track-1");
    EXPECT_EQ (track.name, "Export Smoke");
    EXPECT_EQ (track.instrument.kind, "builtin_synth");
    EXPECT_FLOAT_EQ (track.volume, 0.85f);
    ASSERT_EQ (track.clips.size(), 1u);
    EXPECT_EQ (track.clips[0].id, "smoke-clip-1");
    EXPECT_EQ (track.clips[0].lengthTick, 4 * 480);
    EXPECT_EQ (pitchesOf (track.clips[0]), (std::vector<int> { 60, 64, 67, 72 }));
    const auto& last = track.clips[0].notes[3];
    EXPECT_EQ (last.id, "smoke-note-4");
    EXPECT_EQ (last.startTick, 4 * 480);
    EXPECT_EQ (last.durationTick, 240);
    EXPECT_EQ (last.velocity, 96);

    const auto two = makeTwoTabSmokeProject();
    ASSERT_EQ (two.tracks.size(), 2u);
    const auto& drums = two.tracks[1];
    EXPECT_EQ (drums.role, "drums");
    EXPECT_EQ (drums.instrument.midiChannel, 10);
    EXPECT_FLOAT_EQ (drums.pan, -0.25f);
    EXPECT_TRUE (drums.eq.lowEnabled);
    EXPECT_FLOAT_EQ (drums.eq.lowGainDb, 2.5f);
    EXPECT_TRUE (drums.comp.enabled);
    EXPECT_FLOAT_EQ (drums.comp.thresholdDb, -18.0f);
    EXPECT_EQ (pitchesOf (drums.clips[0]), (std::vector<int> { 36, 42, 36, 42, 36, 42, 36, 42 }));
    EXPECT_EQ (drums.clips[0].notes[7].startTick, 7 * 240);
    EXPECT_EQ (drums.clips[0].notes[7].durationTick, 120);
    ASSERT_EQ (two.tabs.size(), 2u);
    EXPECT_EQ (two.tabs[0].id, "smoke-tab");
    EXPECT_EQ (two.tabs[0].trackIndices, std::vector<int> { 0 });
    EXPECT_EQ (two.tabs[1].id, "smoke-tab-2");
    EXPECT_EQ (two.tabs[1].name, "Drums Tab");
    EXPECT_EQ (two.tabs[1].trackIndices, std::vector<int> { 1 });
}

TEST (SmokeProjects, FixtureSongsSurviveTheirFileText)
{
    velmora::test::ScopedAppData scratch;
    MusicProject tone;
    ASSERT_TRUE (tone.loadFromJsonText (juce::File (VELMORA_FIXTURE_TONE_SONG).loadFileAsString()));

    const std::pair<const char*, MusicProject> songs[] = {
        { "export", makeExportSmokeProject() },
        { "two tabs", makeTwoTabSmokeProject() },
        { "tone song", tone },
    };
    for (const auto& [name, song] : songs)
    {
        const auto text = song.toJsonText();
        MusicProject reloaded;
        ASSERT_TRUE (reloaded.loadFromJsonText (text)) << name;
        EXPECT_EQ (reloaded.toJsonText(), text) << name;
        if (juce::String (name) == "two tabs")
        {
            ASSERT_EQ (reloaded.tabs.size(), 2u);
            EXPECT_EQ (reloaded.tabs[0].trackIndices, std::vector<int> { 0 });
            EXPECT_EQ (reloaded.tabs[1].trackIndices, std::vector<int> { 1 });
        }
    }

    // The tone song: two tracks on the tone fixture's bundle, one built-in track, about 14 s.
    ASSERT_EQ (tone.tracks.size(), 3u);
    for (int i : { 0, 1 })
    {
        EXPECT_EQ (tone.tracks[i].instrument.kind, "vst3");
        EXPECT_EQ (tone.tracks[i].instrument.pluginId, VELMORA_TONE_FIXTURE_BUNDLE);
    }
    EXPECT_TRUE (juce::File::isAbsolutePath (VELMORA_TONE_FIXTURE_BUNDLE));
    EXPECT_EQ (tone.tracks[2].instrument.kind, "builtin_synth");
    const double seconds = tone.getContentEndTick() / (double) tone.ppq * 60.0 / tone.tempoBpm;
    EXPECT_NEAR (seconds, 14.0, 0.5);
}

TEST (SmokeProjects, SignalCheckIsTheAudioSignalCheck)
{
    velmora::test::ScopedAppData scratch;
    const auto silent = scratch.folder().getChildFile ("silent.wav");
    const auto loud = scratch.folder().getChildFile ("loud.wav");
    for (const auto& [file, level] : { std::pair { silent, 0.0f }, std::pair { loud, 0.25f } })
    {
        juce::AudioBuffer<float> buffer (1, 4800);
        buffer.clear();
        buffer.setSample (0, 2400, level);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    EXPECT_FALSE (fileHasSignal (silent));
    EXPECT_TRUE (fileHasSignal (loud));
    EXPECT_EQ (fileHasSignal (scratch.folder().getChildFile ("missing.wav")), hasAudioSignal (scratch.folder().getChildFile ("missing.wav")));
}
} // namespace
