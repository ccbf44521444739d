// The shared self-test harness: the three forms of check line, report files, waiting on a
// windowless editor, offline callback rendering and the window capture of "--ui-shot=".
#include "LogCapture.h"
#include "TestAppData.h"

#include "account/AuthManager.h"
#include "editor/MainComponent.h"
#include "model/AtomicFile.h"
#include "model/MusicProject.h"
#include "selftest/SmokeHarness.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#undef KeyPress

#include <set>

using namespace velmora::test;

namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

TEST (SmokeHarness, CheckLinesKeepTheirFormsAndVerdicts)
{
    struct Row { const char* label; bool passed; const char* detail; const char* line; bool flagAfter; };
    const Row rows[] = {
        { "a", true, "", "a: PASS\n", true },
        { "b", false, "x", "b: FAIL (x)\n", false },
        { "c", true, "", "c: PASS\n", false }, // a later PASS leaves the flag cleared
    };
    SmokeReport report { "Title\n" };
    juce::String expected ("Title\n");
    for (const auto& row : rows)
    {
        appendSmokeCheck (report, row.label, row.passed, row.detail);
        expected << row.line;
        EXPECT_EQ (report.text, expected) << row.label;
        EXPECT_EQ (report.allPassed, row.flagAfter) << row.label;
    }

    // Form B, counter and flag flavours: only standard output, one line each.
    int failures = 0;
    bool allPassed = true;
    testing::internal::CaptureStdout();
    printSmokeCheck ("first", false, failures);
    printSmokeCheck ("second", false, failures);
    printSmokeCheck ("third", true, failures);
    printSmokeCheck ("flagged", false, allPassed);
    printSmokeCheck ("after", true, allPassed);
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "FAIL first\nFAIL second\nPASS third\nFAIL flagged\nPASS after\n");
    EXPECT_EQ (failures, 2);
    EXPECT_FALSE (allPassed);

    EXPECT_EQ (smokeReportSummary (true), "\nResult: ALL PASS\n");
    EXPECT_EQ (smokeReportSummary (false), "\nResult: FAILURES PRESENT\n");
    EXPECT_EQ (smokeVerdictLine ("Release quality smoke", true), "Release quality smoke: PASS");
    EXPECT_EQ (smokeVerdictLine ("Counted smoke", 2), "Counted smoke: FAIL; failures=2");
    EXPECT_EQ (smokeVerdictLine ("Counted smoke", 0), "Counted smoke: PASS; failures=0");
}

TEST (SmokeHarness, RecordedReportHoldsEveryLineSoFarWithWindowsLineEnds)
{
    ScopedAppData scratch;
    const auto report = scratch.folder().getChildFile ("run/report.txt"); // the folder is made on the way
    juce::StringArray lines;
    bool allPassed = true;
    juce::String onDisk;

    testing::internal::CaptureStdout();
    const std::pair<const char*, bool> checks[] = { { "one", true }, { "two", false }, { "three", true } };
    for (const auto& [label, passed] : checks)
    {
        recordSmokeCheck (label, passed, lines, allPassed, report);
        onDisk << (passed ? "PASS " : "FAIL ") << label << "\r\n";
        ASSERT_TRUE (report.existsAsFile()) << label;
        juce::MemoryBlock bytes;
        report.loadFileAsData (bytes);
        EXPECT_EQ (bytes.toString(), onDisk) << label;
    }
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "PASS one\nFAIL two\nPASS three\n");
    EXPECT_FALSE (allPassed);

    // The whole-report writer: the same line ends, and the text reaches the log.
    LogCapture log;
    const auto whole = scratch.folder().getChildFile ("whole/report.txt");
    ASSERT_TRUE (writeSmokeReportFile (whole, "Title\na: PASS\n" + smokeReportSummary (true)));
    juce::MemoryBlock bytes;
    whole.loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), "Title\r\na: PASS\r\n\r\nResult: ALL PASS\r\n");
    EXPECT_TRUE (log.lines().joinIntoString ("\n").contains ("a: PASS"));
}

// Writes its block's number into every sample of the block.
class BlockNumberCallback final : public juce::AudioIODeviceCallback
{
public:
    int calls = 0;

