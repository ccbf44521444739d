#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ScanTestSupport.h"

#include "plugins/PluginHost.h"
#include "plugins/PluginSounds.h"

#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace velmora::test;

namespace
{
// Stands in for a hosted plug-in with any number of programs and optional parameters.
class FakeInstance final : public juce::AudioProcessor
{
public:
    explicit FakeInstance (int programs) : numPrograms (programs) {}

    const juce::String getName() const override { return "Fake"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return numPrograms; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int i) override { return "Program " + juce::String (i); }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    int numPrograms;
};

juce::PluginDescription describe (const juce::String& name, const juce::File& file)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = file.getFullPathName();
    d.uniqueId = name.hashCode();
    d.deprecatedUid = d.uniqueId;
    d.version = "1.0.0a";
    d.lastFileModTime = juce::Time (1700000000000);
    return d;
}

PluginSoundList namesList (std::initializer_list<const char*> names)
{
    PluginSoundList list;
    list.available = true;
    for (auto* n : names)
        list.names.add (n);
    return list;
}

class SoundCache : public AppDataTest
{
protected:
    juce::File pluginFile (const juce::String& name)
    {
        auto f = appData().getChildFile (name + ".vst3");
        f.replaceWithText (name);
        return f;
    }
};
} // namespace

TEST_F (SoundCache, FingerprintFollowsBundleContentNotListingOrder)
{
    const auto bundle = appData().getChildFile ("B.vst3");
    bundle.getChildFile ("Contents/x86_64-linux").createDirectory();
    const auto lib = bundle.getChildFile ("Contents/x86_64-linux/B.so");
    lib.replaceWithText ("abc");
    bundle.getChildFile ("Contents/Resources").createDirectory();
    bundle.getChildFile ("Contents/Resources/info.txt").replaceWithText ("x");
    const auto fixed = juce::Time (1700000000000);
    for (auto& f : bundle.findChildFiles (juce::File::findFilesAndDirectories, true))
        f.setLastModificationTime (fixed);
    bundle.setLastModificationTime (fixed);

    const auto first = computeFileFingerprint (bundle);
    EXPECT_TRUE (first.startsWith ("v2:"));
    EXPECT_EQ (computeFileFingerprint (bundle), first);

    // The same content built in another order hashes the same.
    const auto twin = appData().getChildFile ("twin/B.vst3");
    twin.getChildFile ("Contents/Resources").createDirectory();
    twin.getChildFile ("Contents/Resources/info.txt").replaceWithText ("x");
    twin.getChildFile ("Contents/x86_64-linux").createDirectory();
    twin.getChildFile ("Contents/x86_64-linux/B.so").replaceWithText ("abc");
    for (auto& f : twin.findChildFiles (juce::File::findFilesAndDirectories, true))
        f.setLastModificationTime (fixed);
    twin.setLastModificationTime (fixed);
    EXPECT_EQ (computeFileFingerprint (twin), first);

    ASSERT_TRUE (lib.setLastModificationTime (fixed + juce::RelativeTime::seconds (1)));
    EXPECT_NE (computeFileFingerprint (bundle), first);

    // ".:0:0" hashed by h = h * 101 + c.
    std::uint64_t h = 0;
    for (char c : std::string (".:0:0"))
        h = h * 101u + (std::uint64_t) c;
    EXPECT_EQ (computeFileFingerprint (appData().getChildFile ("missing.vst3")),
               "v2:" + juce::String::toHexString ((juce::int64) h));
}

TEST_F (SoundCache, EntriesAreUsedOnlyWithMatchingSchemaAndFingerprints)
{
    const auto d = describe ("Keys", pluginFile ("Keys"));
    const auto fp = computeFileFingerprint (d.fileOrIdentifier);
    ASSERT_TRUE (writeSoundCacheEntry (getSoundCacheFile(), d, namesList ({ "A", "B" }), fp));

    const auto text = getSoundCacheFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("\r\n"));
    const auto cache = juce::JSON::parse (text);
    const auto id = d.createIdentifierString();
    const auto descFp = descriptionFingerprint (d);

    PluginSoundList list;
    ASSERT_TRUE (readSoundCacheEntry (cache, id, list, descFp, fp));
    EXPECT_EQ (list.names, juce::StringArray ({ "A", "B" }));
    EXPECT_TRUE (list.available);

    struct Case { const char* what; int schema; juce::String desc; juce::String file; bool accepted; };
    const Case cases[] = {
        { "schema 2", 2, descFp, fp, false },
        { "description fingerprint in other case", 3, descFp.toUpperCase(), fp, false },
        { "other file fingerprint", 3, descFp, "v2:1", false },
        { "empty file fingerprint accepted", 3, descFp, {}, true },
    };
    for (const auto& c : cases)
    {
        auto copy = juce::JSON::parse (text);
        copy.getDynamicObject()->getProperty (id).getDynamicObject()->setProperty ("schemaVersion", c.schema);
        PluginSoundList l;
        EXPECT_EQ (readSoundCacheEntry (copy, id, l, c.desc, c.file), c.accepted) << c.what;
        EXPECT_EQ (l.available, c.accepted) << c.what;
    }

    // The plug-in changed while its names were read: nothing is written.
    EXPECT_FALSE (writeSoundCacheEntry (getSoundCacheFile(), d, namesList ({ "C" }), "v2:0"));
}

