#include "ExportTestSupport.h"

#include "core/Localisation.h"

#include <atomic>

namespace velmora::test
{
namespace
{
bool render (const MusicProject& project, juce::AudioBuffer<float>& out, const AudioExportSettings& settings,
             PluginHost* host = nullptr, juce::String* message = nullptr, int trackIndex = -1, bool respectMuteSolo = true,
             std::function<void (double)> progress = {})
{
    return renderProjectOffline (project, out, settings, host, trackIndex, respectMuteSolo, std::move (progress), 0.0, 0.85, message);
}

// Message thread and fresh app data (texts read the language setting, plug-in loads write their log).
class OfflineRenderTest : public AppDataTest
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInit;
};
} // namespace

TEST_F (OfflineRenderTest, LengthFollowsContentTailAndLimit)
{
    struct Case { const char* what; std::function<void (MusicProject&, AudioExportSettings&)> change; int samples; };
    const Case cases[] = {
        { "no effects", [] (MusicProject&, AudioExportSettings&) {}, 192000 },
        { "bypassed missing insert", [] (MusicProject& p, AudioExportSettings&)
          {
              FxSlot slot;
              slot.pluginId = "VST3-Missing-1-2";
              slot.bypass = true;
              p.tracks[0].fxChain = { slot };
          }, 288000 },
        { "reverb", [] (MusicProject& p, AudioExportSettings&)
          {
              p.tracks[0].reverb.enabled = true;
              p.tracks[0].reverb.mix = 0.3f;
              p.tracks[0].reverb.roomSize = 1.0f;
          }, 384000 },
        { "long delay", [] (MusicProject& p, AudioExportSettings&)
          {
              p.tracks[0].delay.enabled = true;
              p.tracks[0].delay.mix = 0.3f;
              p.tracks[0].delay.timeMs = 5000.0f;
              p.tracks[0].delay.feedback = 0.95f;
          }, 1536000 },
        { "one second limit", [] (MusicProject&, AudioExportSettings& s) { s.maxSeconds = 1.0; }, 48000 },
    };

    for (const auto& c : cases)
    {
        auto project = emptySong (1);
        auto settings = exportSettings();
        c.change (project, settings);
        juce::AudioBuffer<float> out;
        juce::String message;
        ASSERT_TRUE (render (project, out, settings, nullptr, &message)) << c.what << ": " << message;
        EXPECT_TRUE (message.isEmpty()) << c.what;
        EXPECT_EQ (out.getNumChannels(), 2) << c.what;
        EXPECT_EQ (out.getNumSamples(), c.samples) << c.what;
        EXPECT_EQ (out.getSample (0, out.getNumSamples() - 1), 0.0f) << c.what;
        EXPECT_EQ (out.getSample (1, out.getNumSamples() - 1), 0.0f) << c.what;
    }
}

TEST_F (OfflineRenderTest, TailSeconds)
{
    auto project = emptySong (2);
    EXPECT_DOUBLE_EQ (exportTailSeconds (project), 2.0);
    project.tracks[1].delay = { true, 500.0f, -0.5f, 0.2f, {} };   // negative feedback: one repeat
    EXPECT_DOUBLE_EQ (exportTailSeconds (project), 2.0);
    project.tracks[1].delay = { true, 3000.0f, 0.005f, 0.2f, {} }; // feedback below 0.01: one repeat
    EXPECT_DOUBLE_EQ (exportTailSeconds (project), 3.0);
    project.tracks[1].delay = { true, 100.0f, 0.5f, 0.2f, {} };
    EXPECT_NEAR (exportTailSeconds (project), 2.0, 1e-12);
    project.tracks[1].delay.timeMs = 300.0f;
    EXPECT_NEAR (exportTailSeconds (project), 0.3 * std::log (0.001) / std::log (0.5), 1e-9);
    project.tracks[1].delay.mix = 0.0f;
    project.tracks[0].reverb = { true, 3.0f, 0.5f, 1.0f, 0.0f, {} }; // no mix: no tail
    EXPECT_DOUBLE_EQ (exportTailSeconds (project), 2.0);
    project.masterFxChain.push_back ({});
    EXPECT_DOUBLE_EQ (exportTailSeconds (project), 4.0);
}