    void audioDeviceIOCallbackWithContext (const float* const*, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext& context) override
    {
        EXPECT_EQ (numInputs, 0);
        EXPECT_EQ (context.hostTimeNs, nullptr);
        for (int ch = 0; ch < numOutputs; ++ch)
            juce::FloatVectorOperations::fill (outputs[ch], (float) calls, numSamples);
        ++calls;
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};

TEST (SmokeHarness, RenderedBlocksLandSideBySide)
{
    BlockNumberCallback callback;
    const auto buffer = renderCallbackBlocks (512, 4, callback);
    EXPECT_EQ (buffer.getNumChannels(), 2);
    EXPECT_EQ (buffer.getNumSamples(), 2048);
    EXPECT_EQ (callback.calls, 4);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (buffer.getSample (ch, 511), 0.0f);
        EXPECT_EQ (buffer.getSample (ch, 512), 1.0f) << "block 1 starts at sample 512";
        EXPECT_EQ (buffer.getSample (ch, 1536), 3.0f);
        EXPECT_EQ (buffer.getSample (ch, 2047), 3.0f);
    }
}

// A windowless editor as the runners use it; account calls go to a closed port.
class SmokeHarnessEditor : public AppDataTest
{
protected:
    void SetUp() override
    {
        juce::PropertiesFile file (AuthManager::makeAuthFileOptions());
        juce::StreamingSocket socket;
        socket.createListener (0, "127.0.0.1");
        file.setValue ("auth.serverUrl", "http://127.0.0.1:" + juce::String (socket.getBoundPort()));
        socket.close();
        file.saveIfNeeded();

        editor = std::make_unique<MainComponent> (false);
        editor->showAlert = [this] (const juce::String& title, const juce::String&) { alerts.add (title); };
        ASSERT_TRUE (waitForLoadAndRebuild (*editor)) << "the start-up rebuild ends cleanly";
    }

    void TearDown() override
    {
        editor->rebuildPending.store (false);
        editor.reset();
    }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<MainComponent> editor;
    juce::StringArray alerts;
};

TEST_F (SmokeHarnessEditor, WaitEndsWhenAPostedCallbackClearsTheFlags)
{
    // A rebuild that a later message ends.
    editor->rebuildPending.store (true);
    juce::Timer::callAfterDelay (200, [this] { editor->rebuildPending.store (false); });
    auto start = nowMs();
    EXPECT_TRUE (waitForLoadAndRebuild (*editor));
    EXPECT_GE (nowMs() - start, 150.0);

    // A real load: both flags are set by it and cleared by its posted completion.
    const auto file = appData().getChildFile ("wait.vlmx");
    ASSERT_TRUE (writeTextFileAtomically (file, editor->getProject().toJsonText()));
    ASSERT_TRUE (editor->loadProjectAsync (file, 0));
    EXPECT_TRUE (editor->isProjectLoadInProgress());
    EXPECT_TRUE (waitForLoadAndRebuild (*editor));
    EXPECT_FALSE (editor->isProjectLoadInProgress());
    EXPECT_FALSE (editor->isRebuildPending());
    EXPECT_TRUE (alerts.isEmpty()) << alerts.joinIntoString ("\n");
}

TEST_F (SmokeHarnessEditor, WaitFailsAtOnceAfterALoadError)
{
    const auto file = appData().getChildFile ("broken.vlmx");
    ASSERT_TRUE (file.replaceWithText ("{ this is not a song"));
    ASSERT_TRUE (editor->loadProjectAsync (file, 0));
    EXPECT_FALSE (waitForLoadAndRebuild (*editor)) << "the load ends with an error";
    EXPECT_FALSE (alerts.isEmpty());

    // Nothing runs any more, but the error stays: the answer comes without waiting.
    const auto start = nowMs();
    EXPECT_FALSE (waitForLoadAndRebuild (*editor));
    EXPECT_LT (nowMs() - start, 100.0);
}

TEST_F (SmokeHarnessEditor, WaitGivesUpAfterThirtySecondsOfRebuild)
{
    editor->rebuildPending.store (true);

    // The default limit, on a clock that moves half a second per reading: thirty seconds of it
    // pass, and not one reading more.
    EXPECT_EQ (loadAndRebuildWaitMs, 30000.0);
    std::vector<double> readings;
    const auto clock = [&readings] { readings.push_back (500.0 * (double) readings.size()); return readings.back(); };
    const auto start = nowMs();
    EXPECT_FALSE (waitForLoadAndRebuild (*editor, loadAndRebuildWaitMs, clock));
    ASSERT_GE (readings.size(), 2u);
    EXPECT_EQ (readings.back() - readings.front(), 30000.0);
    EXPECT_LT (nowMs() - start, 20000.0) << "the virtual clock is the one that counts";

    // The real clock by default: a short limit is kept to.
    const auto realStart = nowMs();
    EXPECT_FALSE (waitForLoadAndRebuild (*editor, 400.0));
    const auto elapsed = nowMs() - realStart;
    EXPECT_GE (elapsed, 395.0);
    EXPECT_LT (elapsed, 5000.0);
}

