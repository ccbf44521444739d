// PluginHost::loadPlugin with the real fixture bundles: faults in a plug-in's constructor are
// contained, every creation is bracketed in plugin-activity.log, plug-in files outside the known
// list and the plug-in folders are refused, and state blocks round-trip through the guard.

#include "HostedCalls.h"
#include "LoadingSupport.h"

#include "plugins/PluginHost.h"
#include "plugins/Vst3ParameterFlags.h"
#include "platform/CrashRecord.h"

#include <dlfcn.h>
#include <atomic>
#include <chrono>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace velmora::test;

namespace
{
class PluginLoading : public AppDataTest
{
protected:
    juce::ScopedJuceInitialiser_GUI messageThread;

    void SetUp() override
    {
        setScanFolders (fixtureFolder.getFullPathName());
        checkPreviousSession(); // the activity log writes only inside an interactive session
    }

    void TearDown() override { endSession(); }
};

int countLinesContaining (const juce::StringArray& lines, const juce::String& text)
{
    int n = 0;
    for (const auto& line : lines)
        n += line.contains (text) ? 1 : 0;
    return n;
}
} // namespace

TEST_F (PluginLoading, ConstructorCrashIsContainedLoggedAndRetriedNextTime)
{
    const auto description = describeFixture ("Velmora Test Crash On Load");
    ASSERT_TRUE (description.name.isNotEmpty());

    PluginHost host (false);
    LogCapture log;
    const auto faultsBefore = FaultGuard::faultCount();

    juce::String error;
    auto instance = takeInstance (host.loadPlugin (description, 48000.0, 512, error));
    EXPECT_EQ (instance, nullptr);
    EXPECT_EQ (error, "Plugin crashed during instantiation and was blocked.");
    EXPECT_EQ (log.countStarting ("PluginHost::loadPlugin: "), 1);
    EXPECT_TRUE (log.lines().contains ("PluginHost::loadPlugin: Plugin crashed during instantiation and was blocked."));

    const auto activity = activityLogLines();
    ASSERT_EQ (activity.size(), 2) << activity.joinIntoString ("\n");
    EXPECT_TRUE (activity[0].endsWith ("create begin: Velmora Test Crash On Load (" + description.fileOrIdentifier + ")"));
    EXPECT_TRUE (activity[1].endsWith ("create end: Velmora Test Crash On Load"));
    // "HH:MM:SS.mmm " before the text.
    EXPECT_TRUE (activity[0].substring (0, 13).matchesWildcard ("??:??:??.??? ", false)) << activity[0];

    // Nothing was recorded against the plug-in: the next request runs its constructor again.
    juce::String again;
    EXPECT_EQ (takeInstance (host.loadPlugin (description, 48000.0, 512, again)), nullptr);
    EXPECT_EQ (again, "Plugin crashed during instantiation and was blocked.");
    EXPECT_EQ (FaultGuard::faultCount() - faultsBefore, 2);
    EXPECT_EQ (countLinesContaining (activityLogLines(), "create end: Velmora Test Crash On Load"), 2);

    // The process and the host go on: a working plug-in still loads.
    juce::String synthError;
    EXPECT_NE (takeInstance (host.loadPlugin (describeFixture ("Velmora Test Synth"), 48000.0, 512, synthError)), nullptr) << synthError;
}

