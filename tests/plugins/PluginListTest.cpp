#include "PluginTestSupport.h"
#include "TestAppData.h"

#include "core/AppData.h"
#include "plugins/PluginHost.h"

#include <cstring>
#include <string>

using velmora::test::ScopedLogCapture;

namespace
{
juce::PluginDescription makeDescription (const juce::String& name, const juce::String& format, const juce::String& file, int uid)
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.pluginFormatName = format;
    d.fileOrIdentifier = file;
    d.uniqueId = uid;
    d.deprecatedUid = uid;
    d.manufacturerName = "Velmora";
    d.version = "1.0.0";
    d.category = "Fx";
    return d;
}

juce::MemoryBlock textBytes (const char* text)
{
    return juce::MemoryBlock (text, std::strlen (text));
}

void writeSetting (const juce::String& key, const juce::String& value)
{
    juce::PropertiesFile settings (createSettingsFileOptions());
    settings.setValue (key, value);
    ASSERT_TRUE (settings.saveIfNeeded());
}

juce::String readSetting (const juce::String& key)
{
    juce::PropertiesFile settings (createSettingsFileOptions());
    return settings.getValue (key);
}

class PluginListTest : public velmora::test::AppDataTest
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File listFile() const { return appData().getChildFile ("plugin-list.xml"); }
};
} // namespace

