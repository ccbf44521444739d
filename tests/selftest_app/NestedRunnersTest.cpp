// The nested plug-in runners of the project self-test, the stop-flow self-test on a windowless
// editor, and how the role table runs a runner. Each runner passes as built and fails on the label
// of the fault it is given.
#include "LogCapture.h"
#include "HostedCalls.h"
#include "TestAppData.h"

#include "account/AuthManager.h"
#include "audio/TransportState.h"
#include "editor/MainComponent.h"
#include "selftest/AudioStopFlowSmoke.h"
#include "selftest/PluginStateSmokes.h"
#include "selftest/SmokeDispatch.h"
#include "selftest/fixtures/TestInstruments.h"
#include "ui/JapaneseLookAndFeel.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace
{
class NestedRunners : public AppDataTest
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;

    juce::File folder() const { return appData().getChildFile ("smoke"); }

    // The editor's account refresh goes to a port where nothing listens.
    static void pointAccountAtClosedPort()
    {
        juce::PropertiesFile file (AuthManager::makeAuthFileOptions());
        juce::StreamingSocket socket;
        socket.createListener (0, "127.0.0.1");
        file.setValue ("auth.serverUrl", "http://127.0.0.1:" + juce::String (socket.getBoundPort()));
        file.saveIfNeeded();
    }
};

// A test instrument that takes no state back: a rebuild leaves its live value alone.
class KeepsLiveState final : public PluginStateRestoreSmoke::TestInstrument
{
public:
    void setStateInformation (const void*, int) override {}
};

TEST_F (NestedRunners, PluginStateRestorePassesAndFailsWhenTheLiveValueStays)
{
    SmokeReport report { "Project smoke\n" };
    EXPECT_TRUE (runPluginStateRestoreSmoke (folder(), report));
    EXPECT_EQ (report.text, "Project smoke\n"
                            "plugin state is captured into the project: PASS\n"
                            "saved plugin state survives save and reload: PASS\n"
                            "rebuild restores saved state into the live instance: PASS\n");
    EXPECT_TRUE (report.allPassed);
    EXPECT_TRUE (folder().getChildFile ("plugin-state-restore.vlmx").existsAsFile());

    SmokeReport broken;
    EXPECT_FALSE (runPluginStateRestoreSmoke (folder(), broken, [] { return std::make_unique<KeepsLiveState>(); }));
    EXPECT_EQ (broken.text, "plugin state is captured into the project: PASS\n"
                            "saved plugin state survives save and reload: PASS\n"
                            "rebuild restores saved state into the live instance: FAIL (value=83)\n");
    EXPECT_FALSE (broken.allPassed);
}

TEST_F (NestedRunners, AiParameterPassesAndFailsWhenARefusedRequestChangesAValue)
{
    SmokeReport report;
    EXPECT_TRUE (runAiParameterSmoke (folder(), report));
    EXPECT_EQ (report.text, "AI parameter change is applied and confirmed: PASS\n"
                            "unknown AI parameter is refused without changes: PASS\n");

    // An apply step that touches the instrument before it checks the request.
    const SmokeParameterApply careless = [] (HostedPlugin& plugin, const juce::String& id,
                                             const juce::var& request, juce::Array<juce::var>& changed)
    {
        withInstance (plugin, [] (juce::AudioProcessor& instance)
        {
            if (auto* instrument = dynamic_cast<PluginParameterSmoke::Instrument*> (&instance))
                *instrument->otherCutoff = instrument->otherCutoff->get() + 0.1f;
        });
        return applyVerifiedParameterChanges (plugin, id, request, changed);
    };
    SmokeReport broken;
    EXPECT_FALSE (runAiParameterSmoke (folder(), broken, careless));
    EXPECT_EQ (broken.text, "AI parameter change is applied and confirmed: PASS\n"
                            "unknown AI parameter is refused without changes: FAIL (a value changed)\n");
    EXPECT_FALSE (broken.allPassed);
}

