#include "EnglishUiTexts.h"
#include "HostedCalls.h"
#include "EngineTestSupport.h"
#include "StringPoolProbe.h"

#include "core/Localisation.h"
#include "audio/PluginStateFallback.h"

using namespace velmora::test;

namespace
{
juce::MemoryBlock bytes (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
        block.append (&v, 1), block[block.getSize() - 1] = (char) v;
    return block;
}

juce::MemoryBlock binaryXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// A VST3-style wrapper whose component state is prefix bytes followed by the given block.
juce::MemoryBlock vst3Wrapper (const juce::MemoryBlock& component, size_t prefix)
{
    juce::MemoryBlock inner;
    inner.setSize (prefix, true);
    inner.append (component.getData(), component.getSize());

    juce::XmlElement root ("VST3PluginState");
    root.createNewChildElement ("IComponent")->addTextElement (inner.toBase64Encoding());
    return binaryXml (root);
}

// An effect with two float parameters, for the parameter fallback.
class ParameterPlugin final : public ScriptedPlugin
{
public:
    ParameterPlugin() : ScriptedPlugin ("Params")
    {
        juce::AudioProcessor::addParameter (cutoff = new juce::AudioParameterFloat ("cutoff", "Cutoff", 0.0f, 1.0f, 0.4f));
        juce::AudioProcessor::addParameter (mix = new juce::AudioParameterFloat ("mix", "Mix", 0.0f, 1.0f, 0.2f));
    }
    juce::AudioParameterFloat* cutoff;
    juce::AudioParameterFloat* mix;
};

FxSlot slotFor (const juce::String& id, const juce::MemoryBlock& state, ParameterMap parameters = {})
{
    FxSlot slot;
    slot.pluginId = id;
    slot.state = state;
    slot.parameterState = std::move (parameters);
    return slot;
}

std::vector<std::unique_ptr<juce::AudioPluginInstance>> one (std::unique_ptr<juce::AudioPluginInstance> plugin)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> list;
    list.push_back (std::move (plugin));
    return list;
}
} // namespace

TEST (PluginStateFallback, EmptyStatesAllowParameterValues)
{
    const auto empty = binaryXml (juce::XmlElement ("empty"));
    juce::XmlElement full ("STATE");
    full.setAttribute ("gain", 0.5);
    juce::XmlElement emptyWithChild ("empty");
    emptyWithChild.createNewChildElement ("x");

    struct Case
    {
        const char* what;
        juce::MemoryBlock state;
        bool expected;
    };
    const Case cases[] = {
        { "empty block", {}, true },
        { "binary <empty/>", empty, true },
        { "other binary XML", binaryXml (full), false },
        { "VST3 wrapper without component", binaryXml (juce::XmlElement ("VST3PluginState")), true },
        { "VST3 wrapper with <empty/> at 0", vst3Wrapper (empty, 0), true },
        { "VST3 wrapper with <empty/> at 200", vst3Wrapper (empty, 200), true },
        { "VST3 wrapper with <empty/> at 248", vst3Wrapper (empty, 248), false },
        { "VST3 wrapper with a full state", vst3Wrapper (binaryXml (full), 16), false },
        { "top-level <empty> with a child", binaryXml (emptyWithChild), true },
        { "VST3 wrapper with <empty> holding a child", vst3Wrapper (binaryXml (emptyWithChild), 0), false },
        { "opaque bytes", bytes ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }), false },
        { "short block", bytes ({ 'V', 'C', '2', '!' }), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (pluginStateAllowsParameterFallback (c.state), c.expected) << c.what;
}

// A saved state is read without bringing its names to JUCE's process-wide string pool, where a
// song of many states with names of their own would cost each new name time.
TEST (PluginStateFallback, StatesLeaveNoNamesInJucesPool)
{
    velmora::test::keepPooledNames();
    std::string text = "<VST3PluginState>";
    for (int i = 0; i < 4000; ++i)
        text += "<fallbackName" + std::to_string (i) + "/>";
    text += "</VST3PluginState>";
    auto state = velmora::test::binaryFormOf (text);
    EXPECT_TRUE (pluginStateAllowsParameterFallback (state)); // a VST3 state without a component
    for (const char* name : { "fallbackName0", "fallbackName3999" })
        EXPECT_FALSE (velmora::test::isPooled (name)) << name;
}

