#include "ProjectFilesTestSupport.h"
#include "model/ProjectJson.h"

#include <limits>
#include <set>

using namespace velmora::test;

namespace
{
class ProjectFormatTest : public EnglishProjectTest {};

juce::Array<juce::File> fixtureFiles()
{
    return projectFixtures().findChildFiles (juce::File::findFiles, false, "*.vlmx");
}

MidiClipEvent eventWithBytes (std::initializer_list<juce::uint8> bytes, int tick, int order = 0)
{
    MidiClipEvent e;
    e.tick = tick;
    e.order = order;
    for (auto b : bytes)
        e.data.append (&b, 1);
    return e;
}
} // namespace

//==============================================================================
// Text form: normalised, stable, golden

TEST_F (ProjectFormatTest, NormalisingIsIdempotentOnEveryFixture)
{
    const auto files = fixtureFiles();
    ASSERT_GE (files.size(), 4);

    for (const auto& file : files)
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        MusicProject first;
        ASSERT_TRUE (first.loadFromJsonText (file.loadFileAsString()));

        const auto text1 = first.toJsonText();
        ASSERT_TRUE (first.normaliseInPlace());
        EXPECT_EQ (juce::JSON::toString (first.toVar(), true, 15), text1) << "normaliseInPlace changed a normalised project";

        MusicProject second;
        ASSERT_TRUE (second.loadFromJsonText (text1));
        EXPECT_EQ (second.toJsonText(), text1);
        EXPECT_EQ (ProjectJson::toJsonText (second.cloneNormalised().toVar()), text1);

        EXPECT_FALSE (text1.containsChar ('\n'));
        EXPECT_FALSE (text1.containsChar ('\r'));
    }
}

TEST_F (ProjectFormatTest, StoredTextIsTheReadBackProjectWritten)
{
    // The stored text is written track by track without a copy of the song; it must equal writing
    // the whole project read back from its own var, however far from normalised the project is.
    const auto unusual = []
    {
        MusicProject p;
        p.ppq = 5;
        p.tempoBpm = 900.0f;
        p.masterVolume = std::numeric_limits<float>::quiet_NaN();
        p.loopStartTick = 4000;
        p.loopEndTick = 100;
        p.markers.push_back ({ 960, "Verse" }); // project markers move into a tab
        p.tracks[0].name = "A1";                // short names are replaced
        p.tracks[1].volume = 7.0f;
        auto& clip = p.tracks[1].clips.emplace_back();
        clip.startTick = 100;
        clip.lengthTick = -5;
        for (int n : { 3, 1, 2 })
        {
            Note note;
            note.id = "n" + juce::String (n);
            note.startTick = 480 * n;
            note.durationTick = n == 2 ? -3 : 240;
            note.velocity = n == 1 ? 400 : -2;
            note.pitch = 200;
            clip.notes.push_back (note);
        }
        p.tabs.resize (2);
        p.tabs[0].name = "Tracks";
        p.tabs[0].trackIndices = { 7, 1, 1, -3 };
        p.tabs[1].id = "second"; // an empty id would be replaced by a fresh random one
        p.tabs[1].name = "Song 2";
        p.tabs[1].trackIndices = { 0 };
        p.activeTabIndex = 9;
        return p;
    };
    const auto withoutTracks = []
    {
        MusicProject p;
        p.tracks.clear();
        p.tabs[0].trackIndices = { 0, 1, 2 };
        return p;
    };

    std::vector<std::pair<juce::String, MusicProject>> cases;
    cases.emplace_back ("default song", MusicProject());
    cases.emplace_back ("unnormalised song", unusual());
    cases.emplace_back ("tabs over missing tracks", withoutTracks());
    for (const auto& file : fixtureFiles())
    {
        MusicProject p;
        ASSERT_TRUE (p.loadFromJsonText (file.loadFileAsString()));
        cases.emplace_back (file.getFileName(), std::move (p));
    }

    for (const auto& [name, project] : cases)
    {
        SCOPED_TRACE (name.toStdString());
        ASSERT_FALSE (project.tabs.empty()); // an empty tab list would get a fresh random tab id
        const auto text = project.toJsonText();
        EXPECT_EQ (text, ProjectJson::toJsonText (project.cloneNormalised().toVar()));

        // Normalising in place (a track at a time too) gives that project, and the text of the
        // normalised project written without reading it back is that same text.
        MusicProject normalised (project);
        ASSERT_TRUE (normalised.normaliseInPlace());
        EXPECT_EQ (juce::JSON::toString (normalised.toVar(), true, 15), text);
        EXPECT_EQ (ProjectJson::textOfNormalised (normalised), text);

        MusicProject again;
        ASSERT_TRUE (again.loadFromJsonText (text));
        EXPECT_EQ (again.toJsonText(), text);
    }
}

