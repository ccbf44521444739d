#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ScanTestSupport.h"

#include "plugins/PluginHost.h"
#include "plugins/PluginInspection.h"
#include "plugins/PluginLookup.h"

using namespace velmora::test;

namespace
{
juce::PluginDescription make (const juce::String& name, bool instrument, const juce::String& file,
                              const juce::String& category = "Instrument", const juce::String& maker = "Velmora",
                              const juce::String& format = "VST3")
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.isInstrument = instrument;
    d.fileOrIdentifier = file;
    d.category = category;
    d.manufacturerName = maker;
    d.pluginFormatName = format;
    d.uniqueId = (name + file).hashCode();
    d.deprecatedUid = d.uniqueId;
    d.version = "1.0";
    return d;
}

class Lookup : public AppDataTest
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    PluginHost host { false };
};
} // namespace

TEST_F (Lookup, KnownPluginsByIdentifierPathAndName)
{
    const auto keys = make ("Studio Keys", true, "/opt/vst3/Studio Keys.vst3");
    const auto delay = make ("Tape Delay", false, "/opt/vst3/Tape Delay.vst3", "Fx");
    host.knownPlugins.addType (keys);
    host.knownPlugins.addType (delay);
    host.knownPlugins.addType (make ("Old Synth", true, "/opt/vst/old.so", "Instrument", "Velmora", "VST"));

    juce::PluginDescription found;
    struct Case { const char* text; const char* expected; };
    const Case cases[] = {
        { "studio keys", "Studio Keys" },
        { "  Tape Delay ", "Tape Delay" },
        { "/opt/vst3/Studio Keys.vst3", "Studio Keys" },
        { "/opt/vst3/../vst3/Tape Delay.vst3", "Tape Delay" },
        { "", nullptr },
        { "Nothing", nullptr },
    };
    for (const auto& c : cases)
    {
        const bool ok = findKnownPlugin (host, c.text, found);
        EXPECT_EQ (ok, c.expected != nullptr) << c.text;
        if (ok && c.expected != nullptr)
        {
            EXPECT_EQ (found.name, c.expected) << c.text;
        }
    }
    EXPECT_TRUE (findKnownPlugin (host, keys.createIdentifierString().toUpperCase(), found));

    EXPECT_FALSE (findInstrument (host, "Tape Delay", found)); // an effect is no instrument
    EXPECT_EQ (getInstrumentDescriptions (host).size(), 1);     // VST2 left out
    EXPECT_EQ (getEffectDescriptions (host).size(), 1);
    EXPECT_TRUE (getKnownEffectFiles (host).contains ("/opt/vst3/tape delay.vst3"));

    host.resolveUnknownFiles = false;
    EXPECT_FALSE (findPlugin (host, "/opt/vst3/Unknown.vst3", found));
}

TEST_F (Lookup, InstrumentByNameRanksAndReportsAmbiguity)
{
    const auto grand = make ("Grand Piano", true, "/p/a.vst3");
    const auto pianoId = make ("Piano", true, "/p/b.vst3");
    // The known list puts each new type first: added in reverse to read Grand, Piano, Upright.
    host.knownPlugins.addType (make ("Upright Piano", true, "/p/c.vst3"));
    host.knownPlugins.addType (pianoId);
    host.knownPlugins.addType (grand);

    juce::PluginDescription found;
    EXPECT_TRUE (findInstrumentByName (host, "piano", found).wasOk());
    EXPECT_EQ (found.name, "Piano");
    EXPECT_TRUE (findInstrumentByName (host, grand.createIdentifierString(), found).wasOk());
    EXPECT_EQ (found.name, "Grand Piano");

    const auto ambiguous = findInstrumentByName (host, "Pian", found);
    EXPECT_TRUE (ambiguous.getErrorMessage().startsWith ("Ambiguous VST name. Use an exact plugin identifier: Grand Piano (VST3): "));
    EXPECT_TRUE (ambiguous.getErrorMessage().contains ("; Piano (VST3): "));
    EXPECT_EQ (findInstrumentByName (host, " ", found).getErrorMessage(), "Specify a VST instrument name.");
    EXPECT_EQ (findInstrumentByName (host, "Organ", found).getErrorMessage(),
               "VST instrument not found or its format is unavailable.");
}

TEST_F (Lookup, SuggestionScoresNameThenRoleWords)
{
    // Added in reverse: the list reads Drum Kit Pro, Studio Drums, Drums Two, Bass Drums.
    host.knownPlugins.addType (make ("Bass Drums", true, "/d/4.vst3", "Instrument"));
    host.knownPlugins.addType (make ("Drums Two", true, "/d/3.vst3", "Instrument"));
    host.knownPlugins.addType (make ("Studio Drums", true, "/d/2.vst3", "Instrument"));
    host.knownPlugins.addType (make ("Drum Kit Pro", true, "/d/1.vst3", "Synth"));

    EXPECT_EQ (splitNameWords ("GM Drums"), juce::StringArray ({ "drums" }));
    // 'Studio Drums', 'Drums Two' and 'Bass Drums' score 14; the earliest wins. 'Drum Kit Pro' scores 0.
    EXPECT_EQ (suggestInstrumentForRole (host, "drums", "GM Drums").name, "Studio Drums");
    // With 'bass' as role, 'Bass Drums' gains the role word.
    EXPECT_EQ (suggestInstrumentForRole (host, "bass", "GM Drums").name, "Bass Drums");
    EXPECT_EQ (suggestInstrumentForRole (host, "drums", "GM").name, "");
    EXPECT_EQ (suggestInstrumentForRole (host, "drums", "Flute").name, "");
}

