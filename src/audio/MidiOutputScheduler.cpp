#include "audio/MidiOutputScheduler.h"

#include "audio/MidiBufferAppend.h"
#include "audio/TrackMidiMessages.h"
#include "audio/TransportState.h"
#include "model/MusicProject.h"

#include <algorithm>
#include <array>
#include <climits>
#include <tuple>
#include <unordered_map>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

namespace
{
constexpr int maxTrackIndex = 1 << 20;

int clampToInt (long long value) noexcept
{
    return (int) std::clamp (value, (long long) INT_MIN, (long long) INT_MAX);
}

juce::uint8 velocityByte (int velocity) noexcept
{
    return (juce::uint8) std::min (velocity & 0xff, 127);
}

juce::uint8 pitchByte (int pitch) noexcept
{
    return (juce::uint8) (pitch & 0x7f);
}

// Identifies a note across blocks and snapshots: by its id when it has one, otherwise by
// where it sits in the song. Never 0.
std::uint64_t noteKey (const Note& note, int clipIndex, int noteIndex, int absStart) noexcept
{
    std::uint64_t key = 0;

    if (note.id.isNotEmpty())
    {
        // The stored UTF-8 bytes eight at a time, each word mixed in: ids are long (32 hex
        // digits) and a clip's publish hashes every one of its notes.
        const auto* p = note.id.getCharPointer().getAddress();
        auto remaining = std::strlen (p);
        const auto mix = [&key] (std::uint64_t word)
        {
            key = (key ^ word) * 0x9e3779b97f4a7c15ull;
            key ^= key >> 29;
        };

        for (; remaining >= 8; p += 8, remaining -= 8)
        {
            std::uint64_t word;
            std::memcpy (&word, p, 8);
            mix (word);
        }

        std::uint64_t tail = remaining;
        for (size_t i = 0; i < remaining; ++i)
            tail = (tail << 8) | (unsigned char) p[i];
        mix (tail ^ 0xff00000000000000ull);
    }
    else
    {
        key = (((((std::uint64_t) (std::int64_t) clipIndex << 24) ^ (std::uint64_t) (std::int64_t) noteIndex) << 8)
                ^ (std::uint64_t) (note.pitch & 0xff))
              << 16;
        key ^= (std::uint64_t) (std::uint32_t) absStart;
    }

    return key == 0 ? 1 : key;
}

// One note of positive length, in absolute ticks.
struct NoteSpan
{
    int absStart = 0;
    int absEnd = 0;
    int noteIndex = 0;
    std::uint64_t key = 0;
    // The message bytes, copied here so that a block never reads the song's notes themselves.
    juce::uint8 pitch = 0;
    juce::uint8 velocity = 0;
    juce::uint8 releaseVelocity = 0;
    bool releaseAsNoteOn = false;
};

// The most notes of sorted starts and ends that meet one instant when each end reaches `reach`
// ticks further (touching ends count as meeting, so this is an upper bound).
template <typename StartAt, typename EndAt>
size_t mostMeeting (size_t count, StartAt&& startAt, EndAt&& endAt, long long reach)
{
    size_t most = 0, ended = 0;
    for (size_t i = 0; i < count; ++i)
    {
        const auto start = (long long) startAt (i);
        while (ended < i && (long long) endAt (ended) < start - reach)
            ++ended;
        most = std::max (most, i + 1 - ended);
    }
    return most;
}

// The notes of one clip, sorted by start, with a max-tree over their ends: a block finds the
// notes that overlap it in time proportional to the logarithm of the note count plus the
// notes found. A block that continues the previous one only needs the notes starting or
// ending in it: those come from the start order and from byEnd.
struct ClipNoteIndex
{
    int minStart = INT_MAX;
    int maxEnd = INT_MIN;
    std::vector<NoteSpan> entries;
    // (end, entry position) sorted, packed as (end - INT_MIN) << 32 | position: one word each,
    // sorted without an indirection.
    std::vector<std::uint64_t> byEnd;
    int size = 1;
    std::vector<int> tree;
    size_t mostSounding = 0;    // most of these notes meeting one instant
    size_t mostInWindow = 0;    // most meeting one window of the length the index was built for
    // True when start order is also note order: the block's notes then come out of the tree in
    // the order they are played and need no sorting.
    bool inNoteOrder = true;
    // Otherwise a block puts its notes in note order through a bitmap over the clip's notes
    // (render's own scratch, sized here) and the entry of each note.
    mutable std::vector<std::uint64_t> noteBits;
    std::vector<int> entryOfNote;
    // What the index was built for: the clip's place in its track and the window length.
    int builtClipIndex = -1;
    long long builtWindow = -1;

    void build (const MidiClip& clip, int clipIndex, long long window)
    {
        builtClipIndex = clipIndex;
        builtWindow = window;
        minStart = INT_MAX;
        maxEnd = INT_MIN;
        entries.clear();
        entries.reserve (clip.notes.size());

        size_t i = 0;
        for (auto it = clip.notes.begin(); it != clip.notes.end(); ++it, ++i)
        {
            const auto& note = *it;

            if (note.durationTick <= 0)
                continue;

            const auto start = clampToInt ((long long) clip.startTick + note.startTick);
            const auto end = clampToInt ((long long) start + note.durationTick);
            entries.push_back ({ start, end, (int) i, noteKey (note, clipIndex, (int) i, start), pitchByte (note.pitch),
                                 velocityByte (note.velocity), velocityByte (note.releaseVelocity), note.releaseAsNoteOn });
            minStart = std::min (minStart, start);
            maxEnd = std::max (maxEnd, end);
        }

        // Notes usually are in start order already. Equal starts keep the notes' order: the entries
        // were added in it, so ordering by index among them is a stable sort without its buffer.
        const auto byStart = [] (const NoteSpan& a, const NoteSpan& b) { return a.absStart < b.absStart; };
        if (! std::is_sorted (entries.begin(), entries.end(), byStart))
            std::sort (entries.begin(), entries.end(), [] (const NoteSpan& a, const NoteSpan& b)
                       { return a.absStart != b.absStart ? a.absStart < b.absStart : a.noteIndex < b.noteIndex; });

        inNoteOrder = std::is_sorted (entries.begin(), entries.end(),
                                       [] (const NoteSpan& a, const NoteSpan& b) { return a.noteIndex < b.noteIndex; });
        noteBits.clear();
        entryOfNote.clear();
        if (! inNoteOrder)
        {
            noteBits.assign ((clip.notes.size() + 63) / 64, 0);
            entryOfNote.assign (clip.notes.size(), -1);
            for (size_t i = 0; i < entries.size(); ++i)
                entryOfNote[(size_t) entries[i].noteIndex] = (int) i;
        }

        size = 1;
        while (size < (int) entries.size())
            size <<= 1;

        tree.assign ((size_t) size * 2, INT_MIN);

        for (size_t i = 0; i < entries.size(); ++i)
            tree[(size_t) size + i] = entries[i].absEnd;

        for (int n = size - 1; n >= 1; --n)
            tree[(size_t) n] = std::max (tree[(size_t) (2 * n)], tree[(size_t) (2 * n + 1)]);

        byEnd.resize (entries.size());
        for (size_t i = 0; i < byEnd.size(); ++i)
            byEnd[i] = packEnd (entries[i].absEnd, i);
        if (! std::is_sorted (byEnd.begin(), byEnd.end()))
            std::sort (byEnd.begin(), byEnd.end());

        const auto startAt = [this] (size_t i) { return entries[i].absStart; };
        const auto endAt = [this] (size_t i) { return endOf (byEnd[i]); };
        mostSounding = mostMeeting (entries.size(), startAt, endAt, 0);
        mostInWindow = mostMeeting (entries.size(), startAt, endAt, window);
    }

