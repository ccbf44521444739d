#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ScanTestSupport.h"

using namespace velmora::test;

namespace
{
// Runs the built program with an argument vector; returns its exit code (-1 when it did not end).
int runProgram (const juce::StringArray& args, int timeoutMs = 60000)
{
    juce::ChildProcess child;
    juce::StringArray argv { juce::String (VELMORA_EXECUTABLE) };
    argv.addArray (args);
    if (! child.start (argv, 0))
        return -1;
    if (! child.waitForProcessToFinish (timeoutMs))
    {
        child.kill();
        return -1;
    }
    return (int) child.getExitCode();
}

int countPlugins (const juce::XmlElement& root)
{
    int n = 0;
    for (auto* c : root.getChildWithTagNameIterator ("PLUGIN"))
        n += c != nullptr ? 1 : 0;
    return n;
}

class ScanWorker : public AppDataTest
{
protected:
    ScopedScanWorker worker { 20000 };
    juce::File results() const { return appData().getChildFile ("scan-results"); }
};
} // namespace

TEST_F (ScanWorker, CommandLineWritesResultForInstrumentAndRefusesTooFewArguments)
{
    const auto out = appData().getChildFile ("r.xml");
    ASSERT_EQ (runProgram ({ "--plugin-scan-worker", "VST3", fixtureBundle ("Velmora Test Synth").getFullPathName(),
                             out.getFullPathName() }), 0);
    const auto xml = juce::parseXML (out);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("SCANRESULT"));
    ASSERT_EQ (countPlugins (*xml), 1);
    juce::PluginDescription d;
    ASSERT_TRUE (d.loadFromXml (*xml->getChildByName ("PLUGIN")));
    EXPECT_EQ (d.name, "Velmora Test Synth");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (xml->getChildByName ("SOUNDS"), nullptr);

    // A result file that cannot be written: exit 3.
    const auto blocked = appData().getChildFile ("blocker");
    blocked.replaceWithText ("a file where a folder is needed");
    EXPECT_EQ (runProgram ({ "--plugin-scan-worker", "VST3", fixtureBundle ("Velmora Test Gain").getFullPathName(),
                             blocked.getChildFile ("r.xml").getFullPathName() }), 3);

    const auto second = appData().getChildFile ("two.xml");
    EXPECT_EQ (runProgram ({ "--plugin-scan-worker", "VST3", second.getFullPathName() }), 2);
    EXPECT_FALSE (second.exists());
}

TEST_F (ScanWorker, SoundsFollowTheRequestedPluginOnly)
{
    const auto path = fixtureBundle ("Velmora Test Synth").getFullPathName();
    const auto plain = runScanWorkerProcess ("VST3", path, {}, nullptr);
    ASSERT_NE (plain, nullptr);
    juce::PluginDescription d;
    ASSERT_TRUE (d.loadFromXml (*plain->getChildByName ("PLUGIN")));

    const auto withSounds = runScanWorkerProcess ("VST3", path, d.createIdentifierString(), nullptr);
    ASSERT_NE (withSounds, nullptr);
    ASSERT_EQ (withSounds->getNumChildElements(), 2);
    const auto* sounds = withSounds->getChildElement (1);
    ASSERT_TRUE (sounds->hasTagName ("SOUNDS"));
    EXPECT_EQ (sounds->getStringAttribute ("parameter"), "0");
    ASSERT_EQ (sounds->getNumChildElements(), 20);
    EXPECT_EQ (sounds->getChildElement (0)->getStringAttribute ("name"), "Warm Sine");
    EXPECT_EQ (sounds->getChildElement (19)->getStringAttribute ("name"), "Last Square");

    const auto other = runScanWorkerProcess ("VST3", path, "VST3-Nothing-0-0", nullptr);
    ASSERT_NE (other, nullptr);
    EXPECT_EQ (other->getChildByName ("SOUNDS"), nullptr);
    EXPECT_EQ (countPlugins (*other), 1);

    // The parent never leaves result files behind.
    EXPECT_TRUE (results().findChildFiles (juce::File::findFiles, false).isEmpty());
}

TEST_F (ScanWorker, MisbehavingPluginsGiveNothingAndTheParentSurvives)
{
    // A plain file that holds no plug-in: an empty result, exit 0.
    const auto notAPlugin = appData().getChildFile ("empty.vst3");
    notAPlugin.replaceWithText ("not a plug-in");
    const auto empty = runScanWorkerProcess ("VST3", notAPlugin.getFullPathName(), {}, nullptr);
    ASSERT_NE (empty, nullptr);
    EXPECT_EQ (empty->getNumChildElements(), 0);

    // The worker dies from a fault (a signal, not a zero exit).
    EXPECT_EQ (runScanWorkerProcess ("VST3", fixtureBundle ("Velmora Test Crash On Load").getFullPathName(), {}, nullptr),
               nullptr);

    setScanWorkerTimeoutMs (1500);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (runScanWorkerProcess ("VST3", fixtureBundle ("Velmora Test Hang On Scan").getFullPathName(), {}, nullptr),
               nullptr);
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_GE (elapsed, 1450.0);
    EXPECT_LT (elapsed, 6000.0);

    EXPECT_TRUE (results().findChildFiles (juce::File::findFiles, false).isEmpty());
}

TEST_F (ScanWorker, CancelKillsTheWorkerPromptly)
{
    std::atomic<bool> cancel { false };
    juce::Thread::launch ([&cancel] { juce::Thread::sleep (700); cancel = true; });
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto result = runScanWorkerProcess ("VST3", fixtureBundle ("Velmora Test Hang On Scan").getFullPathName(), {},
                                              [&cancel] { return cancel.load(); });
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_EQ (result, nullptr);
    EXPECT_LT (elapsed, 3000.0);
    EXPECT_TRUE (results().findChildFiles (juce::File::findFiles, false).isEmpty());
}

TEST_F (ScanWorker, ExceptionsEndTheWorkerWithFourAndPluginChatterStaysOffStandardOutput)
{
    // A plug-in that throws while it is described: exit 4, no result, nothing for the parent.
    const auto thrower = fixtureBundle ("Velmora Test Throw On Load").getFullPathName();
    const auto out = appData().getChildFile ("throw.xml");
    EXPECT_EQ (runProgram ({ "--plugin-scan-worker", "VST3", thrower, out.getFullPathName() }), 4);
    EXPECT_FALSE (out.exists());
    EXPECT_EQ (runScanWorkerProcess ("VST3", thrower, {}, nullptr), nullptr);

    // A plug-in that prints while it is described: the worker's standard output stays empty (the
    // text goes to standard error) and the scan still succeeds.
    const auto chattyResult = appData().getChildFile ("chatty.xml");
    juce::ChildProcess child;
    ASSERT_TRUE (child.start ({ juce::String (VELMORA_EXECUTABLE), "--plugin-scan-worker", "VST3",
                                fixtureBundle ("Velmora Test Chatty").getFullPathName(), chattyResult.getFullPathName() },
                              juce::ChildProcess::wantStdOut));
    const auto standardOutput = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    EXPECT_EQ (child.getExitCode(), 0u);
    EXPECT_EQ (standardOutput, "");
    const auto xml = juce::parseXML (chattyResult);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (countPlugins (*xml), 1);

    EXPECT_TRUE (results().findChildFiles (juce::File::findFiles, false).isEmpty());
}