TEST_F (OfflineRenderTest, SelectionAndSilentFailures)
{
    auto project = emptySong (3);
    addNote (project.tracks[0], 0, 480, 60);
    addNote (project.tracks[1], 0, 480, 64);
    project.tracks[0].pan = -1.0f; // left only
    project.tracks[1].pan = 1.0f;  // right only
    auto settings = exportSettings();
    juce::AudioBuffer<float> out;
    juce::String message ("kept");

    EXPECT_FALSE (render (project, out, settings, nullptr, &message, 3));
    EXPECT_EQ (message, "kept");

    auto allMuted = project;
    for (auto& t : allMuted.tracks)
        t.muted = true;
    EXPECT_FALSE (render (allMuted, out, settings, nullptr, &message));
    EXPECT_EQ (message, "kept");
    EXPECT_FALSE (render (emptySong (0), out, settings, nullptr, &message));
    EXPECT_EQ (message, "kept");

    // A muted track rendered by index is heard.
    ASSERT_TRUE (render (allMuted, out, settings, nullptr, &message, 0));
    EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.01f);

    struct Case { const char* what; bool mute0, solo0, mute1, solo1, respect; bool left, right; };
    const Case cases[] = {
        { "all", false, false, false, false, true, true, true },
        { "muted left", true, false, false, false, true, false, true },
        { "solo right", false, false, false, true, true, false, true },
        { "solo but muted", false, false, true, true, true, false, false },
        { "ignored flags", true, false, false, true, false, true, true },
    };
    for (const auto& c : cases)
    {
        auto p = project;
        p.tracks[0].muted = c.mute0;
        p.tracks[0].solo = c.solo0;
        p.tracks[1].muted = c.mute1;
        p.tracks[1].solo = c.solo1;
        const auto ok = render (p, out, settings, nullptr, &message, -1, c.respect);
        if (! c.left && ! c.right)
        {
            EXPECT_FALSE (ok) << c.what;
            continue;
        }
        ASSERT_TRUE (ok) << c.what;
        EXPECT_EQ (out.getMagnitude (0, 0, out.getNumSamples()) > 0.01f, c.left) << c.what;
        EXPECT_EQ (out.getMagnitude (1, 0, out.getNumSamples()) > 0.01f, c.right) << c.what;
    }
    EXPECT_EQ (message, "kept");
}

TEST_F (OfflineRenderTest, CancelTexts)
{
    auto project = emptySong (1);
    std::atomic<bool> cancel { true };
    auto settings = exportSettings();
    settings.cancelFlag = &cancel;
    juce::AudioBuffer<float> out;

    juce::String empty;
    EXPECT_FALSE (render (project, out, settings, nullptr, &empty));
    EXPECT_EQ (empty, "Cancelled.");

    juce::String existing ("Earlier text");
    EXPECT_FALSE (render (project, out, settings, nullptr, &existing));
    EXPECT_EQ (existing, "Earlier text");

    // Cancelled once the track blocks are done: the master pass stops with "Cancelled.".
    PluginHost host (false);
    host.knownPlugins.addType (describeFixtureBundle ("Velmora Test Gain"));
    FxSlot slot;
    slot.pluginId = host.knownPlugins.getTypes()[0].createIdentifierString();
    slot.pluginName = "Gain";
    project.masterFxChain = { slot };
    cancel = false;
    int masterStarted = 0;
    juce::String inMaster;
    EXPECT_FALSE (render (project, out, settings, &host, &inMaster, -1, true, [&] (double value)
    {
        if (value >= 0.85)
        {
            ++masterStarted;
            cancel = true;
        }
    }));
    EXPECT_EQ (masterStarted, 1);
    EXPECT_EQ (inMaster, "Cancelled.");
}

TEST_F (OfflineRenderTest, ProgressRunsFromStartToEnd)
{
    std::vector<double> values;
    juce::AudioBuffer<float> out;
    ASSERT_TRUE (renderProjectOffline (emptySong (1), out, exportSettings(), nullptr, -1, true,
                                       [&] (double v) { values.push_back (v); }, 0.1, 0.6, nullptr));
    ASSERT_GE (values.size(), 2u);
    EXPECT_DOUBLE_EQ (values.front(), 0.1);
    EXPECT_DOUBLE_EQ (values.back(), 0.6);
    EXPECT_TRUE (std::is_sorted (values.begin(), values.end()));
}