    // Makes this index the one `old` (built from oldClip) would be after an edit that kept every
    // note's place and span and changed only a few notes' pitch, velocities or id: old's lists are
    // copied and those notes' entries rewritten, which costs a copy instead of a sort and a hash
    // of every id. False, with this index left for a full build, for any other edit.
    // `old` may be playing: its render scratch (noteBits) is never read.
    bool patchFrom (const ClipNoteIndex& old, const MidiClip& oldClip, const MidiClip& clip, int clipIndex, long long window)
    {
        if (old.builtClipIndex != clipIndex || old.builtWindow != window || oldClip.startTick != clip.startTick)
            return false;

        const auto& before = oldClip.notes;
        const auto& after = clip.notes;
        if (before.size() != after.size() || before.numChunks() != after.numChunks())
            return false;

        constexpr size_t maxChanged = 64;
        std::array<size_t, maxChanged> changed {};
        size_t numChanged = 0;

        // Chunks both lists share are equal; only the ones an edit copied are compared.
        for (size_t k = 0, first = 0; k < after.numChunks(); first += after.chunkItems (k).size(), ++k)
        {
            if (after.sharesChunkWith (k, before, k))
                continue;

            const auto& chunkBefore = before.chunkItems (k);
            const auto& chunkAfter = after.chunkItems (k);
            if (chunkBefore.size() != chunkAfter.size())
                return false;

            for (size_t j = 0; j < chunkAfter.size(); ++j)
            {
                const auto& a = chunkBefore[j];
                const auto& b = chunkAfter[j];
                if (a.startTick != b.startTick || a.durationTick != b.durationTick)
                    return false;

                const bool sameId = a.id.getCharPointer().getAddress() == b.id.getCharPointer().getAddress() || a.id == b.id;
                if (sameId && a.pitch == b.pitch && a.velocity == b.velocity && a.releaseVelocity == b.releaseVelocity
                    && a.releaseAsNoteOn == b.releaseAsNoteOn)
                    continue;

                if (numChanged == maxChanged)
                    return false;
                changed[numChanged++] = first + j;
            }
        }

        builtClipIndex = clipIndex;
        builtWindow = window;
        minStart = old.minStart;
        maxEnd = old.maxEnd;
        entries = old.entries;
        byEnd = old.byEnd;
        size = old.size;
        tree = old.tree;
        mostSounding = old.mostSounding;
        mostInWindow = old.mostInWindow;
        inNoteOrder = old.inNoteOrder;
        entryOfNote = old.entryOfNote;
        noteBits.assign (old.noteBits.size(), 0);

        for (size_t k = 0; k < numChanged; ++k)
        {
            const auto i = changed[k];
            const auto& note = after[i];
            if (note.durationTick <= 0)
                continue; // not indexed, before or after

            const auto position = entryPositionOf ((int) i);
            if (position < 0)
                return false;

            auto& entry = entries[(size_t) position];
            entry.key = noteKey (note, clipIndex, (int) i, entry.absStart);
            entry.pitch = pitchByte (note.pitch);
            entry.velocity = velocityByte (note.velocity);
            entry.releaseVelocity = velocityByte (note.releaseVelocity);
            entry.releaseAsNoteOn = note.releaseAsNoteOn;
        }

        return true;
    }

    // The entry of note `noteIndex`, or -1 when it has none.
    int entryPositionOf (int noteIndex) const noexcept
    {
        if (! inNoteOrder)
            return juce::isPositiveAndBelow (noteIndex, (int) entryOfNote.size()) ? entryOfNote[(size_t) noteIndex] : -1;

        const auto found = std::lower_bound (entries.begin(), entries.end(), noteIndex,
                                             [] (const NoteSpan& e, int n) { return e.noteIndex < n; });
        return found != entries.end() && found->noteIndex == noteIndex ? (int) (found - entries.begin()) : -1;
    }

    static std::uint64_t packEnd (int end, size_t position) noexcept
    {
        return ((std::uint64_t) ((std::int64_t) end - INT_MIN) << 32) | (std::uint32_t) position;
    }

    static int endOf (std::uint64_t packed) noexcept { return (int) ((std::int64_t) (packed >> 32) + INT_MIN); }
    static int positionOf (std::uint64_t packed) noexcept { return (int) (packed & 0xffffffffu); }

    // Places [first, last) in byEnd of the notes whose end lies in [from, to).
    std::pair<size_t, size_t> endingIn (double from, double to) const noexcept
    {
        const auto endBelow = [this] (double limit) {
            return (size_t) (std::partition_point (byEnd.begin(), byEnd.end(),
                                                   [&] (std::uint64_t packed) { return (double) endOf (packed) < limit; })
                             - byEnd.begin());
        };
        return { endBelow (from), endBelow (to) };
    }

    // Entry positions [first, last) of the notes whose start lies in [from, to).
    std::pair<size_t, size_t> startingIn (double from, double to) const noexcept
    {
        const auto startBelow = [this] (double limit) {
            return (size_t) (std::partition_point (entries.begin(), entries.end(),
                                                   [&] (const NoteSpan& e) { return (double) e.absStart < limit; })
                             - entries.begin());
        };
        return { startBelow (from), startBelow (to) };
    }

    // Puts the entry positions in `found` (in entry order) into note order, in time proportional
    // to their count plus the clip's notes / 64.
    void sortByNote (std::vector<int>& found) const noexcept
    {
        if (inNoteOrder || found.size() < 2)
            return;

        size_t lowWord = noteBits.size(), highWord = 0;
        for (const int entryPos : found)
        {
            const auto n = (size_t) entries[(size_t) entryPos].noteIndex;
            noteBits[n >> 6] |= std::uint64_t { 1 } << (n & 63);
            lowWord = std::min (lowWord, n >> 6);
            highWord = std::max (highWord, n >> 6);
        }

        found.clear();
        for (size_t w = lowWord; w <= highWord; ++w)
        {
            for (auto bits = noteBits[w]; bits != 0; bits &= bits - 1)
                found.push_back (entryOfNote[(w << 6) + (size_t) __builtin_ctzll (bits)]);
            noteBits[w] = 0;
        }
    }

    // Appends the entry positions among the first `limit` entries whose end is above
    // `threshold`, in entry order.
    void collect (int node, int lo, int hi, int limit, long long threshold, std::vector<int>& out) const noexcept
    {
        if (lo >= limit || (long long) tree[(size_t) node] <= threshold)
            return;

        if (node >= size)
        {
            if (out.size() < out.capacity())
                out.push_back (node - size);
            return;
        }

        const int mid = (lo + hi) / 2;
        collect (2 * node, lo, mid, limit, threshold, out);
        collect (2 * node + 1, mid, hi, limit, threshold, out);
    }
};

// What one track of a snapshot can need in one block, so that render never has to grow anything.
struct TrackRoom
{
    size_t sounding = 0;     // most notes sounding at one instant
    size_t blockNotes = 0;   // most notes meeting a window of blockWindowQuarters
    size_t eventBytes = 0;   // MIDI buffer bytes of all raw events (chased or in a block)

