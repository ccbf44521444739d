#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ScanTestSupport.h"

#include "plugins/PluginDiscovery.h"
#include "plugins/PluginHost.h"

#include <map>

using namespace velmora::test;

namespace
{
const juce::StringArray fixtureNames { "Velmora Test Synth", "Velmora Test Gain", "Velmora Test Crash On Load",
                                       "Velmora Test Crash In Audio", "Velmora Test Hang On Scan" };

// Runs one discovery pass to its end, merging on this thread as the host's timer would.
juce::String runPass (PluginHost& host, bool retryUnavailable)
{
    host.startBackgroundScan (retryUnavailable);
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 120000.0;
    while (host.isScanning() && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        host.timerCallback();
        juce::Thread::sleep (20);
    }
    host.timerCallback();
    return host.getScanStatusText();
}

std::map<juce::String, juce::String> okByBundle()
{
    std::map<juce::String, juce::String> result;
    if (auto xml = juce::parseXML (getScanStateFile()))
        for (auto* f : xml->getChildWithTagNameIterator ("FILE"))
            result[juce::File (f->getStringAttribute ("path")).getFileNameWithoutExtension()] = f->getStringAttribute ("ok");
    return result;
}

juce::StringArray knownNames (const PluginHost& host)
{
    juce::StringArray names;
    for (const auto& d : host.knownPlugins.getTypes())
        names.add (d.name);
    names.sort (true);
    return names;
}

class Discovery : public AppDataTest
{
protected:
    Discovery()
    {
        folder = appData().getChildFile ("vst3");
        folder.createDirectory();
        writeSetting ("plugins.vstFolders", folder.getFullPathName());
    }

    juce::ScopedJuceInitialiser_GUI juce;
    ScopedEnv home { "HOME", appData().getFullPathName().toRawUTF8() };
    // Short enough that the hanging fixture times out quickly, long enough for a real scan on a
    // loaded 2-core machine.
    ScopedScanWorker worker { 8000 };
    juce::File folder;
};
} // namespace

TEST_F (Discovery, RecordsGoodAndBadFilesSkipsUnchangedOnesAndReexaminesChangedOnes)
{
    for (const auto& name : fixtureNames)
        copyBundle (name, folder);

    PluginHost host (true);
    int starts = getScanWorkerStartCount();
    EXPECT_EQ (runPass (host, false), "Ready  3 checked, 0 unchanged, 2 unavailable");
    EXPECT_EQ (getScanWorkerStartCount() - starts, 5);

    const auto ok = okByBundle();
    EXPECT_EQ (ok.at ("Velmora Test Synth"), "1");
    EXPECT_EQ (ok.at ("Velmora Test Gain"), "1");
    EXPECT_EQ (ok.at ("Velmora Test Crash In Audio"), "1");
    EXPECT_EQ (ok.at ("Velmora Test Crash On Load"), "0");
    EXPECT_EQ (ok.at ("Velmora Test Hang On Scan"), "0");
    if (auto xml = juce::parseXML (getScanStateFile()))
        for (auto* f : xml->getChildWithTagNameIterator ("FILE"))
        {
            EXPECT_TRUE (f->getStringAttribute ("fingerprint").startsWith ("v2:"));
            EXPECT_EQ (f->getStringAttribute ("format"), "VST3");
        }

    const juce::StringArray good { "Velmora Test Crash In Audio", "Velmora Test Gain", "Velmora Test Synth" };
    EXPECT_EQ (knownNames (host), good);
    {
        juce::KnownPluginList saved;
        const auto xml = juce::parseXML (PluginHost::getPluginListFile());
        ASSERT_NE (xml, nullptr);
        saved.recreateFromXml (*xml);
        EXPECT_EQ (saved.getNumTypes(), 3);
    }

    // Unchanged installation: one fingerprint per file, no worker.
    starts = getScanWorkerStartCount();
    EXPECT_EQ (runPass (host, false), "Ready  0 checked, 3 unchanged, 2 unavailable");
    EXPECT_EQ (getScanWorkerStartCount(), starts);

    // A file inside a bundle changes: only that bundle is examined again.
    const auto library = folder.getChildFile ("Velmora Test Gain.vst3/Contents/x86_64-linux/Velmora Test Gain.so");
    ASSERT_TRUE (library.setLastModificationTime (library.getLastModificationTime() + juce::RelativeTime::seconds (30)));
    starts = getScanWorkerStartCount();
    EXPECT_EQ (runPass (host, false), "Ready  1 checked, 2 unchanged, 2 unavailable");
    EXPECT_EQ (getScanWorkerStartCount() - starts, 1);

    // Retry examines the failed files again; they stay unavailable.
    starts = getScanWorkerStartCount();
    EXPECT_EQ (runPass (host, true), "Ready  0 checked, 3 unchanged, 2 unavailable");
    EXPECT_EQ (getScanWorkerStartCount() - starts, 2);

    // A bundle removed from disk leaves the known list.
    ASSERT_TRUE (folder.getChildFile ("Velmora Test Gain.vst3").deleteRecursively());
    EXPECT_EQ (runPass (host, false), "Ready  0 checked, 2 unchanged, 2 unavailable");
    EXPECT_EQ (knownNames (host), juce::StringArray ({ "Velmora Test Crash In Audio", "Velmora Test Synth" }));
}