// A constructor that faulted may have started threads that go on running the plug-in's code (the
// fixture's own message thread): its library must stay mapped after JUCE closes the module cache
// at shutdown, or that thread faults outside any guard and takes the process down. Another plug-in
// loaded and let go before, in an earlier session, is what lets the library be unmapped.
TEST (PluginLoadingShutdown, AFaultedPluginsLibraryStaysMappedAfterTheHostLetsGo)
{
    ScopedAppData appData;
    const auto module = vst3ModuleFile (fixtureBundle ("Velmora Test Crash On Load").getFullPathName());
    ASSERT_TRUE (module.existsAsFile()) << module.getFullPathName();
    {
        juce::ScopedJuceInitialiser_GUI running;
        setScanFolders (fixtureFolder.getFullPathName());
        PluginHost host (false);
        juce::String error;
        EXPECT_NE (takeInstance (host.loadPlugin (describeFixture ("Velmora Test Meter"), 48000.0, 512, error)), nullptr) << error;
    }
    {
        juce::ScopedJuceInitialiser_GUI running;
        setScanFolders (fixtureFolder.getFullPathName());
        const auto description = describeFixture ("Velmora Test Crash On Load");
        PluginHost host (false);
        juce::String error;
        EXPECT_EQ (takeInstance (host.loadPlugin (description, 48000.0, 512, error)), nullptr);
        ASSERT_EQ (error, "Plugin crashed during instantiation and was blocked.");
    }

    juce::Thread::sleep (200); // the plug-in's thread wakes several times meanwhile
    void* stillLoaded = ::dlopen (module.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE (stillLoaded, nullptr);
    if (stillLoaded != nullptr)
        ::dlclose (stillLoaded);
}

TEST_F (PluginLoading, WorkingPluginsLoadWithBracketingLinesAndNoLogLine)
{
    PluginHost host (false);
    LogCapture log;

    for (const auto* name : { "Velmora Test Synth", "Velmora Test Gain" })
    {
        juce::String error;
        auto instance = takeInstance (host.loadPlugin (describeFixture (name), 44100.0, 256, error));
        ASSERT_NE (instance, nullptr) << name << ": " << error;
        EXPECT_TRUE (error.isEmpty());
        EXPECT_EQ (instance->getName(), name);
    }

    const auto activity = activityLogLines();
    ASSERT_EQ (activity.size(), 4);
    EXPECT_TRUE (activity[0].contains ("create begin: Velmora Test Synth ("));
    EXPECT_TRUE (activity[1].endsWith ("create end: Velmora Test Synth"));
    EXPECT_TRUE (activity[3].endsWith ("create end: Velmora Test Gain"));
    EXPECT_EQ (log.countStarting ("PluginHost::loadPlugin"), 0);
}

// The host-side facts a holder of a plain processor pointer asks the owner for: a hosted VST3
// instance gives its description and the format's hold on its component, whose code lies in the
// bundle's library; any other processor gives neither and never reaches the visitor.
TEST_F (PluginLoading, HostSideFactsOfPlainProcessorsComeOnlyFromHostedInstances)
{
    struct Visitor final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            ++visits;
            component = client.getIComponentPtr();
        }
        int visits = 0;
        const void* component = nullptr;
    };

    PluginHost host (false);
    juce::String error;
    const auto description = describeFixture ("Velmora Test Meter");
    auto plugin = host.loadPlugin (description, 48000.0, 512, error);
    ASSERT_TRUE (plugin.identity()) << error;

    juce::PluginDescription described;
    ASSERT_TRUE (HostedPlugin::describe (plugin.identity(), described));
    EXPECT_EQ (described.name, "Velmora Test Meter");
    EXPECT_EQ (described.createIdentifierString(), description.createIdentifierString());
    Visitor visitor;
    EXPECT_TRUE (HostedPlugin::visitExtensions (plugin.identity(), visitor));
    EXPECT_EQ (visitor.visits, 1);
    EXPECT_NE (visitor.component, nullptr);
    const auto module = vst3ModuleOfInstance (*instanceOf (&plugin));
    EXPECT_EQ (module, vst3ModuleFile (fixtureBundle ("Velmora Test Meter").getFullPathName())) << module.getFullPathName();

    juce::AudioProcessorGraph plain;
    juce::PluginDescription none;
    none.name = "untouched";
    Visitor unvisited;
    EXPECT_FALSE (HostedPlugin::describe (PluginIdentity (&plain), none));
    EXPECT_EQ (none.name, "untouched");
    EXPECT_FALSE (HostedPlugin::visitExtensions (PluginIdentity (&plain), unvisited));
    EXPECT_EQ (unvisited.visits, 0);
    EXPECT_EQ (vst3ModuleOfInstance (plain), juce::File());
}