TEST_F (NestedRunners, PluginSoundPassesAndKeepsTheEarlierVerdict)
{
    // A nested runner adds its lines to the report it is handed; an earlier failure stays.
    SmokeReport report { "x: FAIL\n", false };
    EXPECT_TRUE (runPluginSoundSmoke (folder(), report));
    EXPECT_EQ (report.text, "x: FAIL\n"
                            "plugin sound survives state restore: PASS\n"
                            "faulting program change is contained: PASS\n"
                            "preview image fixture has its colour and age: PASS\n");
    EXPECT_FALSE (report.allPassed);

    // The preview pictures are the browser's thumbnail files: none is left behind.
    EXPECT_EQ (appData().getChildFile ("instrument-thumbnails").getNumberOfChildFiles (juce::File::findFiles), 0);

    // Where the preview cannot be written (the thumbnail folder's name is taken by a file) the
    // label fails.
    const auto taken = appData().getChildFile ("instrument-thumbnails");
    ASSERT_TRUE (taken.deleteRecursively());
    ASSERT_TRUE (taken.replaceWithText ("a file"));
    SmokeReport blocked;
    EXPECT_FALSE (runPluginSoundSmoke (folder(), blocked));
    EXPECT_TRUE (blocked.text.contains ("preview image fixture has its colour and age: FAIL (not written)\n")) << blocked.text;
}

TEST_F (NestedRunners, StopFlowOnAWindowlessEditorPasses)
{
    pointAccountAtClosedPort();
    testing::internal::CaptureStdout();
    const auto outcome = runEditorSmokeRunner ([] (MainComponent& editor) { return runAudioStopFlowSmoke (editor); });
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_EQ (outcome.exitCode, 0) << out;
    EXPECT_FALSE (outcome.keepRunning);
    EXPECT_EQ (out, "PASS stop flow instrument installed\n"
                    "PASS held note sounds before the stop\n"
                    "PASS note-offs arrive at the instrument\n"
                    "PASS output is silent within the release\n"
                    "PASS transport position returns to 0\n"
                    "PASS stop reads no plugin state\n"
                    "Audio stop flow smoke: PASS\n");
}

TEST_F (NestedRunners, StopFlowPassesWhereEarlierChecksLeftTheTransport)
{
    // Nested after other checks, the transport may stand past the held note (here at bar 6).
    pointAccountAtClosedPort();
    testing::internal::CaptureStdout();
    const auto outcome = runEditorSmokeRunner ([] (MainComponent& editor)
    {
        editor.getTransport().setPositionTicks (10000);
        return runAudioStopFlowSmoke (editor);
    });
    const auto out = testing::internal::GetCapturedStdout();
    EXPECT_EQ (outcome.exitCode, 0) << out;
    EXPECT_TRUE (juce::String (out).contains ("PASS held note sounds before the stop\n")) << out;
}

TEST_F (NestedRunners, RoleRunnersGiveExitCodesAndLeaveNothingBehind)
{
    EXPECT_EQ (runSmokeRunner ([] { return true; }).exitCode, 0);
    EXPECT_EQ (runSmokeRunner ([] { return false; }).exitCode, 1);
    EXPECT_EQ (runExitCodeSmokeRunner ([] { return 5; }).exitCode, 5);
    EXPECT_FALSE (runExitCodeSmokeRunner ([] { return 0; }).keepRunning);

    // Without a log file, log text goes to a logger that drops it; an open log stays in use.
    ASSERT_EQ (juce::Logger::getCurrentLogger(), nullptr);
    juce::Logger* during = nullptr;
    runSmokeRunner ([&] { during = juce::Logger::getCurrentLogger(); juce::Logger::writeToLog ("dropped"); return true; });
    EXPECT_NE (during, nullptr);
    EXPECT_EQ (juce::Logger::getCurrentLogger(), nullptr);
    {
        LogCapture log;
        runSmokeRunner ([&] { juce::Logger::writeToLog ("kept"); return true; });
        EXPECT_TRUE (log.contains ("kept"));
    }

    // Only a drawing runner gets the look-and-feel, and it is gone afterwards.
    bool japanese = true;
    runSmokeRunner ([&] { japanese = dynamic_cast<JapaneseLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr; return true; });
    EXPECT_FALSE (japanese);
    runSmokeRunner ([&] { japanese = dynamic_cast<JapaneseLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()) != nullptr; return true; }, { true });
    EXPECT_TRUE (japanese);
    EXPECT_EQ (dynamic_cast<JapaneseLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);

    // The windowless editor is gone when the runner's outcome comes back.
    juce::Component::SafePointer<MainComponent> seen;
    const auto outcome = runEditorSmokeRunner ([&] (MainComponent& editor) { seen = &editor; return false; });
    EXPECT_EQ (outcome.exitCode, 1);
    EXPECT_EQ (seen.getComponent(), nullptr);
}
} // namespace