    // MIDI buffer bytes of everything one block of the track can hold: release, stale note-offs,
    // set-up, raw events, resumed, started and ended notes.
    size_t midiBytes() const noexcept { return eventBytes + (16 + 3 * sounding + 2 * blockNotes) * 9; }
};

// The window that a block's notes are counted in: a block spans far less than this at any usual
// tempo, rate and block size; a longer one still plays correctly but may grow its lists.
constexpr int blockWindowQuarters = 2;

// One raw MIDI message of a track, its bytes kept in the track's byte pool.
struct TrackEvent
{
    int tick = 0;
    int order = 0;
    int offset = 0;
    int length = 0;
};

// The clips of one track that can sound (not muted, holding notes), sorted by their first note's
// start, with a max-tree over their last note's end: a block finds the clips whose notes meet it in
// time proportional to the logarithm of the clip count plus the clips found, not to the clip count.
struct ClipTimeIndex
{
    std::vector<int> starts;  // first note's start, sorted
    std::vector<int> clipOf;  // the clip of each start
    int size = 1;
    std::vector<int> tree;    // max of the last note's ends below each node

    void build (const Track& track, const std::vector<std::shared_ptr<const ClipNoteIndex>>& indexes);

    // Fills `out` with the indices, in clip order, of the clips whose notes meet [blockStart,
    // blockEnd): the first starts before blockEnd and the last ends at or after blockStart. `out`
    // has room for every clip of the track.
    void meeting (double blockStart, double blockEnd, std::vector<int>& out) const noexcept
    {
        out.clear();
        const auto limit = (int) (std::partition_point (starts.begin(), starts.end(),
                                                        [blockEnd] (int start) { return (double) start < blockEnd; })
                                  - starts.begin());
        if (limit > 0)
            collect (1, 0, size, limit, blockStart, out);
        if (! std::is_sorted (out.begin(), out.end()))
            std::sort (out.begin(), out.end());
    }

private:
    void collect (int node, int lo, int hi, int limit, double blockStart, std::vector<int>& out) const noexcept
    {
        if (lo >= limit || (double) tree[(size_t) node] < blockStart)
            return;

        if (node >= size)
        {
            if (out.size() < out.capacity())
                out.push_back (clipOf[(size_t) (node - size)]);
            return;
        }

        const int mid = (lo + hi) / 2;
        collect (2 * node, lo, mid, limit, blockStart, out);
        collect (2 * node + 1, mid, hi, limit, blockStart, out);
    }
};

struct TrackEventList
{
    std::vector<TrackEvent> events;
    std::vector<juce::uint8> bytes;
    TrackRoom room; // of the clips the list was built from
    ClipTimeIndex clipTimes; // of the same clips

    void add (long long tick, int order, const void* data, size_t length)
    {
        const auto offset = bytes.size();
        const auto* b = static_cast<const juce::uint8*> (data);
        bytes.insert (bytes.end(), b, b + length);
        events.push_back ({ clampToInt (tick), order, (int) offset, (int) length });
    }

    void addShort (long long tick, int order, juce::uint8 status, juce::uint8 d1, juce::uint8 d2)
    {
        const juce::uint8 raw[3] { status, d1, d2 };
        add (tick, order, raw, 3);
    }
};

using ClipNoteIndexPtr = std::shared_ptr<const ClipNoteIndex>;
using TrackEventListPtr = std::shared_ptr<const TrackEventList>;

struct Slot
{
    std::shared_ptr<const MusicProject> project;
    std::vector<std::vector<ClipNoteIndexPtr>> clipNoteIndexes; // per track, per clip; never null
    std::vector<TrackEventListPtr> trackEvents;                  // per track, sorted by (tick, order); never null
    std::vector<TrackRoom> room;                                 // per track
    size_t largestClip = 0;
    size_t mostClips = 0;                                        // of any one track

    void clear()
    {
        project.reset();
        clipNoteIndexes.clear();
        trackEvents.clear();
        room.clear();
        largestClip = 0;
        mostClips = 0;
    }
};

// The indexes of the last publish, by what each was built from, so that a publish after an
// edit rebuilds only what the edit changed. Each entry holds the list it was built from: a
// list held by more than one owner never changes, so while the entry lives the buffer's
// address stands for its content. Publishing side only.
struct IndexCache
{
    struct ClipKey
    {
        const void* notes;
        int startTick;
        int clipIndex; // notes without an id are keyed by their position
        long long window;
        bool operator== (const ClipKey& o) const noexcept
        {
            return std::tie (notes, startTick, clipIndex, window) == std::tie (o.notes, o.startTick, o.clipIndex, o.window);
        }
    };

    struct TrackKey
    {
        const void* clips;
        int channel0;
        long long window; // the room is measured over this many ticks
        bool operator== (const TrackKey& o) const noexcept
        {
            return std::tie (clips, channel0, window) == std::tie (o.clips, o.channel0, o.window);
        }
    };

    // Hashed, so that a publish finds each clip's index in constant time: a song's publish costs
    // its clip count, not that times its logarithm in tree walks.
    static size_t mix (size_t seed, size_t value) noexcept { return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2)); }
    struct ClipKeyHash
    {
        size_t operator() (const ClipKey& k) const noexcept
        {
            return mix (mix (mix (std::hash<const void*>() (k.notes), (size_t) k.startTick), (size_t) k.clipIndex), (size_t) k.window);
        }
    };
    struct TrackKeyHash
    {
        size_t operator() (const TrackKey& k) const noexcept
        {
            return mix (mix (std::hash<const void*>() (k.clips), (size_t) k.channel0), (size_t) k.window);
        }
    };

    template <typename List, typename Index>
    struct Entry
    {
        List source;
        Index index;
    };

    using ClipMap = std::unordered_map<ClipKey, Entry<SharedChunks<Note>, ClipNoteIndexPtr>, ClipKeyHash>;
    using TrackMap = std::unordered_map<TrackKey, Entry<SharedArray<MidiClip>, TrackEventListPtr>, TrackKeyHash>;
    ClipMap clips;
    TrackMap tracks;

    // Clip indexes a publish stopped using, kept for their memory: once nothing else holds one
    // (the slot that played it has been rebuilt), the next index is built into its buffers, so
    // the publish after an edit writes to pages already in use instead of fresh ones.
    static constexpr size_t maxSpareIndexes = 8;
    std::vector<std::shared_ptr<ClipNoteIndex>> spareClipIndexes;

    void retire (ClipMap& unused)
    {
        for (auto& [key, entry] : unused)
            if (entry.index != nullptr)
                spareClipIndexes.push_back (std::const_pointer_cast<ClipNoteIndex> (std::move (entry.index)));

        if (spareClipIndexes.size() > maxSpareIndexes)
            spareClipIndexes.erase (spareClipIndexes.begin(), spareClipIndexes.end() - (std::ptrdiff_t) maxSpareIndexes);
    }

    // A spare that only this cache holds, the roomiest first; null when there is none.
    std::shared_ptr<ClipNoteIndex> takeSpare()
    {
        auto best = spareClipIndexes.end();
        for (auto it = spareClipIndexes.begin(); it != spareClipIndexes.end(); ++it)
            if (it->use_count() == 1 && (best == spareClipIndexes.end() || (*it)->entries.capacity() > (*best)->entries.capacity()))
                best = it;

        if (best == spareClipIndexes.end())
            return {};

        auto spare = std::move (*best);
        spareClipIndexes.erase (best);
        return spare;
    }
};

// A set of note keys in fixed storage: open addressing, cleared in constant time by moving to a
// new generation. Sized off the audio thread; insert reports a full table instead of growing.
class KeySet
{
public:
    void reserveFor (size_t count)
    {
        size_t capacity = 16;
        while (capacity < count * 2)
            capacity <<= 1;
        keys.assign (capacity, 0);
        stamps.assign (capacity, 0);
        mask = capacity - 1;
        generation = 1;
        used = 0;
    }

    size_t room() const noexcept { return keys.size() / 2; }

