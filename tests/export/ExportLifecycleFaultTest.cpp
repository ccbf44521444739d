// Plug-ins that fault in a lifecycle call of the export's own instances (preparation, activation,
// destruction), on each road a plug-in takes into a render: the track's instrument, a track
// insert, a master insert. The fault is contained: the render ends with its answer and the
// process lives on.

#include "ExportTestSupport.h"
#include "FaultAtCallLog.h"

#include "platform/FaultGuard.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace velmora::test
{
namespace
{
enum class Road
{
    instrument,
    trackInsert,
    masterInsert
};

// The fixture as the second track's instrument, as its insert (slot), or as the master's insert.
void placeOnRoad (MusicProject& project, Road road, const juce::PluginDescription& fixture, const FxSlot& slot)
{
    switch (road)
    {
        case Road::instrument:
            project.tracks[1].instrument.kind = "vst3";
            project.tracks[1].instrument.preset = fixture.name;
            project.tracks[1].instrument.pluginId = fixture.createIdentifierString();
            break;
        case Road::trackInsert:
            project.tracks[1].fxChain = { slot };
            break;
        case Road::masterInsert:
            project.masterFxChain = { slot };
            break;
    }
}

// The largest magnitude of channel 0 from sample `from` on.
float peakFrom (const juce::AudioBuffer<float>& buffer, int from)
{
    float peak = 0.0f;
    for (int i = juce::jmax (0, from); i < buffer.getNumSamples(); ++i)
        peak = juce::jmax (peak, std::abs (buffer.getSample (0, i)));
    return peak;
}
} // namespace

// Each case runs in a child process that ends with _Exit, so that a fault the guard missed shows
// as the child's death by its signal, and a faulted instance that is kept (never destroyed) meets
// no module unloading at a normal exit.
TEST_F (ExportPluginTest, LifecycleFaultsOfTheExportsOwnInstancesAreContained)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    struct Case
    {
        const char* name;
        const char* product;
        Road road;
        bool rendered;
        const char* expected; // the message after the render; it held "first" before
        const char* logLine; // a line the log must hold
        const char* knob;    // the fixture's misbehaviour switch, set to 1; empty for none
    };
    const Case cases[] = {
        { "instrument faulting in its activation", "Velmora Test Fault On Second Prepare", Road::instrument, false,
          "first\nInstrument plugin failed during export for track 'Track 2'; export was stopped without substituting another instrument.",
          "Export: 'Velmora Test Fault On Second Prepare' crashed while being prepared; it is kept and never called again.", "VELMORA_FIXTURE_FAULT_FROM_PREPARE" },
        { "master insert faulting in its activation", "Velmora Test Fault In Prepare", Road::masterInsert, false,
          "first\nMaster FX failed to load: Velmora Test Fault In Prepare",
          "Export: 'Velmora Test Fault In Prepare' crashed while being prepared; it is kept and never called again.", "" },
        { "track insert faulting in its activation", "Velmora Test Fault In Prepare", Road::trackInsert, false,
          "Skipped FX 'Track 2': plugin is not available.",
          "TrackProcessor: FX preparation/restoration failed - disabling slot: Access violation during FX preparation", "" },
        { "master insert faulting in its release after its pass", "Velmora Test Fault In State Write", Road::masterInsert, true,
          "first", "Export: master FX 'Velmora Test Fault In State Write' crashed while releasing its resources.",
          "VELMORA_FIXTURE_FAULT_IN_RELEASE" },
        { "instrument faulting in its destruction after the render", "Velmora Test Fault On Terminate", Road::instrument, true,
          "first",
          "PluginHost: 'Velmora Test Fault On Terminate' crashed while being destroyed; what is left of it is kept and never called again.", "" },
    };

    const ScopedChildTemp childTemp (appData()); // each child ends with _Exit
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fixture = describeFixtureBundle (c.product, VELMORA_LIFECYCLE_FIXTURE_VST3_DIR);
        ASSERT_EQ (fixture.name, c.product);
        host.knownPlugins.addType (fixture);

        const auto run = [this, &c, &fixture]
        {
            LogCapture log;
            std::unique_ptr<ScopedEnv> knob;
            if (*c.knob != 0)
                knob = std::make_unique<ScopedEnv> (c.knob, "1");
            auto project = emptySong (2);
            useSynth (project.tracks[0]);
            addNote (project.tracks[0], 0, 240, 69);
            addNote (project.tracks[1], 480, 480, 60); // from half a second in at 120 BPM
            project.tracks[1].clips[0].lengthTick = 960;
            placeOnRoad (project, c.road, fixture, slotFor (fixture));

            const auto faultsBefore = FaultGuard::faultCount();
            juce::AudioBuffer<float> out;
            juce::String message ("first");
            const bool rendered = renderProjectOffline (project, out, exportSettings(), &host, -1, true, {}, 0.0, 0.85, &message);

            juce::String problems;
            if (FaultGuard::faultCount() == faultsBefore)
                problems << "the fixture never faulted; ";
            if (rendered != c.rendered)
                problems << (rendered ? "the render succeeded; " : "the render failed; ");
            if (message != c.expected)
                problems << "message: " << message.replace ("\n", "|") << "; ";
            if (! log.contains (c.logLine))
                problems << "log: " << log.lines().joinIntoString ("|") << "; ";
            // The first track's note ends at a quarter second: what sounds after 0.6 s is the
            // second track's note.
            if (rendered && peakFrom (out, 28800) < 0.01f)
                problems << "the second track is silent; ";
            std::fprintf (stderr, "[%s]\n", problems.toRawUTF8());
            std::fflush (stderr);
            std::_Exit (problems.isEmpty() ? 0 : 1);
        };
        EXPECT_EXIT (run(), ::testing::ExitedWithCode (0), "\\[\\]");
    }
}
} // namespace velmora::test

