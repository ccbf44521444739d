#include "../settings/SettingsTestSupport.h"

#include "plugins/PluginHost.h"
#include "plugins/PluginScanWorker.h"
#include "settings/PluginListComponent.h"
#include "settings/PluginSettingsPage.h"

#include <map>

using namespace velmora::test;

namespace
{
juce::File fixtureBundle (const juce::String& name)
{
    return juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile (name + ".vst3");
}

class PluginsPage : public SettingsTest
{
protected:
    PluginsPage()
    {
        setScanWorkerExecutable (juce::File (VELMORA_EXECUTABLE));
        setScanWorkerTimeoutMs (20000);
        folder = appData.folder().getChildFile ("vst3");
        folder.createDirectory();
    }

    ~PluginsPage() override
    {
        if (editor != nullptr)
        {
            host().stopBackgroundScan();
            pumpUntil ([this] { return ! host().isScanning(); }, 30000);
        }
        setScanWorkerExecutable ({});
        setScanWorkerTimeoutMs (45000);
    }

    PluginHost& host() { return editor->getPluginHost(); }

    std::unique_ptr<PluginSettingsPage> makePage()
    {
        auto page = std::make_unique<PluginSettingsPage> (*editor);
        page->setSize (940, 690);
        return page;
    }

    // Scans the fixture synth and gain from their own folder through the host, as the program does.
    void scanFixtures()
    {
        for (const auto* name : { "Velmora Test Synth", "Velmora Test Gain" })
            fixtureBundle (name).copyDirectoryTo (folder.getChildFile (juce::String (name) + ".vst3"));
        store ([this] (auto& s) { s.setValue ("plugins.vstFolders", folder.getFullPathName()); });
        host().startBackgroundScan (false);
        ASSERT_TRUE (pumpUntil ([this] { return ! host().isScanning(); }, 120000));
        pump (300); // the host's last merge
        ASSERT_EQ (host().knownPlugins.getNumTypes(), 2) << host().getScanStatusText();
    }

    juce::PluginDescription known (const juce::String& name)
    {
        for (const auto& d : host().knownPlugins.getTypes())
            if (d.name == name)
                return d;
        ADD_FAILURE() << name << " is not known";
        return {};
    }

    static juce::PluginDescription made (const juce::String& name, const juce::String& maker, bool instrument,
                                         const juce::String& file, const juce::String& format = "VST3")
    {
        juce::PluginDescription d;
        d.name = name;
        d.descriptiveName = name;
        d.manufacturerName = maker;
        d.isInstrument = instrument;
        d.pluginFormatName = format;
        d.fileOrIdentifier = file;
        d.category = instrument ? "Instrument|Synth" : "Fx";
        d.uniqueId = d.deprecatedUid = (int) juce::String (name + file).hashCode();
        return d;
    }

    static juce::StringArray rowNames (PluginListComponent& list)
    {
        juce::StringArray names;
        for (int row : list.getVisibleRows())
            names.add (list.getAllPlugins()[row].name);
        return names;
    }

    static void writeUsage (const juce::String& xml)
    {
        PluginListComponent::getUsageFile().replaceWithText (xml);
    }

    static std::map<juce::String, juce::String> usageFileCounts()
    {
        std::map<juce::String, juce::String> counts;
        if (auto xml = juce::parseXML (PluginListComponent::getUsageFile()))
            for (auto* e : xml->getChildWithTagNameIterator ("Plugin"))
                counts[e->getStringAttribute ("id")] = e->getStringAttribute ("count");
        return counts;
    }

    juce::File folder;
};
} // namespace