TEST (TrackPluginSlots, ReusableInsertNeedsTheSameStateAndParameters)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto opaque = bytes ({ 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7 });
    ParameterPlugin fresh;
    const auto defaults = PluginRuntime::inProcess().captureParameterValues (fresh);
    ASSERT_EQ (defaults.size(), 2u);
    auto changed = defaults, withNaN = defaults, fewer = defaults;
    changed["mix"] = 0.3f;
    withNaN["mix"] = std::nanf ("");
    fewer.erase ("mix");

    struct Case
    {
        const char* what;
        juce::MemoryBlock pluginState;
        FxSlot slot;
        bool reusable;
    };
    const Case cases[] = {
        { "same opaque state", opaque, slotFor ("Params", opaque), true },
        { "matched by file or identifier", opaque, slotFor ("  test:Params ", opaque), true },
        { "state differs by one byte", opaque, slotFor ("Params", bytes ({ 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8 })), false },
        { "other plug-in", opaque, slotFor ("Other", opaque), false },
        { "empty state, same parameters", {}, slotFor ("Params", {}, defaults), true },
        { "empty state, a value differs", {}, slotFor ("Params", {}, changed), false },
        { "empty state, a NaN value", {}, slotFor ("Params", {}, withNaN), false },
        { "empty state, fewer values", {}, slotFor ("Params", {}, fewer), false },
    };

    for (const auto& c : cases)
    {
        TrackProcessor processor;
        auto plugin = std::make_unique<ParameterPlugin>();
        plugin->state = c.pluginState;
        auto* raw = plugin.get();
        processor.rebuildInsertEffects (one (std::move (plugin)), {}, { c.pluginState });

        auto taken = processor.takeReusableInsert (0, c.slot);
        EXPECT_EQ (taken != nullptr, c.reusable) << c.what;
        EXPECT_EQ (processor.getNumInsertEffects(), 1) << "the slot keeps its place";
        if (c.reusable)
        {
            EXPECT_TRUE (taken.identity() == PluginIdentity (raw));
            EXPECT_EQ (instanceOf (processor.getInsertEffectPlugin (0)), nullptr);
        }
    }
}

TEST (TrackPluginSlots, SavedParameterValuesApplyOnlyWithoutAUsableState)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const ParameterMap saved { { "cutoff", 0.9f }, { "mix", 0.1f } };

    struct Case
    {
        const char* what;
        juce::MemoryBlock state;
        float expectedCutoff;
    };
    const Case cases[] = {
        { "no state", {}, 0.9f },
        { "<empty/> state", binaryXml (juce::XmlElement ("empty")), 0.9f },
        { "opaque state", bytes ({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 }), 0.4f },
    };

    for (const auto& c : cases)
    {
        TrackProcessor processor;
        auto plugin = std::make_unique<ParameterPlugin>();
        auto* raw = plugin.get();
        processor.rebuildInsertEffects (one (std::move (plugin)), {}, { c.state }, {}, { saved });
        EXPECT_FLOAT_EQ (raw->cutoff->get(), c.expectedCutoff) << c.what;
    }
}

TEST (TrackPluginSlots, ParameterAccessChecksTheAssignedPlugin)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TrackProcessor processor;
    processor.rebuildInsertEffects (one (std::make_unique<ScriptedPlugin> ("Echo")));

    std::unique_ptr<juce::AudioPluginInstance> instrument = std::make_unique<ScriptedPlugin> ("Keys", 0, 2);
    ASSERT_TRUE (processor.setInstrumentPlugin (instrument, true));
    processor.instrumentPluginId = "keys-id";

    int calls = 0;
    auto callback = [&calls] (HostedPlugin&) { ++calls; return juce::Result::ok(); };

    struct Case
    {
        int index;
        const char* pluginId;
        const char* error; // empty: the callback runs
    };
    const Case cases[] = {
        { -1, "keys-id", "" },
        { -1, "other-id", "Assigned instrument is not ready. Read parameters after loading finishes." },
        { 0, "Echo", "" },
        { 0, "test:Echo", "" },
        { 0, "Reverb", "Effect assignment changed. Read parameters again." },
        { 1, "Echo", "Effect slot is unavailable." },
    };

    for (const auto& c : cases)
    {
        const auto before = calls;
        const auto result = processor.withPluginForParameters (c.index, c.pluginId, callback);
        EXPECT_EQ (result.getErrorMessage(), juce::String (c.error)) << c.index << " " << c.pluginId;
        EXPECT_EQ (calls - before, *c.error == 0 ? 1 : 0);
    }

    std::unique_ptr<juce::AudioPluginInstance> none;
    processor.setInstrumentPlugin (none, true);
    EXPECT_EQ (processor.withPluginForParameters (-1, "keys-id", callback).getErrorMessage(),
               "Assigned instrument is not ready. Read parameters after loading finishes.");
}