namespace velmora::test
{
// A plug-in of the export that faults in its process while rendering, on each road it takes into a
// render: the answer names the track (and an insert's effect) or the master effect and the crash,
// the render is not counted as done, and the faulted instance gets no call after its fault (no
// block, release or destruction).
TEST_F (ExportPluginTest, AProcessFaultWhileRenderingEndsTheExportAndTheInstanceIsNeverCalledAgain)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    struct Case
    {
        const char* name;
        const char* product;
        Road road;
        double warmUpMs; // 0: the instrument's first block is the render's
        const char* expected;
    };
    const Case cases[] = {
        { "instrument in the warm-up", "Velmora Test Fault At", Road::instrument, 30.0,
          "The instrument plug-in of track 'Track 2' crashed while rendering, so the export was stopped." },
        { "instrument in the render", "Velmora Test Fault At", Road::instrument, 0.0,
          "first\nThe instrument plug-in of track 'Track 2' crashed while rendering, so the export was stopped." },
        { "master insert", "Velmora Test Fault At Effect", Road::masterInsert, 30.0,
          "first\nMaster FX crashed during render: Velmora Test Fault At Effect" },
        { "track insert", "Velmora Test Fault At Effect", Road::trackInsert, 30.0,
          "The effect plug-in 'Velmora Test Fault At Effect' of track 'Track 2' crashed while rendering. The export was stopped." },
    };

    const ScopedChildTemp childTemp (appData()); // each child ends with _Exit
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto fixture = describeFixtureBundle (c.product, VELMORA_FAULT_AT_FIXTURE_VST3_DIR);
        ASSERT_EQ (fixture.name, c.product);
        host.knownPlugins.addType (fixture);
        const auto callLog = appData().getChildFile (juce::String (c.name).replace (" ", "-") + ".calls");

        const auto run = [this, &c, &fixture, &callLog]
        {
            const ScopedEnv at ("VELMORA_FIXTURE_FAULT_AT", "process");
            const ScopedEnv log ("VELMORA_FIXTURE_CALL_LOG", callLog.getFullPathName().toRawUTF8());
            setInstrumentWarmUpMilliseconds (c.warmUpMs);
            auto project = emptySong (2);
            useSynth (project.tracks[0]);
            addNote (project.tracks[0], 0, 240, 69);
            addNote (project.tracks[1], 0, 960, 60);
            project.tracks[1].clips[0].lengthTick = 960;
            placeOnRoad (project, c.road, fixture, slotFor (fixture));

            // A call into the faulted instance may never return (a lock its faulted block held):
            // the render is judged after 20 s at the latest.
            const auto judge = [&callLog, this] (const juce::String& found)
            {
                auto problems = found;
                if (const auto after = callsAfterTheFault (callLog); after.isNotEmpty())
                    problems << "calls after the fault: " << after << "; ";
                std::fprintf (stderr, "[%s]\n", problems.toRawUTF8());
                std::fflush (stderr);
                std::_Exit (problems.isEmpty() ? 0 : 1);
            };
            std::thread watchdog ([&judge]
            {
                std::this_thread::sleep_for (std::chrono::seconds (20));
                judge ("the render did not return; ");
            });
            watchdog.detach();

            juce::AudioBuffer<float> out;
            juce::String message ("first");
            const bool rendered = renderProjectOffline (project, out, exportSettings(), &host, -1, true, {}, 0.0, 0.85, &message);

            juce::String problems;
            if (rendered)
                problems << "the render succeeded; ";
            if (message != c.expected)
                problems << "message: " << message.replace ("\n", "|") << "; ";
            judge (problems);
        };
        EXPECT_EXIT (run(), ::testing::ExitedWithCode (0), "\\[\\]");
    }
}
} // namespace velmora::test