TEST_F (OfflineRenderTest, MasterTexts)
{
    auto project = emptySong (1);
    FxSlot slot;
    slot.pluginId = "VST3-Unknown-1-2";
    slot.pluginName = "Unknown FX";
    project.masterFxChain = { slot };
    juce::AudioBuffer<float> out;

    juce::String message ("before");
    EXPECT_FALSE (render (project, out, exportSettings(), nullptr, &message));
    EXPECT_EQ (message, "Master FX host unavailable: Unknown FX");

    PluginHost host (false);
    message = "before";
    EXPECT_FALSE (render (project, out, exportSettings(), &host, &message));
    EXPECT_EQ (message, "before\nMaster FX not found: VST3-Unknown-1-2");

    // In the interface language, as the failure box shows them.
    setCurrentUiLanguage (UiLanguage::German);
    message = {};
    EXPECT_FALSE (render (project, out, exportSettings(), nullptr, &message));
    EXPECT_EQ (message, juce::String::fromUTF8 ("Kein Host für den Master-Effekt verfügbar: Unknown FX"));
    message = {};
    EXPECT_FALSE (render (project, out, exportSettings(), &host, &message));
    EXPECT_EQ (message, "Master-Effekt nicht gefunden: VST3-Unknown-1-2");
    setCurrentUiLanguage (UiLanguage::English);

    project.masterFxChain[0].bypass = true; // a bypassed chain needs no host
    message = {};
    EXPECT_TRUE (render (project, out, exportSettings(), nullptr, &message));
    EXPECT_TRUE (message.isEmpty());
}

TEST_F (ExportPluginTest, LatencyIsAlignedAndNaNNeverReachesTheOutput)
{
    auto project = emptySong (2);
    addNote (project.tracks[0], 480, 480, 60);
    addNote (project.tracks[1], 480, 480, 60);
    project.tracks[0].pan = -1.0f;
    project.tracks[1].pan = 1.0f;
    project.tracks[1].fxChain = { slotFor (latency) };

    juce::AudioBuffer<float> out;
    juce::String message;
    ASSERT_TRUE (render (project, out, exportSettings(), &host, &message)) << message;
    EXPECT_EQ (out.getNumSamples(), 288000); // 2 s of content + the 4 s plug-in tail, no latency added
    const auto left = firstLoudSample (out, 0);
    const auto right = firstLoudSample (out, 1);
    ASSERT_GE (left, 24000);
    EXPECT_NEAR (right, left, 1);
    EXPECT_LT (left, 24000 + 200);

    // A NaN-writing insert, then the same plug-in on the master chain.
    project.tracks[1].fxChain = { slotFor (nan) };
    ASSERT_TRUE (render (project, out, exportSettings(), &host, &message)) << message;
    EXPECT_TRUE (allFinite (out));
    project.tracks[1].fxChain.clear();
    project.masterFxChain = { slotFor (nan) };
    ASSERT_TRUE (render (project, out, exportSettings(), &host, &message)) << message;
    EXPECT_TRUE (allFinite (out));
    EXPECT_EQ (out.getSample (0, out.getNumSamples() - 1), 0.0f);

    // A master plug-in's latency is removed again.
    project.masterFxChain = { slotFor (latency) };
    juce::AudioBuffer<float> delayed;
    ASSERT_TRUE (render (project, delayed, exportSettings(), &host, &message)) << message;
    EXPECT_EQ (delayed.getNumSamples(), 288000);
    EXPECT_NEAR (firstLoudSample (delayed, 0), left, 1);
    EXPECT_TRUE (message.isEmpty());
}