TEST_F (SoundCache, FailedWriteIsReportedAndConcurrentWritersKeepEveryEntry)
{
    // A cache path that cannot be replaced (a folder) fails the write.
    getSoundCacheFile().getChildFile ("inside").create();
    const auto d = describe ("Pad", pluginFile ("Pad"));
    EXPECT_FALSE (writeSoundCacheEntry (getSoundCacheFile(), d, namesList ({ "A" }), computeFileFingerprint (d.fileOrIdentifier)));
    getSoundCacheFile().deleteRecursively();

    // Two processes (the lock file) and two threads (the mutex) write different plug-ins.
    constexpr int perWriter = 15;
    const auto writeMany = [this] (const juce::String& prefix)
    {
        for (int i = 0; i < perWriter; ++i)
        {
            const auto desc = describe (prefix + juce::String (i), appData().getChildFile (prefix + juce::String (i) + ".vst3"));
            writeSoundCacheEntry (getSoundCacheFile(), desc, namesList ({ "x" }), computeFileFingerprint (desc.fileOrIdentifier));
        }
    };
    for (int i = 0; i < perWriter; ++i)
        for (const auto* p : { "P", "T", "U" })
            pluginFile (p + juce::String (i));

    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        writeMany ("P");
        _exit (0);
    }
    std::thread other ([&] { writeMany ("T"); });
    writeMany ("U");
    other.join();
    int status = 0;
    waitpid (child, &status, 0);
    ASSERT_TRUE (WIFEXITED (status));

    const auto cache = juce::JSON::parse (getSoundCacheFile());
    ASSERT_NE (cache.getDynamicObject(), nullptr);
    EXPECT_EQ (cache.getDynamicObject()->getProperties().size(), 3 * perWriter);
}

TEST_F (SoundCache, LiveListsAreCappedAndOneProgramIsAnEmptyAvailableList)
{
    FakeInstance many (20000);
    const auto list = listSounds (many);
    EXPECT_TRUE (list.available);
    EXPECT_FALSE (list.fromParameter);
    ASSERT_EQ (list.names.size(), 16384);
    EXPECT_EQ (list.names[16383], "Program 16383");

    FakeInstance one (1);
    const auto single = listSounds (one);
    EXPECT_TRUE (single.available);
    EXPECT_TRUE (single.names.isEmpty());

    // A program-like parameter supplies the names when there is at most one program.
    FakeInstance withPresets (1);
    withPresets.addParameter (new juce::AudioParameterChoice (juce::ParameterID { "preset", 1 }, "Preset",
                                                              juce::StringArray { "One", "Two", "Three" }, 0));
    withPresets.addParameter (new juce::AudioParameterBool (juce::ParameterID { "sound", 1 }, "Sound", false));
    const auto steps = listSounds (withPresets);
    EXPECT_TRUE (steps.fromParameter);
    EXPECT_EQ (steps.sourceLabel, "Preset");
    EXPECT_EQ (steps.names, juce::StringArray ({ "One", "Two", "Three" }));
}

TEST_F (SoundCache, QueryAsksTheWorkerOnceThenReadsTheCache)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ScopedScanWorker worker (20000);
    const auto result = runScanWorkerProcess ("VST3", fixtureBundle ("Velmora Test Synth").getFullPathName(), {}, nullptr);
    ASSERT_NE (result, nullptr);
    juce::PluginDescription d;
    ASSERT_TRUE (d.loadFromXml (*result->getChildByName ("PLUGIN")));

    const auto starts = getScanWorkerStartCount();
    const auto fresh = querySoundNames (d, nullptr, false);
    ASSERT_TRUE (fresh.available);
    EXPECT_EQ (fresh.names.size(), 20);
    EXPECT_EQ (getScanWorkerStartCount() - starts, 1);

    const auto cached = querySoundNames (d, nullptr, false);
    EXPECT_EQ (cached.names, fresh.names);
    EXPECT_EQ (getScanWorkerStartCount() - starts, 1);
    EXPECT_EQ (getCachedSounds (d).names.size(), 20);

    EXPECT_FALSE (querySoundNames (d, [] { return true; }, true).available);
}
