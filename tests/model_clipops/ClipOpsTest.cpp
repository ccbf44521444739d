#include "model/ClipOps.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
Note note (const char* id, int start, int duration, int pitch = 60)
{
    Note n;
    n.id = id;
    n.pitch = pitch;
    n.startTick = start;
    n.durationTick = duration;
    return n;
}

MidiClipEvent event (int tick, std::initializer_list<juce::uint8> bytes, int order = 0)
{
    const std::vector<juce::uint8> data (bytes);
    MidiClipEvent e;
    e.tick = tick;
    e.data = MidiEventBytes (data.data(), data.size());
    e.order = order;
    return e;
}

MidiClip clip (const char* name, int start, int length)
{
    MidiClip c;
    c.id = createProjectId();
    c.name = name;
    c.startTick = start;
    c.lengthTick = length;
    return c;
}

const Note* findNote (const MidiClip& c, const juce::String& id)
{
    for (const auto& n : c.notes)
        if (n.id == id)
            return &n;
    return nullptr;
}
} // namespace

TEST (ClipOps, SplitInTheMiddleSharesTheCrossingNote)
{
    constexpr int bar = 1920;
    auto left = clip ("X", bar, 4 * bar);
    left.clipMuted = true;
    left.sourceMidi = true;
    left.notes = { note ("a", 0, 480), note ("across", 2 * bar - 100, 200), note ("b", 2 * bar + 10, 100) };
    const auto leftId = left.id;

    const auto right = splitMidiClip (left, 3 * bar);

    EXPECT_EQ (left.id, leftId);
    EXPECT_EQ (left.name, "X");
    EXPECT_EQ (left.startTick, bar);
    EXPECT_EQ (left.lengthTick, 2 * bar);
    EXPECT_EQ (right.name, "X (R)");
    EXPECT_EQ (right.startTick, 3 * bar);
    EXPECT_EQ (right.lengthTick, 2 * bar);
    EXPECT_TRUE (right.clipMuted);
    EXPECT_TRUE (right.sourceMidi);
    EXPECT_EQ (right.id.length(), 32);
    EXPECT_NE (right.id, leftId);

    ASSERT_EQ (left.notes.size(), 2u);
    EXPECT_EQ (left.notes[0].id, "a");
    EXPECT_EQ (left.notes[1].id, "across");
    EXPECT_EQ (left.notes[1].durationTick, 100);
    ASSERT_EQ (right.notes.size(), 2u);
    // Notes keep their order: the crossing note's right part, then the note wholly to the right.
    EXPECT_NE (right.notes[0].id, "across");
    EXPECT_EQ (right.notes[0].startTick, 0);
    EXPECT_EQ (right.notes[0].durationTick, 100);
    EXPECT_EQ (right.notes[1].id, "b");
    EXPECT_EQ (right.notes[1].startTick, 10);
}

TEST (ClipOps, SplitCarriesControllersButNotNoteOns)
{
    auto left = clip ("X", 0, 1920);
    left.midiEvents = { event (960, { 0x90, 64, 100 }), event (10, { 0x90, 60, 100 }), event (10, { 0xB0, 7, 90 }, 5) };

    const auto right = splitMidiClip (left, 960);

    ASSERT_EQ (right.midiEvents.size(), 2u);
    EXPECT_EQ (right.midiEvents[0].tick, 0);
    EXPECT_EQ (right.midiEvents[0].data[0], 0xB0);
    EXPECT_EQ (right.midiEvents[0].order, std::numeric_limits<int>::min());
    EXPECT_EQ (right.midiEvents[1].tick, 0);
    EXPECT_EQ (right.midiEvents[1].data[0], 0x90);
    EXPECT_EQ (right.midiEvents[1].data[1], 64);

    ASSERT_EQ (left.midiEvents.size(), 2u);
    EXPECT_EQ (left.midiEvents[0].data[0], 0x90); // order 0 before order 5 at tick 10
    EXPECT_EQ (left.midiEvents[1].data[0], 0xB0);
}

TEST (ClipOps, SliceEdges)
{
    EXPECT_TRUE (sliceClipEvents ({}, 0, 100).empty());

    const std::vector<MidiClipEvent> events { event (100, { 0xB0, 1, 2 }), event (99, { 0xE0, 0, 64 }),
                                              event (5, { 0xA0, 1, 1 }), event (6, {}), event (7, { 0xF0, 1 }),
                                              event (8, { 0xC0, 3 }) };
    const auto slice = sliceClipEvents (events, 50, 100);
    ASSERT_EQ (slice.size(), 3u);
    EXPECT_EQ (slice[0].data[0], 0xA0);
    EXPECT_EQ (slice[0].order, std::numeric_limits<int>::min());
    EXPECT_EQ (slice[1].data[0], 0xC0);
    EXPECT_EQ (slice[1].order, std::numeric_limits<int>::min() + 1);
    EXPECT_EQ (slice[2].tick, 49);
    EXPECT_EQ (slice[2].data[0], 0xE0);
}

