#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "plugins/IsolatedPluginProxy.h"
#include "plugins/IsolatedPluginWorker.h"
#include "plugins/IsolationFixture.h"

#include <cstring>
#include <unistd.h>

// The test program's own entry point: besides running the tests it serves as the plug-in worker
// (the proxy re-executes the running program, exactly as in the application) and as a parent
// process that a test kills while its worker runs.
namespace
{
int runWorker (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI messageThread;
    juce::StringArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
    if (! IsolatedPlugin::runAudioWorker (arguments))
        return 1;
    juce::MessageManager::getInstance()->runDispatchLoop();
    return 0;
}

// Starts a fixture worker, writes its process id into the file and waits to be killed.
int runParent (const char* pidFile)
{
    juce::ScopedJuceInitialiser_GUI messageThread;
    juce::String error;
    auto proxy = IsolatedPlugin::createIsolatedPlugin (IsolatedPlugin::fixtureDescription(), 48000.0, 512, error);
    if (proxy == nullptr)
        return 2;
    // Written beside the target and moved over it, so that the test never reads half a line.
    const juce::File target (juce::String::fromUTF8 (pidFile));
    const auto partial = target.getSiblingFile (target.getFileName() + ".partial");
    partial.replaceWithText (juce::String ((int) IsolatedPlugin::workerProcessId (proxy.get())) + " "
                             + IsolatedPlugin::exchangeFolder (proxy.get()).getFullPathName());
    partial.moveFileTo (target);
    for (;;)
        ::pause();
}
} // namespace

int main (int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp (argv[i], "--plugin-audio-worker") == 0)
            return runWorker (argc, argv);
        if (std::strcmp (argv[i], "--isolation-test-parent") == 0 && i + 1 < argc)
            return runParent (argv[i + 1]);
    }

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI messageThread;
    return RUN_ALL_TESTS();
}
