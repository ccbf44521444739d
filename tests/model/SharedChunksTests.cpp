#include "ModelTestSupport.h"

#include "model/SharedChunks.h"

#include <algorithm>
#include <functional>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

namespace
{
// Four elements to a chunk, so that a few elements span several chunks.
using SmallChunks = SharedChunks<int, 2>;

std::vector<int> valuesOf (const SmallChunks& list)
{
    return { list.begin(), list.end() };
}

SmallChunks numbered (int count)
{
    std::vector<int> values ((size_t) count);
    std::iota (values.begin(), values.end(), 0);
    return SmallChunks (values);
}

// Every chunk but the last is full, and size() agrees with the chunks.
void expectWellFormed (const SmallChunks& list)
{
    size_t total = 0;
    for (size_t k = 0; k < list.numChunks(); ++k)
    {
        if (k + 1 < list.numChunks())
            EXPECT_EQ (list.chunkItems (k).size(), SmallChunks::chunkSize) << "chunk " << k;
        total += list.chunkItems (k).size();
    }
    EXPECT_EQ (total, list.size());
}
} // namespace

TEST (SharedChunks, ModifiersMatchAVectorAndLeaveTheOtherHolderAlone)
{
    struct Case
    {
        const char* name;
        std::function<void (SmallChunks&)> edit;
        std::function<void (std::vector<int>&)> reference;
    };

    const std::vector<Case> cases {
        { "write one element", [] (SmallChunks& v) { v[5] = 99; }, [] (std::vector<int>& v) { v[5] = 99; } },
        { "push_back onto a full chunk", [] (SmallChunks& v) { v.push_back (7); v.push_back (8); v.push_back (9); },
          [] (std::vector<int>& v) { v.push_back (7); v.push_back (8); v.push_back (9); } },
        { "pop_back to a chunk boundary", [] (SmallChunks& v) { v.pop_back(); v.pop_back(); v.pop_back(); },
          [] (std::vector<int>& v) { v.pop_back(); v.pop_back(); v.pop_back(); } },
        { "insert at the front", [] (SmallChunks& v) { v.insert (v.cbegin(), -1); }, [] (std::vector<int>& v) { v.insert (v.begin(), -1); } },
        { "insert own range", [] (SmallChunks& v) { v.insert (v.cbegin() + 3, v.cbegin() + 1, v.cbegin() + 6); },
          [] (std::vector<int>& v) { const std::vector<int> r (v.begin() + 1, v.begin() + 6); v.insert (v.begin() + 3, r.begin(), r.end()); } },
        { "insert n copies", [] (SmallChunks& v) { v.insert (v.cend(), 5, 4); }, [] (std::vector<int>& v) { v.insert (v.end(), 5, 4); } },
        { "emplace in the middle", [] (SmallChunks& v) { v.emplace (v.cbegin() + 4, 42); }, [] (std::vector<int>& v) { v.emplace (v.begin() + 4, 42); } },
        { "erase by const position", [] (SmallChunks& v) { v.erase (std::as_const (v).begin() + 1); }, [] (std::vector<int>& v) { v.erase (v.begin() + 1); } },
        { "erase a range across chunks", [] (SmallChunks& v) { v.erase (v.cbegin() + 2, v.cbegin() + 7); },
          [] (std::vector<int>& v) { v.erase (v.begin() + 2, v.begin() + 7); } },
        { "erase an empty range", [] (SmallChunks& v) { v.erase (v.cbegin() + 2, v.cbegin() + 2); }, [] (std::vector<int>&) {} },
        { "remove_if idiom", [] (SmallChunks& v) { v.erase (std::remove_if (v.begin(), v.end(), [] (int x) { return x % 3 == 0; }), v.end()); },
          [] (std::vector<int>& v) { v.erase (std::remove_if (v.begin(), v.end(), [] (int x) { return x % 3 == 0; }), v.end()); } },
        { "sort", [] (SmallChunks& v) { std::sort (v.begin(), v.end(), std::greater<>()); }, [] (std::vector<int>& v) { std::sort (v.begin(), v.end(), std::greater<>()); } },
        { "stable_sort", [] (SmallChunks& v) { std::stable_sort (v.begin(), v.end(), [] (int a, int b) { return a % 4 < b % 4; }); },
          [] (std::vector<int>& v) { std::stable_sort (v.begin(), v.end(), [] (int a, int b) { return a % 4 < b % 4; }); } },
        { "reverse iteration write", [] (SmallChunks& v) { int i = 0; for (auto it = v.rbegin(); it != v.rend(); ++it) *it = i++; },
          [] (std::vector<int>& v) { int i = 0; for (auto it = v.rbegin(); it != v.rend(); ++it) *it = i++; } },
        { "resize up and down", [] (SmallChunks& v) { v.resize (13, 5); v.resize (6); }, [] (std::vector<int>& v) { v.resize (13, 5); v.resize (6); } },
        { "clear", [] (SmallChunks& v) { v.clear(); }, [] (std::vector<int>& v) { v.clear(); } },
        { "assign vector", [] (SmallChunks& v) { v = std::vector<int> { 7, 8, 9, 10, 11 }; }, [] (std::vector<int>& v) { v = { 7, 8, 9, 10, 11 }; } },
        { "edit() as a vector", [] (SmallChunks& v) { std::erase_if (v.edit(), [] (int x) { return x % 2 == 0; }); v.push_back (100); },
          [] (std::vector<int>& v) { std::erase_if (v, [] (int x) { return x % 2 == 0; }); v.push_back (100); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto held = numbered (10);
        const auto* table = held.bufferId();
        auto edited = held;

        std::vector<int> expected (10);
        std::iota (expected.begin(), expected.end(), 0);
        c.edit (edited);
        c.reference (expected);

        EXPECT_EQ (valuesOf (edited), expected);
        EXPECT_EQ (edited.size(), expected.size());
        expectWellFormed (edited);
        EXPECT_EQ (valuesOf (held), valuesOf (numbered (10)));
        EXPECT_EQ (held.bufferId(), table);
    }
}

TEST (SharedChunks, OneElementWriteCopiesOnlyItsChunk)
{
    auto live = numbered (20); // five chunks
    const auto snapshot = live;
    EXPECT_TRUE (live.sharesBufferWith (snapshot));

    live[9] = -9; // chunk 2

    EXPECT_FALSE (live.sharesBufferWith (snapshot));
    ASSERT_EQ (live.numChunks(), 5u);
    for (size_t k = 0; k < live.numChunks(); ++k)
        EXPECT_EQ (live.sharesChunkWith (k, snapshot, k), k != 2) << "chunk " << k;
    EXPECT_EQ (snapshot[9], 9);

    // Further writes to the same chunk go in place; a copy of the edited list shares it again.
    const auto* own = live.chunkId (2);
    live[10] = -10;
    EXPECT_EQ (live.chunkId (2), own);
    const auto next = live;
    live[0] = -1;
    EXPECT_TRUE (live.sharesChunkWith (2, next, 2));
    EXPECT_FALSE (live.sharesChunkWith (0, next, 0));
}

TEST (SharedChunks, JoinedListIsSplitWhenASharedCopyIsWritten)
{
    auto list = numbered (10);
    list.edit().push_back (10); // one chunk of 11
    EXPECT_EQ (list.numChunks(), 1u);
    EXPECT_EQ (list.size(), 11u);
    EXPECT_EQ (list[10], 10);

    const auto snapshot = list;
    list[1] = -1;
    expectWellFormed (list);
    EXPECT_EQ (list.numChunks(), 3u);
    EXPECT_EQ (snapshot.numChunks(), 1u);
    EXPECT_EQ (snapshot[1], 1);

    // From then on a write copies one chunk only.
    const auto next = list;
    list[9] = -9;
    EXPECT_TRUE (list.sharesChunkWith (0, next, 0));
    EXPECT_FALSE (list.sharesChunkWith (2, next, 2));
}

TEST (SharedChunks, ReadAccessNeverCopies)
{
    const auto list = numbered (10);
    auto other = list;
    const auto& reader = std::as_const (other);

    int sum = 0;
    for (const auto& v : reader)
        sum += v;
    EXPECT_EQ (sum, 45);
    EXPECT_EQ (reader.front(), 0);
    EXPECT_EQ (reader.back(), 9);
    EXPECT_EQ (reader.at (4), 4);
    EXPECT_THROW ((void) reader.at (10), std::out_of_range);
    EXPECT_EQ (*(reader.begin() + 7), 7);
    EXPECT_EQ (reader.end() - reader.begin(), 10);
    EXPECT_EQ (std::vector<int> (reader.rbegin(), reader.rend()), (std::vector<int> { 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 }));
    EXPECT_EQ (*std::lower_bound (reader.begin(), reader.end(), 6), 6);

    // The flat form of a multi-chunk list is made once and kept with the shared table.
    const auto& flat = reader.items();
    EXPECT_EQ (flat, valuesOf (list));
    EXPECT_EQ (&list.items(), &flat);
    EXPECT_TRUE (other.sharesBufferWith (list));
    for (size_t k = 0; k < list.numChunks(); ++k)
        EXPECT_TRUE (other.sharesChunkWith (k, list, k));
}

// Random modifiers against std::vector, with copies taken along the way that must never change.
TEST (SharedChunks, RandomEditsMatchAVector)
{
    std::mt19937 random (77);
    const auto pick = [&] (size_t n) { return n == 0 ? (size_t) 0 : (size_t) (random() % n); };

    SmallChunks list;
    std::vector<int> reference;
    std::vector<std::pair<SmallChunks, std::vector<int>>> kept;

    for (int step = 0; step < 4000; ++step)
    {
        const int value = (int) (random() % 1000);
        switch (pick (9))
        {
            case 0: case 1: list.push_back (value); reference.push_back (value); break;
            case 2: if (! reference.empty()) { const auto i = pick (reference.size()); list[i] = value; reference[i] = value; } break;
            case 3: { const auto i = pick (reference.size() + 1); list.insert (list.cbegin() + (std::ptrdiff_t) i, value); reference.insert (reference.begin() + (std::ptrdiff_t) i, value); break; }
            case 4: if (! reference.empty()) { const auto i = pick (reference.size()); list.erase (list.cbegin() + (std::ptrdiff_t) i); reference.erase (reference.begin() + (std::ptrdiff_t) i); } break;
            case 5: if (! reference.empty()) { const auto n = pick (reference.size()); list.resize (n); reference.resize (n); } break;
            case 6: if (pick (8) == 0) { std::sort (list.begin(), list.end()); std::sort (reference.begin(), reference.end()); } break;
            case 7: if (pick (6) == 0) { list.edit().push_back (value); reference.push_back (value); } break;
            default: kept.emplace_back (list, reference); break;
        }
        ASSERT_EQ (list.size(), reference.size()) << "step " << step;
    }

    EXPECT_EQ (valuesOf (list), reference);
    expectWellFormed (list);
    for (const auto& [copy, values] : kept)
        ASSERT_EQ (valuesOf (copy), values);
}