TEST_F (PluginsPage, FoldersAreShownFromTheKeysAndStoredOnlyBySaveScanOrRecommended)
{
    ScopedEnv home ("HOME", appData.folder().getFullPathName().toRawUTF8());
    appData.folder().getChildFile (".vst3").createDirectory(); // a standard folder that exists

    // Both keys empty: the recommended folders, nothing stored.
    {
        auto page = makePage();
        EXPECT_EQ (page->getFolderEditor().getText(), appData.folder().getChildFile (".vst3").getFullPathName());
        EXPECT_TRUE (page->getFolderEditor().isReadOnly());
        pump (300);
        EXPECT_EQ (stored ("plugins.vstFolders"), "<absent>");

        page->useRecommendedFolders();
        pump (300);
        EXPECT_EQ (stored ("plugins.vstFolders"), appData.folder().getChildFile (".vst3").getFullPathName());
    }

    // The older key alone is shown; Save writes the new key and leaves the old one.
    settingsPath().deleteFile();
    store ([] (auto& s) { s.setValue ("plugins.vst3Folders", "/opt/a\n/opt/b"); });
    {
        auto page = makePage();
        EXPECT_EQ (page->getFolderEditor().getText(), "/opt/a\n/opt/b");
        pump (300);
        EXPECT_EQ (stored ("plugins.vstFolders"), "<absent>");

        page->getEditButton().triggerClick();
        pump (50);
        EXPECT_FALSE (page->getFolderEditor().isReadOnly());
        EXPECT_EQ (page->getEditButton().getButtonText(), "Save");
        page->getEditButton().triggerClick();
        pump (300);
        EXPECT_TRUE (page->getFolderEditor().isReadOnly());
        EXPECT_EQ (page->getEditButton().getButtonText(), "Edit");
        EXPECT_EQ (stored ("plugins.vstFolders"), "/opt/a\n/opt/b");
        EXPECT_EQ (stored ("plugins.vst3Folders"), "/opt/a\n/opt/b");
    }

    // The new key wins over the old one when it is not blank.
    store ([] (auto& s) { s.setValue ("plugins.vstFolders", "  /opt/c  "); });
    EXPECT_EQ (makePage()->getFolderEditor().getText(), "  /opt/c  ") << "shown as read";
}

TEST_F (PluginsPage, BlankFoldersMakeScanStoreEmptyAndAlertWithoutScanning)
{
    store ([] (auto& s) { s.setValue ("plugins.vstFolders", "/opt/old"); });
    auto page = makePage();
    page->getEditButton().triggerClick();
    page->getFolderEditor().setText ("  \n\r\n   \n");
    page->getScanButton().triggerClick();
    pump (300);

    EXPECT_EQ (stored ("plugins.vstFolders"), "");
    EXPECT_EQ (alerts, juce::StringArray ("No Folders Set|Specify at least one VST folder before scanning."));
    EXPECT_FALSE (host().isScanning());
    EXPECT_TRUE (page->getFolderEditor().isReadOnly()) << "scanning ends an edit";
    EXPECT_EQ (page->getEditButton().getButtonText(), "Edit");

    EXPECT_EQ (parseFolderLines (" /a \r\n\n/b\r/c ").toString(), "/a;/b;/c");
    juce::FileSearchPath two;
    two.add (juce::File ("/x"));
    two.add (juce::File ("/y"));
    EXPECT_EQ (joinFolderLines (two), "/x\n/y");
}

TEST_F (PluginsPage, ScanStateDisablesTheButtonsWhileAScanHangs)
{
    fixtureBundle ("Velmora Test Hang On Scan").copyDirectoryTo (folder.getChildFile ("Velmora Test Hang On Scan.vst3"));
    store ([this] (auto& s) { s.setValue ("plugins.vstFolders", folder.getFullPathName()); });
    auto page = makePage();
    EXPECT_EQ (page->getStatusLabel().getText(), "Scan results saved  0 plugins");
    EXPECT_EQ (page->getScanButton().getButtonText(), "Scan VST");

    page->getScanButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return host().isScanning(); }, 3000));
    pump (400);
    EXPECT_EQ (page->getScanButton().getButtonText(), "Scanning...");
    EXPECT_FALSE (page->getScanButton().isEnabled());
    EXPECT_FALSE (page->getEditButton().isEnabled());
    EXPECT_FALSE (page->getRecommendedButton().isEnabled());
    EXPECT_EQ (page->getStatusLabel().getText(), host().getScanStatusText());
    EXPECT_EQ (page->getStatusLabel().getTooltip(), host().getScanStatusText());
    EXPECT_TRUE (alerts.isEmpty());

    host().stopBackgroundScan();
    ASSERT_TRUE (pumpUntil ([this] { return ! host().isScanning(); }, 30000));
    pump (300);
    EXPECT_EQ (page->getScanButton().getButtonText(), "Scan VST");
    EXPECT_TRUE (page->getScanButton().isEnabled());
    EXPECT_TRUE (page->getEditButton().isEnabled());
}