    void clear() noexcept
    {
        used = 0;
        if (++generation == 0)
        {
            std::fill (stamps.begin(), stamps.end(), 0u);
            generation = 1;
        }
    }

    bool contains (std::uint64_t key) const noexcept
    {
        if (keys.empty())
            return false;
        for (auto i = slotOf (key);; i = (i + 1) & mask)
        {
            if (stamps[i] != generation)
                return false;
            if (keys[i] == key)
                return true;
        }
    }

    // False when the key could not be added because the set holds its room already.
    bool insert (std::uint64_t key) noexcept
    {
        if (keys.empty())
            return false;
        for (auto i = slotOf (key);; i = (i + 1) & mask)
        {
            if (stamps[i] != generation)
            {
                if (used >= room())
                    return false;
                stamps[i] = generation;
                keys[i] = key;
                ++used;
                return true;
            }
            if (keys[i] == key)
                return true;
        }
    }

private:
    size_t slotOf (std::uint64_t key) const noexcept { return (size_t) ((key * 0x9e3779b97f4a7c15ull) >> 32) & mask; }

    std::vector<std::uint64_t> keys;
    std::vector<std::uint32_t> stamps;
    size_t mask = 0;
    size_t used = 0;
    std::uint32_t generation = 1;
};

// Where a sounding note sits in its snapshot: the sounding list is kept in (clip, note) order,
// the order in which a block visits the notes.
struct SoundingPlace
{
    std::uint64_t order = 0; // clip index in the high half, note index in the low half
    int end = 0;             // absolute end tick
};

std::uint64_t soundingOrder (size_t clipIndex, int noteIndex) noexcept
{
    return ((std::uint64_t) clipIndex << 32) | (std::uint32_t) noteIndex;
}

struct TrackAudioState
{
    std::vector<SoundingNote> sounding;
    std::vector<SoundingNote> nextSounding;
    std::vector<SoundingPlace> places;     // of sounding, index by index
    std::vector<SoundingPlace> nextPlaces; // of nextSounding
    KeySet soundingKeys;               // the keys of sounding, unless soundingKeysStale
    bool soundingKeysComplete = true;  // false when sounding outgrew its room and its keys are scanned
    bool soundingKeysStale = false;    // a continuing block changed sounding without the keys
    // The snapshot and the block end this track was last rendered to: a block that continues it
    // in the same snapshot only needs the notes that start or end in it.
    std::uint64_t renderedSnapshot = 0;
    double renderedUpTo = -1.0;
    KeySet keptKeys;                   // keys continued or ended in the current block
    std::vector<std::uint64_t> keptOverflow; // kept keys beyond keptKeys' room (a block far longer than usual)
    bool started = false;
    int channel = 0;                   // channel of the last rendered block, 0 before any
    // The block's messages at position 0 and after it, each in the order they were made: joined,
    // they are the block's messages sorted stably by position.
    juce::MidiBuffer atStart;
    juce::MidiBuffer later;
    int lastLaterPosition = 0;
    TrackRoom room;                    // what the lists and buffers have room for

    // A state gets its room when a snapshot with its track is prepared; until then it has none.
    TrackAudioState() = default;

    bool fits (const TrackRoom& need) const noexcept
    {
        return need.sounding <= room.sounding && need.blockNotes <= room.blockNotes && need.eventBytes <= room.eventBytes;
    }

    void reserve (const TrackRoom& need)
    {
        room = need;
        sounding.reserve (need.sounding);
        nextSounding.reserve (need.sounding);
        places.reserve (need.sounding);
        nextPlaces.reserve (need.sounding);
        soundingKeys.reserveFor (need.sounding);
        keptKeys.reserveFor (need.sounding + need.blockNotes);
        keptOverflow.reserve (16);
        atStart.ensureSize (need.midiBytes());
        later.ensureSize (need.midiBytes());
    }

    // Takes over what other holds now (its sounding notes and flags); the room stays this one's.
    void takeStateOf (TrackAudioState& other)
    {
        sounding.assign (other.sounding.begin(), other.sounding.end());
        places.assign (other.places.begin(), other.places.end());
        renderedSnapshot = other.renderedSnapshot;
        renderedUpTo = other.renderedUpTo;
        started = other.started;
        channel = other.channel;
        rebuildSoundingKeys();
    }

    void clearSounding() noexcept
    {
        sounding.clear();
        places.clear();
        soundingKeys.clear();
        soundingKeysComplete = true;
        soundingKeysStale = false;
    }

    void rebuildSoundingKeys() noexcept
    {
        soundingKeys.clear();
        soundingKeysComplete = true;
        soundingKeysStale = false;
        for (const auto& n : sounding)
            soundingKeysComplete = soundingKeys.insert (n.key) && soundingKeysComplete;
    }

    // After a block that continued the previous one: drops the notes that ended before blockEnd
    // and merges in those that started and go on (nextSounding and nextPlaces, in (clip, note)
    // order), so that sounding stays in (clip, note) order without visiting every note.
    void continueSounding (double blockEnd, bool anyEnded) noexcept
    {
        size_t kept = sounding.size();
        if (anyEnded)
        {
            kept = 0;
            for (size_t i = 0; i < sounding.size(); ++i)
            {
                if ((double) places[i].end >= blockEnd)
                {
                    sounding[kept] = sounding[i];
                    places[kept] = places[i];
                    ++kept;
                }
            }
        }

        size_t added = nextSounding.size();
        // Within room: at most the notes that meet the instant blockEnd.
        sounding.resize (kept + added);
        places.resize (kept + added);

        for (size_t k = kept + added; added > 0;)
        {
            --k;
            if (kept > 0 && places[kept - 1].order > nextPlaces[added - 1].order)
            {
                --kept;
                sounding[k] = sounding[kept];
                places[k] = places[kept];
            }
            else
            {
                --added;
                sounding[k] = nextSounding[added];
                places[k] = nextPlaces[added];
            }
        }

        soundingKeysStale = true;
    }

    bool isSounding (std::uint64_t key) const noexcept
    {
        if (soundingKeysComplete)
            return soundingKeys.contains (key);
        return std::any_of (sounding.begin(), sounding.end(), [key] (const SoundingNote& n) { return n.key == key; });
    }

    void keep (std::uint64_t key)
    {
        if (! keptKeys.insert (key))
            keptOverflow.push_back (key);
    }

    bool isKept (std::uint64_t key) const noexcept
    {
        return keptKeys.contains (key) || std::find (keptOverflow.begin(), keptOverflow.end(), key) != keptOverflow.end();
    }

    void addMessage (const juce::uint8* bytes, int numBytes, int position)
    {
        if (position <= 0)
        {
            MidiBufferAppend::append (atStart, bytes, numBytes, 0);
        }
        else if (position >= lastLaterPosition)
        {
            MidiBufferAppend::append (later, bytes, numBytes, position);
            lastLaterPosition = position;
        }
        else
        {
            later.addEvent (bytes, numBytes, position);
        }
    }

    void addShort (int status, int d1, int d2, int position)
    {
        const juce::uint8 raw[3] { (juce::uint8) status, (juce::uint8) d1, (juce::uint8) d2 };
        addMessage (raw, 3, position);
    }

    bool needsRelease() const noexcept { return started || ! sounding.empty(); }

    // Silences what this track started, on the channel it was started on: after an edit of
    // the track's channel the current one would leave the old notes hanging.
    void releaseInto (const Track& track, juce::MidiBuffer& buffer)
    {
        if (channel > 0)
            appendNoteReleaseMessages (channel, sounding, buffer);
        else
            appendNoteReleaseMessages (track, sounding, buffer);
    }
};