TEST_F (Discovery, KnownFileMissingFromTheListIsExaminedAgain)
{
    copyBundle ("Velmora Test Gain", folder);
    {
        PluginHost host (false);
        EXPECT_EQ (runPass (host, false), "Ready  1 checked, 0 unchanged, 0 unavailable");
    }
    PluginHost fresh (false); // same state file, empty known list
    const auto starts = getScanWorkerStartCount();
    EXPECT_EQ (runPass (fresh, false), "Ready  1 checked, 0 unchanged, 0 unavailable");
    EXPECT_EQ (getScanWorkerStartCount() - starts, 1);
    EXPECT_EQ (fresh.knownPlugins.getNumTypes(), 1);
}

TEST_F (Discovery, StopDuringAnExaminationKillsTheWorkerAndLeavesNoRecord)
{
    setScanWorkerTimeoutMs (60000);
    copyBundle ("Velmora Test Hang On Scan", folder);
    PluginHost host (false);
    host.startBackgroundScan (false);

    // Wait until the worker runs (the status names the file).
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
    while (! host.getScanStatusText().startsWith ("Checking ") && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        host.timerCallback();
        juce::Thread::sleep (10);
    }
    ASSERT_TRUE (host.getScanStatusText().startsWith ("Checking 1/1  Velmora Test Hang On Scan"));
    // The record is on disk, failed, before the examination ends.
    EXPECT_EQ (okByBundle()["Velmora Test Hang On Scan"], "0");

    const auto stopAt = juce::Time::getMillisecondCounterHiRes();
    host.stopBackgroundScan();
    while (host.isScanning())
    {
        host.timerCallback();
        juce::Thread::sleep (10);
    }
    host.timerCallback();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - stopAt, 3000.0);
    EXPECT_EQ (host.getScanStatusText(), "Stopped  0 checked, 0 unchanged, 0 unavailable");
    EXPECT_TRUE (okByBundle().empty());
}

TEST_F (Discovery, ForeignStateFileIsReplaced)
{
    getScanStateFile().replaceWithText ("<OTHER><FILE path=\"x\"/></OTHER>");
    copyBundle ("Velmora Test Gain", folder);
    PluginHost host (false);
    EXPECT_EQ (runPass (host, false), "Ready  1 checked, 0 unchanged, 0 unavailable");
    const auto xml = juce::parseXML (getScanStateFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PLUGINSCAN"));
    EXPECT_EQ (xml->getNumChildElements(), 1);
}

TEST_F (Discovery, FileThatStopsDescribingItselfKeepsItsEarlierDescriptions)
{
    const auto bundle = copyBundle ("Velmora Test Gain", folder);
    PluginHost host (false);
    EXPECT_EQ (runPass (host, false), "Ready  1 checked, 0 unchanged, 0 unavailable");

    // The update now crashes while being described.
    const auto library = bundle.getChildFile ("Contents/x86_64-linux/Velmora Test Gain.so");
    ASSERT_TRUE (fixtureBundle ("Velmora Test Crash On Load")
                     .getChildFile ("Contents/x86_64-linux/Velmora Test Crash On Load.so")
                     .copyFileTo (library));
    EXPECT_EQ (runPass (host, false), "Ready  0 checked, 0 unchanged, 1 unavailable");
    EXPECT_EQ (okByBundle()["Velmora Test Gain"], "0");
    EXPECT_EQ (knownNames (host), juce::StringArray ({ "Velmora Test Gain" }));
}

// Two bundles whose names differ only in letter case are two files: both examined, both recorded,
// both in the known list; the next pass finds both unchanged.
TEST_F (Discovery, BundlesDifferingOnlyInLetterCaseAreTwoFiles)
{
    const auto upper = copyBundle ("Velmora Test Gain", folder);
    const auto lower = copyBundle ("Velmora Test Gain", folder, "velmora test gain");
    ASSERT_TRUE (upper.isDirectory() && lower.isDirectory());

    PluginHost host (false);
    auto starts = getScanWorkerStartCount();
    EXPECT_EQ (runPass (host, false), "Ready  2 checked, 0 unchanged, 0 unavailable");
    EXPECT_EQ (getScanWorkerStartCount() - starts, 2);

    juce::StringArray files;
    for (const auto& d : host.knownPlugins.getTypes())
        files.add (d.fileOrIdentifier);
    files.sort (false);
    EXPECT_EQ (files.joinIntoString ("|"), upper.getFullPathName() + "|" + lower.getFullPathName());
    const auto ok = okByBundle();
    EXPECT_EQ (ok.size(), 2u);
    EXPECT_EQ (ok.at ("Velmora Test Gain"), "1");
    EXPECT_EQ (ok.at ("velmora test gain"), "1");

    starts = getScanWorkerStartCount();
    EXPECT_EQ (runPass (host, false), "Ready  0 checked, 2 unchanged, 0 unavailable");
    EXPECT_EQ (getScanWorkerStartCount(), starts);
    EXPECT_EQ (host.knownPlugins.getNumTypes(), 2);
}
