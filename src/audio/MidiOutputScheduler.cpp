#include "audio/MidiOutputScheduler.h"

#include "audio/TrackMidiMessages.h"
#include "audio/TransportState.h"
#include "model/MusicProject.h"

#include <algorithm>
#include <climits>
#include <map>
#include <tuple>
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
};

// The notes of one clip, sorted by start, with a max-tree over their ends: a block finds the
// notes that overlap it in time proportional to the logarithm of the note count plus the
// notes found.
struct ClipNoteIndex
{
    int minStart = INT_MAX;
    int maxEnd = INT_MIN;
    std::vector<NoteSpan> entries;
    int size = 1;
    std::vector<int> tree;

    void build (const MidiClip& clip, int clipIndex)
    {
        minStart = INT_MAX;
        maxEnd = INT_MIN;
        entries.clear();
        entries.reserve (clip.notes.size());

        for (size_t i = 0; i < clip.notes.size(); ++i)
        {
            const auto& note = clip.notes[i];

            if (note.durationTick <= 0)
                continue;

            const auto start = clampToInt ((long long) clip.startTick + note.startTick);
            const auto end = clampToInt ((long long) start + note.durationTick);
            entries.push_back ({ start, end, (int) i, noteKey (note, clipIndex, (int) i, start) });
            minStart = std::min (minStart, start);
            maxEnd = std::max (maxEnd, end);
        }

        // Notes usually are in start order already; sorting them anyway costs a buffer of their size.
        const auto byStart = [] (const NoteSpan& a, const NoteSpan& b) { return a.absStart < b.absStart; };
        if (! std::is_sorted (entries.begin(), entries.end(), byStart))
            std::stable_sort (entries.begin(), entries.end(), byStart);

        size = 1;
        while (size < (int) entries.size())
            size <<= 1;

        tree.assign ((size_t) size * 2, INT_MIN);

        for (size_t i = 0; i < entries.size(); ++i)
            tree[(size_t) size + i] = entries[i].absEnd;

        for (int n = size - 1; n >= 1; --n)
            tree[(size_t) n] = std::max (tree[(size_t) (2 * n)], tree[(size_t) (2 * n + 1)]);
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

// One raw MIDI message of a track, its bytes kept in the track's byte pool.
struct TrackEvent
{
    int tick = 0;
    int order = 0;
    int offset = 0;
    int length = 0;
};

struct TrackEventList
{
    std::vector<TrackEvent> events;
    std::vector<juce::uint8> bytes;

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
    size_t largestClip = 0;

    void clear()
    {
        project.reset();
        clipNoteIndexes.clear();
        trackEvents.clear();
        largestClip = 0;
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
        bool operator< (const ClipKey& o) const noexcept
        {
            return std::tie (notes, startTick, clipIndex) < std::tie (o.notes, o.startTick, o.clipIndex);
        }
    };

    struct TrackKey
    {
        const void* clips;
        int channel0;
        bool operator< (const TrackKey& o) const noexcept { return std::tie (clips, channel0) < std::tie (o.clips, o.channel0); }
    };

    template <typename List, typename Index>
    struct Entry
    {
        List source;
        Index index;
    };

    std::map<ClipKey, Entry<SharedArray<Note>, ClipNoteIndexPtr>> clips;
    std::map<TrackKey, Entry<SharedArray<MidiClip>, TrackEventListPtr>> tracks;
};
struct TrackAudioState
{
    std::vector<SoundingNote> sounding;
    std::vector<SoundingNote> nextSounding;
    std::vector<std::uint64_t> endedKeys;
    bool started = false;
    int channel = 0;              // channel of the last rendered block, 0 before any
    juce::MidiBuffer trackScratch;

    static constexpr size_t scratchBytes = 2048;

    TrackAudioState()
    {
        sounding.reserve ((size_t) MidiOutputScheduler::soundingCapacity);
        nextSounding.reserve ((size_t) MidiOutputScheduler::soundingCapacity);
        endedKeys.reserve ((size_t) MidiOutputScheduler::soundingCapacity);
        trackScratch.ensureSize (scratchBytes);
    }

    void swapWith (TrackAudioState& other) noexcept
    {
        sounding.swap (other.sounding);
        nextSounding.swap (other.nextSounding);
        endedKeys.swap (other.endedKeys);
        std::swap (started, other.started);
        std::swap (channel, other.channel);
        trackScratch.swapWith (other.trackScratch);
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

bool containsKey (const std::vector<SoundingNote>& notes, std::uint64_t key) noexcept
{
    for (const auto& n : notes)
        if (n.key == key)
            return true;

    return false;
}

bool containsKey (const std::vector<std::uint64_t>& keys, std::uint64_t key) noexcept
{
    return std::find (keys.begin(), keys.end(), key) != keys.end();
}

void addShort (juce::MidiBuffer& buffer, int status, int d1, int d2, int position)
{
    const juce::uint8 raw[3] { (juce::uint8) status, (juce::uint8) d1, (juce::uint8) d2 };
    buffer.addEvent (raw, 3, position);
}

TrackEventListPtr buildTrackEvents (const Track& track, int channel0)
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
    return list;
}

ClipNoteIndexPtr buildClipIndex (const MidiClip& clip, int clipIndex)
{
    auto index = std::make_shared<ClipNoteIndex>();
    index->build (clip, clipIndex);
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

void buildSlot (Slot& slot, const MusicProject& project, IndexCache& cache)
{
    IndexCache next;
    const auto numTracks = project.tracks.size();
    slot.clipNoteIndexes.assign (numTracks, {});
    slot.trackEvents.assign (numTracks, {});
    slot.largestClip = 0;

    for (size_t t = 0; t < numTracks; ++t)
    {
        const auto& track = project.tracks[t];
        const int channel0 = outputMidiChannel (track) - 1;

        slot.trackEvents[t] = reuseOrBuild (cache.tracks, next.tracks, IndexCache::TrackKey { track.clips.bufferId(), channel0 },
                                            track.clips, [&] { return buildTrackEvents (track, channel0); });

        auto& indexes = slot.clipNoteIndexes[t];
        indexes.reserve (track.clips.size());

        for (size_t c = 0; c < track.clips.size(); ++c)
        {
            const auto& clip = track.clips[c];
            const IndexCache::ClipKey key { clip.notes.bufferId(), clip.startTick, (int) c };
            indexes.push_back (reuseOrBuild (cache.clips, next.clips, key, clip.notes, [&] { return buildClipIndex (clip, (int) c); }));
            slot.largestClip = std::max (slot.largestClip, clip.notes.size());
        }
    }

    // What this publish did not use goes now, on this thread.
    cache = std::move (next);
}
} // namespace

//==============================================================================
struct MidiOutputScheduler::Impl
{
    Slot slots[2];
    IndexCache indexCache; // publishing side only
    std::vector<int> candidateScratch;
    int currentSlot = 0;
    bool hasSnapshot = false;
    RenderLock renderLock;
    std::atomic<TransportState*> transportClock { nullptr };

    // Audio thread only.
    int prevBlockStart = -1;
    int prevBlockEnd = -1;
    bool pendingJump = false;     // a block was skipped in a way the next one must treat as a jump
    size_t touchedTracks = 0;     // states at or above this index hold nothing

    std::vector<TrackAudioState> states;
    std::vector<char> activeTracks; // by track index; guarded by renderLock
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
            states[i].sounding.clear();
            states[i].started = false;
            states[i].channel = 0;
        }

        touchedTracks = std::min (touchedTracks, first);
    }

    void renderBlock (int startTick, int numSamples, double sampleRate,
                      std::vector<juce::MidiBuffer>& trackBuffers) noexcept;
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

    auto& d = *impl;
    int s;
    size_t stateCount, scratchRoom;
    {
        const ScopedRenderLock lock (d.renderLock);
        s = 1 - d.currentSlot;
        stateCount = d.states.size();
        scratchRoom = d.candidateScratch.capacity();
    }

    // Render never reads slot s, so it is rebuilt without the lock.
    auto& slot = d.slots[s];
    slot.project = std::move (project);
    buildSlot (slot, *slot.project, d.indexCache);

    std::vector<TrackAudioState> grownStates;
    if (slot.project->tracks.size() > stateCount)
        grownStates.resize (slot.project->tracks.size());

    std::vector<int> grownScratch;
    if (slot.largestClip > scratchRoom)
        grownScratch.reserve (slot.largestClip);

    {
        const ScopedRenderLock lock (d.renderLock);

        if (! grownStates.empty())
        {
            // Swapping moves each track's state over and leaves the unused room in
            // grownStates, which is freed after the lock.
            for (size_t i = 0; i < d.states.size(); ++i)
                grownStates[i].swapWith (d.states[i]);

            d.states.swap (grownStates);
        }

        if (grownScratch.capacity() > d.candidateScratch.capacity())
            d.candidateScratch.swap (grownScratch);

        d.currentSlot = s;
        d.hasSnapshot = true;
    }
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

                st.sounding.clear();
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

            st.sounding.clear();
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
                st.sounding.clear();
            }

