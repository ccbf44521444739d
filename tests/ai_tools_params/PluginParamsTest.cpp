// Listing, checking and writing a plug-in's parameters: the "Velmora Param Probe" bundle loaded in
// process through the host, and in-memory plug-ins for the cases a bundle cannot show.
#include "ai/tools/PluginParameterAccess.h"
#include "HostedCalls.h"
#include "audio/PluginStateFallback.h"
#include "plugins/PluginHost.h"

#include "DecimalCommaLocale.h"
#include "InMemoryProbe.h"
#include "TestAppData.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
using namespace velmora::test;

juce::var change (const juce::String& id, const juce::var& value, const juce::String& text = {})
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("parameterId", id);
    if (! value.isVoid())
        object->setProperty ("value", value);
    if (text.isNotEmpty())
        object->setProperty ("text", text);
    return juce::var (object);
}

juce::var changes (std::initializer_list<juce::var> elements)
{
    juce::Array<juce::var> list;
    for (const auto& e : elements)
        list.add (e);
    return list;
}

juce::String identifierOf (juce::AudioPluginInstance& plugin)
{
    return plugin.getPluginDescription().createIdentifierString();
}

juce::String idOfName (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    const auto page = listPluginParameters (Lent (plugin).get(), name, 0, 128);
    for (const auto& entry : *page["parameters"].getArray())
        if (entry["name"].toString() == name)
            return entry["parameterId"].toString();
    return {};
}

class PluginParams : public AppDataTest
{
protected:
    // The bundle, loaded in process through the host.
    std::unique_ptr<juce::AudioPluginInstance> loadBundle (const char* product)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, juce::File (VELMORA_PARAM_FIXTURE_VST3_DIR).getChildFile (juce::String (product) + ".vst3").getFullPathName());
        if (found.size() != 1)
            return nullptr;
        host.knownPlugins.addType (*found[0]);
        juce::String error;
        auto instance = takeInstance (host.loadPlugin (*found[0], 48000.0, 512, error));
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    PluginHost host { false };
};

TEST_F (PluginParams, PagesCountEveryMatchAndPointAtTheNextPage)
{
    InMemoryProbe probe;
    struct Case { int offset, limit, size, next; };
    for (const auto& c : { Case { 0, 64, 64, 64 }, Case { 64, 64, 64, 128 }, Case { 128, 64, 22, -1 }, Case { 200, 64, 0, -1 },
                           Case { 149, 128, 1, -1 } })
    {
        const auto page = listPluginParameters (Lent (probe).get(), {}, c.offset, c.limit);
        EXPECT_EQ (page["matched"], juce::var (150)) << c.offset;
        EXPECT_EQ (page["parameters"].size(), c.size) << c.offset;
        EXPECT_EQ ((int) page["nextOffset"], c.next) << c.offset;
        EXPECT_EQ (page["pluginName"].toString(), "Velmora Param Probe");
        EXPECT_EQ (page["pluginId"].toString(), identifierOf (probe));
    }
    EXPECT_EQ (listPluginParameters (Lent (probe).get(), {}, 128, 64)["parameters"][0]["name"].toString(), "Param 129");
}

TEST_F (PluginParams, TheBundleListsItsParametersWithTheirTextsAndChoices)
{
    const auto plugin = loadBundle ("Velmora Param Probe");
    ASSERT_NE (plugin, nullptr);

    const auto all = listPluginParameters (Lent (*plugin).get(), {}, 0, 128);
    EXPECT_GE ((int) all["matched"], 150);
    EXPECT_EQ (all["pluginId"].toString(), identifierOf (*plugin));

    const auto cut = listPluginParameters (Lent (*plugin).get(), "CUT", 0, 64);
    ASSERT_EQ (cut["matched"], juce::var (1));
    const auto cutoff = cut["parameters"][0];
    EXPECT_EQ (cutoff["name"].toString(), "Filter Cutoff");
    EXPECT_TRUE ((bool) cutoff["writable"]);
    EXPECT_FALSE (cutoff.hasProperty ("choices"));

    // Key order of an entry.
    const auto keys = juce::StringArray { "parameterId", "name", "value", "text", "unit", "writable", "automatable",
                                          "minimumText", "maximumText" };
    const auto& properties = cutoff.getDynamicObject()->getProperties();
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ (properties.getName (i).toString(), keys[i]);

    const auto mode = listPluginParameters (Lent (*plugin).get(), "Mode", 0, 64)["parameters"][0];
    ASSERT_EQ (mode["choices"].size(), 4);
    EXPECT_EQ ((double) mode["choices"][1]["value"], (double) (1.0f / 3.0f));
    EXPECT_EQ (mode["choices"][2]["text"].toString(), "Three");

    const auto mix = listPluginParameters (Lent (*plugin).get(), "Mix", 0, 64)["parameters"][0];
    EXPECT_EQ (mix["text"].toString(), "50%");
    EXPECT_EQ (mix["unit"].toString(), "%");
    EXPECT_EQ (mix["minimumText"].toString(), "0%");
    EXPECT_EQ (mix["maximumText"].toString(), "100%");

    const auto meter = listPluginParameters (Lent (*plugin).get(), "Output Level", 0, 64)["parameters"][0];
    EXPECT_FALSE ((bool) meter["writable"]);

    const auto none = loadBundle ("Velmora No Params");
    ASSERT_NE (none, nullptr);
    const auto empty = listPluginParameters (Lent (*none).get(), {}, 0, 64);
    // The VST3 wrapper may publish a bypass switch of its own; the plug-in itself has no parameter.
    for (const auto& entry : *empty["parameters"].getArray())
        EXPECT_TRUE (entry["name"].toString().containsIgnoreCase ("bypass")) << entry["name"].toString();
    PluginParameterChangeList list;
    EXPECT_EQ (applyPluginParameterChanges (Lent (*none).get(), identifierOf (*none), changes ({ change ("x", 0.5) }), list).getErrorMessage(),
              "Unknown parameterId: x");
}

