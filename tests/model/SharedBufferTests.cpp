#include "ModelTestSupport.h"

#include <algorithm>
#include <functional>
#include <utility>

// The shared containers of the model: copies share a buffer, const access never copies it,
// the first write copies it once for the writer, and the other holders never see a change.

TEST (SharedArray, CopiesShareUntilOneWrites)
{
    SharedArray<int> a { 1, 2, 3 };
    const auto* original = a.bufferId();

    SharedArray<int> b = a;
    EXPECT_TRUE (a.sharesBufferWith (b));
    EXPECT_TRUE (a.isShared());

    // Const reads leave the buffer shared.
    const auto& ca = std::as_const (a);
    int sum = 0;
    for (const auto v : ca)
        sum += v;
    EXPECT_EQ (sum + ca[0] + ca.back() + (int) ca.size(), 6 + 1 + 3 + 3);
    EXPECT_TRUE (a.sharesBufferWith (b));

    // The first write copies once; later writes go to the same copy in place.
    a[0] = 10;
    const auto* own = a.bufferId();
    EXPECT_NE (own, original);
    EXPECT_EQ (b.bufferId(), original);
    a[1] = 20;
    a.push_back (4);
    for (auto& v : a)
        ++v;
    EXPECT_EQ (a.bufferId(), own); // growing reallocates inside the list's own buffer
    EXPECT_EQ (a.items(), (std::vector<int> { 11, 21, 4, 5 }));
    EXPECT_EQ (b.items(), (std::vector<int> { 1, 2, 3 }));
    EXPECT_FALSE (b.isShared());
}