TEST_F (ProjectFormatTest, DefaultProjectMatchesGoldenFile)
{
    const auto golden = projectFixtures().getChildFile ("default-project.golden.vlmx");
    const MusicProject project;
    const auto text = withStableIds (project.toJsonText());

    if (juce::SystemStats::getEnvironmentVariable ("VELMORA_UPDATE_GOLDEN", {}) == "1")
        golden.replaceWithText (text, false, false, nullptr);

    ASSERT_TRUE (golden.existsAsFile());
    const auto expected = golden.loadFileAsString();
    EXPECT_EQ (text.length(), expected.length());
    EXPECT_TRUE (text == expected) << "default project text differs from " << golden.getFullPathName();
}

TEST_F (ProjectFormatTest, SaveLoadSaveIsByteIdentical)
{
    for (const auto& file : fixtureFiles())
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        MusicProject source;
        ASSERT_TRUE (source.loadFromJsonText (file.loadFileAsString()));

        const auto first = appData().getChildFile ("first.vlmx");
        const auto second = appData().getChildFile ("second.vlmx");
        ASSERT_TRUE (first.replaceWithText (source.toJsonText(), false, false, nullptr));

        MusicProject reloaded;
        ASSERT_TRUE (reloaded.loadFromJsonText (first.loadFileAsString()));
        ASSERT_TRUE (second.replaceWithText (reloaded.toJsonText(), false, false, nullptr));

        juce::MemoryBlock a, b;
        first.loadFileAsData (a);
        second.loadFileAsData (b);
        EXPECT_TRUE (a == b);
    }
}

TEST_F (ProjectFormatTest, WriterKeepsKeyOrderAndLeavesOutEmptyOptionalKeys)
{
    MusicProject p;
    auto& track = p.tracks[0];
    track.instrument.gmProgram = -1;
    track.clips[0].notes[0].releaseVelocity = 0;

    const auto text = p.toJsonText();
    const char* rootOrder[] = { "\"version\"", "\"ppq\"", "\"tempoBpm\"", "\"masterVolume\"", "\"timeSignature\"",
                                "\"keyRootNote\"", "\"scale\"", "\"masterEq\"", "\"masterComp\"", "\"masterLimiter\"",
                                "\"masterStereo\"", "\"masterSaturation\"", "\"loopStartTick\"", "\"loopEnabled\"",
                                "\"loopEndTick\"", "\"snapGridTicks\"", "\"tracks\"", "\"tabs\"", "\"activeTabIndex\"" };
    int last = -1;
    for (auto* key : rootOrder)
    {
        const int at = text.indexOf (key);
        EXPECT_GT (at, last) << key;
        last = at;
    }

    for (auto* absent : { "masterFxChain", "markers\": [{\"tick", "agentMetadata", "videoClips", "automationLanes",
                          "fxChain", "drumPattern", "pluginId", "gmProgram", "releaseVelocity", "clipMuted",
                          "sourceMidi", "midiEvents", "\"state\"", "parameterState" })
        EXPECT_FALSE (text.contains (absent)) << absent;

    EXPECT_TRUE (text.startsWith ("{\"version\": \"1.0.0\", \"ppq\": 480, \"tempoBpm\": 120.0, \"masterVolume\": 1.0, "
                                  "\"timeSignature\": {\"numerator\": 4, \"denominator\": 4}"));
}

TEST_F (ProjectFormatTest, BinaryFieldsUseTheirTwoEncodings)
{
    MusicProject p;
    const juce::uint8 stateBytes[] = { 'H', 'i', 0, 255, 7 };
    p.tracks[0].instrument.state = juce::MemoryBlock (stateBytes, sizeof (stateBytes));
    p.tracks[0].clips[0].midiEvents = { eventWithBytes ({ 0x90, 0x3C, 0x64 }, 0) };

    const auto root = p.toVar();
    const auto track = root["tracks"][0];
    EXPECT_EQ (track["instrument"]["state"].toString(), "SGkA/wc=");             // RFC 4648 with padding
    EXPECT_EQ (track["clips"][0]["midiEvents"][0]["data"].toString(), "3.PxCY"); // JUCE memory-block text

    MusicProject back;
    ASSERT_TRUE (back.fromVar (root));
    EXPECT_TRUE (back.tracks[0].instrument.state == p.tracks[0].instrument.state);
    EXPECT_TRUE (back.tracks[0].clips[0].midiEvents[0].data == p.tracks[0].clips[0].midiEvents[0].data);
}

TEST_F (ProjectFormatTest, FloatsAreWrittenAsDoubleWithAtMost15Decimals)
{
    MusicProject p;
    p.tempoBpm = 97.3f;
    const auto text = p.toJsonText();
    EXPECT_TRUE (text.contains ("\"tempoBpm\": " + juce::var ((double) 97.3f).toString() + ","));

    MusicProject back;
    ASSERT_TRUE (back.loadFromJsonText (text));
    EXPECT_EQ (back.tempoBpm, 97.3f);
}

//==============================================================================
// Reader defaults and limits