TEST_F (PluginParams, APluginWithoutParametersListsNothing)
{
    InMemoryPlugin none ("Nothing");
    EXPECT_EQ (juce::JSON::toString (listPluginParameters (Lent (none).get(), {}, 0, 64)["parameters"]), "[]");
    EXPECT_EQ (listPluginParameters (Lent (none).get(), {}, 0, 64)["matched"], juce::var (0));
    EXPECT_EQ (listPluginParameters (Lent (none).get(), {}, 0, 64)["nextOffset"], juce::var (-1));
}

TEST_F (PluginParams, AQueryMatchesNamesAndIndexIds)
{
    PlainPlugin plain (40);
    const auto page = listPluginParameters (Lent (plain).get(), "index:3", 0, 64);
    juce::StringArray ids;
    for (const auto& entry : *page["parameters"].getArray())
        ids.add (entry["parameterId"].toString());
    EXPECT_EQ (ids.joinIntoString (","), "index:3,index:30,index:31,index:32,index:33,index:34,index:35,index:36,index:37,index:38,index:39");
}

TEST_F (PluginParams, ValuesAreCheckedAndSnappedToSteps)
{
    InMemoryProbe probe;
    const auto id = identifierOf (probe);
    PluginParameterChangeList list;

    ASSERT_TRUE (applyPluginParameterChanges (Lent (probe).get(), id, changes ({ change ("mode", 0.4), change ("hold", 0.4) }), list).wasOk());
    ASSERT_EQ (list.size(), 2u);
    EXPECT_EQ (list[0].second, 1.0f / 3.0f);
    EXPECT_EQ (list[1].second, 0.4f);
    EXPECT_EQ (probe.getParameters()[1]->getValue(), 0.0f) << "checking writes nothing";

    struct Case { juce::var request; const char* failure; };
    const Case cases[] = {
        { changes ({ change ("cutoff", 1) }), "" },
        { changes ({ change ("cutoff", 1.0001) }), "Parameter value must be finite and between 0 and 1." },
        { changes ({ change ("cutoff", -0.5) }), "Parameter value must be finite and between 0 and 1." },
        { changes ({ change ("cutoff", true) }), "Parameter value must be a number from 0 to 1." },
        { changes ({ change ("cutoff", "0.5") }), "Parameter value must be a number from 0 to 1." },
        { changes ({ change ("cutoff", 0.5, "50%") }), "Specify either normalized value or text, not both." },
        { changes ({ change ("cutoff", {}) }), "Specify either normalized value or text, not both." },
        { changes ({ change ("cutoff", 0.1), change ("cutoff", 0.2) }), "Missing or duplicate parameterId." },
        { changes ({ juce::var (5) }), "Missing or duplicate parameterId." },
        { changes ({ change ("level", 0.5) }), "Parameter is not host-writable: Output Level" },
        { changes ({ change ("cutoff", 0.5), change ("nope", 0.5) }), "Unknown parameterId: nope" },
        { changes ({}), "Provide at least one parameter change." },
        { juce::var ("cutoff"), "Provide at least one parameter change." },
        { changes ({ change ("mix", {}, "50") }), "" },
        { changes ({ change ("gain", {}, "-6.0 dB") }), "" },
        { changes ({ change ("shape", {}, "Saw") }),
          "Text cannot be verified for Shape. Use an exposed choice or normalized value from the parameter listing." },
    };
    for (const auto& c : cases)
    {
        const auto result = applyPluginParameterChanges (Lent (probe).get(), id, c.request, list);
        EXPECT_EQ (result.getErrorMessage(), juce::String (c.failure)) << juce::JSON::toString (c.request, true);
    }

    juce::Array<juce::var> many;
    for (int i = 0; i < 129; ++i)
        many.add (change ("p" + juce::String (i + 9), 0.5));
    EXPECT_EQ (applyPluginParameterChanges (Lent (probe).get(), id, many, list).getErrorMessage(), "Provide at least one parameter change.");
    many.remove (128);
    EXPECT_TRUE (applyPluginParameterChanges (Lent (probe).get(), id, many, list).wasOk());
    EXPECT_EQ (list.size(), 128u);

    EXPECT_EQ (applyPluginParameterChanges (Lent (probe).get(), "VST3-Other-1-2", changes ({ change ("cutoff", 0.5) }), list).getErrorMessage(),
              "Plugin changed. Read its parameters again.");
}