// Guards the slot index, the per-track state and the active set. The publishing side waits
// (spinning, then yielding); the audio thread only ever tries it.
class RenderLock
{
public:
    bool tryEnter() noexcept
    {
        return ! locked.load (std::memory_order_relaxed) && ! locked.exchange (true, std::memory_order_acquire);
    }

    void enter() noexcept
    {
        for (int spins = 0; ! tryEnter(); ++spins)
            if (spins > 64)
                std::this_thread::yield();
    }

    void exit() noexcept { locked.store (false, std::memory_order_release); }

private:
    std::atomic<bool> locked { false };
};

struct ScopedRenderLock
{
    explicit ScopedRenderLock (RenderLock& l) noexcept : lock (l) { lock.enter(); }
    ~ScopedRenderLock() { lock.exit(); }
    RenderLock& lock;
};

// The most notes of unmuted clips that meet one instant, and one window: each clip's own most,
// summed over the clips whose spans meet (an upper bound, exact where clips do not overlap).
// Costs the clip count, not the note count, so an edit of one clip re-measures its track cheaply.
TrackRoom measureRoom (const Track& track, const std::vector<ClipNoteIndexPtr>& indexes, long long window,
                       const TrackEventList& events)
{
    struct Edge
    {
        long long tick;
        bool opens; // openings before closings at one tick: touching spans meet
        size_t count;
    };

    std::vector<Edge> edges;
    edges.reserve (indexes.size() * 2);

    const auto sweep = [&] (long long reach, size_t ClipNoteIndex::* most) {
        edges.clear();
        for (size_t c = 0; c < track.clips.size() && c < indexes.size(); ++c)
        {
            const auto& index = *indexes[c];
            if (track.clips[c].clipMuted || index.entries.empty())
                continue;
            edges.push_back ({ index.minStart, true, index.*most });
            edges.push_back ({ (long long) index.maxEnd + reach, false, index.*most });
        }

        std::sort (edges.begin(), edges.end(), [] (const Edge& a, const Edge& b) { return a.tick != b.tick ? a.tick < b.tick : a.opens > b.opens; });

        size_t meeting = 0, largest = 0;
        for (const auto& edge : edges)
        {
            if (edge.opens)
                largest = std::max (largest, meeting += edge.count);
            else
                meeting -= edge.count;
        }
        return largest;
    };

    TrackRoom room;
    room.sounding = sweep (0, &ClipNoteIndex::mostSounding);
    room.blockNotes = sweep (window, &ClipNoteIndex::mostInWindow);
    room.eventBytes = events.bytes.size() + events.events.size() * 6;
    return room;
}

void ClipTimeIndex::build (const Track& track, const std::vector<ClipNoteIndexPtr>& indexes)
{
    std::vector<std::pair<int, int>> order; // (first start, clip)
    for (size_t c = 0; c < track.clips.size() && c < indexes.size(); ++c)
        if (! track.clips[c].clipMuted && ! indexes[c]->entries.empty())
            order.emplace_back (indexes[c]->minStart, (int) c);
    std::sort (order.begin(), order.end());

    starts.clear();
    clipOf.clear();
    for (const auto& [start, clip] : order)
    {
        starts.push_back (start);
        clipOf.push_back (clip);
    }

    size = 1;
    while (size < (int) order.size())
        size <<= 1;
    tree.assign ((size_t) size * 2, INT_MIN);
    for (size_t i = 0; i < order.size(); ++i)
        tree[(size_t) size + i] = indexes[(size_t) order[i].second]->maxEnd;
    for (int n = size - 1; n >= 1; --n)
        tree[(size_t) n] = std::max (tree[(size_t) (2 * n)], tree[(size_t) (2 * n + 1)]);
}

