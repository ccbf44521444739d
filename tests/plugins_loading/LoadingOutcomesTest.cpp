// The outcomes of loadPlugin for a format that throws, faults or returns nothing, through a small
// in-process plug-in format registered with the host.

#include "HostedCalls.h"
#include "LoadingSupport.h"

#include "plugins/PluginHost.h"

#include <stdexcept>

using namespace velmora::test;

namespace
{
class MisbehavingFormat final : public juce::AudioPluginFormat
{
public:
    enum class Creation { throwsStd, throwsOther, faults, nullWithText, nullWithoutText };
    explicit MisbehavingFormat (Creation c) : creation (c) {}

    juce::String getName() const override { return "Misbehaving"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }

private:
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        ++calls;
        switch (creation)
        {
            case Creation::throwsStd: throw std::runtime_error ("constructor failed");
            case Creation::throwsOther: throw 42;
            case Creation::faults: faultNow(); break;
            case Creation::nullWithText: callback (nullptr, "Unable to open the bundle"); return;
            case Creation::nullWithoutText: callback (nullptr, {}); return;
        }
    }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

    Creation creation;

public:
    int calls = 0;
};

class LoadingOutcomes : public AppDataTest
{
protected:
    juce::ScopedJuceInitialiser_GUI messageThread;

    void SetUp() override
    {
        setScanFolders (fixtureFolder.getFullPathName());
        checkPreviousSession();
    }
    void TearDown() override { endSession(); }
};
} // namespace

TEST_F (LoadingOutcomes, EveryWayOutGivesItsTextAndTheActivityPair)
{
    using C = MisbehavingFormat::Creation;
    struct Case
    {
        C creation;
        juce::String error;
        int logLines;
    };
    // A throw inside the guarded creation counts as a crash, as under a structured-exception filter.
    const Case cases[] {
        { C::throwsStd, "Plugin crashed during instantiation and was blocked.", 1 },
        { C::throwsOther, "Plugin crashed during instantiation and was blocked.", 1 },
        { C::faults, "Plugin crashed during instantiation and was blocked.", 1 },
        { C::nullWithText, "Unable to open the bundle", 0 },
        { C::nullWithoutText, "Plugin returned null without error message", 0 },
    };

    juce::PluginDescription description;
    description.name = "Misbehaving Plug";
    description.pluginFormatName = "Misbehaving";
    description.fileOrIdentifier = fixtureFolder.getChildFile ("Misbehaving Plug.vst3").getFullPathName();

    int expectedActivity = 0;
    for (const auto& c : cases)
    {
        PluginHost host (false);
        auto* format = new MisbehavingFormat (c.creation);
        host.formatManager.addFormat (format);

        LogCapture log;
        juce::String error;
        EXPECT_EQ (takeInstance (host.loadPlugin (description, 48000.0, 512, error)), nullptr);
        EXPECT_EQ (error, c.error);
        EXPECT_EQ (format->calls, 1);
        EXPECT_EQ (log.lines().size(), c.logLines) << log.lines().joinIntoString ("\n");
        if (c.logLines > 0)
            EXPECT_EQ (log.lines()[0], "PluginHost::loadPlugin: " + c.error);

        expectedActivity += 2;
        const auto activity = activityLogLines();
        ASSERT_EQ (activity.size(), expectedActivity);
        EXPECT_TRUE (activity[expectedActivity - 2].endsWith ("create begin: Misbehaving Plug (" + description.fileOrIdentifier + ")"));
        EXPECT_TRUE (activity[expectedActivity - 1].endsWith ("create end: Misbehaving Plug"));
    }
}

TEST_F (LoadingOutcomes, ActivityLogKeepsItsLast200LinesWhenLarge)
{
    const auto file = pluginActivityLogFile();
    juce::MemoryOutputStream big;
    for (int i = 0; i < 4000; ++i)
        big << "12:00:00.000 create begin: Filler " << i << " (/some/long/path/to/a/plug-in/bundle.vst3)\n";
    ASSERT_TRUE (file.replaceWithText (big.toString()));
    ASSERT_GT (file.getSize(), 262144);

    PluginHost host (false);
    juce::String error;
    EXPECT_NE (takeInstance (host.loadPlugin (describeFixture ("Velmora Test Gain"), 48000.0, 512, error)), nullptr) << error;

    const auto lines = activityLogLines();
    ASSERT_EQ (lines.size(), 202);
    EXPECT_TRUE (lines[0].contains ("Filler 3800 "));
    EXPECT_TRUE (lines[199].contains ("Filler 3999 "));
    EXPECT_TRUE (lines[201].endsWith ("create end: Velmora Test Gain"));
}