TEST (ClipOps, GlueAcrossAGap)
{
    auto first = clip ("A", 0, 1920);
    auto second = clip ("B", 3840, 1920);
    first.notes = { note ("a", 0, 480) };
    first.midiEvents = { event (1000, { 0xB0, 1, 1 }) };
    second.notes = { note ("b", 0, 480), note ("c", 960, 480) };
    second.midiEvents = { event (0, { 0xB0, 1, 2 }) };
    second.sourceMidi = true;

    glueMidiClips (first, second);

    EXPECT_EQ (first.lengthTick, 3 * 1920);
    EXPECT_TRUE (first.sourceMidi);
    ASSERT_EQ (first.notes.size(), 3u);
    EXPECT_EQ (first.notes[0].id, "a");
    EXPECT_EQ (first.notes[1].startTick, 3840);
    EXPECT_EQ (first.notes[2].startTick, 4800);
    EXPECT_NE (first.notes[1].id, "b");
    EXPECT_NE (first.notes[2].id, "c");
    for (const auto& n : first.notes) // the gap stays empty
        EXPECT_FALSE (n.startTick > 480 && n.startTick < 3840);
    ASSERT_EQ (first.midiEvents.size(), 2u);
    EXPECT_EQ (first.midiEvents[1].tick, 3840);
    EXPECT_EQ (second.notes[0].id, "b");
}

TEST (ClipOps, CropWindowAndRestore)
{
    const std::vector<Note> saved { note ("endsBefore", 0, 400), note ("startsBefore", 200, 600), note ("inside", 600, 100),
                                    note ("acrossEnd", 1000, 800), note ("after", 1500, 100) };
    const std::vector<MidiClipEvent> savedEvents { event (100, { 0xB0, 1, 1 }), event (700, { 0x90, 60, 1 }),
                                                   event (1440, { 0x80, 60, 0 }) };
    auto c = clip ("C", 0, 1920);
    c.notes = saved;
    c.midiEvents = savedEvents;

    cropMidiClip (c, saved, savedEvents, 480, 960);

    EXPECT_EQ (c.lengthTick, 960);
    ASSERT_EQ (c.notes.size(), 3u);
    EXPECT_EQ (c.notes[0].id, "startsBefore");
    EXPECT_EQ (c.notes[0].startTick, 0);
    EXPECT_EQ (c.notes[0].durationTick, 320);
    EXPECT_EQ (c.notes[1].id, "inside");
    EXPECT_EQ (c.notes[1].startTick, 120);
    EXPECT_EQ (c.notes[2].id, "acrossEnd");
    EXPECT_EQ (c.notes[2].startTick, 520);
    EXPECT_EQ (c.notes[2].durationTick, 440);
    ASSERT_EQ (c.midiEvents.size(), 2u);
    EXPECT_EQ (c.midiEvents[0].tick, 0);
    EXPECT_EQ (c.midiEvents[1].tick, 220);

    cropMidiClip (c, saved, savedEvents, 0, 1920);
    ASSERT_EQ (c.notes.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i)
    {
        EXPECT_EQ (c.notes[i].id, saved[i].id);
        EXPECT_EQ (c.notes[i].startTick, saved[i].startTick);
        EXPECT_EQ (c.notes[i].durationTick, saved[i].durationTick);
    }
    EXPECT_EQ (c.midiEvents.size(), savedEvents.size());
}

TEST (ClipOps, CropNeverRunsPastTheNewEnd)
{
    // A note moved to start 0 is limited by the whole new length, never more.
    const std::vector<Note> saved { note ("long", 100, 5000) };
    auto c = clip ("C", 0, 6000);
    cropMidiClip (c, saved, {}, 480, 240);
    ASSERT_EQ (c.notes.size(), 1u);
    EXPECT_EQ (c.notes[0].startTick, 0);
    EXPECT_EQ (c.notes[0].durationTick, 240);
    EXPECT_NE (findNote (c, "long"), nullptr);
}

TEST (ClipOps, TickSumsSaturate)
{
    auto c = clip ("S", std::numeric_limits<int>::max() - 10, 100);
    const auto right = splitMidiClip (c, std::numeric_limits<int>::max() - 5);
    EXPECT_EQ (right.lengthTick, 5);

    auto a = clip ("A", 0, 10);
    auto b = clip ("B", std::numeric_limits<int>::max() - 5, 100);
    glueMidiClips (a, b);
    EXPECT_EQ (a.lengthTick, std::numeric_limits<int>::max());
}