TEST (SharedArray, ModifiersOnASharedBufferLeaveTheOtherHolderAlone)
{
    struct Case
    {
        const char* name;
        std::function<void (SharedArray<int>&)> edit;
        std::vector<int> expected;
    };

    const std::vector<Case> cases {
        { "erase by const position", [] (SharedArray<int>& v) { v.erase (std::as_const (v).begin() + 1); }, { 1, 3, 4 } },
        { "erase range", [] (SharedArray<int>& v) { v.erase (v.cbegin() + 1, v.cbegin() + 3); }, { 1, 4 } },
        { "insert", [] (SharedArray<int>& v) { v.insert (v.cbegin() + 2, 9); }, { 1, 2, 9, 3, 4 } },
        { "insert own range", [] (SharedArray<int>& v) { v.insert (v.cbegin(), v.cbegin() + 2, v.cend()); }, { 3, 4, 1, 2, 3, 4 } },
        { "remove_if idiom", [] (SharedArray<int>& v) { v.erase (std::remove_if (v.begin(), v.end(), [] (int x) { return x % 2 == 0; }), v.end()); }, { 1, 3 } },
        { "clear", [] (SharedArray<int>& v) { v.clear(); }, {} },
        { "resize down", [] (SharedArray<int>& v) { v.resize (1); }, { 1 } },
        { "assign vector", [] (SharedArray<int>& v) { v = std::vector<int> { 7 }; }, { 7 } },
        { "sort", [] (SharedArray<int>& v) { std::sort (v.begin(), v.end(), std::greater<>()); }, { 4, 3, 2, 1 } },
        { "pop_back", [] (SharedArray<int>& v) { v.pop_back(); }, { 1, 2, 3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SharedArray<int> held { 1, 2, 3, 4 };
        const auto* buffer = held.bufferId();
        auto edited = held;

        c.edit (edited);
        EXPECT_EQ (edited.items(), c.expected);
        EXPECT_EQ (held.items(), (std::vector<int> { 1, 2, 3, 4 }));
        EXPECT_EQ (held.bufferId(), buffer);
    }
}

TEST (SharedArray, NestedListsDetachOnlyThePathThatIsWritten)
{
    MidiClip a, b;
    a.notes.push_back (velmora::test::makeNote (60, 0, 10));
    b.notes.push_back (velmora::test::makeNote (62, 0, 10));
    SharedArray<MidiClip> clips { a, b };

    const auto copy = clips;
    clips[0].notes[0].pitch = 61;

    EXPECT_FALSE (clips.sharesBufferWith (copy));
    EXPECT_FALSE (clips[0].notes.sharesBufferWith (copy[0].notes));
    EXPECT_TRUE (std::as_const (clips)[1].notes.sharesBufferWith (copy[1].notes));
    EXPECT_EQ (copy[0].notes[0].pitch, 60);
}

TEST (SharedRecords, CopiesShareRecordsAndAWriteCopiesOnlyItsRecord)
{
    struct Case
    {
        const char* name;
        std::function<void (SharedRecords<Track>&)> edit;
        std::vector<juce::String> expected;
        std::vector<bool> sharedAfter; // per expected record: still the held list's record
    };

    const auto named = [] (const char* n) { Track t; t.name = n; return t; };
    const std::vector<Case> cases {
        { "write one", [] (auto& v) { v[1].name = "x"; }, { "a", "x", "c" }, { true, false, true } },
        { "iterate and write", [] (auto& v) { for (auto& t : v) t.muted = true; }, { "a", "b", "c" }, { false, false, false } },
        { "read through a non-const list's const view", [] (auto& v) { int n = 0; for (const auto& t : std::as_const (v)) n += t.name.length(); EXPECT_EQ (n, 3); }, { "a", "b", "c" }, { true, true, true } },
        { "erase", [] (auto& v) { v.erase (v.begin() + 1); }, { "a", "c" }, { true, true } },
        { "insert", [&] (auto& v) { v.insert (v.cbegin() + 1, named ("n")); }, { "a", "n", "b", "c" }, { true, false, true, true } },
        { "emplace_back, back", [] (auto& v) { v.emplace_back().name = "d"; v.back().solo = true; }, { "a", "b", "c", "d" }, { true, true, true, false } },
        { "resize down", [] (auto& v) { v.resize (1); }, { "a" }, { true } },
        { "assign vector", [&] (auto& v) { v = std::vector<Track> { named ("z") }; }, { "z" }, { false } },
        { "sort", [] (auto& v) { std::sort (v.begin(), v.end(), [] (const Track& a, const Track& b) { return a.name > b.name; }); }, { "c", "b", "a" }, { false, false, false } },
        { "swap records", [] (auto& v) { std::swap (v[0], v[2]); }, { "c", "b", "a" }, { false, true, false } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SharedRecords<Track> held { named ("a"), named ("b"), named ("c") };
        const auto* storage = held.data();
        auto edited = held;
        for (size_t i = 0; i < held.size(); ++i)
            EXPECT_TRUE (edited.sharesRecordWith (i, held, i));

        c.edit (edited);

        ASSERT_EQ (edited.size(), c.expected.size());
        for (size_t i = 0; i < edited.size(); ++i)
        {
            EXPECT_EQ (std::as_const (edited)[i].name, c.expected[i]) << i;
            bool shared = false;
            for (size_t j = 0; j < held.size(); ++j)
                shared = shared || edited.sharesRecordWith (i, held, j);
            EXPECT_EQ (shared, c.sharedAfter[i]) << i;
        }

        // The held list never sees a change.
        ASSERT_EQ (held.size(), 3u);
        EXPECT_EQ (held.data(), storage);
        EXPECT_EQ (held[0].name + held[1].name + held[2].name, "abc");
        EXPECT_FALSE (held[0].muted || held[1].muted || held[2].muted || held[0].solo);
    }
}

TEST (MidiEventBytes, ShortMessagesInlineLongOnesShared)
{
    const juce::uint8 noteOn[] = { 0x90, 60, 100 };
    MidiEventBytes shortMessage (noteOn, sizeof (noteOn));
    EXPECT_TRUE (shortMessage.isStoredInline());
    EXPECT_EQ (shortMessage.sharedBufferId(), nullptr);
    EXPECT_EQ (shortMessage.getSize(), 3u);
    EXPECT_EQ (shortMessage[1], 60);

    juce::MemoryBlock sysex;
    for (int i = 0; i < 12; ++i)
        sysex.append (&i, 1);
    MidiEventBytes longMessage (sysex);
    EXPECT_FALSE (longMessage.isStoredInline());

    auto copy = longMessage;
    EXPECT_EQ (copy.sharedBufferId(), longMessage.sharedBufferId());
    EXPECT_TRUE (copy == longMessage);
    EXPECT_EQ (copy.toBase64Encoding(), sysex.toBase64Encoding());
    EXPECT_EQ (shortMessage.toBase64Encoding(), juce::MemoryBlock (noteOn, 3).toBase64Encoding());

    // Growing past the inline room moves to a block of its own; the copy keeps its bytes.
    auto grown = shortMessage;
    const juce::uint8 more[] = { 1, 2, 3, 4, 5, 6 };
    grown.append (more, sizeof (more));
    EXPECT_FALSE (grown.isStoredInline());
    EXPECT_EQ (grown.getSize(), 9u);
    EXPECT_EQ (grown[8], 6);
    EXPECT_EQ (shortMessage.getSize(), 3u);

    copy.replaceAll (noteOn, 3);
    EXPECT_TRUE (copy == shortMessage);
    EXPECT_EQ (longMessage.toMemoryBlock(), sysex);
    EXPECT_FALSE (longMessage.isShared());
}

TEST (SharedMemoryBlock, AssigningReplacesInsteadOfChanging)
{
    SharedMemoryBlock state (juce::MemoryBlock ("abcdef", 6));
    const auto copy = state;
    EXPECT_TRUE (state.sharesBufferWith (copy));

    state = juce::MemoryBlock ("xyz", 3);
    EXPECT_FALSE (state.sharesBufferWith (copy));
    EXPECT_TRUE (copy == juce::MemoryBlock ("abcdef", 6));
    EXPECT_TRUE (state != copy);
    EXPECT_EQ (static_cast<const juce::MemoryBlock&> (state).getSize(), 3u);

    state.reset();
    EXPECT_TRUE (state.isEmpty());
    EXPECT_EQ (state.getSize(), 0u);
}