TrackEventListPtr buildTrackEvents (const Track& track, int channel0, const std::vector<ClipNoteIndexPtr>& indexes, long long window)
{
    auto list = std::make_shared<TrackEventList>();
    auto& events = *list;

    for (const auto& clip : track.clips)
    {
        if (clip.clipMuted)
            continue;

        for (const auto& e : clip.midiEvents)
            events.add ((long long) clip.startTick + e.tick, e.order, e.data.getData(), e.data.getSize());

        if (! clip.sourceMidi)
            continue;

        for (const auto& note : clip.notes)
        {
            const auto on = (long long) clip.startTick + note.startTick;
            const auto off = on + note.durationTick;
            events.addShort (on, note.midiOnOrder, (juce::uint8) (0x90 | channel0), pitchByte (note.pitch), velocityByte (note.velocity));

            if (note.releaseAsNoteOn)
                events.addShort (off, note.midiOffOrder, (juce::uint8) (0x90 | channel0), pitchByte (note.pitch), 0);
            else
                events.addShort (off, note.midiOffOrder, (juce::uint8) (0x80 | channel0), pitchByte (note.pitch),
                                 velocityByte (note.releaseVelocity));
        }
    }

    std::stable_sort (events.events.begin(), events.events.end(), [] (const TrackEvent& a, const TrackEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    events.room = measureRoom (track, indexes, window, events);
    events.clipTimes.build (track, indexes);
    return list;
}

// The clip and index the previously published slot has at one place, when it has one.
struct PlayedClip
{
    const MidiClip* clip = nullptr;
    const ClipNoteIndex* index = nullptr;
};

PlayedClip playedClipAt (const Slot* played, size_t track, size_t clip)
{
    if (played == nullptr || played->project == nullptr)
        return {};

    const auto& tracks = played->project->tracks;
    if (track >= tracks.size() || track >= played->clipNoteIndexes.size())
        return {};

    const auto& clips = tracks[track].clips;
    const auto& indexes = played->clipNoteIndexes[track];
    if (clip >= clips.size() || clip >= indexes.size() || indexes[clip] == nullptr)
        return {};

    return { &clips[clip], indexes[clip].get() };
}

ClipNoteIndexPtr buildClipIndex (const MidiClip& clip, int clipIndex, long long window, IndexCache& cache, PlayedClip played)
{
    auto index = cache.takeSpare();
    if (index == nullptr)
        index = std::make_shared<ClipNoteIndex>();
    if (played.index == nullptr || ! index->patchFrom (*played.index, *played.clip, clip, clipIndex, window))
        index->build (clip, clipIndex, window);
    return index;
}

// Takes an index from the previous publish's cache when one was built from the same list,
// else builds it; either way it goes into the next cache.
template <typename Map, typename Key, typename List, typename Build>
auto reuseOrBuild (Map& previous, Map& next, const Key& key, const List& source, Build&& build)
{
    if (source.bufferId() == nullptr)
        return build();

    if (auto found = next.find (key); found != next.end())
        return found->second.index;

    if (auto node = previous.extract (key))
        return next.insert (std::move (node)).position->second.index;

    auto index = build();
    next.emplace (key, typename Map::mapped_type { source, index });
    return index;
}

// played: the slot published before (it may be playing; only its immutable parts are read).
void buildSlot (Slot& slot, const MusicProject& project, IndexCache& cache, const Slot* played)
{
    IndexCache next;
    next.clips.reserve (cache.clips.size());
    next.tracks.reserve (cache.tracks.size());
    const auto numTracks = project.tracks.size();
    slot.clipNoteIndexes.assign (numTracks, {});
    slot.trackEvents.assign (numTracks, {});
    slot.room.assign (numTracks, {});
    slot.largestClip = 0;
    slot.mostClips = 0;
    const long long window = (long long) blockWindowQuarters * std::max (project.ppq, 1);

    for (size_t t = 0; t < numTracks; ++t)
    {
        const auto& track = project.tracks[t];
        const int channel0 = outputMidiChannel (track) - 1;

        auto& indexes = slot.clipNoteIndexes[t];
        indexes.reserve (track.clips.size());
        slot.mostClips = std::max (slot.mostClips, track.clips.size());

        for (size_t c = 0; c < track.clips.size(); ++c)
        {
            const auto& clip = track.clips[c];
            const IndexCache::ClipKey key { clip.notes.bufferId(), clip.startTick, (int) c, window };
            indexes.push_back (reuseOrBuild (cache.clips, next.clips, key, clip.notes, [&] { return buildClipIndex (clip, (int) c, window, cache, playedClipAt (played, t, c)); }));
            slot.largestClip = std::max (slot.largestClip, clip.notes.size());
        }

        slot.trackEvents[t] = reuseOrBuild (cache.tracks, next.tracks, IndexCache::TrackKey { track.clips.bufferId(), channel0, window },
                                            track.clips, [&] { return buildTrackEvents (track, channel0, indexes, window); });
        slot.room[t] = slot.trackEvents[t]->room;
    }

    // What this publish did not use goes now, on this thread; clip indexes are kept as spares.
    cache.retire (cache.clips);
    cache.clips = std::move (next.clips);
    cache.tracks = std::move (next.tracks);
}
} // namespace

//==============================================================================
struct MidiOutputScheduler::Impl
{
    Slot slots[2];
    IndexCache indexCache; // publishing side only
    std::vector<int> candidateScratch;
    std::vector<int> clipScratch; // the clips a block meets, room for every clip of a track
    int currentSlot = 0;
    bool hasSnapshot = false;
    std::uint64_t snapshotSerial = 0; // counts commits, under the render lock
    RenderLock renderLock;
    std::atomic<TransportState*> transportClock { nullptr };

    // Audio thread only.
    int prevBlockStart = -1;
    int prevBlockEnd = -1;
    bool pendingJump = false;     // a block was skipped in a way the next one must treat as a jump
    size_t touchedTracks = 0;     // states at or above this index hold nothing

    std::vector<TrackAudioState> states;
    std::vector<char> activeTracks; // by track index; guarded by renderLock

    // Publishing thread only: what prepare built for commitPrepared to swap in.
    struct Pending
    {
        int slot = -1;
        std::vector<TrackAudioState> grownStates;
        std::vector<std::pair<size_t, TrackAudioState>> roomier;
        std::vector<int> grownScratch;
        std::vector<int> grownClipScratch;
    };
    Pending pending;
    size_t bufferBytes = 2048;
    bool activeTracksValid = false;

    Impl()
        : states ((size_t) MidiOutputScheduler::initialTrackCapacity)
    {
    }

    bool tryLockForRender() noexcept
    {
        // The other side holds the lock only for pointer swaps; a short spin covers it.
        for (int attempt = 0; attempt < 256; ++attempt)
            if (renderLock.tryEnter())
                return true;

        return false;
    }

    bool isActive (size_t track) const noexcept
    {
        return ! activeTracksValid || (track < activeTracks.size() && activeTracks[track] != 0);
    }

    // States past the snapshot's track count have no buffer to release into.
    void forgetTracksFrom (size_t first) noexcept
    {
        for (size_t i = first; i < touchedTracks && i < states.size(); ++i)
        {
            states[i].clearSounding();
            states[i].started = false;
            states[i].channel = 0;
        }

        touchedTracks = std::min (touchedTracks, first);
    }

    void renderBlock (int startTick, int numSamples, double sampleRate,
                      std::vector<juce::MidiBuffer>& trackBuffers) noexcept;
    template <typename Position>
    void renderContinuingNotes (const Track& track, const std::vector<ClipNoteIndexPtr>& indexes, TrackAudioState& st,
                                int channel0, double blockStart, double blockEnd, Position&& samplePosition) noexcept;
    void renderSkipped (int startTick, int numSamples, double sampleRate,
                        std::vector<juce::MidiBuffer>& trackBuffers) noexcept;
};

MidiOutputScheduler::MidiOutputScheduler()
    : impl (std::make_unique<Impl>())
{
}

MidiOutputScheduler::~MidiOutputScheduler() = default;

void MidiOutputScheduler::setTransportClock (TransportState* transport) noexcept
{
    impl->transportClock.store (transport);
}

void MidiOutputScheduler::publish (std::shared_ptr<const MusicProject> project)
{
    if (project == nullptr)
        return;

    prepare (std::move (project));
    commitPrepared();
}

size_t MidiOutputScheduler::prepare (std::shared_ptr<const MusicProject> project)
{
    auto& d = *impl;
    if (project == nullptr)
        return trackBufferBytes();

    int s;
    size_t stateCount, scratchRoom, clipScratchRoom;
    {
        const ScopedRenderLock lock (d.renderLock);
        s = 1 - d.currentSlot;
        stateCount = d.states.size();
        scratchRoom = d.candidateScratch.capacity();
        clipScratchRoom = d.clipScratch.capacity();
    }

    // Render never reads slot s, so it is rebuilt without the lock.
    auto& slot = d.slots[s];
    slot.project = std::move (project);
    buildSlot (slot, *slot.project, d.indexCache, &d.slots[1 - s]);

    // Every track's lists and buffers get room for the worst block of this snapshot here, so
    // render never grows them. Rooms only grow.
    const auto numTracks = slot.project->tracks.size();
    // The sounding lists never have less room than soundingCapacity.
    for (auto& room : slot.room)
        room.sounding = std::max (room.sounding, (size_t) MidiOutputScheduler::soundingCapacity);
    const auto roomFor = [&slot] (size_t t, const TrackRoom& have) {
        const auto& need = slot.room[t];
        return TrackRoom { std::max (need.sounding, have.sounding), std::max (need.blockNotes, have.blockNotes),
                           std::max (need.eventBytes, have.eventBytes) };
    };

    auto& pending = d.pending;
    pending = {};
    pending.slot = s;

    if (numTracks > stateCount)
    {
        pending.grownStates.resize (numTracks);
        for (size_t t = stateCount; t < numTracks; ++t)
            if (! pending.grownStates[t].fits (slot.room[t]))
                pending.grownStates[t].reserve (roomFor (t, pending.grownStates[t].room));
    }

    // The state objects below stateCount are only swapped under the lock, and their rooms only
    // change on this thread, so reading the rooms needs no lock.
    for (size_t t = 0; t < std::min (numTracks, stateCount); ++t)
    {
        if (d.states[t].fits (slot.room[t]))
            continue;
        pending.roomier.emplace_back (t, TrackAudioState {});
        pending.roomier.back().second.reserve (roomFor (t, d.states[t].room));
    }

    if (slot.largestClip > scratchRoom)
        pending.grownScratch.reserve (slot.largestClip);
    if (slot.mostClips > clipScratchRoom)
        pending.grownClipScratch.reserve (slot.mostClips);

    for (const auto& room : slot.room)
        d.bufferBytes = std::max (d.bufferBytes, room.midiBytes());

    return d.bufferBytes;
}

void MidiOutputScheduler::commitPrepared()
{
    auto& d = *impl;
    auto pending = std::move (d.pending);
    d.pending = {};
    if (pending.slot < 0)
        return;

    {
        const ScopedRenderLock lock (d.renderLock);

        if (! pending.grownStates.empty())
        {
            // Swapping moves each track's state over and leaves the unused room in
            // grownStates, which is freed after the lock.
            for (size_t i = 0; i < d.states.size(); ++i)
                std::swap (pending.grownStates[i], d.states[i]);

            d.states.swap (pending.grownStates);
        }

        for (auto& [t, state] : pending.roomier)
        {
            state.takeStateOf (d.states[t]);
            std::swap (state, d.states[t]);
        }

        if (pending.grownScratch.capacity() > d.candidateScratch.capacity())
            d.candidateScratch.swap (pending.grownScratch);
        if (pending.grownClipScratch.capacity() > d.clipScratch.capacity())
            d.clipScratch.swap (pending.grownClipScratch);

        d.currentSlot = pending.slot;
        d.hasSnapshot = true;
        ++d.snapshotSerial;
    }
}

size_t MidiOutputScheduler::trackBufferBytes() const noexcept
{
    return impl->bufferBytes;
}

void MidiOutputScheduler::setProject (const MusicProject& project)
{
    publish (std::shared_ptr<const MusicProject> (project.createPlaybackCopy()));
}

void MidiOutputScheduler::releaseInactiveSnapshot()
{
    auto& d = *impl;
    int inactive;
    {
        const ScopedRenderLock lock (d.renderLock);
        inactive = 1 - d.currentSlot;
    }

    d.slots[inactive].clear();
}

void MidiOutputScheduler::setActiveTrackIndices (const std::vector<int>& indices)
{
    std::vector<char> mask;

    for (auto index : indices)
    {
        // No song holds that many tracks; such an index could only come from a bad caller.
        if (index < 0 || index >= maxTrackIndex)
            continue;

        if ((size_t) index >= mask.size())
            mask.resize ((size_t) index + 1, 0);

        mask[(size_t) index] = 1;
    }

    auto& d = *impl;
    {
        const ScopedRenderLock lock (d.renderLock);
        d.activeTracks.swap (mask);
        d.activeTracksValid = true;
    }
}

void MidiOutputScheduler::render (int startTick, int numSamples, double sampleRate,
                                  std::vector<juce::MidiBuffer>& trackBuffers) noexcept
{
    auto& d = *impl;

    if (! d.tryLockForRender())
    {
        d.renderSkipped (startTick, numSamples, sampleRate, trackBuffers);
        return;
    }

    d.renderBlock (startTick, numSamples, sampleRate, trackBuffers);
    d.renderLock.exit();
}

//==============================================================================
void MidiOutputScheduler::Impl::renderSkipped (int startTick, int numSamples, double sampleRate,
                                               std::vector<juce::MidiBuffer>& trackBuffers) noexcept
{
    for (auto& buffer : trackBuffers)
        buffer.clear();

    auto* transport = transportClock.load();
    const bool rolling = transport != nullptr && transport->isRolling();

    if (! rolling || numSamples < 1 || ! std::isfinite (sampleRate) || sampleRate <= 0.0)
    {
        // The notes keep sounding until a block that can take the lock releases them.
        pendingJump = true;
        return;
    }

    const double ticksPerSample = transport->currentTempo() / 60.0 * transport->currentPpq() / sampleRate;
    const double carry = transport->resetCarry.load() ? 0.0 : transport->tickCarry;
    const long long whole = (long long) std::trunc (numSamples * ticksPerSample + carry);

    if (prevBlockStart >= 0 && (startTick < prevBlockStart || (startTick != prevBlockEnd && startTick != prevBlockStart)))
        pendingJump = true;

    prevBlockStart = startTick;
    prevBlockEnd = clampToInt (std::max ((long long) startTick + whole, (long long) startTick));
}

void MidiOutputScheduler::Impl::renderBlock (int startTick, int numSamples, double sampleRate,
                                             std::vector<juce::MidiBuffer>& trackBuffers) noexcept
{
    const MusicProject* project = hasSnapshot ? slots[currentSlot].project.get() : nullptr;
    const size_t numTracks = project != nullptr ? project->tracks.size() : 0;

    if (states.size() < numTracks || trackBuffers.capacity() < numTracks)
    {
        trackBuffers.clear();
        return;
    }

    trackBuffers.resize (numTracks);
    for (auto& buffer : trackBuffers)
        buffer.clear();

    auto* transport = transportClock.load();
    const bool rolling = project != nullptr && transport != nullptr && transport->isRolling();

    if (! rolling)
    {
        if (project != nullptr)
        {
            for (size_t w = 0; w < numTracks; ++w)
            {
                auto& st = states[w];

                if (st.needsRelease())
                    st.releaseInto (project->tracks[w], trackBuffers[w]);

                st.clearSounding();
                st.started = false;
            }
        }

        forgetTracksFrom (numTracks);
        touchedTracks = 0;
        prevBlockStart = prevBlockEnd = -1;
        pendingJump = false;
        return;
    }

    if (numSamples < 1 || ! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return;

    const Slot& slot = slots[currentSlot];
    const double ticksPerSample = transport->currentTempo() / 60.0 * transport->currentPpq() / sampleRate;
    const double carry = transport->resetCarry.load() ? 0.0 : transport->tickCarry;
    const double blockStart = startTick + carry;
    const double span = numSamples * ticksPerSample + carry;
    const double wholeTicks = std::trunc (span);
    const double blockEnd = (span - wholeTicks) + (startTick + wholeTicks);
    const int expectedNext = clampToInt (std::max ((long long) startTick + (long long) wholeTicks, (long long) startTick));
    const double blockEndCeil = std::ceil (blockEnd);
    const long long endThreshold = (long long) startTick - 1;
    const int lastSample = numSamples - 1;

    auto samplePosition = [&] (double tick) noexcept {
        const double pos = std::nearbyint ((tick - blockStart) / ticksPerSample);
        return (int) std::clamp (pos, 0.0, (double) lastSample);
    };

    forgetTracksFrom (numTracks);

    const bool jumped = pendingJump
                        || (prevBlockStart >= 0
                            && (startTick < prevBlockStart || (startTick != prevBlockEnd && startTick != prevBlockStart)));
    pendingJump = false;

    if (jumped)
    {
        for (size_t w = 0; w < numTracks; ++w)
        {
            auto& st = states[w];

            if (st.needsRelease())
                st.releaseInto (project->tracks[w], trackBuffers[w]);

            st.clearSounding();
            st.started = false;
        }
    }

    for (size_t w = 0; w < numTracks; ++w)
    {
        const auto& track = project->tracks[w];
        auto& st = states[w];
        auto& out = trackBuffers[w];

        if (! isActive (w))
        {
            if (st.needsRelease())
            {
                st.releaseInto (track, out);
                st.clearSounding();
            }

            st.started = false;
            continue;
        }

        const int channel = outputMidiChannel (track);
        const int channel0 = channel - 1;

        if (st.channel > 0 && st.channel != channel && st.needsRelease())
        {
            st.releaseInto (track, out);
            st.clearSounding();
            st.started = false;
        }

        // A block that goes on from where this track's last one ended, in the same snapshot: no
        // integer tick lies between the two, so every note sounding at its start is in sounding.
        const bool continuing = ! jumped && st.started && st.channel == channel && st.renderedSnapshot == snapshotSerial
                                && std::ceil (st.renderedUpTo) == std::ceil (blockStart);

        st.channel = channel;
        st.atStart.clear();
        st.later.clear();
        st.lastLaterPosition = 0;
        st.nextSounding.clear();
        st.nextPlaces.clear();

        if (! st.started)
            appendChannelSetupMessages (track, st.atStart);

        // Raw events: chase the channel state before the block on a fresh start, then the
        // events that fall into the block.
        const auto& list = *slot.trackEvents[w];
        const auto first = std::partition_point (list.events.begin(), list.events.end(),
                                                 [blockStart] (const TrackEvent& e) { return (double) e.tick < blockStart; });

        if (! st.started)
        {
            for (auto it = list.events.begin(); it != first; ++it)
            {
                if (it->length < 1)
                    continue;

                const auto status = list.bytes[(size_t) it->offset];

                if (status >= 0xa0 && status <= 0xef)
                    st.addMessage (list.bytes.data() + it->offset, it->length, 0);
            }
        }

        for (auto it = first; it != list.events.end() && (double) it->tick < blockEnd; ++it)
            if (it->length > 0)
                st.addMessage (list.bytes.data() + it->offset, it->length, samplePosition (it->tick));

        const auto& indexes = slot.clipNoteIndexes[w];

        list.clipTimes.meeting (blockStart, blockEnd, clipScratch);

        if (continuing)
        {
            renderContinuingNotes (track, indexes, st, channel0, blockStart, blockEnd, samplePosition);
            MidiBufferAppend::appendAll (out, st.atStart);
            MidiBufferAppend::appendAll (out, st.later);
            st.renderedUpTo = blockEnd;
            continue;
        }

        if (st.soundingKeysStale)
            st.rebuildSoundingKeys();
        st.keptKeys.clear();
        st.keptOverflow.clear();

        // Notes, clip by clip, of the clips that meet the block.
        for (const int clipIndex : clipScratch)
        {
            const auto c = (size_t) clipIndex;
            const auto& clip = track.clips[c];
            const auto& index = *indexes[c];

            if (clip.clipMuted || blockStart > (double) index.maxEnd || (double) index.minStart >= blockEnd)
                continue;

            const auto limitIt = std::partition_point (index.entries.begin(), index.entries.end(),
                                                       [blockEndCeil] (const NoteSpan& e) { return (double) e.absStart < blockEndCeil; });
            const int limit = (int) (limitIt - index.entries.begin());

            candidateScratch.clear();
            index.collect (1, 0, index.size, limit, endThreshold, candidateScratch);
            index.sortByNote (candidateScratch);

            for (const int entryPos : candidateScratch)
            {
                const auto& entry = index.entries[(size_t) entryPos];
                const double a = entry.absStart;
                const double e = entry.absEnd;
                const auto pitch = entry.pitch;

                const bool soundingAtStart = blockStart > a && blockStart < e;
                const bool startsInBlock = blockStart <= a && a < blockEnd;
                const bool endsInBlock = blockStart <= e && e < blockEnd;
                const bool wasSounding = (soundingAtStart || endsInBlock) && st.isSounding (entry.key);

                if (soundingAtStart && ! wasSounding)
                    st.addShort (0x90 | channel0, pitch, entry.velocity, 0);

                if (startsInBlock && ! clip.sourceMidi)
                    st.addShort (0x90 | channel0, pitch, entry.velocity, samplePosition (a));

                if (endsInBlock && (soundingAtStart || startsInBlock || wasSounding))
                {
                    if (! clip.sourceMidi)
                    {
                        if (entry.releaseAsNoteOn)
                            st.addShort (0x90 | channel0, pitch, 0, samplePosition (e));
                        else
                            st.addShort (0x80 | channel0, pitch, entry.releaseVelocity, samplePosition (e));
                    }

                    st.keep (entry.key);
                }

                if (a < blockEnd && blockEnd <= e)
                {
                    st.nextSounding.push_back ({ entry.key, (int) pitch });
                    st.nextPlaces.push_back ({ soundingOrder (c, entry.noteIndex), entry.absEnd });
                    st.keep (entry.key);
                }
            }
        }

        // Notes that sounded but were neither continued nor ended here were removed, muted
        // or moved away: silence them before anything else of this block. Everything already
        // in the track's buffer sits at position 0 (release messages), so appending keeps order.
        for (const auto& sounding : st.sounding)
        {
            if (! st.isKept (sounding.key))
            {
                const juce::uint8 raw[3] { (juce::uint8) (0x80 | channel0), pitchByte (sounding.pitch), 0 };
                MidiBufferAppend::appendAtEnd (out, raw, 3, 0);
            }
        }

        MidiBufferAppend::appendAll (out, st.atStart);
        MidiBufferAppend::appendAll (out, st.later);

        st.sounding.swap (st.nextSounding);
        st.places.swap (st.nextPlaces);
        st.rebuildSoundingKeys();
        st.started = true;
        st.renderedSnapshot = snapshotSerial;
        st.renderedUpTo = blockEnd;
    }

    touchedTracks = std::max (touchedTracks, numTracks);
    prevBlockStart = startTick;
    prevBlockEnd = expectedNext;
}

// The notes of a block that continues the track's previous one in the same snapshot. Every note
// sounding at the block's start is in sounding, and nothing was removed or moved, so only notes
// starting or ending in the block make messages: the same messages, in the same order, as a
// visit of every note would make.
template <typename Position>
void MidiOutputScheduler::Impl::renderContinuingNotes (const Track& track, const std::vector<ClipNoteIndexPtr>& indexes,
                                                       TrackAudioState& st, int channel0, double blockStart, double blockEnd,
                                                       Position&& samplePosition) noexcept
{
    bool anyEnded = false;

    // The clips that meet the block (clipScratch, in clip order).
    for (const int clipIndex : clipScratch)
    {
        const auto c = (size_t) clipIndex;
        const auto& clip = track.clips[c];
        const auto& index = *indexes[c];

        if (clip.clipMuted || blockStart > (double) index.maxEnd || (double) index.minStart >= blockEnd)
            continue;

        // Notes starting in the block, then those ending in it that started before it; each note
        // once, and never more than the clip holds.
        candidateScratch.clear();
        const auto [firstStart, endStart] = index.startingIn (blockStart, blockEnd);
        for (auto pos = firstStart; pos < endStart && candidateScratch.size() < candidateScratch.capacity(); ++pos)
            candidateScratch.push_back ((int) pos);

        const auto [firstEnd, endEnd] = index.endingIn (blockStart, blockEnd);
        for (auto k = firstEnd; k < endEnd && candidateScratch.size() < candidateScratch.capacity(); ++k)
        {
            const int pos = ClipNoteIndex::positionOf (index.byEnd[k]);
            if ((double) index.entries[(size_t) pos].absStart < blockStart)
            {
                candidateScratch.push_back (pos);
                anyEnded = true;
            }
        }

        if (candidateScratch.empty())
            continue;

        // Note order, as a visit of every note makes its messages.
        if (index.inNoteOrder)
            std::sort (candidateScratch.begin(), candidateScratch.end());
        else
            std::sort (candidateScratch.begin(), candidateScratch.end(), [&index] (int a, int b) {
                return index.entries[(size_t) a].noteIndex < index.entries[(size_t) b].noteIndex;
            });

        for (const int entryPos : candidateScratch)
        {
            const auto& entry = index.entries[(size_t) entryPos];
            const double a = entry.absStart;
            const double e = entry.absEnd;

            const bool startsInBlock = blockStart <= a && a < blockEnd;
            const bool endsInBlock = e < blockEnd;

            if (! clip.sourceMidi)
            {
                if (startsInBlock)
                    st.addShort (0x90 | channel0, entry.pitch, entry.velocity, samplePosition (a));

                if (endsInBlock)
                {
                    if (entry.releaseAsNoteOn)
                        st.addShort (0x90 | channel0, entry.pitch, 0, samplePosition (e));
                    else
                        st.addShort (0x80 | channel0, entry.pitch, entry.releaseVelocity, samplePosition (e));
                }
            }

            if (startsInBlock && ! endsInBlock)
            {
                st.nextSounding.push_back ({ entry.key, (int) entry.pitch });
                st.nextPlaces.push_back ({ soundingOrder (c, entry.noteIndex), entry.absEnd });
            }
        }
    }

    if (anyEnded || ! st.nextSounding.empty())
        st.continueSounding (blockEnd, anyEnded);
}