            st.started = false;
            continue;
        }

        const int channel = outputMidiChannel (track);
        const int channel0 = channel - 1;

        if (st.channel > 0 && st.channel != channel && st.needsRelease())
        {
            st.releaseInto (track, out);
            st.sounding.clear();
            st.started = false;
        }

        st.channel = channel;
        auto& scratch = st.trackScratch;
        scratch.clear();
        st.nextSounding.clear();
        st.endedKeys.clear();

        if (! st.started)
            appendChannelSetupMessages (track, scratch);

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
                    scratch.addEvent (list.bytes.data() + it->offset, it->length, 0);
            }
        }

        for (auto it = first; it != list.events.end() && (double) it->tick < blockEnd; ++it)
            if (it->length > 0)
                scratch.addEvent (list.bytes.data() + it->offset, it->length, samplePosition (it->tick));

        // Notes, clip by clip.
        const auto& indexes = slot.clipNoteIndexes[w];

        for (size_t c = 0; c < track.clips.size() && c < indexes.size(); ++c)
        {
            const auto& clip = track.clips[c];
            const auto& index = *indexes[c];

            if (clip.clipMuted || blockStart > (double) index.maxEnd || (double) index.minStart >= blockEnd)
                continue;

            const auto limitIt = std::partition_point (index.entries.begin(), index.entries.end(),
                                                       [blockEndCeil] (const NoteSpan& e) { return (double) e.absStart < blockEndCeil; });
            const int limit = (int) (limitIt - index.entries.begin());

            candidateScratch.clear();
            index.collect (1, 0, index.size, limit, endThreshold, candidateScratch);
            std::sort (candidateScratch.begin(), candidateScratch.end(), [&index] (int a, int b) {
                return index.entries[(size_t) a].noteIndex < index.entries[(size_t) b].noteIndex;
            });

            for (const int entryPos : candidateScratch)
            {
                const auto& entry = index.entries[(size_t) entryPos];
                const auto& note = clip.notes[(size_t) entry.noteIndex];
                const double a = entry.absStart;
                const double e = entry.absEnd;
                const auto pitch = pitchByte (note.pitch);

                const bool soundingAtStart = blockStart > a && blockStart < e;
                const bool startsInBlock = blockStart <= a && a < blockEnd;
                const bool endsInBlock = blockStart <= e && e < blockEnd;
                const bool wasSounding = (soundingAtStart || endsInBlock) && containsKey (st.sounding, entry.key);

                if (soundingAtStart && ! wasSounding)
                    addShort (scratch, 0x90 | channel0, pitch, velocityByte (note.velocity), 0);

                if (startsInBlock && ! clip.sourceMidi)
                    addShort (scratch, 0x90 | channel0, pitch, velocityByte (note.velocity), samplePosition (a));

                if (endsInBlock && (soundingAtStart || startsInBlock || wasSounding))
                {
                    if (! clip.sourceMidi)
                    {
                        if (note.releaseAsNoteOn)
                            addShort (scratch, 0x90 | channel0, pitch, 0, samplePosition (e));
                        else
                            addShort (scratch, 0x80 | channel0, pitch, velocityByte (note.releaseVelocity), samplePosition (e));
                    }

                    st.endedKeys.push_back (entry.key);
                }

                if (a < blockEnd && blockEnd <= e)
                    st.nextSounding.push_back ({ entry.key, (int) pitch });
            }
        }

        // Notes that sounded but were neither continued nor ended here were removed, muted
        // or moved away: silence them before anything else of this block.
        for (const auto& sounding : st.sounding)
            if (! containsKey (st.nextSounding, sounding.key) && ! containsKey (st.endedKeys, sounding.key))
                addShort (out, 0x80 | channel0, pitchByte (sounding.pitch), 0, 0);

        if (out.isEmpty())
            out.swapWith (scratch);
        else
            out.addEvents (scratch, 0, -1, 0);

        st.sounding.swap (st.nextSounding);
        st.started = true;
    }

    touchedTracks = std::max (touchedTracks, numTracks);
    prevBlockStart = startTick;
    prevBlockEnd = expectedNext;
}