TEST_F (PluginsPage, ListOrdersInstrumentsByUsageAndHidesProgramFilesX86)
{
    scanFixtures();
    const auto synth = known ("Velmora Test Synth"), gain = known ("Velmora Test Gain");
    ASSERT_TRUE (synth.isInstrument);
    ASSERT_FALSE (gain.isInstrument);

    auto page = makePage();
    auto& list = page->getPluginList();
    EXPECT_EQ (rowNames (list), juce::StringArray ({ "Velmora Test Synth", "Velmora Test Gain" }));
    EXPECT_EQ (list.getCountLabel().getText(), "2 items");
    EXPECT_EQ (page->getStatusLabel().getText(), "Ready  2 checked, 0 unchanged, 0 unavailable") << "the host's scan text wins";

    // Usage 3 and 1 keep two instruments in that order above the effect, whatever their names;
    // equal counts order by maker, then name.
    auto& types = host().knownPlugins;
    types.addType (made ("Alpha", "Zed", true, "/opt/plug/alpha.vst3"));
    types.addType (made ("Beta", "Acme", true, "/opt/plug/beta.vst3"));
    types.addType (made ("Gamma", "acme", true, "/opt/plug/gamma.vst3"));
    types.addType (made ("Hidden", "Acme", true, "C:/program files (x86)/Common/hidden.vst3"));
    types.addType (made ("Old", "Acme", true, "/opt/plug/old.so", "VST"));
    writeUsage ("<PluginUsage><Plugin id=\"" + made ("Alpha", "Zed", true, "/opt/plug/alpha.vst3").createIdentifierString()
                + "\" count=\"3\"/><Plugin id=\"" + synth.createIdentifierString() + "\" count=\"1\"/></PluginUsage>");
    page = makePage();
    auto& ordered = page->getPluginList();
    EXPECT_EQ (rowNames (ordered), juce::StringArray ({ "Alpha", "Velmora Test Synth", "Beta", "Gamma", "Velmora Test Gain" }));
    EXPECT_EQ (ordered.getAllPlugins().size(), 6) << "VST3 only, the hidden one listed but never shown";

    const struct { int mode; const char* search; juce::StringArray rows; } filters[] = {
        { 2, "", { "Alpha", "Velmora Test Synth", "Beta", "Gamma" } },
        { 3, "", { "Velmora Test Gain" } },
        { 1, "hidden", {} },
        { 1, "  ACME ", { "Beta", "Gamma" } },
        { 1, "beta acme", { "Beta" } },
        { 1, "acme beta", {} },
        { 3, "synth", {} },
    };
    for (const auto& f : filters)
    {
        ordered.setFilterMode (f.mode);
        ordered.getSearchEditor().setText (f.search, true);
        pump (50); // the editor tells its listeners asynchronously
        EXPECT_EQ (rowNames (ordered), f.rows) << f.mode << " '" << f.search << "'";
        EXPECT_EQ (ordered.getCountLabel().getText(), juce::String ((int) f.rows.size()) + (f.rows.size() == 1 ? " item" : " items"));
    }
    EXPECT_EQ (ordered.getEmptyListMessage(), "No plug-ins match this search.");
    ordered.getSearchEditor().setText ("", true);
    pump (50);
    EXPECT_EQ (ordered.getEmptyListMessage(), "");
}

TEST_F (PluginsPage, AssigningCountsUsageAsOneUndoStepEach)
{
    scanFixtures();
    const auto synth = known ("Velmora Test Synth");
    // Counts of 0 and below are dropped when read and missing from the next write.
    writeUsage ("<PluginUsage><Plugin id=\"zero\" count=\"0\"/><Plugin id=\"negative\" count=\"-2\"/>"
                "<Plugin id=\"kept\" count=\"4\"/></PluginUsage>");

    editor->selectTrack (0);
    const auto trackName = song().tracks[0].name;
    const auto before = song().tracks[0].instrument;
    ASSERT_FALSE (song().canUndo());
    auto page = makePage();
    auto& list = page->getPluginList();
    // The role in words, not the stored key.
    const std::map<juce::String, const char*> roleWords { { "melody", "Melody" }, { "drums", "Drums" }, { "bass", "Bass" },
                                                          { "chords", "Chords" }, { "pad", "Pad" }, { "", "Other" }, { "other", "Other" } };
    ASSERT_EQ (roleWords.count (song().tracks[0].role), 1u) << song().tracks[0].role;
    EXPECT_EQ (list.getSelectionLabel().getText(), "Selected: " + trackName + " [" + roleWords.at (song().tracks[0].role) + "]");

    for (int round = 1; round <= 2; ++round)
    {
        list.getListBox().selectRow (0);
        ASSERT_TRUE (list.getAssignButton().isEnabled());
        list.getAssignButton().triggerClick();
        pump (50);
        const auto& instrument = song().tracks[0].instrument;
        EXPECT_EQ (instrument.kind, "vst3");
        EXPECT_EQ (instrument.pluginId, synth.createIdentifierString());
        EXPECT_EQ (instrument.preset, "Velmora Test Synth");
        EXPECT_EQ (instrument.pluginProgramIndex, -1);
        EXPECT_EQ (instrument.pluginProgramName, "");
        EXPECT_EQ (instrument.midiChannel, 1);
        EXPECT_TRUE (instrument.state.isEmpty());
        EXPECT_EQ (list.getCountLabel().getText(), "Assigned: Velmora Test Synth -> " + trackName);
        EXPECT_EQ (usageFileCounts(), (std::map<juce::String, juce::String> { { "kept", "4" }, { synth.createIdentifierString(), juce::String (round) } }));
    }
    EXPECT_TRUE (PluginListComponent::getUsageFile().loadFileAsString().startsWith ("<?xml"));

    int steps = 0;
    while (song().canUndo() && steps < 5)
    {
        song().undo();
        ++steps;
    }
    EXPECT_EQ (steps, 2);
    EXPECT_TRUE (song().tracks[0].instrument == before);
    EXPECT_TRUE (editor->isPluginHostingEnabled());

    // A new filter puts the row count back.
    list.setFilterMode (1);
    EXPECT_EQ (list.getCountLabel().getText(), "2 items");
}