// A top-level window of one colour and size, shown on the desktop.
std::unique_ptr<juce::DocumentWindow> makeWindow (const juce::String& name, juce::Colour colour, int w, int h)
{
    auto window = std::make_unique<juce::DocumentWindow> (name, colour, 0, true);
    window->setUsingNativeTitleBar (false);
    window->setTitleBarHeight (0);
    window->setSize (w, h);
    window->setVisible (true);
    return window;
}

juce::Image shotOf (const juce::File& file) { return juce::ImageFileFormat::loadFrom (file); }

TEST (SmokeHarness, UiShotSavesTheDialogAloneElseEveryWindow)
{
    // A bare Xvfb has no window manager (no WM_STATE atom); JUCE's queries of it must not end the
    // process through xlib's default error handler.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    ScopedAppData scratch;
    juce::ScopedJuceInitialiser_GUI gui;
    const auto shots = juce::File (VELMORA_BINARY_DIR).getChildFile ("ui-snapshots/smoke-harness");
    shots.deleteRecursively();
    shots.createDirectory();

    auto mainWindow = makeWindow ("Main", juce::Colours::darkred, 640, 400);
    auto content = std::make_unique<juce::Component>();
    content->setSize (640, 400);
    mainWindow->setContentNonOwned (content.get(), true);
    const juce::Component::SafePointer<juce::Component> main (content.get());

    {
        // An open dialog is the only picture.
        juce::DialogWindow dialog ("Dialog", juce::Colours::darkgreen, true, true);
        dialog.setUsingNativeTitleBar (false);
        dialog.setSize (320, 180);
        dialog.setVisible (true);
        const auto file = shots.getChildFile ("dialog/shot.png");
        file.getParentDirectory().createDirectory();
        LogCapture log;
        EXPECT_EQ (captureUiShot (file, main), 1);
        const auto image = shotOf (file);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (320, 180));
        EXPECT_FALSE (file.getSiblingFile ("shot-2.png").exists());
        EXPECT_TRUE (log.lines().contains ("[Debug] UI snapshot saved: " + file.getFullPathName()));
    }

    {
        // No dialog: the main window first, then the two others in the siblings.
        auto second = makeWindow ("Second", juce::Colours::darkblue, 300, 200);
        auto third = makeWindow ("Third", juce::Colours::darkorange, 200, 150);
        const auto file = shots.getChildFile ("windows/shot.png");
        file.getParentDirectory().createDirectory();
        LogCapture log;
        EXPECT_EQ (captureUiShot (file, main), 3);
        EXPECT_EQ (shotOf (file).getBounds(), mainWindow->getLocalBounds()) << "the window around the content";
        EXPECT_EQ (shotOf (file).getPixelAt (320, 200), juce::Colours::darkred);
        std::set<std::pair<int, int>> sizes;
        for (const char* name : { "shot-2.png", "shot-3.png" })
        {
            const auto image = shotOf (file.getSiblingFile (name));
            ASSERT_TRUE (image.isValid()) << name;
            sizes.insert ({ image.getWidth(), image.getHeight() });
        }
        EXPECT_EQ (sizes, (std::set<std::pair<int, int>> { { 300, 200 }, { 200, 150 } }));
        EXPECT_FALSE (file.getSiblingFile ("shot-4.png").exists());
        EXPECT_EQ (log.lines().size(), 1) << "only the first picture is logged";

        // Without a living main window the first other window takes the file itself.
        mainWindow->clearContentComponent();
        content.reset();
        const auto alone = shots.getChildFile ("no-main/shot.png");
        alone.getParentDirectory().createDirectory();
        mainWindow->setVisible (false);
        EXPECT_EQ (captureUiShot (alone, main), 2);
        EXPECT_TRUE (shotOf (alone).isValid());
        EXPECT_TRUE (shotOf (alone.getSiblingFile ("shot-2.png")).isValid());
    }

    // Nothing to capture at all.
    mainWindow.reset();
    LogCapture log;
    EXPECT_EQ (captureUiShot (shots.getChildFile ("none/shot.png"), nullptr), 0);
    EXPECT_TRUE (log.lines().contains ("[Debug] UI snapshot: no window found."));
}
} // namespace