TEST_F (ProjectFormatTest, RootDefaultsAndLimits)
{
    struct Case { const char* extra; std::function<void (const MusicProject&)> check; };
    const Case cases[] = {
        { "", [] (const MusicProject& p) { EXPECT_FLOAT_EQ (p.masterVolume, 0.8f); EXPECT_EQ (p.snapGridTicks, 0);
                                           EXPECT_EQ (p.numerator, 4); EXPECT_EQ (p.denominator, 4);
                                           EXPECT_EQ (p.scale, "major"); EXPECT_FALSE (p.loopEnabled); } },
        { "\"ppq\": 10", [] (const MusicProject& p) { EXPECT_EQ (p.ppq, 24); } },
        { "\"ppq\": 20000", [] (const MusicProject& p) { EXPECT_EQ (p.ppq, 9600); } },
        { "\"tempoBpm\": 1000", [] (const MusicProject& p) { EXPECT_FLOAT_EQ (p.tempoBpm, 300.0f); } },
        { "\"keyRootNote\": 15", [] (const MusicProject& p) { EXPECT_EQ (p.keyRootNote, 11); } },
        { "\"timeSigNumerator\": 3, \"timeSignature\": {\"denominator\": 8}",
          [] (const MusicProject& p) { EXPECT_EQ (p.numerator, 3); EXPECT_EQ (p.denominator, 8); } },
        { "\"timeSignature\": {\"numerator\": 0, \"denominator\": 64}",
          [] (const MusicProject& p) { EXPECT_EQ (p.numerator, 1); EXPECT_EQ (p.denominator, 32); } },
        { "\"loopStartTick\": 1000, \"loopEndTick\": 500",
          [] (const MusicProject& p) { EXPECT_EQ (p.loopStartTick, 1000); EXPECT_EQ (p.loopEndTick, 1480); } },
        { "\"loopStartTick\": 5000, \"loopEndTick\": 0",
          [] (const MusicProject& p) { EXPECT_EQ (p.loopStartTick, 5000); EXPECT_EQ (p.loopEndTick, 0); } },
        { "\"loopEndTick\": -5", [] (const MusicProject& p) { EXPECT_EQ (p.loopEndTick, 0); } },
        { "\"loopStartTick\": 536870911, \"loopEndTick\": 536870911",
          [] (const MusicProject& p) { EXPECT_EQ (p.loopStartTick, 536870911 - 480); EXPECT_EQ (p.loopEndTick, 536870911); } },
        { "\"masterSaturation\": {\"type\": \"\"}", [] (const MusicProject& p) { EXPECT_EQ (p.masterSaturation.type, "tape"); } },
        { "\"masterLimiter\": {\"ceilingDbtp\": 3, \"targetLufs\": -99}",
          [] (const MusicProject& p) { EXPECT_FLOAT_EQ (p.masterLimiter.ceilingDbtp, 0.0f);
                                       EXPECT_FLOAT_EQ (p.masterLimiter.targetLufs, -30.0f); } },
        { "\"masterStereo\": {\"widthPercent\": 500, \"monoBelowHz\": -1}",
          [] (const MusicProject& p) { EXPECT_FLOAT_EQ (p.masterStereo.widthPercent, 200.0f);
                                       EXPECT_FLOAT_EQ (p.masterStereo.monoBelowHz, 0.0f); } },
        { "\"activeTabIndex\": 7, \"tabs\": [{\"name\": \"A\"}, {\"name\": \"B\"}]",
          [] (const MusicProject& p) { EXPECT_EQ (p.activeTabIndex, 1); } },
        { "\"activeTabIndex\": -3, \"tabs\": [{\"name\": \"A\"}, {\"name\": \"B\"}]",
          [] (const MusicProject& p) { EXPECT_EQ (p.activeTabIndex, 0); } },
        { "\"agentMetadata\": {\"model\": \"m1\"}",
          [] (const MusicProject& p) { EXPECT_EQ (p.agentMetadata.model, "m1");
                                       EXPECT_EQ (p.toVar()["agentMetadata"].getDynamicObject()->getProperties().size(), 1); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extra);
        auto json = rootWith ({}, "{\"name\": \"Piano\"}");
        // later keys win in the JSON reader, so the case's keys override the base root's
        json = json.replace ("\"tracks\":", juce::String (c.extra) + (juce::String (c.extra).isEmpty() ? "" : ", ") + "\"tracks\":");
        c.check (readProject (json));
    }
}

TEST_F (ProjectFormatTest, MissingMasterSectionsKeepTheirValueAndNonObjectsReset)
{
    MusicProject p;
    p.masterEq.lowGainDb = 6.0f;
    p.masterComp.ratio = 9.0f;
    ASSERT_TRUE (p.loadFromJsonText (rootWith ("\"masterComp\": 3")));
    EXPECT_FLOAT_EQ (p.masterEq.lowGainDb, 6.0f);  // absent: unchanged
    EXPECT_FLOAT_EQ (p.masterComp.ratio, 4.0f);    // present but not an object: defaults
}

TEST_F (ProjectFormatTest, TabsReadWithLimitsLegacyIdsAndNormalising)
{
    const auto tracks = juce::String ("{\"id\": \"x\", \"name\": \"One\"}, {\"id\": \"y\", \"name\": \"Two\"}, {\"id\": \"z\", \"name\": \"Three\"}");

    auto p = readProject (rootWith ("\"tabs\": [{\"id\": \"t\", \"name\": \"Main\", \"trackIndices\": [100000, -1, 99999, 2, 2, 0]}]", tracks));
    ASSERT_EQ (p.tabs.size(), 1u);
    EXPECT_EQ (p.tabs[0].trackIndices, (std::vector<int> { 2, 0, 1 })); // out-of-range dropped, track 1 appended

    p = readProject (rootWith ("\"tabs\": [{\"id\": \"t\", \"name\": \"Main\", \"trackIds\": [\"z\", \"z\", \"nope\"]},"
                               "{\"id\": \"u\", \"name\": \"Rest\", \"trackIndices\": [0, 1]}]", tracks));
    ASSERT_EQ (p.tabs.size(), 2u);
    EXPECT_EQ (p.tabs[0].trackIndices, (std::vector<int> { 2 }));

    p = readProject (rootWith ("\"tabs\": [{\"trackIndices\": [0, 1, 2]}]", tracks));
    EXPECT_EQ (p.tabs[0].name, "Tab");
    EXPECT_EQ (p.tabs[0].id.length(), 32);

    p = readProject (rootWith ({}, {}));
    EXPECT_TRUE (p.tracks.empty());
    ASSERT_EQ (p.tabs.size(), 1u);
    EXPECT_EQ (p.tabs[0].name, "Tab 1");
    EXPECT_TRUE (p.tabs[0].trackIndices.empty());
}

// Stored ids: each case lists the tracks' ids as stored (null: no "id" key) and, per track,
// whether it keeps its stored id; the others get new ids. Legacy tab lists keep naming the
// track that first carried the id.
TEST_F (ProjectFormatTest, EmptyOrRepeatedTrackIdsAreRenewedAndUniqueOnesKept)
{
    struct Case { std::vector<const char*> stored; std::vector<bool> kept; };
    const Case cases[] = {
        { { nullptr, nullptr, nullptr }, { false, false, false } },
        { { "same", "same", "same" }, { true, false, false } },
        { { "", "", "b" }, { false, false, true } },
        { { "a", nullptr, "a", "c", "c" }, { true, false, false, true, false } },
        { { "a", "B", "b", " a" }, { true, true, true, true } },
        { { "x", "y", "z" }, { true, true, true } },
    };

    for (const auto& c : cases)
    {
        juce::StringArray items;
        for (size_t i = 0; i < c.stored.size(); ++i)
            items.add (c.stored[i] == nullptr ? juce::String ("{\"name\": \"T" + juce::String ((int) i) + "\"}")
                                              : "{\"id\": \"" + juce::String (c.stored[i]) + "\", \"name\": \"T" + juce::String ((int) i) + "\"}");
        const auto text = rootWith ({}, items.joinIntoString (", "));
        SCOPED_TRACE (text.toStdString());

        const auto p = readProject (text);
        ASSERT_EQ (p.tracks.size(), c.stored.size());
        std::set<juce::String> ids;
        for (size_t i = 0; i < c.stored.size(); ++i)
        {
            const auto& id = p.tracks[i].id;
            EXPECT_TRUE (ids.insert (id).second) << "track " << i << " repeats " << id;
            if (c.kept[i])
            {
                EXPECT_EQ (id, c.stored[i]);
            }
            else
            {
                EXPECT_EQ (id.length(), 32) << id;
                EXPECT_TRUE (id.containsOnly ("0123456789abcdef")) << id;
            }
        }

        // Written and read again: nothing changes any more.
        const auto saved = p.toJsonText();
        EXPECT_EQ (readProject (saved).toJsonText(), saved);
        for (size_t i = 0; i < c.stored.size(); ++i)
            EXPECT_TRUE (saved.contains ("{\"id\": \"" + p.tracks[i].id + "\", \"name\": ")) << "written as read";
    }

    // A song in memory with such ids is stored as the reader would make it: the text and the song
    // normalised for saving carry unique ids, the first holder of an id keeping it.
    {
        MusicProject song;
        ASSERT_EQ (song.tracks.size(), 3u);
        song.tracks[0].id = "d";
        song.tracks[1].id = "d";
        song.tracks[2].id = {};
        const auto expectRenewed = [] (const MusicProject& p)
        {
            ASSERT_EQ (p.tracks.size(), 3u);
            EXPECT_EQ (p.tracks[0].id, "d");
            EXPECT_EQ (p.tracks[1].id.length(), 32);
            EXPECT_EQ (p.tracks[2].id.length(), 32);
            EXPECT_NE (p.tracks[1].id, p.tracks[2].id);
        };
        const auto text = song.toJsonText();
        const auto stored = readProject (text);
        expectRenewed (stored);
        EXPECT_EQ (stored.toJsonText(), text);

        MusicProject normalised (song);
        ASSERT_TRUE (normalised.normaliseInPlace());
        expectRenewed (normalised);
        const auto savedText = ProjectJson::textOfNormalised (normalised);
        EXPECT_EQ (readProject (savedText).toJsonText(), savedText);
        EXPECT_EQ (song.tracks[1].id, "d") << "the song itself is left alone";
    }

    // A legacy tab names a repeated id: it means the first track that carried it.
    const auto p = readProject (rootWith ("\"tabs\": [{\"id\": \"t\", \"name\": \"Main\", \"trackIds\": [\"d\"]},"
                                          "{\"id\": \"u\", \"name\": \"Rest\", \"trackIndices\": [0, 2]}]",
                                          "{\"name\": \"Zero\"}, {\"id\": \"d\", \"name\": \"One\"}, {\"id\": \"d\", \"name\": \"Two\"}"));
    ASSERT_EQ (p.tabs.size(), 2u);
    EXPECT_EQ (p.tabs[0].trackIndices, (std::vector<int> { 1 }));
    EXPECT_EQ (p.tracks[1].id, "d");
    EXPECT_NE (p.tracks[2].id, "d");
}

TEST_F (ProjectFormatTest, TrackReaderDefaultsLimitsAndShortNames)
{
    struct Case { const char* track; std::function<void (const Track&)> check; };
    const Case cases[] = {
        { "{}", [] (const Track& t) { EXPECT_EQ (t.role, ""); EXPECT_FLOAT_EQ (t.volume, 0.75f); EXPECT_EQ (t.midiVolume, 100);
                                      EXPECT_EQ (t.colour, 0xFF4A90D9u); EXPECT_TRUE (t.automationRead); } },
        { "\"just text\"", [] (const Track& t) { EXPECT_EQ (t.role, "melody"); EXPECT_FLOAT_EQ (t.volume, 1.0f);
                                                 EXPECT_EQ (t.midiVolume, 127); EXPECT_TRUE (t.clips.empty()); } },
        { "{\"colour\": 4292381282}", [] (const Track& t) { EXPECT_EQ (t.colour, 0xFFD88A62u); } },
        { "{\"colour\": -1}", [] (const Track& t) { EXPECT_EQ (t.colour, 0xFFFFFFFFu); } },
        { "{\"colour\": 1e300}", [] (const Track& t) { EXPECT_EQ (t.colour, 0xFFFFFFFFu); } },
        { "{\"volume\": 1e9, \"pan\": -8, \"midiPan\": 400}",
          [] (const Track& t) { EXPECT_FLOAT_EQ (t.volume, 2.0f); EXPECT_FLOAT_EQ (t.pan, -1.0f); EXPECT_EQ (t.midiPan, 127); } },
        { "{\"name\": \"a1\", \"role\": \"bass\", \"instrument\": {\"preset\": \"Built-in Synth\"}}",
          [] (const Track& t) { EXPECT_EQ (t.name, "Bass"); } },
        { "{\"name\": \"a1\", \"role\": \"bass\", \"instrument\": {\"preset\": \"GM 33\"}}",
          [] (const Track& t) { EXPECT_EQ (t.name, "Bass"); } },
        { "{\"name\": \"a1\", \"role\": \"bass\", \"instrument\": {\"preset\": \"Electric Piano\"}}",
          [] (const Track& t) { EXPECT_EQ (t.name, "Electric Piano"); } },
        { "{\"name\": \"T 2\", \"role\": \"whatever\"}", [] (const Track& t) { EXPECT_EQ (t.name, "Instrument"); } },
        { "{\"name\": \"Bass 2\"}", [] (const Track& t) { EXPECT_EQ (t.name, "Bass 2"); } },
        { "{\"drumPattern\": 12}", [] (const Track& t) { EXPECT_TRUE (t.hasDrumPattern); EXPECT_EQ (t.drumPattern.name, "Pattern");
                                                         EXPECT_EQ (t.drumPattern.numSteps, 16); } },
        { "{\"instrument\": {\"kind\": \"\", \"preset\": \"JUCE Synth\", \"midiChannel\": 0, \"pluginProgramIndex\": 20000,"
          " \"gmProgram\": -5, \"gmBankMsb\": 300}}",
          [] (const Track& t) { EXPECT_EQ (t.instrument.kind, "builtin_synth"); EXPECT_EQ (t.instrument.preset, "Built-in Synth");
                                EXPECT_EQ (t.instrument.midiChannel, 1); EXPECT_EQ (t.instrument.pluginProgramIndex, 16383);
                                EXPECT_EQ (t.instrument.gmProgram, -1); EXPECT_EQ (t.instrument.gmBankMsb, 127); } },
        { "{\"instrument\": {\"midiChannel\": 17}}", [] (const Track& t) { EXPECT_EQ (t.instrument.midiChannel, 16); } },
        { "{\"instrument\": {\"parameterState\": {\"a\": 0.5, \"b\": 1.5, \"c\": true, \"d\": \"0.2\"}}}",
          [] (const Track& t) { EXPECT_EQ (t.instrument.parameterState, (ParameterMap { { "a", 0.5f } })); } },
        { "{\"audioClips\": [{\"sourceSampleRate\": 1000, \"sourceNumChannels\": 0, \"sourceLengthSamples\": -2}, 5]}",
          [] (const Track& t) { ASSERT_EQ (t.audioClips.size(), 2u); EXPECT_EQ (t.audioClips[0].sourceSampleRate, 8000.0);
                                EXPECT_EQ (t.audioClips[0].sourceNumChannels, 1); EXPECT_EQ (t.audioClips[0].sourceLengthSamples, 0);
                                EXPECT_EQ (t.audioClips[0].lengthTick, 1); EXPECT_EQ (t.audioClips[1].lengthTick, 1920); } },
        { "{\"videoClips\": [{\"sourceDurationMs\": -4}, 1]}",
          [] (const Track& t) { ASSERT_EQ (t.videoClips.size(), 2u); EXPECT_EQ (t.videoClips[0].sourceDurationMs, 0.0);
                                EXPECT_EQ (t.videoClips[1].lengthTick, 1920); } },
        { "{\"automationLanes\": [{\"param\": \"pan\", \"points\": [{\"tick\": 50, \"value\": 3}, {\"tick\": 10, \"value\": -1}, 0]}]}",
          [] (const Track& t) { const auto& pts = t.automationLanes.at (0).points; ASSERT_EQ (pts.size(), 3u);
                                EXPECT_EQ (pts[0].tick, 0); EXPECT_EQ (pts[1].tick, 10); EXPECT_EQ (pts[1].value, 0.0f);
                                EXPECT_EQ (pts[2].tick, 50); EXPECT_EQ (pts[2].value, 1.0f); } },
        { "{\"drumPattern\": {\"rows\": [{\"numSteps\": 40, \"steps\": [{\"active\": true}, {}, {}, {\"velocity\": 0}]}]}}",
          [] (const Track& t) { const auto& row = t.drumPattern.rows.at (0); EXPECT_EQ (row.numSteps, 32);
                                EXPECT_TRUE (row.steps[0].active); EXPECT_EQ (row.steps[3].velocity, 1);
                                EXPECT_FALSE (row.steps[4].active); EXPECT_EQ (row.steps[31].velocity, 100); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.track);
        const auto p = readProject (rootWith ({}, c.track));
        ASSERT_EQ (p.tracks.size(), 1u);
        c.check (p.tracks[0]);
    }
}

TEST_F (ProjectFormatTest, ClipNotesAndEventsAreLimitedAndSorted)
{
    MidiClip clip;
    clip.lengthTick = 960;
    clip.midiEvents = { eventWithBytes ({ 0x90, 0x3C, 0x64 }, 10),  // A
                        eventWithBytes ({ 0xB0, 0x07, 0x50 }, 5),
                        eventWithBytes ({ 0x80, 0x3C, 0x00 }, 10) }; // B
    MusicProject p;
    p.tracks.resize (1);
    p.tracks[0].clips = { clip };
    auto root = p.toVar();

    // an event whose data decodes to nothing disappears
    auto* events = root["tracks"][0]["clips"][0]["midiEvents"].getArray();
    juce::DynamicObject::Ptr empty (new juce::DynamicObject());
    empty->setProperty ("tick", 1);
    empty->setProperty ("data", "");
    events->add (juce::var (empty.get()));

    // corrupt byte counts decode to nothing instead of allocating what they claim
    for (auto* corrupt : { "-5.PxCY", "2000000000.PxCY", "99999999999999999999.A", "no dot at all" })
    {
        juce::DynamicObject::Ptr bad (new juce::DynamicObject());
        bad->setProperty ("tick", 2);
        bad->setProperty ("data", corrupt);
        events->add (juce::var (bad.get()));
    }

    MusicProject back;
    ASSERT_TRUE (back.fromVar (root));
    const auto& read = back.tracks[0].clips[0].midiEvents;
    ASSERT_EQ (read.size(), 3u);
    EXPECT_EQ (read[0].tick, 5);
    EXPECT_EQ (read[1].tick, 10);
    EXPECT_EQ (static_cast<const juce::uint8*> (read[1].data.getData())[0], 0x90); // A stays before B
    EXPECT_EQ (static_cast<const juce::uint8*> (read[2].data.getData())[0], 0x80);

    const auto q = readProject (rootWith ({}, "{\"clips\": [{\"startTick\": 9999999999, \"lengthTick\": -3, \"notes\": ["
                                              "{\"pitch\": 200, \"startTick\": -10, \"durationTick\": -3, \"velocity\": 0}, 7]}, 1]}"));
    const auto& c0 = q.tracks[0].clips[0];
    EXPECT_EQ (c0.startTick, maxProjectTick);
    EXPECT_EQ (c0.lengthTick, 1);
    EXPECT_EQ (c0.notes[0].pitch, 127);
    EXPECT_EQ (c0.notes[0].startTick, 0);
    EXPECT_EQ (c0.notes[0].durationTick, 1);
    EXPECT_EQ (c0.notes[0].velocity, 1);
    EXPECT_EQ (c0.notes[1].pitch, 60);          // not an object
    EXPECT_EQ (c0.notes[1].durationTick, 480);
    EXPECT_EQ (c0.notes[1].velocity, 100);
    EXPECT_EQ (q.tracks[0].clips[1].lengthTick, 1920);
    EXPECT_FALSE (q.toJsonText().contains ("releaseVelocity"));
}

//==============================================================================
// Refused roots and hostile text

TEST_F (ProjectFormatTest, RefusedRootsLeaveTheProjectUnchanged)
{
    const char* refused[] = {
        "", "   \n\t ", "[]", "[1, 2]", "42", "\"text\"", "null",
        "{\"version\": \"1\", \"ppq\": 480, \"tempoBpm\": 120",          // truncated
        "{\"version\": \"1\", \"ppq\": 480, \"tempoBpm\": 120}",         // no tracks
        "{\"version\": \"1\", \"ppq\": 480, \"tempoBpm\": 120, \"tracks\": {}}",
        "{\"ppq\": 480, \"tempoBpm\": 120, \"tracks\": []}",
        "{\"version\": \"1\", \"tempoBpm\": 120, \"tracks\": []}",
        "{\"version\": \"1\", \"ppq\": 480, \"tracks\": []}",
    };

    juce::StringArray texts (refused, (int) std::size (refused));
    // nesting that would exhaust the stack of a recursive parser, alone or under an unknown key
    texts.add (juce::String::repeatedString ("[", 1000000));
    texts.add (rootWith ("\"deep\": " + juce::String::repeatedString ("[", 300) + juce::String::repeatedString ("]", 300)));

    MusicProject p;
    p.tempoBpm = 133.0f;
    const auto before = p.toJsonText();
    for (const auto& text : texts)
    {
        SCOPED_TRACE (text.substring (0, 80).toStdString());
        EXPECT_FALSE (p.loadFromJsonText (text));
        EXPECT_EQ (p.toJsonText(), before);
    }

    // brackets inside strings do not count as nesting
    const auto quoted = rootWith ("\"scale\": \"" + juce::String::repeatedString ("[{", 400) + "\"");
    EXPECT_TRUE (p.loadFromJsonText (quoted));
    EXPECT_TRUE (p.scale.startsWith ("[{[{"));
}

TEST_F (ProjectFormatTest, HostileValuesReadWithoutCrashing)
{
    const auto p = readProject (projectFixtures().getChildFile ("hostile-values.vlmx").loadFileAsString());
    EXPECT_EQ (p.version, "7");
    EXPECT_EQ (p.ppq, 9600);                 // saturates instead of wrapping
    EXPECT_FLOAT_EQ (p.tempoBpm, 20.0f);     // "fast" converts to 0, then the limit
    EXPECT_FLOAT_EQ (p.masterVolume, 0.0f);
    EXPECT_FLOAT_EQ (p.masterComp.ratio, 20.0f);
    EXPECT_FLOAT_EQ (p.masterComp.attackMs, 0.1f);
    EXPECT_EQ (p.loopStartTick, 0);
    EXPECT_EQ (p.loopEndTick, 0);
    ASSERT_EQ (p.tracks.size(), 3u);
    EXPECT_EQ (p.tracks[0].instrument.parameterState, (ParameterMap { { "ok", 0.5f } }));
    EXPECT_EQ (p.tabs.size(), 3u);
    EXPECT_EQ (p.agentMetadata.model, "only-model");
}

TEST_F (ProjectFormatTest, InvalidUtf8TextIsReadNotRefused)
{
    juce::MemoryBlock bytes;
    const char* head = "{\"version\": \"1.0.0\", \"ppq\": 480, \"tempoBpm\": 120, \"tracks\": [{\"name\": \"Br";
    bytes.append (head, strlen (head));
    const juce::uint8 bad[] = { 0xC3, 0x28, 0xFF, 0xFE, 0x80 };
    bytes.append (bad, sizeof (bad));
    bytes.append ("\"}]}", 4);

    const auto text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
    MusicProject p;
    ASSERT_TRUE (p.loadFromJsonText (text));
    ASSERT_EQ (p.tracks.size(), 1u);
    EXPECT_TRUE (p.tracks[0].name.startsWith ("Br")) << p.tracks[0].name << " / " << text;

    MusicProject again;
    ASSERT_TRUE (again.loadFromJsonText (p.toJsonText()));
    EXPECT_EQ (again.toJsonText(), p.toJsonText());
}

TEST_F (ProjectFormatTest, EveryKeyOfTheFullFixtureIsRead)
{
    const auto p = readProject (projectFixtures().getChildFile ("full-features.vlmx").loadFileAsString());

    EXPECT_EQ (p.ppq, 960);
    EXPECT_FLOAT_EQ (p.tempoBpm, 97.5f);
    EXPECT_FLOAT_EQ (p.masterVolume, 0.9f);
    EXPECT_EQ (p.numerator, 7);
    EXPECT_EQ (p.denominator, 8);
    EXPECT_EQ (p.keyRootNote, 9);
    EXPECT_EQ (p.scale, "minor");
    EXPECT_TRUE (p.masterEq.eqEnabled);
    EXPECT_FLOAT_EQ (p.masterEq.lowFreq, 80.0f);
    EXPECT_FLOAT_EQ (p.masterEq.midQ, 1.2f);
    EXPECT_FLOAT_EQ (p.masterEq.highFreq, 8000.0f);
    EXPECT_FLOAT_EQ (p.masterComp.releaseMs, 250.0f);
    EXPECT_FLOAT_EQ (p.masterLimiter.targetLufs, -12.0f);
    EXPECT_FLOAT_EQ (p.masterStereo.monoBelowHz, 120.0f);
    EXPECT_EQ (p.masterSaturation.type, "tube");
    ASSERT_EQ (p.masterFxChain.size(), 1u);
    EXPECT_TRUE (p.masterFxChain[0].bypass);
    EXPECT_EQ (p.masterFxChain[0].state.getSize(), 10u);
    EXPECT_EQ (p.masterFxChain[0].parameterState.at ("size"), 1.0f);
    EXPECT_EQ (p.loopStartTick, 3840);
    EXPECT_EQ (p.loopEndTick, 7680);
    EXPECT_TRUE (p.loopEnabled);
    EXPECT_EQ (p.snapGridTicks, 240);
    EXPECT_TRUE (p.markers.empty()); // a tab has markers of its own, so the project-wide ones are dropped

    const auto& lead = p.tracks.at (0);
    EXPECT_EQ (lead.name, "Lead Vox");
    EXPECT_EQ (lead.instrument.kind, "vst3");
    EXPECT_EQ (lead.instrument.pluginProgramName, "Warm");
    EXPECT_EQ (lead.instrument.pluginProgramIndex, 12);
    EXPECT_EQ (lead.instrument.gmBankLsb, 3);
    EXPECT_EQ (lead.instrument.state.toString(), "Hello plug-in");
    EXPECT_EQ (lead.instrument.statePluginId, "VST3-Synth-77");
    EXPECT_EQ (lead.instrument.parameterState.size(), 2u);
    EXPECT_TRUE (lead.solo);
    EXPECT_FLOAT_EQ (lead.volume, 1.25f);
    EXPECT_EQ (lead.midiExpression, 90);
    EXPECT_EQ (lead.colour, 0xFFD88A62u);
    const auto& clip = lead.clips.at (0);
    EXPECT_TRUE (clip.clipMuted);
    EXPECT_TRUE (clip.sourceMidi);
    EXPECT_EQ (clip.notes.at (0).releaseVelocity, 40);
    EXPECT_TRUE (clip.notes.at (0).releaseAsNoteOn);
    EXPECT_EQ (clip.notes.at (0).midiOffOrder, 3);
    ASSERT_EQ (clip.midiEvents.size(), 2u);
    EXPECT_EQ (clip.midiEvents[0].tick, 5);
    EXPECT_EQ (clip.midiEvents[0].order, -1);
    EXPECT_EQ (lead.audioClips.at (0).sourceLengthSamples, 480000);
    EXPECT_EQ (lead.videoClips.at (0).sourceDurationMs, 12500.5);
    EXPECT_TRUE (lead.automationWrite);
    EXPECT_FALSE (lead.automationRead);
    EXPECT_EQ (lead.automationLanes.at (0).points.at (0).tick, 0);
    EXPECT_FLOAT_EQ (lead.eq.midGainDb, 4.0f);
    EXPECT_FLOAT_EQ (lead.comp.ratio, 8.0f);
    EXPECT_EQ (lead.delay.preset, "Dotted Eighth");
    EXPECT_EQ (lead.reverb.preset, "Hall");
    EXPECT_EQ (lead.fxChain.at (0).pluginName, "Chorus");

    const auto& drums = p.tracks.at (1);
    EXPECT_EQ (drums.role, "drums");
    ASSERT_TRUE (drums.hasDrumPattern);
    EXPECT_EQ (drums.drumPattern.name, "Groove");
    EXPECT_EQ (drums.drumPattern.numSteps, 8);
    EXPECT_EQ (drums.drumPattern.rows.at (0).steps[2].velocity, 90);

    ASSERT_EQ (p.tabs.size(), 2u);
    EXPECT_EQ (p.tabs[1].name, "Drums only");
    EXPECT_EQ (p.tabs[0].markers.at (0).name, "Drop");
    EXPECT_EQ (p.activeTabIndex, 1);
    EXPECT_EQ (p.agentMetadata.composedAt, "2026-12-01T10:00:00Z");

    // drum rows write only their first numSteps steps
    const auto text = p.toJsonText();
    EXPECT_TRUE (text.contains ("\"numSteps\": 8, \"steps\": [{\"active\": true, \"velocity\": 120}, {\"active\": false, \"velocity\": 100}, "
                                "{\"active\": true, \"velocity\": 90}, {\"active\": false, \"velocity\": 100}, "
                                "{\"active\": false, \"velocity\": 100}, {\"active\": false, \"velocity\": 100}, "
                                "{\"active\": false, \"velocity\": 100}, {\"active\": false, \"velocity\": 100}]"));
}
