#include "ai/quor/QuorOrders.h"

#include "QuorFormatTestSupport.h"
#include "TestAppData.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
using namespace quorformat;

SoundChoice sound (const juce::String& name, const juce::String& label = {})
{
    SoundChoice choice;
    choice.label = label.isEmpty() ? name : label;
    choice.tool = "set_instrument";
    choice.args = name.isEmpty() && label == "no-name-key" ? object ({ { "pluginName", "Synth" } })
                                                            : object ({ { "pluginName", "Synth" }, { "soundName", name } });
    return choice;
}

std::vector<SoundChoice> group (std::initializer_list<const char*> names)
{
    std::vector<SoundChoice> list;
    for (const auto* n : names)
        list.push_back (sound (n));
    return list;
}

juce::StringArray labels (const std::vector<SoundChoice>& choices)
{
    juce::StringArray list;
    for (const auto& c : choices)
        list.add (c.label);
    return list;
}

TEST (QuorFormatSoundOrders, NamedSoundsFirstLongestFirstThenInterleaved)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<SoundChoice>> groups;
        juce::String text;
        juce::StringArray expected;
    };
    const Case cases[] {
        { "nested names", { group ({ "Grand Piano", "Strings" }), group ({ "Piano", "Choir" }) },
          "Give the GRAND PIANO the melody and a soft piano the chords",
          { "Grand Piano", "Piano", "Strings", "Choir" } },
        { "nothing named", { group ({ "Bass", "Lead", "Pad" }), group ({ "Kick" }) }, "make it louder",
          { "Bass", "Kick", "Lead", "Pad" } },
        // Equal lengths keep their group order; a named choice is not appended again.
        { "equal lengths", { group ({ "Harp", "Organ" }), group ({ "Flute", "Bells" }) }, "flute and organ",
          { "Organ", "Flute", "Harp", "Bells" } },
        { "case folding beyond ASCII", { group ({ "Éclat", "Cello" }) }, "un son ÉCLAT",
          { "Éclat", "Cello" } },
        { "empty groups", { {}, group ({ "Pad" }), {} }, "", { "Pad" } },
    };
    for (const auto& c : cases)
    {
        std::vector<SoundChoice> output;
        appendSoundChoicesForText (output, c.groups, c.text);
        EXPECT_EQ (labels (output), c.expected) << c.name;
    }
}

TEST (QuorFormatSoundOrders, ExistingEntriesStayAndNamelessChoicesAreLeftOut)
{
    std::vector<SoundChoice> output { sound ("Current Patch") };
    const std::vector<std::vector<SoundChoice>> groups {
        { sound ("", "empty name"), sound ("Violin"), sound ("", "no-name-key") },
        { sound ("Viola"), sound ("", "empty name 2") },
    };
    // The empty name would match any text as a substring; it is still left out.
    appendPromptRankedSoundChoices (output, groups, "a violin please");
    EXPECT_EQ (labels (output), juce::StringArray ({ "Current Patch", "Violin", "Viola" }));
}

TEST (QuorFormatSoundOrders, StableOrdersKeepEqualKeysInTheirIncomingOrder)
{
    // Track importance: scores by track index; equal scores keep the given order.
    const std::vector<int> scores { 40, 60, 40, -40, 60, 0 };
    std::vector<int> tracks { 5, 4, 3, 2, 1, 0 };
    QuorOrders::sortTracksByImportance (tracks, scores);
    EXPECT_EQ (tracks, (std::vector<int> { 4, 1, 2, 0, 5, 3 }));

    // Pitch-class weights arrive in ascending pitch class; equal weights stay that way.
    std::vector<QuorOrders::PitchClassWeight> weights { { 0, 960 }, { 2, 480 }, { 4, 960 }, { 7, 1920 }, { 9, 480 }, { 11, 960 } };
    QuorOrders::sortPitchClassWeights (weights);
    std::vector<int> classes;
    for (const auto& w : weights)
        classes.push_back (w.first);
    EXPECT_EQ (classes, (std::vector<int> { 7, 0, 4, 11, 2, 9 }));

    std::vector<SoundChoice> byLength { sound ("Pad"), sound ("Strings"), sound ("Bass"), sound ("Choir"), sound ("Horn") };
    QuorOrders::sortBySoundNameLength (byLength);
    EXPECT_EQ (labels (byLength), juce::StringArray ({ "Strings", "Choir", "Bass", "Horn", "Pad" }));

    // Many equal keys: a plain sort would be free to reorder them.
    std::vector<int> many (200);
    std::vector<int> flat (200, 10);
    for (int i = 0; i < 200; ++i)
        many[(size_t) i] = 199 - i;
    QuorOrders::sortTracksByImportance (many, flat);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ (many[(size_t) i], 199 - i);
}

TEST (QuorFormatSoundOrders, UnstableOrdersSortByTheirKey)
{
    SharedChunks<Note> notes;
    for (const int pitch : { 67, 48, 72, 55, 48 })
    {
        Note n;
        n.pitch = pitch;
        notes.push_back (n);
    }
    std::vector<int> indices { 0, 1, 2, 3, 4 };
    QuorOrders::sortNotesByPitch (indices, notes);
    std::vector<int> pitches;
    for (const int i : indices)
        pitches.push_back (notes[(size_t) i].pitch);
    EXPECT_EQ (pitches, (std::vector<int> { 48, 48, 55, 67, 72 }));

    velmora::test::ScopedAppData appData;
    const auto folder = appData.folder().getChildFile ("ai-responses");
    folder.createDirectory();
    std::vector<QuorOrders::ResponseFile> files;
    const juce::Time base (2026, 0, 10, 12, 0);
    for (const int hours : { 3, 1, 5, 2 })
    {
        const auto file = folder.getChildFile (juce::String (hours) + ".txt");
        file.replaceWithText ("x");
        file.setLastModificationTime (base + juce::RelativeTime::hours (hours));
        files.push_back (QuorOrders::ResponseFile::of (file));
    }
    QuorOrders::sortResponseFilesNewestFirst (files);
    juce::StringArray names;
    for (const auto& f : files)
        names.add (f.file.getFileNameWithoutExtension());
    EXPECT_EQ (names, juce::StringArray ({ "5", "3", "2", "1" }));
}
} // namespace