TEST (TrackPluginSlots, FaultReportsSpeakTheInterfaceLanguage)
{
    juce::ScopedJuceInitialiser_GUI juce;
    CapturingLogger log;
    const velmora::test::ScopedUiLanguage language (UiLanguage::Japanese);

    TrackProcessor processor;
    juce::String received;
    processor.onStatusMessage = [&received] (const juce::String& text) { received = text; };

    processor.faultFlags.fetch_or (TrackProcessor::instrumentCrashedBit);
    processor.reportFaults();
    const auto japanese = juce::String::fromUTF8 ("再生中に音源が異常終了したため、このトラックをミュートしました。プロジェクトを保存してから音源を読み込み直してください。");
    EXPECT_EQ (processor.getStatusMessage(), japanese);
    EXPECT_TRUE (log.contains ("TrackProcessor: instrument crashed during processBlock - disabled."));

    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (received, japanese) << "delivered later on the message thread";

    processor.reportFaults();
    EXPECT_EQ (log.count ("TrackProcessor: instrument crashed during processBlock - disabled."), 1) << "reported once";

    // Installing an instrument clears the message.
    std::unique_ptr<juce::AudioPluginInstance> instrument = std::make_unique<ScriptedPlugin> ("Keys", 0, 2);
    processor.setInstrumentPlugin (instrument, true);
    EXPECT_TRUE (processor.getStatusMessage().isEmpty());

    setCurrentUiLanguage (UiLanguage::English);
    processor.faultFlags.fetch_or (TrackProcessor::isolatedFailedBit);
    processor.reportFaults();
    EXPECT_EQ (processor.getStatusMessage(), " This track is muted; reload its instrument to retry.");
    EXPECT_TRUE (log.contains ("TrackProcessor: isolated instrument failed during playback: "));
}

TEST_F (PullEngineTest, LoadedPluginAccessReportsWhatIsMissing)
{
    MusicProject project;
    project.tracks.resize (1);
    project.tracks[0].fxChain.push_back (slotFor ("Echo", {}));
    project.masterFxChain.clear();
    engine->setProject (project);

    auto processor = std::make_unique<TrackProcessor>();
    processor->trackId = project.tracks[0].id;
    processor->rebuildInsertEffects (one (std::make_unique<ScriptedPlugin> ("Echo")));
    std::vector<std::unique_ptr<TrackProcessor>> list;
    list.push_back (std::move (processor));
    engine->installTrackProcessors (std::move (list));

    auto ok = [] (HostedPlugin&) { return juce::Result::ok(); };
    auto throws = [] (HostedPlugin&) -> juce::Result { throw std::runtime_error ("boom"); };
    auto refuses = [] (HostedPlugin&) { return juce::Result::fail ("Parameter is read-only."); };

    EXPECT_EQ (engine->withLoadedPlugin (project, 0, 0, ok), "");
    EXPECT_EQ (engine->withLoadedPlugin (project, 0, 0, refuses), "Parameter is read-only.");
    EXPECT_EQ (engine->withLoadedPlugin (project, 0, 0, throws), "Plugin failed while reading or changing its settings.");
    EXPECT_EQ (engine->withLoadedPlugin (project, -1, 0, ok), "Specify an existing master effect slot.");
    EXPECT_EQ (engine->withLoadedPlugin (project, 3, 0, ok), "Track no longer exists.");
    EXPECT_EQ (engine->withLoadedPlugin (project, 0, 1, ok), "Effect slot does not exist.");
    EXPECT_EQ (engine->withLoadedPlugin (project, 0, -1, ok), "Assigned instrument is not ready. Read parameters after loading finishes.");

    auto other = project;
    other.tracks[0].id = "someone-else";
    EXPECT_EQ (engine->withLoadedPlugin (other, 0, 0, ok), "Track plugin is not loaded.");
}
