// The named-plug-in isolation self-test's look-up: only a single known instrument is tested.
#include "TestAppData.h"

#include "plugins/PluginHost.h"
#include "selftest/PluginSelfTests.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
juce::PluginDescription knownPlugin (const juce::String& name, bool instrument)
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = "Audio Library";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/nowhere/" + name + ".vst3";
    d.uniqueId = d.deprecatedUid = name.hashCode();
    d.isInstrument = instrument;
    return d;
}

TEST (NamedIsolationLookup, AbsentOrAmbiguousNamesEndWithEightAndLeaveTheListAlone)
{
    juce::ScopedJuceInitialiser_GUI gui;
    velmora::test::ScopedAppData scratch;

    juce::KnownPluginList list;
    list.addType (knownPlugin ("SampleTank 4 Player", true));
    list.addType (knownPlugin ("SampleTank 4 Pro", true));
    list.addType (knownPlugin ("Loopcloud Drum", false)); // an effect is no instrument
    const auto file = PluginHost::getPluginListFile();
    ASSERT_TRUE (writeXmlAtomically (*list.createXml(), file));
    const auto before = file.loadFileAsString();

    for (const char* name : { "SampleTank 4", "Loopcloud Drum", "" })
        EXPECT_EQ (runNamedPluginIsolationSmoke (name), 8) << name;

    EXPECT_EQ (file.loadFileAsString(), before);
}
} // namespace
