#include "ProjectFilesTestSupport.h"
#include "model/ShortDuplicateNotes.h"

namespace
{
Note note (const char* id, int pitch, int start, int duration, int velocity)
{
    Note n;
    n.id = id;
    n.pitch = pitch;
    n.startTick = start;
    n.durationTick = duration;
    n.velocity = velocity;
    return n;
}

juce::StringArray idsOf (const std::vector<Note>& notes)
{
    juce::StringArray ids;
    for (const auto& n : notes)
        ids.add (n.id);
    return ids;
}
} // namespace

TEST (ShortDuplicateNotes, RemovesOnlyShortTwinsOfLongerNotes)
{
    struct Case { const char* what; int ppq; std::vector<Note> notes; juce::StringArray kept; };
    const Case cases[] = {
        { "starts together", 480, { note ("L", 60, 0, 480, 100), note ("s", 60, 0, 4, 100) }, { "L" } },
        { "above threshold", 480, { note ("L", 60, 0, 480, 100), note ("s", 60, 0, 5, 100) }, { "L", "s" } },
        { "other velocity", 480, { note ("L", 60, 0, 480, 100), note ("s", 60, 0, 4, 99) }, { "L", "s" } },
        { "ends where the long one starts", 480, { note ("s", 60, 0, 4, 100), note ("L", 60, 4, 480, 100) }, { "L" } },
        { "other pitch", 480, { note ("L", 61, 0, 480, 100), note ("s", 60, 0, 4, 100) }, { "L", "s" } },
        { "identical short notes", 480, { note ("a", 60, 0, 4, 100), note ("b", 60, 0, 4, 100) }, { "a", "b" } },
        { "threshold at least one tick", 24, { note ("L", 60, 0, 24, 100), note ("s", 60, 0, 1, 100), note ("t", 60, 0, 2, 90) },
          { "L", "t" } },
        { "ppq 960 allows 8 ticks", 960, { note ("x", 64, 10, 8, 80), note ("L", 64, 10, 960, 80), note ("y", 64, 40, 9, 80) },
          { "L", "y" } },
        { "a removed note is no longer a partner", 480,
          { note ("a", 60, 0, 2, 100), note ("b", 60, 0, 3, 100), note ("c", 60, 3, 2, 100) }, { "b", "c" } },
        { "single note", 480, { note ("s", 60, 0, 1, 100) }, { "s" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto notes = c.notes;
        const int removed = removeShortDuplicateNotes (notes, c.ppq);
        EXPECT_EQ (idsOf (notes), c.kept);
        EXPECT_EQ (removed, (int) (c.notes.size() - notes.size()));
    }
}

TEST (ShortDuplicateNotes, IdSetLimitsWhatMayBeRemoved)
{
    std::vector<Note> notes { note ("L", 60, 0, 480, 100), note ("old", 60, 0, 3, 100), note ("new", 60, 0, 2, 100) };
    const std::set<juce::String> fresh { "new" };
    EXPECT_EQ (removeShortDuplicateNotes (notes, 480, &fresh), 1);
    EXPECT_EQ (idsOf (notes), juce::StringArray ("L", "old"));
}