TEST_F (PluginLoading, ActivityLogIsSilentOutsideAnInteractiveSession)
{
    endSession();
    PluginHost host (false);
    juce::String error;
    EXPECT_NE (takeInstance (host.loadPlugin (describeFixture ("Velmora Test Gain"), 48000.0, 512, error)), nullptr);
    EXPECT_TRUE (activityLogLines().isEmpty());
}

TEST_F (PluginLoading, FaultsOnAnotherThreadAreContainedOnTheMessageThread)
{
    const auto crashing = describeFixture ("Velmora Test Crash On Load");
    const auto synth = describeFixture ("Velmora Test Synth");
    PluginHost host (false);

    std::unique_ptr<juce::AudioPluginInstance> crashed, loaded;
    juce::String crashError, synthError;
    std::atomic<bool> finished { false };
    std::thread worker ([&] {
        crashed = takeInstance (host.loadPlugin (crashing, 48000.0, 512, crashError));
        loaded = takeInstance (host.loadPlugin (synth, 48000.0, 512, synthError));
        finished = true;
    });

    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (! finished && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    worker.join();

    EXPECT_EQ (crashed, nullptr);
    EXPECT_EQ (crashError, "Plugin crashed during instantiation and was blocked.");
    EXPECT_NE (loaded, nullptr) << synthError;
}

TEST_F (PluginLoading, OnlyKnownOrInstalledPluginFilesAreLoaded)
{
    // A copy of a working bundle in a folder that is neither configured nor scanned, as a project
    // file or an AI tool could name it.
    const auto elsewhere = appData().getChildFile ("downloads");
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto copy = elsewhere.getChildFile ("Velmora Test Synth.vst3");
    ASSERT_TRUE (fixtureBundle ("Velmora Test Synth").copyDirectoryTo (copy));

    auto outside = describeFixture ("Velmora Test Synth");
    const auto installed = outside;

    struct Case
    {
        const char* label;
        juce::String file;
        bool loads;
    };
    const Case cases[] {
        { "installed in a plug-in folder", installed.fileOrIdentifier, true },
        { "copy outside every plug-in folder", copy.getFullPathName(), false },
        { "dot-dot path leaving the plug-in folder", fixtureFolder.getFullPathName() + juce::String::repeatedString ("/..", 40)
                                                      + copy.getFullPathName(), false },
        { "relative path", "Velmora Test Synth.vst3", false },
        { "empty path", "", false },
    };

    PluginHost host (false);
    LogCapture log;
    for (const auto& c : cases)
    {
        auto description = installed;
        description.fileOrIdentifier = c.file;
        EXPECT_EQ (host.isLoadablePluginFile (c.file), c.loads) << c.label;

        juce::String error;
        auto instance = takeInstance (host.loadPlugin (description, 48000.0, 512, error));
        EXPECT_EQ (instance != nullptr, c.loads) << c.label << ": " << error;
        if (! c.loads)
            EXPECT_EQ (error, PluginHost::notInstalledError) << c.label;
    }
    // Refusals create nothing, so they leave no activity lines.
    EXPECT_EQ (activityLogLines().size(), 2);

    // A description of the scanned known list loads wherever its file lies.
    auto known = installed;
    known.fileOrIdentifier = copy.getFullPathName();
    host.knownPlugins.addType (known);
    juce::String error;
    EXPECT_NE (takeInstance (host.loadPlugin (known, 48000.0, 512, error)), nullptr) << error;

    // Without the configured folder the installed bundle is no longer loadable either.
    setScanFolders ({});
    PluginHost unconfigured (false);
    EXPECT_FALSE (unconfigured.isLoadablePluginFile (installed.fileOrIdentifier));
}

TEST_F (PluginLoading, FixtureInstrumentStateRoundTripsByteForByte)
{
    PluginHost host (false);
    const auto description = describeFixture ("Velmora Test Synth");
    juce::String error;
    auto original = takeInstance (host.loadPlugin (description, 48000.0, 512, error));
    ASSERT_NE (original, nullptr) << error;

    juce::MemoryBlock defaults;
    original->getStateInformation (defaults);

    original->setCurrentProgram (7);
    for (auto* parameter : original->getParameters())
        if (parameter->getName (32) == "Gain")
            parameter->setValueNotifyingHost (0.25f);

    juce::MemoryBlock captured;
    original->getStateInformation (captured);
    ASSERT_FALSE (captured.isEmpty());
    ASSERT_NE (captured, defaults);

    auto fresh = takeInstance (host.loadPlugin (description, 48000.0, 512, error));
    ASSERT_NE (fresh, nullptr) << error;
    EXPECT_TRUE (PluginHost::restorePluginStateSafely (*fresh, captured));

    juce::MemoryBlock restored;
    fresh->getStateInformation (restored);
    EXPECT_EQ (restored, captured);
    EXPECT_EQ (fresh->getCurrentProgram(), 7);
}

namespace
{
// A processor whose state restore misbehaves in the given way.
class StateProcessor final : public juce::AudioProcessor
{
public:
    enum class Restore { works, faults, throwsStd };
    explicit StateProcessor (Restore r) : restore (r) {}

    const juce::String getName() const override { return "State"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int size) override
    {
        ++restoreCalls;
        if (restore == Restore::faults)
            faultNow();
        if (restore == Restore::throwsStd)
            throw std::runtime_error ("bad state");
        restoredBytes = size;
    }

    Restore restore;
    int restoredBytes = 0;
    int restoreCalls = 0;
};
} // namespace

TEST_F (PluginLoading, StateRestoreReportsFaultsAsPlainFailures)
{
    const juce::MemoryBlock state ("abc", 3);
    struct Case
    {
        StateProcessor::Restore restore;
        juce::MemoryBlock block;
        bool result;
        int faultLines;
    };
    const Case cases[] {
        { StateProcessor::Restore::works, state, true, 0 },
        { StateProcessor::Restore::works, {}, false, 0 },
        { StateProcessor::Restore::faults, state, false, 1 },
        // A throw inside the guarded call counts as a fault, like on the structured-exception path.
        { StateProcessor::Restore::throwsStd, state, false, 1 },
    };

    for (const auto& c : cases)
    {
        LogCapture log;
        // A faulted instance is kept, never destroyed (nor its address taken by the next one).
        auto owned = std::make_unique<StateProcessor> (c.restore);
        auto& processor = *owned;
        EXPECT_EQ (PluginHost::restorePluginStateSafely (processor, c.block), c.result);
        const auto lines = log.lines();
        EXPECT_EQ (lines.size(), c.faultLines) << lines.joinIntoString ("\n");
        if (c.faultLines > 0)
        {
            EXPECT_EQ (lines[0], "PluginHost::restorePluginStateSafely: state restoration faulted.");
            EXPECT_TRUE (HostedPlugin::isFaulted (PluginIdentity (&processor)));
            // Asked again, the faulted instance is not called.
            const auto before = processor.restoreCalls;
            EXPECT_EQ (PluginHost::restorePluginState (processor, state), HostedPlugin::Restore::faulted);
            EXPECT_EQ (processor.restoreCalls, before);
            owned.release();
        }
        if (c.result)
            EXPECT_EQ (processor.restoredBytes, 3);
    }
}

namespace
{
// Runs fn on a thread of its own: false when it has not finished within limitMs (the thread is then
// left behind, stuck).
template <typename Fn>
bool finishesWithin (int limitMs, Fn fn)
{
    auto done = std::make_shared<std::atomic<bool>> (false);
    std::thread ([done, fn] { fn(); done->store (true); }).detach();
    for (int waited = 0; waited < limitMs && ! done->load(); waited += 10)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return done->load();
}
} // namespace

// A plug-in whose state restore faults inside free() while free() holds its arena's lock: the
// restore is refused as a fault, and the program can still fork, start threads that allocate and
// drop the instance.
TEST_F (PluginLoading, AStateRestoreFaultingInsideTheAllocatorLeavesTheProgramWorking)
{
    const juce::File folder (VELMORA_FAULT_IN_MALLOC_FIXTURE_VST3_DIR);
    setScanFolders (folder.getFullPathName());
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, folder.getChildFile ("Velmora Test Fault In Malloc.vst3").getFullPathName());
    ASSERT_EQ (found.size(), 1);
    PluginHost host (false);
    juce::String error;
    auto instance = takeInstance (host.loadPlugin (*found[0], 48000.0, 512, error));
    ASSERT_NE (instance, nullptr) << error;

    // The host's state block: the plug-in's own component state inside the VST3 wrapper's XML.
    const auto hostState = [&instance] (const juce::String& componentState)
    {
        juce::MemoryBlock block;
        instance->getStateInformation (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        EXPECT_NE (xml, nullptr);
        if (xml == nullptr)
            return juce::MemoryBlock();
        auto* component = xml->getChildByName ("IComponent");
        if (component == nullptr)
            component = xml->createNewChildElement ("IComponent");
        component->deleteAllTextElements();
        component->addTextElement (juce::MemoryBlock (componentState.toRawUTF8(), componentState.getNumBytesAsUTF8()).toBase64Encoding());
        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary (*xml, out);
        return out;
    };
    EXPECT_TRUE (PluginHost::restorePluginStateSafely (*instance, hostState ("plain")));
    LogCapture log;
    // On the message thread, as the editor restores states (returning through the faulted free()
    // would leave this thread waiting for ever at its next use of that arena).
    EXPECT_FALSE (PluginHost::restorePluginStateSafely (*instance, hostState ("fault-in-free")));
    EXPECT_TRUE (log.lines().contains ("PluginHost::restorePluginStateSafely: state restoration faulted."))
        << log.lines().joinIntoString ("\n");

    // Every arena's lock is free: a fork takes them all, and new threads allocate (one of them in
    // the fixture's arena, which its ended thread left free for reuse).
    EXPECT_TRUE (finishesWithin (5000, [] {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit (0);
        ::waitpid (child, nullptr, 0);
    })) << "fork waits for an arena lock that is never released";
    EXPECT_TRUE (finishesWithin (5000, [] {
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back ([] { std::vector<char> bytes (4096 * 4, 'x'); juce::ignoreUnused (bytes); });
        for (auto& t : threads)
            t.join();
    })) << "an allocation waits for an arena lock that is never released";
    instance.reset();
}

namespace
{
constexpr const char* textFaultChildVariable = "VELMORA_TEXT_FAULT_CHILD";

// The child's half: crash records in the folder it is given, a published song snapshot, the fault
// guard on top (as the program sets them up), then the fixture's parameter text for 0.25, which
// faults inside free() holding its arena's lock: as the program's text roads call it ("plain"),
// or inside a fault guard ("guarded"). Neither may return; a return leaves "returned" behind.
void runTextFaultChild (const juce::File& folder, const juce::String& mode)
{
    const auto path = [&folder] (const char* name) { return folder.getChildFile (name).getFullPathName().toStdString(); };
    const auto appData = path ("appdata"), dumps = path ("dumps"), crashLog = path ("crash.log"), recovery = path ("recovery.vlmx");
    ASSERT_TRUE (velmora::platform::installCrashRecordHandlers ({ appData.c_str(), dumps.c_str(), crashLog.c_str(), recovery.c_str() }));
    const std::string song = "{\"song\": \"the last published snapshot\"}";
    velmora::platform::publishEmergencySnapshot (song.data(), song.size());
    FaultGuard::install();

    const juce::File bundles (VELMORA_FAULT_IN_MALLOC_FIXTURE_VST3_DIR);
    setScanFolders (bundles.getFullPathName());
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundles.getChildFile ("Velmora Test Fault In Malloc.vst3").getFullPathName());
    ASSERT_EQ (found.size(), 1);
    PluginHost host (false);
    juce::String error;
    auto instance = takeInstance (host.loadPlugin (*found[0], 48000.0, 512, error));
    ASSERT_NE (instance, nullptr) << error;
    juce::AudioProcessorParameter* levelParameter = nullptr;
    for (auto* parameter : instance->getParameters())
        if (parameter->getName (32) == "Level")
            levelParameter = parameter;
    ASSERT_NE (levelParameter, nullptr);
    auto& level = *levelParameter;
    ASSERT_EQ (level.getText (0.5f, 32), "0.50");

    if (mode == "guarded")
        FaultGuard::call ([&level] { level.getText (0.25f, 32); });
    else
        level.getText (0.25f, 32);
    folder.getChildFile ("returned").create();
    ::_exit (0);
}
} // namespace

