#include "model/MidiFileImport.h"

#include "core/Localisation.h"
#include "model/ProjectManager.h"
#include "platform/RegularFileOpen.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <deque>
#include <iconv.h>
#include <map>

namespace
{
constexpr int noTick = std::numeric_limits<int>::max();

struct PendingNoteOn
{
    int order = 0;
    int velocity = 1;
    int tick = 0;
};

int clampChannel (int channel) noexcept { return juce::jlimit (1, 16, channel); }

juce::String instrumentNameFor (int channel, int program)
{
    if (channel == 10)
        return "GM Drums";
    if (program >= 0 && program <= 127)
        return juce::String (juce::MidiMessage::getGMInstrumentName (program));
    return "Built-in Synth";
}

// Shift-JIS (code page 932) to UTF-8 through iconv; empty when the bytes do not convert.
juce::String decodeCp932 (const char* data, size_t size)
{
    auto cd = iconv_open ("UTF-8", "CP932");
    if (cd == (iconv_t) -1)
        return {};

    std::vector<char> out (size * 4 + 16);
    auto* in = const_cast<char*> (data);
    size_t inLeft = size;
    auto* outPtr = out.data();
    size_t outLeft = out.size();
    const auto converted = iconv (cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close (cd);

    if (converted == (size_t) -1 || inLeft != 0)
        return {};
    return juce::String::fromUTF8 (out.data(), (int) (out.size() - outLeft));
}

// Well-formed UTF-8 up to the end or a zero byte. Each multi-byte sequence must lie in the
// valid ranges as a whole number and have continuation bytes of 0x80..0xBF; without the
// latter test half-width katakana in Shift-JIS (C4 DE ...) would pass as UTF-8.
bool isWellFormedUtf8 (const juce::uint8* bytes, int size, int& usedLength)
{
    usedLength = size;
    for (int i = 0; i < size;)
    {
        const auto lead = bytes[i];
        if (lead == 0)
        {
            usedLength = i;
            return true;
        }
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        if (lead < 0xC0 || lead > 0xF4)
            return false;

        const int continuation = lead < 0xE0 ? 1 : (lead < 0xF0 ? 2 : 3);
        if (i + continuation >= size)
            return false;

        juce::uint32 value = lead;
        for (int k = 1; k <= continuation; ++k)
        {
            const auto b = bytes[i + k];
            if (b < 0x80 || b > 0xBF)
                return false;
            value = (value << 8) | b;
        }

        bool inRange = false;
        if (continuation == 1)
            inRange = value >= 0xC280u && value <= 0xDFBFu;
        else if (continuation == 2)
            inRange = (value >= 0xE0A080u && value <= 0xEDA07Fu) || (value >= 0xEDBFC0u && value <= 0xEFBFBFu);
        else
            inRange = value >= 0xF0908080u && value <= 0xF48FBFBFu;

        if (! inRange)
            return false;
        i += continuation + 1;
    }
    return true;
}

// end may lie one past the int range for events at the very last tick; it is held at INT_MAX.
void widen (ImportChannelPart& part, int first, long long end) noexcept
{
    part.firstTick = std::min (part.firstTick, first);
    part.endTick = (int) std::max ((long long) part.endTick, std::min (end, (long long) noTick));
}

// How a sounding note ends: where, at least how long it lasts, and the release it is given.
struct NoteEnd
{
    int tick = 0;
    int minimumLength = 1;
    int releaseVelocity = 0;
    bool releaseAsNoteOn = false;
    int order = noTick;
};

// The oldest sounding note-on of the queue's key becomes a note of the part, ending as given.
void endOldestNote (ImportChannelPart& part, std::deque<PendingNoteOn>& queue, int key, const NoteEnd& end)
{
    const auto pending = queue.front();
    queue.pop_front();
    ImportNoteSpan span;
    span.startTick = pending.tick;
    span.length = std::max (end.minimumLength, end.tick - pending.tick);
    span.key = key;
    span.velocity = pending.velocity;
    span.releaseVelocity = end.releaseVelocity;
    span.releaseAsNoteOn = end.releaseAsNoteOn;
    span.onOrder = pending.order;
    span.offOrder = end.order;
    widen (part, span.startTick, (long long) span.startTick + span.length);
    part.notes.push_back (span);
}
} // namespace

int roundTickHalfEven (double value) noexcept
{
    if (! std::isfinite (value))
        return value > 0 ? std::numeric_limits<int>::max() : 0;
    const auto lower = std::floor (value);
    const auto fraction = value - lower;
    double rounded = lower;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod (lower, 2.0) != 0.0))
        rounded = lower + 1.0;
    if (rounded >= (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (rounded <= (double) std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return (int) rounded;
}

juce::String decodeMidiText (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};

    const auto* bytes = static_cast<const juce::uint8*> (data);
    int usedLength = size;
    if (isWellFormedUtf8 (bytes, size, usedLength))
        return juce::String::fromUTF8 (static_cast<const char*> (data), usedLength);

    auto text = decodeCp932 (static_cast<const char*> (data), (size_t) size);
    if (text.isNotEmpty())
        return text;
    return juce::String::createStringFromData (data, size);
}

juce::String decodeMidiText (const juce::MidiMessage& metaEvent)
{
    if (! metaEvent.isMetaEvent())
        return {};
    return decodeMidiText (metaEvent.getMetaEventData(), metaEvent.getMetaEventLength());
}

juce::String makeImportedTrackName (const ImportChannelPart& part, int index)
{
    auto name = part.name.trim();
    const auto lower = name.toLowerCase();
    if (name.isEmpty() || lower.startsWith ("midi track") || lower.startsWith ("track ")
        || lower == "untitled" || lower == "new track")
        name = instrumentNameFor (part.channel, part.program);

    if (name.isEmpty())
        name = "Instrument";
    if (index > 0)
        name << " Ch" << part.channel;
    return name;
}

bool parseMidiFileToProject (juce::InputStream& input, MusicProject& result, juce::String& summary, juce::String& error)
{
    // The note-offs are matched below in one pass; JUCE's own matching inserts one note-off at a
    // time (quadratic in a track of unmatched note-ons).
    juce::MidiFile file;
    if (! file.readFrom (input, false))
    {
        error = "MIDI parse failed.";
        return false;
    }

    juce::int64 eventCount = 0;
    for (int t = 0; t < file.getNumTracks(); ++t)
        eventCount += file.getTrack (t)->getNumEvents();
    if (eventCount > maxMidiImportEvents)
    {
        error = "This MIDI file has " + juce::String (eventCount) + " events; Velmora imports files of up to "
                + juce::String (maxMidiImportEvents) + " events.";
        return false;
    }

    // Header facts, all taken before any event is converted.
    juce::MidiMessageSequence tempoEvents;
    file.findAllTempoEvents (tempoEvents);
    tempoEvents.sort();
    double tempo = 120.0;
    int validTempoEvents = 0;
    for (const auto* holder : tempoEvents)
    {
        const auto secondsPerQuarter = holder->message.getTempoSecondsPerQuarterNote();
        if (secondsPerQuarter > 0.0)
        {
            if (validTempoEvents == 0)
                tempo = (double) (float) (60.0 / secondsPerQuarter);
            ++validTempoEvents;
        }
    }

    int numerator = 4, denominator = 4;
    {
        juce::MidiMessageSequence timeSigs;
        file.findAllTimeSigEvents (timeSigs);
        timeSigs.sort();
        if (timeSigs.getNumEvents() > 0)
        {
            timeSigs.getEventPointer (0)->message.getTimeSignatureInfo (numerator, denominator);
            numerator = std::max (1, numerator);
            denominator = std::max (1, denominator);
        }
    }

    const auto timeFormat = (short) file.getTimeFormat();
    const int ticksPerQuarter = timeFormat > 0 ? juce::jlimit (24, 9600, (int) timeFormat) : 480;
    const double ticksPerSecond = (double) (float) tempo / 60.0 * ticksPerQuarter;

    juce::MidiFile timed (file);
    timed.convertTimestampTicksToSeconds();

    std::vector<ImportChannelPart> parts;
    std::map<juce::String, size_t> partIndex;
    std::map<int, juce::String> sourceNames;

    auto getChannelPart = [&] (int track, int channel, int program) -> ImportChannelPart&
    {
        const auto key = juce::String (track) + ":" + juce::String (channel);
        auto found = partIndex.find (key);
        if (found == partIndex.end())
        {
            ImportChannelPart part;
            part.sourceTrack = track;
            part.channel = clampChannel (channel);
            part.program = program;
            found = partIndex.emplace (key, parts.size()).first;
            parts.push_back (std::move (part));
        }
        auto& part = parts[found->second];
        if (program >= 0)
            part.program = program;
        if (part.name.isEmpty())
        {
            const auto name = sourceNames.find (track);
            if (name != sourceNames.end())
                part.name = name->second;
        }
        return part;
    };

    using NoteQueue = std::deque<PendingNoteOn>;
    std::vector<NoteQueue> queues ((size_t) (16 * 128));
    auto queueOf = [&queues] (int channel, int key) -> NoteQueue& { return queues[(size_t) ((channel - 1) * 128 + key)]; };

    for (int trackIndex = 0; trackIndex < timed.getNumTracks(); ++trackIndex)
    {
        const auto* sequence = timed.getTrack (trackIndex);
        std::array<int, 17> programSlots;
        programSlots.fill (-1);
        for (auto& q : queues)
            q.clear();
        int trackEnd = 0;
        // Each event's order is its index in the track as JUCE's matching would leave it: a note-off
        // it inserts before a repeated note-on moves every later event up by one.
        int inserted = 0;

        for (int index = 0; index < sequence->getNumEvents(); ++index)
        {
            const auto& message = sequence->getEventPointer (index)->message;
            int order = index + inserted;
            const int tick = std::max (0, roundTickHalfEven (std::max (0.0, message.getTimeStamp()) * ticksPerSecond));
            trackEnd = std::max (trackEnd, tick);

            if (message.isTrackNameEvent())
            {
                const auto name = decodeMidiText (message).trim();
                if (name.isNotEmpty())
                    sourceNames[trackIndex] = name;
                continue;
            }
            if (message.isMetaEvent())
                continue; // tempo, time signature and the other meta events carry no channel data

            const int channel = clampChannel (message.getChannel() == 0 ? 1 : message.getChannel());

            if (! message.isNoteOnOrOff())
            {
                auto& part = getChannelPart (trackIndex, channel, programSlots[(size_t) channel]);
                MidiClipEvent event;
                event.tick = tick;
                event.data = MidiEventBytes (message.getRawData(), (size_t) message.getRawDataSize());
                event.order = order;
                part.rawEvents.push_back (std::move (event));
                widen (part, tick, (long long) tick + 1);

                if (message.isProgramChange())
                {
                    const int program = juce::jlimit (0, 127, message.getProgramChangeNumber());
                    programSlots[(size_t) channel] = program;
                    part.program = program;
                }
                else if (message.isController())
                {
                    const int number = juce::jlimit (0, 127, message.getControllerNumber());
                    const int value = juce::jlimit (0, 127, message.getControllerValue());
                    switch (number)
                    {
                        case 0: part.bankMsb = value; break;
                        case 32: part.bankLsb = value; break;
                        case 7: part.volume = value; break;
                        case 10: part.pan = value; break;
                        case 11: part.expression = value; break;
                        default: break;
                    }
                }
                continue;
            }

            const int key = juce::jlimit (0, 127, message.getNoteNumber());
            if (message.isNoteOn (false))
            {
                auto& part = getChannelPart (trackIndex, channel, programSlots[(size_t) channel]);
                auto& queue = queueOf (channel, key);
                // A note-on of a key that still sounds ends it here with a note-off of velocity 0
                // just before it, as JUCE's matching of note pairs does.
                if (! queue.empty())
                {
                    endOldestNote (part, queue, key, { tick, 1, 0, false, order });
                    order = index + ++inserted;
                }
                queue.push_back ({ order, juce::jlimit (1, 127, (int) message.getVelocity()), tick });
                continue;
            }

            // Note-off, or note-on of velocity 0.
            auto& part = getChannelPart (trackIndex, channel, programSlots[(size_t) channel]);
            auto& queue = queueOf (channel, key);
            if (queue.empty())
                continue;

            const bool asNoteOn = message.isNoteOn (true);
            endOldestNote (part, queue, key, { tick, 1, asNoteOn ? 0 : (int) message.getVelocity(), asNoteOn, order });
        }

        for (int channel = 1; channel <= 16; ++channel)
        {
            for (int key = 0; key < 128; ++key)
            {
                auto& queue = queueOf (channel, key);
                while (! queue.empty())
                {
                    // Still sounding at the track's end: held to it, and for at least 120 ticks.
                    auto& part = getChannelPart (trackIndex, channel, programSlots[(size_t) channel]);
                    endOldestNote (part, queue, key, { trackEnd, 120, 0, false, noTick });
                }
            }
        }
    }

    if (parts.empty())
    {
        error = "No MIDI notes were found.";
        return false;
    }

    const auto partTracks = (int) std::count_if (parts.begin(), parts.end(), [] (const ImportChannelPart& part)
                                                 { return ! part.notes.empty() || ! part.rawEvents.empty(); });
    if (partTracks > ProjectManager::maxTracks)
    {
        error = ProjectManager::tooManyTracksText (partTracks);
        return false;
    }

    std::stable_sort (parts.begin(), parts.end(), [] (const ImportChannelPart& a, const ImportChannelPart& b)
    {
        if (a.sourceTrack != b.sourceTrack)
            return a.sourceTrack < b.sourceTrack;
        return a.channel < b.channel;
    });

    MusicProject project;
    project.tracks.clear();
    project.version = "1.0.0";
    project.ppq = ticksPerQuarter;
    project.tempoBpm = (float) tempo;
    project.masterVolume = 1.0f;
    project.numerator = numerator;
    project.denominator = denominator;

    std::map<int, int> tracksPerSource;
    int noteCount = 0;
    std::vector<Track> madeTracks;

    for (const auto& part : parts)
    {
        if (part.notes.empty() && part.rawEvents.empty())
            continue;

        Track track;
        track.id = createProjectId();
        auto& made = tracksPerSource[part.sourceTrack];
        track.name = makeImportedTrackName (part, made);
        ++made;

        if (part.channel == 10)
            track.role = "drums";
        else if (part.program >= 32 && part.program <= 39)
            track.role = "bass";
        else if (part.program >= 88 && part.program <= 95)
            track.role = "pad";
        else
            track.role = "melody";

        track.instrument.kind = "builtin_synth";
        track.instrument.preset = instrumentNameFor (part.channel, part.program);
        track.instrument.pluginId = {};
        track.instrument.pluginProgramName = {};
        track.instrument.pluginProgramIndex = -1;
        track.instrument.midiChannel = part.channel;
        track.instrument.gmProgram = part.program;
        track.instrument.gmBankMsb = part.bankMsb;
        track.instrument.gmBankLsb = part.bankLsb;

        track.muted = false;
        track.solo = false;
        track.volume = 1.0f;
        track.pan = 0.0f;
        track.midiVolume = juce::jlimit (0, 127, part.volume);
        track.midiExpression = juce::jlimit (0, 127, part.expression);
        track.midiPan = juce::jlimit (0, 127, part.pan);

        MidiClip clip;
        clip.id = createProjectId();
        clip.name = "Imported MIDI";
        clip.startTick = part.firstTick == noTick ? 0 : std::max (0, part.firstTick);
        clip.lengthTick = std::max (project.ppq, part.endTick - clip.startTick);
        clip.clipMuted = false;
        clip.sourceMidi = true;

        std::vector<MidiClipEvent> events;
        events.reserve (part.rawEvents.size());
        for (auto event : part.rawEvents)
        {
            event.tick -= clip.startTick;
            events.push_back (std::move (event));
        }
        clip.midiEvents = std::move (events);

        std::vector<Note> notes;
        notes.reserve (part.notes.size());
        for (const auto& span : part.notes)
        {
            Note note;
            note.id = createProjectId();
            note.pitch = juce::jlimit (0, 127, span.key);
            note.startTick = std::max (0, span.startTick - clip.startTick);
            note.durationTick = std::max (1, span.length);
            note.velocity = juce::jlimit (1, 127, span.velocity);
            note.releaseVelocity = span.releaseVelocity;
            note.releaseAsNoteOn = span.releaseAsNoteOn;
            note.midiOnOrder = span.onOrder;
            note.midiOffOrder = span.offOrder;
            notes.push_back (std::move (note));
        }
        std::stable_sort (notes.begin(), notes.end(), [] (const Note& a, const Note& b)
        {
            if (a.startTick != b.startTick)
                return a.startTick < b.startTick;
            if (a.pitch != b.pitch)
                return a.pitch < b.pitch;
            return a.id < b.id;
        });
        noteCount += (int) notes.size();
        clip.notes = std::move (notes);

        track.clips = std::vector<MidiClip> { std::move (clip) };
        madeTracks.push_back (std::move (track));
    }

    if (madeTracks.empty())
    {
        error = uiText ("No MIDI tracks were created from this file.", "このファイルからMIDIトラックを作成できませんでした。");
        return false;
    }

    const int trackCount = (int) madeTracks.size();
    project.tracks = std::move (madeTracks);

    summary = uiText ("Imported %1 / %2", "%1 / %2 をインポートしました")
                  .replace ("%1", uiCount (trackCount, "%1 track|%1 tracks", "%1 トラック"))
                  .replace ("%2", uiCount (noteCount, "%1 note|%1 notes", "%1 ノート"));
    if (validTempoEvents > 1)
        summary << uiText (" (preserved ", "（") << juce::String (validTempoEvents)
                << uiText (" tempo events timing)", "件のテンポイベントのタイミングを保持）");

    result = std::move (project);
    return true;
}

namespace
{
juce::String unopenedText (const juce::File& file, const juce::String& reason)
{
    return "Could not open MIDI file:\n" + file.getFullPathName() + "\n(" + reason + ")";
}

bool parseBlock (const void* data, size_t size, MusicProject& result, juce::String& error)
{
    juce::MemoryInputStream stream (data, size, false);
    juce::String summary;
    return parseMidiFileToProject (stream, result, summary, error);
}
} // namespace

bool parseMidiFileAt (const juce::File& file, MusicProject& result, juce::String& summary, juce::String& error)
{
    if (! file.exists())
    {
        error = "File not found.";
        return false;
    }
    juce::MemoryBlock data;
    size_t size = 0;
    if (const auto refusal = velmora::platform::readRegularFile (file, data, size, maxMidiFileBytes); refusal.isNotEmpty())
    {
        error = unopenedText (file, refusal);
        return false;
    }
    juce::MemoryInputStream stream (data.getData(), size, false);
    return parseMidiFileToProject (stream, result, summary, error);
}

bool readMidiFileIntoProject (const juce::File& file, MusicProject& result, MidiReadInfo& info, juce::String& error)
{
    info = {};
    if (! file.exists())
    {
        error = "File not found.";
        return false;
    }

    juce::MemoryBlock data;
    size_t size = 0;
    if (const auto refusal = velmora::platform::readRegularFile (file, data, size, maxMidiFileBytes); refusal.isNotEmpty())
    {
        error = unopenedText (file, refusal);
        return false;
    }

    size_t offset = 0;
    if (! parseBlock (data.getData(), data.getSize(), result, error))
    {
        if (data.getSize() < 16)
            return false;

        const auto* bytes = static_cast<const char*> (data.getData());
        size_t found = 0;
        for (size_t i = 4; i + 4 <= data.getSize(); ++i)
        {
            if (std::memcmp (bytes + i, "MThd", 4) == 0)
            {
                found = i;
                break;
            }
        }
        if (found == 0)
            return false;

        MusicProject fresh;
        juce::String retryError;
        if (! parseBlock (bytes + found, data.getSize() - found, fresh, retryError))
            return false;

        result = std::move (fresh);
        offset = found;
        info.midiByteCount = (juce::uint64) (data.getSize() - found);
        error.clear();
    }

    // Only the tempo events are counted: without JUCE's note-off matching, which inserts one
    // note-off at a time into the event list (quadratic in a track of unmatched note-ons).
    juce::MemoryInputStream again (static_cast<const char*> (data.getData()) + offset, data.getSize() - offset, false);
    juce::MidiFile midi;
    if (midi.readFrom (again, false))
    {
        juce::MidiMessageSequence tempoEvents;
        midi.findAllTempoEvents (tempoEvents);
        info.tempoEventCount = tempoEvents.getNumEvents();
    }
    return true;
}