TEST_F (PluginsPage, EffectNoTrackAndBuiltInSynth)
{
    scanFixtures();
    const auto usage = "<PluginUsage><Plugin id=\"kept\" count=\"4\"/></PluginUsage>";
    writeUsage (usage);
    const auto usageBefore = PluginListComponent::getUsageFile().loadFileAsString();

    editor->selectTrack (-1);
    auto page = makePage();
    auto& list = page->getPluginList();
    EXPECT_EQ (list.getSelectionLabel().getText(), "Selected: None");
    list.getListBox().selectRow (0);
    EXPECT_FALSE (list.getAssignButton().isEnabled());
    EXPECT_FALSE (list.getBuiltInButton().isEnabled());
    list.assignSelectedToTrack();
    EXPECT_EQ (alerts, juce::StringArray ("No Track Selected|Select a track on the main screen first."));

    editor->selectTrack (1);
    list.applyFilter();
    alerts.clear();
    list.getListBox().selectRow (1); // the gain
    list.listBoxItemDoubleClicked (1, mouseEventAt (list, {}, {}));
    EXPECT_EQ (alerts, juce::StringArray ("Effect Plugin|Choose an instrument plugin for the track here. Effects can be added from the Effects screen."));
    EXPECT_FALSE (song().canUndo()) << "nothing changes";

    song().tracks[1].instrument.kind = "vst3";
    song().tracks[1].instrument.pluginId = "something";
    song().tracks[1].instrument.midiChannel = 4;
    const auto trackName = song().tracks[1].name;
    ASSERT_TRUE (list.getBuiltInButton().isEnabled());
    list.getBuiltInButton().triggerClick();
    pump (50);
    const auto& instrument = song().tracks[1].instrument;
    EXPECT_EQ (instrument.kind, "builtin_synth");
    EXPECT_EQ (instrument.preset, "Built-in Synth");
    EXPECT_EQ (instrument.pluginId, "");
    EXPECT_EQ (instrument.midiChannel, 1);
    EXPECT_TRUE (song().canUndo());
    EXPECT_EQ (list.getCountLabel().getText(), "Assigned: Built-in Synth -> " + trackName);
    EXPECT_EQ (PluginListComponent::getUsageFile().loadFileAsString(), usageBefore);
}

TEST_F (PluginsPage, StatusShowsAFailedSaveAndSnapshots)
{
    // A list file that cannot be written turns the status red.
    PluginHost::getPluginListFile().deleteFile();
    PluginHost::getPluginListFile().createDirectory();
    host().savePluginList();
    ASSERT_FALSE (host().isPluginListSaved());
    auto page = makePage();
    EXPECT_EQ (page->getStatusLabel().getText(), "Could not save scan results");
    EXPECT_EQ (page->getStatusLabel().findColour (juce::Label::textColourId), juce::Colour (0xffef4444));
    page.reset();
    PluginHost::getPluginListFile().deleteRecursively();

    page = makePage();
    EXPECT_EQ (page->getPluginList().getEmptyListMessage(),
               "No plug-ins found yet. Press \"Scan VST\" above to search your plug-in folders.");

    scanFixtures();
    editor->selectTrack (0);
    for (const auto language : { UiLanguage::English, UiLanguage::Japanese })
    {
        setLanguage (language);
        auto settings = std::make_unique<SettingsComponent> (editor.get(), 1, false);
        auto* shown = findChild<PluginSettingsPage> (*settings, "pluginSettings");
        ASSERT_NE (shown, nullptr);
        shown->getPluginList().getListBox().selectRow (0);
        if (language == UiLanguage::Japanese)
            EXPECT_NE (findLabel (*shown, juce::String::fromUTF8 ("プラグイン管理")), nullptr);
        savePng (settings->createComponentSnapshot (settings->getLocalBounds(), true, 1.0f),
                 juce::String ("settings-plugins-") + (language == UiLanguage::English ? "en" : "ja") + ".png");
    }
    setLanguage (UiLanguage::English);

}