// A list file that cannot be read is set aside byte for byte under a name of its own; the host
// goes on with the list it has and saves a fresh file.
TEST_F (PluginListTest, UnreadableListFileIsSetAsideByteIdentical)
{
    struct Case
    {
        const char* label;
        juce::MemoryBlock bytes;
    };
    const char garbage[] = { 'P', 'K', 3, 4, 0, (char) 0xff, (char) 0xfe, '<', '<', 0, 12 };
    std::string deep ("<KNOWNPLUGINS>");
    for (int i = 0; i < 100000; ++i)
        deep += "<PLUGIN>";
    const Case cases[] = {
        { "binary", juce::MemoryBlock (garbage, sizeof (garbage)) },
        { "text", textBytes ("not a list at all {") },
        { "other root", textBytes ("<?xml version=\"1.0\"?>\n<PLUGINS><PLUGIN name=\"x\"/></PLUGINS>\n") },
        { "100,000 levels", juce::MemoryBlock (deep.data(), deep.size()) },
        { "empty", juce::MemoryBlock() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        for (const auto& old : appData().findChildFiles (juce::File::findFiles, false, "plugin-list.xml.unreadable-*"))
            old.deleteFile();
        listFile().deleteFile();
        ASSERT_TRUE (listFile().create()); // replaceWithData() deletes the file for no bytes
        if (c.bytes.getSize() > 0)
            ASSERT_TRUE (listFile().replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        ScopedLogCapture log;
        {
            PluginHost host (true);
            host.knownPlugins.addType (makeDescription ("Kept", "VST3", "/x/Kept.vst3", 7));
            host.loadPluginList();
            EXPECT_TRUE (host.isKnownListWritable());
            EXPECT_TRUE (host.isKnownListHealthy());
            EXPECT_EQ (host.knownPlugins.getNumTypes(), 1); // the in-memory list is unchanged
        }
        const auto kept = appData().findChildFiles (juce::File::findFiles, false, "plugin-list.xml.unreadable-*");
        ASSERT_EQ (kept.size(), 1);
        juce::MemoryBlock after;
        ASSERT_TRUE (kept[0].loadFileAsData (after));
        EXPECT_EQ (after, c.bytes);
        EXPECT_TRUE (log.lines().joinIntoString ("\n").contains (listFile().getFullPathName() + " could not be read ("));
        EXPECT_TRUE (log.lines().joinIntoString ("\n").contains ("kept as " + kept[0].getFileName()));
        const auto saved = juce::parseXML (listFile());
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getNumChildElements(), 1);
    }
}

TEST_F (PluginListTest, MissingFileLeavesListAloneAndLogsNothing)
{
    ScopedLogCapture log;
    PluginHost host (false);
    host.knownPlugins.addType (makeDescription ("Kept", "VST3", "/x/Kept.vst3", 7));
    host.loadPluginList();
    EXPECT_TRUE (host.isKnownListWritable());
    EXPECT_TRUE (host.isKnownListHealthy());
    EXPECT_EQ (host.knownPlugins.getNumTypes(), 1);
    EXPECT_TRUE (log.lines().isEmpty());
}

TEST_F (PluginListTest, EmptyListIsSavedAsKnownPluginsDocument)
{
    ScopedLogCapture log;
    {
        PluginHost host (true);
        host.loadPluginList(); // no file: writable, so the destructor saves
    }
    const auto xml = juce::parseXML (listFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("KNOWNPLUGINS"));
    EXPECT_EQ (xml->getNumChildElements(), 0);
    EXPECT_TRUE (listFile().loadFileAsString().startsWith ("<?xml"));
    EXPECT_TRUE (log.contains ("Plugin list saved: 0 plugins -> " + listFile().getFullPathName()));
}

TEST_F (PluginListTest, HostWithoutPersistenceNeverWritesTheFile)
{
    {
        PluginHost host (false);
        host.loadPluginList();
        host.knownPlugins.addType (makeDescription ("A", "VST3", "/x/A.vst3", 1));
    }
    EXPECT_FALSE (listFile().exists());
}

TEST_F (PluginListTest, SavedListLoadsBackAndDropsVst2Descriptions)
{
    {
        PluginHost host (false);
        host.knownPlugins.addType (makeDescription ("Three", "VST3", "/x/Three.vst3", 3));
        host.knownPlugins.addType (makeDescription ("Two", "VST", "/x/Two.so", 2));
        host.knownPlugins.addType (makeDescription ("Legacy", " vst2 ", "/x/Legacy.so", 4));
        ASSERT_TRUE (host.savePluginList());
        EXPECT_TRUE (host.isKnownListHealthy());
    }

    ScopedLogCapture log;
    PluginHost host (false);
    host.loadPluginList();
    ASSERT_EQ (host.knownPlugins.getNumTypes(), 1);
    EXPECT_EQ (host.knownPlugins.getTypes()[0].name, "Three");
    EXPECT_TRUE (host.isKnownListWritable());
    EXPECT_TRUE (log.contains ("Plugin list loaded: 1 plugins <- " + listFile().getFullPathName()));
}

TEST_F (PluginListTest, FailedSaveMarksListUnhealthyAndKeepsWhatWasThere)
{
    // A folder where the list file should be: the move over it fails whoever runs the test.
    ASSERT_TRUE (listFile().createDirectory().wasOk());
    ASSERT_TRUE (listFile().getChildFile ("keep.txt").replaceWithText ("kept"));

    PluginHost host (false);
    host.knownPlugins.addType (makeDescription ("A", "VST3", "/x/A.vst3", 1));
    ScopedLogCapture log;
    EXPECT_FALSE (host.savePluginList());
    EXPECT_FALSE (host.isKnownListHealthy());
    EXPECT_EQ (listFile().getChildFile ("keep.txt").loadFileAsString(), "kept");
    EXPECT_TRUE (log.contains ("Plugin list save failed: " + listFile().getFullPathName()));

    // No temporary file is left behind beside the target.
    EXPECT_EQ (appData().findChildFiles (juce::File::findFiles, false, "*plugin-list*").size(), 0);

    ASSERT_TRUE (listFile().deleteRecursively());
    EXPECT_TRUE (host.savePluginList());
    EXPECT_TRUE (host.isKnownListHealthy());
}

TEST (PluginFormatNames, Vst2FamilyIsRecognised)
{
    const std::pair<const char*, bool> cases[] = {
        { "VST", true }, { " vst ", true }, { "VST2", true }, { "vst2.4", true },
        { "VST3", false }, { " vst3 ", false }, { "AudioUnit", false }, { "", false },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (isVst2FormatName (name), expected) << name;
}

TEST_F (PluginListTest, OnlyTheVst3FormatIsRegistered)
{
    PluginHost host (false);
    EXPECT_EQ (host.formatManager.getNumFormats(), 1);
    EXPECT_TRUE (host.isVst3FormatAvailable());
    EXPECT_FALSE (host.isVstFormatAvailable());
    EXPECT_EQ (host.getVst2SearchPath().getNumPaths(), 0);
}

// --- Search folders ---------------------------------------------------------------------------

TEST_F (PluginListTest, ConfiguredFoldersToleratesWindowsLineEndsAndFallsBack)
{
    const auto a = appData().getChildFile ("folder a");
    const auto b = appData().getChildFile ("folder-b");
    ASSERT_TRUE (a.createDirectory().wasOk() && b.createDirectory().wasOk());

    writeSetting ("plugins.vstFolders", a.getFullPathName() + "\r\n" + b.getFullPathName() + "\r\n");
    auto configured = PluginHost::getConfiguredScanPath();
    ASSERT_EQ (configured.getNumPaths(), 2);
    EXPECT_EQ (configured[0], a);
    EXPECT_EQ (configured[1], b);

    writeSetting ("plugins.vstFolders", "  \n ");
    writeSetting ("plugins.vst3Folders", b.getFullPathName());
    configured = PluginHost::getConfiguredScanPath();
    ASSERT_EQ (configured.getNumPaths(), 1);
    EXPECT_EQ (configured[0], b);

    PluginHost host (false);
    const auto search = host.getVst3SearchPath();
    bool found = false;
    for (int i = 0; i < search.getNumPaths(); ++i)
        found = found || search[i] == b;
    EXPECT_TRUE (found) << search.toString();
}

TEST_F (PluginListTest, AddingAFolderTwiceStoresItTwiceButSearchesItOnce)
{
    const auto folder = appData().getChildFile ("vst3");
    ASSERT_TRUE (folder.createDirectory().wasOk());

    PluginHost host (false);
    host.addScanFolder (folder);
    host.stopBackgroundScan();
    host.addScanFolder (folder);
    host.addScanFolder (appData().getChildFile ("missing"));

    EXPECT_EQ (readSetting ("plugins.vstFolders"), folder.getFullPathName() + "\n" + folder.getFullPathName());

    const auto search = host.getVst3SearchPath();
    int hits = 0;
    for (int i = 0; i < search.getNumPaths(); ++i)
        hits += search[i] == folder ? 1 : 0;
    EXPECT_EQ (hits, 1);
}

// --- Merging discovery findings ---------------------------------------------------------------

// The same file whatever its slash direction; a path that differs only in letter case is another
// file and keeps its descriptions.
TEST_F (PluginListTest, FindingReplacesDescriptionsOfTheSameFileWhateverItsSlashes)
{
    PluginHost host (true);
    host.loadPluginList();
    host.knownPlugins.addType (makeDescription ("Old A", "VST3", "C:\\Plugins\\Synth.vst3", 1));
    host.knownPlugins.addType (makeDescription ("Other", "VST3", "/plugins/Other.vst3", 2));
    host.knownPlugins.addType (makeDescription ("Lower", "VST3", "c:/plugins/synth.vst3", 5));

    PluginHost::Finding finding;
    finding.file = "C:/Plugins/Synth.vst3";
    finding.descriptions.add (makeDescription ("New A", "VST3", "C:/Plugins/Synth.vst3", 3));
    finding.descriptions.add (makeDescription ("New B", "VST3", "C:/Plugins/Synth.vst3", 4));

    ScopedLogCapture log;
    EXPECT_TRUE (host.mergeFindings ({ finding }));
    EXPECT_FALSE (host.mergeFindings ({}));

    juce::StringArray names;
    for (const auto& d : host.knownPlugins.getTypes())
        names.add (d.name);
    names.sort (false);
    EXPECT_EQ (names.joinIntoString (","), "Lower,New A,New B,Other");
    EXPECT_TRUE (log.contains ("Plugin list saved: 4 plugins -> " + listFile().getFullPathName()));
}

TEST_F (PluginListTest, DiscoveryRunEndsAndStartingTwiceIsHarmless)
{
    PluginHost host (false);
    int changes = 0;
    struct Counter : juce::ChangeListener
    {
        int& n;
        explicit Counter (int& c) : n (c) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++n; }
    } counter (changes);
    host.addChangeListener (&counter);

    host.startBackgroundScan (false);
    host.startBackgroundScan (true);
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (host.isScanning() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    EXPECT_FALSE (host.isScanning());
    EXPECT_GE (changes, 1);
    host.removeChangeListener (&counter);
}
