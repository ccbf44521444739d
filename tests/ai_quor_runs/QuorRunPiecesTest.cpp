#include "ai/quor/QuorDawControls.h"
#include "ai/quor/QuorRunPieces.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
juce::var songWithNote (int ppq, int start, int duration)
{
    auto* song = new juce::DynamicObject();
    song->setProperty ("ppq", ppq);
    song->setProperty ("notes", juce::Array<juce::var> { juce::var (juce::Array<juce::var> { "t1", start, duration, 60, 100 }) });
    return juce::var (song);
}
} // namespace

TEST (QuorRunPieces, NotesInWindowAreRescaledToThePlannersTicks)
{
    const auto song = songWithNote (480, 0, 240);
    const auto inside = QuorCommands::collectNotesInWindow (song, 960, 0, 480);
    ASSERT_EQ (inside.size(), 1);
    EXPECT_EQ (juce::JSON::toString (inside, true), R"([["t1", 0, 480, 60, 100]])");
    EXPECT_EQ (QuorCommands::collectNotesInWindow (song, 960, 480, 960).size(), 0);

    // Halves round to even; a ppq below 2 counts as 1.
    struct Case { int ppq, start, duration, planner; const char* expected; };
    for (const auto& c : { Case { 960, 1, 3, 480, R"([["t1", 0, 2, 60, 100]])" },
                           Case { 960, 3, 5, 480, R"([["t1", 2, 2, 60, 100]])" },
                           Case { 0, 1, 1, 480, R"([["t1", 480, 480, 60, 100]])" } })
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (juce::JSON::toString (QuorCommands::collectNotesInWindow (songWithNote (c.ppq, c.start, c.duration), c.planner, 0, 100000), true),
                   juce::String (c.expected));
    }
}

TEST (QuorRunPieces, MetaLineNamesTheKeyAndWritesTheTempoPlainly)
{
    QuorComposition composition;
    composition.ensemble = "piano trio";
    composition.sections = { { 8, "h0" }, { 4, "h1" } };
    struct Case { int keyRoot; double tempo; const char* expected; };
    for (const auto& c : { Case { 14, 108.0, "quor-composer / quor-latest | 108 BPM | B major | piano trio | 12 bars / 2 sections" },
                           Case { -3, 137.5, "quor-composer / quor-latest | 137.5 BPM | C major | piano trio | 12 bars / 2 sections" },
                           Case { 6, 99.1234567, "quor-composer / quor-latest | 99.1235 BPM | F# major | piano trio | 12 bars / 2 sections" } })
    {
        composition.keyRoot = c.keyRoot;
        composition.tempoBpm = c.tempo;
        EXPECT_EQ (QuorCommands::compositionMetaLine (composition), juce::String (c.expected));
    }
}

TEST (QuorRunPieces, Sha256IsLowerCaseHexOfTheUtf8Text)
{
    EXPECT_EQ (QuorCommands::sha256Hex ("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    const auto text = juce::String::fromUTF8 ("{\"name\": \"\xe6\x9b\xb2\"}");
    const auto utf8 = text.toUTF8();
    EXPECT_EQ (QuorCommands::sha256Hex (text), juce::SHA256 (utf8.getAddress(), utf8.sizeInBytes() - 1).toHexString());
}

TEST (QuorRunPieces, HeadlessStepsAndControls)
{
    juce::Array<juce::var> steps;
    QuorCommands::recordHeadlessToolStep (steps, "set_tempo", juce::JSON::parse (R"({"bpm": 100})"), false,
                                          juce::String::repeatedString ("x", 5000));
    ASSERT_EQ (steps.size(), 1);
    EXPECT_EQ (steps[0]["tool"].toString(), "set_tempo");
    EXPECT_EQ ((int) steps[0]["args"]["bpm"], 100);
    EXPECT_FALSE ((bool) steps[0]["ok"]);
    EXPECT_EQ (steps[0]["summary"].toString().length(), 4000);

    MusicProject project;
    Track lead;
    lead.id = "t0";
    lead.name = "Lead";
    project.tracks.push_back (lead);
    project.tabs = { ProjectTab { "alpha", "Alpha", { 0 }, {} } };
    project.activeTabIndex = 0;
    const auto provider = QuorCommands::collectHeadlessQuorControls (project, "mute \"Lead\"");
    const auto controls = provider();
    const auto entries = QuorCommands::collectDawControls (project, "mute \"Lead\"", project.ppq / 4);
    ASSERT_EQ ((int) controls.size(), entries.size());
    ASSERT_FALSE (controls.empty());
    for (size_t i = 0; i < controls.size(); ++i)
    {
        EXPECT_EQ (controls[i].label, entries[(int) i]["label"].toString());
        ASSERT_EQ (controls[i].calls.size(), 1u);
        EXPECT_EQ (controls[i].calls[0].tool, entries[(int) i]["tool"].toString());
        EXPECT_EQ (juce::JSON::toString (controls[i].calls[0].args), juce::JSON::toString (entries[(int) i]["args"]));
    }
}