TEST_F (Lookup, OnDemandResolutionUsesTheWorkerInsidePluginFoldersOnly)
{
    ScopedScanWorker worker (20000);
    const auto folder = appData().getChildFile ("vst3");
    folder.createDirectory();
    copyBundle ("Velmora Test Gain", folder);
    // A neighbour whose name contains the requested one: a contains-first choice would take it.
    copyBundle ("Velmora Test Synth", folder, "Velmora Test Gain Plus");
    writeSetting ("plugins.vstFolders", folder.getFullPathName());

    juce::PluginDescription found;
    EXPECT_TRUE (findPlugin (host, folder.getChildFile ("Velmora Test Gain.vst3").getFullPathName(), found));
    EXPECT_EQ (found.name, "Velmora Test Gain");
    EXPECT_TRUE (findInstrument (host, folder.getChildFile ("Velmora Test Gain Plus.vst3").getFullPathName(), found));
    EXPECT_EQ (found.name, "Velmora Test Synth");
    EXPECT_EQ (host.knownPlugins.getNumTypes(), 2);

    // A bundle outside the plug-in folders is never examined.
    const auto outside = appData().getChildFile ("elsewhere");
    outside.createDirectory();
    const auto stray = copyBundle ("Velmora Test Gain", outside);
    const auto starts = getScanWorkerStartCount();
    EXPECT_TRUE (resolvePlugin (host, stray.getFullPathName(), "VST3").isEmpty());
    EXPECT_EQ (getScanWorkerStartCount(), starts);

    // Candidates: bundles on disk, sorted by name; the known effect file is never the answer.
    const auto candidates = listInstrumentCandidates (host);
    ASSERT_EQ (candidates.size(), 2u);
    EXPECT_EQ (candidates[0].name, "Velmora Test Gain");
    EXPECT_EQ (candidates[1].name, "Velmora Test Gain Plus");
    EXPECT_EQ (resolveInstrumentText (host, "Velmora Test Gain"),
              folder.getChildFile ("Velmora Test Gain Plus.vst3").getFullPathName());
    EXPECT_TRUE (getInstrumentNames (host).contains ("Velmora Test Synth"));
    EXPECT_FALSE (getInstrumentNames (host).contains ("Velmora Test Gain"));
}

TEST_F (Lookup, InspectionReportsProgramsAndParameterChoices)
{
    ScopedScanWorker worker (20000);
    const auto result = runScanWorkerProcess ("VST3", fixtureBundle ("Velmora Test Synth").getFullPathName(), {}, nullptr);
    ASSERT_NE (result, nullptr);
    juce::PluginDescription synth;
    ASSERT_TRUE (synth.loadFromXml (*result->getChildByName ("PLUGIN")));

    host.knownPlugins.addType (synth); // the host loads only known or installed plug-ins
    const auto inspection = inspectPlugin (host, synth, 44100.0, 512);
    ASSERT_TRUE (inspection.ok) << inspection.error;
    EXPECT_EQ (inspection.numPrograms, 20);
    EXPECT_EQ (inspection.currentProgram, 0);
    const auto& r = inspection.report;
    EXPECT_TRUE (r.startsWith ("Plugin Inspection (JUCE-visible)\n================================\n\nName: Velmora Test Synth\n"));
    EXPECT_TRUE (r.contains ("\nPrograms (getNumPrograms): 20\nCurrent Program Index: 0\n\n[Programs]\n- [0] Warm Sine  <current>\n"));
    EXPECT_TRUE (r.contains ("\nInstrument: yes\n"));
    EXPECT_TRUE (r.contains ("    choice[0] = Sine\n    choice[1] = Square\n"));

    auto missing = synth;
    missing.fileOrIdentifier = appData().getChildFile ("gone.vst3").getFullPathName();
    const auto failed = inspectPlugin (host, missing, 44100.0, 512);
    EXPECT_FALSE (failed.ok);
    EXPECT_TRUE (failed.report.startsWith ("Plugin inspection failed\n\nPlugin: Velmora Test Synth\nError: "));
}

TEST_F (Lookup, PluginFilesListEachPathOnceSorted)
{
    const auto folder = appData().getChildFile ("vst3");
    folder.createDirectory();
    const auto synth = copyBundle ("Velmora Test Synth", folder);
    copyBundle ("Velmora Test Gain", folder);
    writeSetting ("plugins.vstFolders", folder.getFullPathName());

    // The synth is both in the folder and described; the described path differs only in case.
    host.knownPlugins.addType (make ("Velmora Test Synth", true, synth.getFullPathName().toUpperCase()));
    host.knownPlugins.addType (make ("Another Keys", true, "/opt/vst3/Another Keys.vst3"));

    const auto files = host.listPluginFiles();
    juce::StringArray names;
    for (const auto& entry : files)
    {
        names.add (entry.name);
        EXPECT_EQ (entry.format, "VST3");
        EXPECT_TRUE (entry.isVst3);
    }
    EXPECT_EQ (names.joinIntoString ("|"), "Another Keys|Velmora Test Gain|Velmora Test Synth");
    ASSERT_EQ (files.size(), 3u);
    EXPECT_EQ (files[2].path, synth.getFullPathName());
    EXPECT_EQ (files[0].path, "/opt/vst3/Another Keys.vst3");
}