TEST_F (ExportPluginTest, PluginInstrumentsAndTheirFailures)
{
    auto project = emptySong (2);
    useSynth (project.tracks[0]);
    addNote (project.tracks[0], 0, 480, 69);
    project.tracks[0].pan = -1.0f;
    addNote (project.tracks[1], 0, 480, 69);
    project.tracks[1].pan = 1.0f;

    juce::AudioBuffer<float> out;
    juce::String message;
    ASSERT_TRUE (render (project, out, exportSettings(), &host, &message)) << message;
    EXPECT_NEAR (firstLoudSample (out, 0), 0, 1);
    EXPECT_GT (out.getMagnitude (0, 0, 24000), 0.05f);

    const auto failure = instrumentFailureMessage (project.tracks[0].name);
    struct Case { const char* what; std::function<void (MusicInstrument&)> change; };
    const Case cases[] = {
        { "state of another plug-in", [] (MusicInstrument& i)
          {
              i.state = juce::MemoryBlock ("abc", 3);
              i.statePluginId = "VST3-Other-1-2";
          } },
        { "vst", [] (MusicInstrument& i) { i.kind = "vst"; } },
    };
    for (const auto& c : cases)
    {
        auto p = project;
        c.change (p.tracks[0].instrument);
        message = "first";
        EXPECT_FALSE (render (p, out, exportSettings(), &host, &message)) << c.what;
        EXPECT_EQ (message, "first\n" + failure) << c.what;
    }

    // An insert that is missing stops the export with its warning.
    auto withMissing = project;
    FxSlot missing;
    missing.pluginId = "VST3-Missing-1-2";
    missing.pluginName = "Missing FX";
    withMissing.tracks[1].fxChain = { missing };
    message = {};
    EXPECT_FALSE (render (withMissing, out, exportSettings(), &host, &message));
    EXPECT_EQ (message, "Skipped FX 'Missing FX': plugin is not available.");

    // Cancelled during the warm-up: the text is replaced.
    std::atomic<bool> cancel { true };
    auto settings = exportSettings();
    settings.cancelFlag = &cancel;
    message = "old";
    EXPECT_FALSE (render (project, out, settings, &host, &message));
    EXPECT_EQ (message, "Cancelled.");
}

// A plug-in that faults during the render is contained and the render fails with its text. Each
// case runs in a child process that ends with _Exit: the faulted instance is let go, never
// destroyed, and unloading its module at a normal exit would meet it.
TEST_F (ExportPluginTest, PluginsFaultingDuringTheRenderFailIt)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    struct Case
    {
        const char* name;
        const char* knob;                               // the fixture's misbehaviour switch
        std::function<void (MusicProject&)> setUp;
        std::function<juce::String (const MusicProject&)> expected;
    };
    const Case cases[] = {
        { "instrument faulting at its first note, after the warm-up", "VELMORA_FIXTURE_CRASH_ON_NOTE",
          [this] (MusicProject& p)
          {
              const auto crashing = describeFixtureBundle ("Velmora Test Crash In Audio");
              host.knownPlugins.addType (crashing);
              p.tracks[1].instrument.kind = "vst3";
              p.tracks[1].instrument.preset = crashing.name;
              p.tracks[1].instrument.pluginId = crashing.createIdentifierString();
          },
          [] (const MusicProject& p) { return "first\nThe instrument plug-in of track '" + p.tracks[1].name + "' crashed while rendering, so the export was stopped."; } },
        { "master insert faulting in its pass", "VELMORA_FIXTURE_GAIN_CRASH",
          [this] (MusicProject& p) { p.masterFxChain = { slotFor (gain) }; },
          [] (const MusicProject&) { return juce::String ("first\nMaster FX crashed during render: Velmora Test Gain"); } },
    };
    const ScopedChildTemp childTemp (appData()); // each child ends with _Exit
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = [this, &c]
        {
            ScopedEnv knob (c.knob, "1");
            auto project = emptySong (2);
            useSynth (project.tracks[0]);
            addNote (project.tracks[0], 0, 480, 69);
            addNote (project.tracks[1], 480, 480, 60); // half a second in at 120 BPM
            project.tracks[1].clips[0].lengthTick = 960;
            c.setUp (project);
            juce::AudioBuffer<float> out;
            juce::String message ("first");
            const bool rendered = render (project, out, exportSettings(), &host, &message);
            juce::String problems;
            if (rendered)
                problems << "the render succeeded; ";
            if (message != c.expected (project))
                problems << "message: " << message.replace ("\n", "|") << "; ";
            std::fprintf (stderr, "[%s]\n", problems.toRawUTF8());
            std::fflush (stderr);
            std::_Exit (problems.isEmpty() ? 0 : 1);
        };
        EXPECT_EXIT (run(), ::testing::ExitedWithCode (0), "\\[\\]");
    }
}