TEST_F (PluginParams, DisplayTextsMatchUnderADecimalCommaLocale)
{
    DecimalCommaLocale locale;
    if (! locale.active)
        GTEST_SKIP() << "no de_DE locale";
    InMemoryProbe probe;
    PluginParameterChangeList list;
    EXPECT_TRUE (applyPluginParameterChanges (Lent (probe).get(), identifierOf (probe), changes ({ change ("gain", {}, "-6.0 dB") }), list).wasOk());
    EXPECT_TRUE (applyPluginParameterChanges (Lent (probe).get(), identifierOf (probe), changes ({ change ("mix", {}, "50") }), list).wasOk());
}

TEST_F (PluginParams, TheBundleTakesTextsAndWritesThroughTheHost)
{
    const auto plugin = loadBundle ("Velmora Param Probe");
    ASSERT_NE (plugin, nullptr);
    const auto id = identifierOf (*plugin);
    const auto mixId = idOfName (*plugin, "Mix"), gainId = idOfName (*plugin, "Gain"), shapeId = idOfName (*plugin, "Shape");

    PluginParameterChangeList list;
    ASSERT_TRUE (applyPluginParameterChanges (Lent (*plugin).get(), id, changes ({ change (mixId, {}, "25"), change (gainId, {}, "-6.0 dB") }), list).wasOk());
    juce::Array<juce::var> changed;
    ASSERT_TRUE (writePluginParameterValues (list, changed, &Lent (*plugin).get()).wasOk());
    ASSERT_EQ (changed.size(), 2);
    EXPECT_EQ (changed[0]["text"].toString(), "25%");
    EXPECT_EQ (changed[1]["text"].toString(), "-6.00 dB");

    EXPECT_EQ (applyPluginParameterChanges (Lent (*plugin).get(), id, changes ({ change (shapeId, {}, "Saw") }), list).getErrorMessage(),
              "Text cannot be verified for Shape. Use an exposed choice or normalized value from the parameter listing.");
}

TEST_F (PluginParams, WritesAreReadBackAndAFailureKeepsTheEarlierEntries)
{
    InMemoryProbe probe;
    PluginParameterChangeList list;
    ASSERT_TRUE (applyPluginParameterChanges (Lent (probe).get(), identifierOf (probe),
                                              changes ({ change ("cutoff", 0.25), change ("coarse", 0.37), change ("mix", 0.75) }), list)
                     .wasOk());
    juce::Array<juce::var> changed;
    EXPECT_EQ (writePluginParameterValues (list, changed, &Lent (probe).get()).getErrorMessage(), "Plugin did not confirm the requested value: Coarse");
    ASSERT_EQ (changed.size(), 1);
    EXPECT_EQ (changed[0]["name"].toString(), "Filter Cutoff");
    EXPECT_EQ ((double) changed[0]["value"], 0.25);

    OffsetPlugin offset;
    for (const auto& [delta, ok] : { std::pair { 0.0001f, true }, std::pair { 0.0002f, false } })
    {
        offset.parameter->offset = delta;
        juce::Array<juce::var> entries;
        const auto result = writePluginParameterValues ({ { offset.parameter, 0.0f } }, entries, nullptr);
        EXPECT_EQ (result.wasOk(), ok) << delta;
        EXPECT_EQ (entries.size(), ok ? 1 : 0);
        if (! ok)
            EXPECT_EQ (result.getErrorMessage(), "Plugin did not confirm the requested value: Offset");
    }
}

TEST_F (PluginParams, TheEmptyStateRuleHasOneBody)
{
    juce::MemoryBlock empty;
    juce::MemoryBlock state;
    InMemoryProbe probe;
    probe.getStateInformation (state);
    for (const auto* block : { &empty, &state })
        EXPECT_EQ (pluginStateIsEmpty (*block), pluginStateAllowsParameterFallback (*block));
    EXPECT_TRUE (pluginStateIsEmpty (empty));
    EXPECT_FALSE (pluginStateIsEmpty (state));
}
} // namespace
