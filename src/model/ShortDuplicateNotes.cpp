#include "model/ShortDuplicateNotes.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace
{
// Reads through const access, so that a shared list is copied only when a note goes.
template <typename List>
int removeShortDuplicatesFrom (List& list, int ppq, const std::set<juce::String>* onlyIds)
{
    const auto& notes = std::as_const (list);
    const auto count = notes.size();
    if (count < 2)
        return 0;

    const int threshold = std::max (1, ppq / 120);

    // Indices ordered by (pitch, start, list position): a candidate only ever looks at notes of
    // its own pitch that start at one of two ticks, found by binary search.
    std::vector<int> order (count);
    for (size_t i = 0; i < count; ++i)
        order[i] = (int) i;

    std::sort (order.begin(), order.end(), [&notes] (int a, int b)
    {
        const auto& na = notes[(size_t) a];
        const auto& nb = notes[(size_t) b];
        if (na.pitch != nb.pitch)         return na.pitch < nb.pitch;
        if (na.startTick != nb.startTick) return na.startTick < nb.startTick;
        return a < b;
    });

    std::vector<char> marked (count, 0);
    int removed = 0;

    auto hasLongerTwin = [&] (int candidate, int startTick)
    {
        const auto& c = notes[(size_t) candidate];
        auto range = std::equal_range (order.begin(), order.end(), -1, [&] (int lhs, int rhs)
        {
            // -1 stands for the probe (pitch, startTick)
            const int lp = lhs < 0 ? c.pitch : notes[(size_t) lhs].pitch;
            const int rp = rhs < 0 ? c.pitch : notes[(size_t) rhs].pitch;
            if (lp != rp)
                return lp < rp;
            const int ls = lhs < 0 ? startTick : notes[(size_t) lhs].startTick;
            const int rs = rhs < 0 ? startTick : notes[(size_t) rhs].startTick;
            return ls < rs;
        });

        for (auto it = range.first; it != range.second; ++it)
        {
            const int other = *it;
            if (other == candidate || marked[(size_t) other] != 0)
                continue;

            const auto& o = notes[(size_t) other];
            if (o.velocity == c.velocity && o.durationTick > c.durationTick)
                return true;
        }
        return false;
    };

    for (size_t i = 0; i < count; ++i)
    {
        const auto& note = notes[i];
        if (note.durationTick > threshold)
            continue;
        if (onlyIds != nullptr && onlyIds->count (note.id) == 0)
            continue;

        const int index = (int) i;
        const auto endTick = (juce::int64) note.startTick + note.durationTick;
        const bool endFits = endTick <= std::numeric_limits<int>::max() && endTick >= std::numeric_limits<int>::min();

        if (hasLongerTwin (index, note.startTick)
            || (endFits && endTick != note.startTick && hasLongerTwin (index, (int) endTick)))
        {
            marked[i] = 1;
            ++removed;
        }
    }

    if (removed > 0)
    {
        const auto end = list.end();
        auto write = list.begin();
        size_t read = 0;
        for (auto it = list.begin(); it != end; ++it, ++read)
        {
            if (marked[read] != 0)
                continue;
            if (write != it)
                *write = std::move (*it);
            ++write;
        }
        list.erase (write, end);
    }

    return removed;
}
} // namespace

int removeShortDuplicateNotes (std::vector<Note>& notes, int ppq, const std::set<juce::String>* onlyIds)
{
    return removeShortDuplicatesFrom (notes, ppq, onlyIds);
}

int removeShortDuplicateNotes (SharedChunks<Note>& notes, int ppq, const std::set<juce::String>* onlyIds)
{
    return removeShortDuplicatesFrom (notes, ppq, onlyIds);
}