TEST_F (OfflineRenderTest, FinishCropAndTabProject)
{
    juce::AudioBuffer<float> buffer (2, 4800);
    buffer.clear();
    for (int i = 0; i < 4800; ++i)
        buffer.setSample (0, i, 1.0f);
    buffer.setSample (1, 10, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 11, -std::numeric_limits<float>::infinity());
    finishRenderedBuffer (buffer, 48000.0);
    EXPECT_TRUE (allFinite (buffer));
    EXPECT_EQ (buffer.getSample (1, 10), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 4800 - 2400 - 1), 1.0f); // 50 ms = 2400 samples of fade
    EXPECT_FLOAT_EQ (buffer.getSample (0, 4800 - 2400), 1.0f);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 4800 - 1200), 0.5f);
    EXPECT_EQ (buffer.getSample (0, 4799), 0.0f);

    juce::AudioBuffer<float> tiny (1, 1);
    tiny.setSample (0, 0, 1.0f);
    finishRenderedBuffer (tiny, 48000.0);
    EXPECT_EQ (tiny.getSample (0, 0), 0.0f);

    // Cropping: ticks 480..960 at 48 kHz with the 2 s tail.
    auto project = emptySong (1);
    juce::AudioBuffer<float> ramp (2, 192000);
    for (int i = 0; i < 192000; ++i)
        ramp.setSample (0, i, (float) i);
    auto settings = exportSettings();
    auto cropped = ramp;
    cropRenderToRange (cropped, project, settings); // no range
    EXPECT_EQ (cropped.getNumSamples(), 192000);
    settings.startTick = 480;
    settings.endTick = 480;
    cropRenderToRange (cropped, project, settings);
    EXPECT_EQ (cropped.getNumSamples(), 192000);
    settings.endTick = 960;
    cropRenderToRange (cropped, project, settings);
    ASSERT_EQ (cropped.getNumSamples(), 96000 + 48000 - 24000);
    EXPECT_EQ (cropped.getSample (0, 0), 24000.0f);
    cropped = ramp;
    settings.startTick = 480 * 100; // past the end: only the last sample stays
    settings.endTick = 480 * 200;
    cropRenderToRange (cropped, project, settings);
    ASSERT_EQ (cropped.getNumSamples(), 1);
    EXPECT_EQ (cropped.getSample (0, 0), 191999.0f);

    // Tabs.
    auto tabbed = emptySong (4);
    for (int i = 0; i < 3; ++i)
    {
        ProjectTab tab;
        tab.id = createProjectId();
        tab.name = "Tab " + juce::String (i + 1);
        tabbed.tabs.push_back (tab);
    }
    tabbed.tabs[2].trackIndices = { 3, 9, 1, 3, -1 };
    tabbed.tabs[1].trackIndices = { 2 };
    tabbed.activeTabIndex = 1;
    const auto third = makeTabExportProject (tabbed, 7);
    ASSERT_EQ (third.tracks.size(), 2u);
    EXPECT_EQ (third.tracks[0].name, "Track 4");
    EXPECT_EQ (third.tracks[1].name, "Track 2");
    ASSERT_EQ (third.tabs.size(), 1u);
    EXPECT_EQ (third.tabs[0].name, "Tab 3");
    EXPECT_EQ (third.tabs[0].trackIndices, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (third.tabs[0].id.length(), 32);
    EXPECT_TRUE (third.tabs[0].id.containsOnly ("0123456789abcdef"));
    EXPECT_EQ (third.activeTabIndex, 0);
    EXPECT_EQ (makeTabExportProject (tabbed, -1).tabs[0].name, "Tab 2");

    const auto session = makeTabExportProject (emptySong (3), 0);
    ASSERT_EQ (session.tracks.size(), 3u);
    ASSERT_EQ (session.tabs.size(), 1u);
    EXPECT_EQ (session.tabs[0].name, "Session");
    EXPECT_EQ (session.tabs[0].trackIndices, (std::vector<int> { 0, 1, 2 }));
}

} // namespace velmora::test