// Runs as a child of the test below (skipped otherwise).
TEST_F (PluginLoading, TextFaultChild)
{
    const auto* folder = std::getenv (textFaultChildVariable);
    if (folder == nullptr)
        GTEST_SKIP() << "runs as a child of ParameterTextFaultingInsideTheAllocatorEndsWithTheCrashRecord";
    const juce::StringArray parts = juce::StringArray::fromTokens (folder, "|", "");
    runTextFaultChild (juce::File (parts[0]), parts[1]);
}

// A plug-in whose parameter text faults inside free() while free() holds its arena's lock: the
// program never goes on with that lock taken. The text roads run unguarded, and a fault guard does
// not return from a fault inside the C library: either way the process ends within seconds, through
// the crash handler, which leaves its record and the song's emergency save.
TEST_F (PluginLoading, ParameterTextFaultingInsideTheAllocatorEndsWithTheCrashRecord)
{
    for (const auto* mode : { "plain", "guarded" })
    {
        SCOPED_TRACE (mode);
        const auto folder = appData().getChildFile (juce::String ("child-") + mode);
        ASSERT_TRUE (folder.createDirectory());

        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
        const auto filter = std::string ("--gtest_filter=PluginLoading.TextFaultChild");
        const auto variable = std::string (textFaultChildVariable) + "=" + folder.getFullPathName().toStdString() + "|" + mode;
        const velmora::test::ScopedChildTemp childTemp (folder); // the child dies by its fault
        const auto start = std::chrono::steady_clock::now();
        const pid_t child = ::fork();
        if (child == 0)
        {
            ::putenv (const_cast<char*> (variable.c_str()));
            ::setenv ("VELMORA_FIXTURE_TEXT_FAULT", "1", 1);
            ::execl (self.c_str(), self.c_str(), filter.c_str(), (char*) nullptr);
            ::_exit (127);
        }
        ASSERT_GT (child, 0);

        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid (child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds (30))
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        if (ended == 0)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
            FAIL() << "the child hung";
        }
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGSEGV) << "status " << status;
        EXPECT_FALSE (folder.getChildFile ("returned").exists()) << "the text call returned";

        const auto dumps = folder.getChildFile ("dumps").findChildFiles (juce::File::findFiles, false, "Velmora-*.dmp");
        ASSERT_EQ (dumps.size(), 1);
        EXPECT_TRUE (dumps[0].loadFileAsString().contains ("SIGSEGV")) << dumps[0].loadFileAsString().substring (0, 400);
        EXPECT_EQ (folder.getChildFile ("recovery.vlmx").loadFileAsString(), "{\"song\": \"the last published snapshot\"}");
    }
}
