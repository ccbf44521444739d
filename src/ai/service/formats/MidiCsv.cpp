#include "ai/service/formats/ReplyFormats.h"
#include "ai/service/formats/ReplyScan.h"

#include <deque>
#include <map>
#include <set>

using namespace replyscan;

namespace
{
struct MidiCsvNote
{
    int startTick = 0, endTick = 0, pitch = 0, velocity = 0;
};

struct MidiCsvTrackState
{
    bool ended = false;
    int lastTick = 0;
    int channel = -1;
    int program = 0;
    bool programSet = false;
    juce::String title;
    std::map<int, std::deque<std::pair<int, int>>> openNotes;   // pitch -> (startTick, velocity), first in first out
    std::vector<MidiCsvNote> notes;                              // in note-off order
};

// What the Header fixes and what every track shares.
struct MidiCsvSong
{
    int division = 0, declaredTracks = 0;
    int tempo = 0, numerator = 0, denominator = 0;
};

// Fields split at commas outside double quotes (the quotes stay), each trimmed.
std::vector<sv> splitFields (sv line)
{
    std::vector<sv> fields;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i <= line.size(); ++i)
    {
        if (i < line.size() && line[i] == '"')
            quoted = ! quoted;
        if (i == line.size() || (line[i] == ',' && ! quoted))
        {
            fields.push_back (trim (line.substr (start, i - start)));
            start = i + 1;
        }
    }
    return fields;
}

// Digits only, 1 to 10 of them, within the bounds.
bool readBounded (sv field, int64_t min, int64_t max, int& out)
{
    if (field.empty() || field.size() > 10)
        return false;
    int64_t value = 0;
    for (const char c : field)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value < min || value > max)
        return false;
    out = (int) value;
    return true;
}

bool parseBoundedField (const std::vector<sv>& fields, size_t index, int min, int max, int& out)
{
    return index < fields.size() && readBounded (fields[index], min, max, out);
}

bool isFenceLine (sv trimmed) { return startsWith (trimmed, "```"); }

// One record of a header-checked song: track and time already read from fields 1 and 2.
struct Record
{
    std::vector<sv> fields;
    int track = 0, time = 0;
    std::string type;   // lower case
};

bool readRecordHead (sv line, Record& record)
{
    record.fields = splitFields (line);
    if (record.fields.size() < 3 || ! readBounded (record.fields[0], 0, 256, record.track)
        || ! readBounded (record.fields[1], 0, 100000000, record.time))
        return false;
    record.type = lower (record.fields[2]);
    return true;
}

bool readHeader (const Record& r, MidiCsvSong& song)
{
    int format = 0, tracks = 0, division = 0;
    if (r.type != "header" || r.fields.size() != 6 || r.track != 0 || r.time != 0
        || ! parseBoundedField (r.fields, 3, 0, 1, format) || ! parseBoundedField (r.fields, 4, 1, 256, tracks)
        || ! parseBoundedField (r.fields, 5, 1, 32767, division) || (format == 0 && tracks != 1))
        return false;
    song.division = division;
    song.declaredTracks = tracks;
    return true;
}

juce::String unquoteTitle (sv field)
{
    if (! field.empty() && (field.front() == '"' || field.front() == '\''))
    {
        field.remove_prefix (1);
        if (! field.empty() && (field.back() == '"' || field.back() == '\''))
            field.remove_suffix (1);
    }
    std::string title;
    for (size_t i = 0; i < field.size(); ++i)
    {
        title += field[i];
        if (field[i] == '"' && i + 1 < field.size() && field[i + 1] == '"')
            ++i;
    }
    return str (title);
}

bool takeChannel (const Record& r, MidiCsvTrackState& track)
{
    int channel = 0;
    if (! parseBoundedField (r.fields, 3, 0, 15, channel))
        return false;
    if (track.channel >= 0 && track.channel != channel)
        return false;
    track.channel = channel;
    return true;
}

// A record of a started, open track (anything but Header, Start_track and End_of_file): the time
// order, then the record's own conditions and effect.
bool applyTrackRecord (const Record& r, MidiCsvTrackState& track, MidiCsvSong& song)
{
    if (track.ended || r.time < track.lastTick)
        return false;
    track.lastTick = r.time;

    const auto n = r.fields.size();
    if (r.type == "end_track")
    {
        if (n != 3 || ! track.openNotes.empty())
            return false;
        track.ended = true;
        return true;
    }
    if (r.type == "title_t")
    {
        if (n != 4)
            return false;
        track.title = unquoteTitle (r.fields[3]);
        return true;
    }
    if (r.type == "tempo")
    {
        int tempo = 0;
        if (n != 4 || r.time != 0 || ! parseBoundedField (r.fields, 3, 1, 16777215, tempo)
            || (song.tempo > 0 && song.tempo != tempo))
            return false;
        song.tempo = tempo;
        return true;
    }
    if (r.type == "time_signature")
    {
        int numerator = 0, exponent = 0, clocks = 0, thirtySeconds = 0;
        if (n != 7 || r.time != 0 || ! parseBoundedField (r.fields, 3, 1, 16, numerator)
            || ! parseBoundedField (r.fields, 4, 1, 4, exponent) || ! parseBoundedField (r.fields, 5, 0, 255, clocks)
            || ! parseBoundedField (r.fields, 6, 0, 255, thirtySeconds))
            return false;
        const int denominator = 1 << exponent;
        if (song.numerator > 0 && (song.numerator != numerator || song.denominator != denominator))
            return false;
        song.numerator = numerator;
        song.denominator = denominator;
        return true;
    }
    if (r.type == "program_c")
    {
        int program = 0;
        if (! takeChannel (r, track) || n != 5 || r.time != 0 || ! parseBoundedField (r.fields, 4, 0, 127, program)
            || (track.programSet && track.program != program))
            return false;
        track.program = program;
        track.programSet = true;
        return true;
    }
    if (r.type == "note_on_c" || r.type == "note_off_c")
    {
        int pitch = 0, velocity = 0;
        if (! takeChannel (r, track) || n != 6 || ! parseBoundedField (r.fields, 4, 0, 127, pitch)
            || ! parseBoundedField (r.fields, 5, 0, 127, velocity))
            return false;
        if (r.type == "note_on_c" && velocity > 0)
        {
            track.openNotes[pitch].emplace_back (r.time, velocity);
            return true;
        }
        const auto open = track.openNotes.find (pitch);
        if (open == track.openNotes.end() || open->second.front().first >= r.time)
            return false;
        const auto [start, onVelocity] = open->second.front();
        open->second.pop_front();
        if (open->second.empty())
            track.openNotes.erase (open);
        track.notes.push_back ({ start, r.time, pitch, onVelocity });
        return true;
    }
    return false;
}

std::vector<AISuggestion> convertMidiCsvTracks (const std::map<int, MidiCsvTrackState>& tracks, const MidiCsvSong& song,
                                                int projectPpq)
{
    const auto& k = Keys::get();
    const double factor = (double) projectPpq / (double) song.division;
    const auto rescale = [factor] (int tick) { return roundHalfAway (tick * factor); };

    std::vector<AISuggestion> list;
    if (song.tempo > 0)
        list.push_back (makeSuggestion ("SET_TEMPO", makeDetailsObject ({ { k.bpm, 60000000.0 / song.tempo } })));
    if (song.numerator > 0)
        list.push_back (makeSuggestion ("SET_TIME_SIGNATURE", makeDetailsObject ({ { k.numerator, song.numerator },
                                                                                   { k.denominator, song.denominator } })));
    bool anyNotes = false;
    for (const auto& [number, track] : tracks)
    {
        if (! track.ended || ! track.openNotes.empty())
            return {};
        if (track.notes.empty())
            continue;
        if ((double) track.lastTick * factor > 2147483646.0)
            return {};
        anyNotes = true;

        int64_t clipLength = std::max<int64_t> (1, rescale (track.lastTick));
        juce::Array<juce::var> notes;
        notes.ensureStorageAllocated ((int) track.notes.size());
        for (const auto& note : track.notes)
        {
            const auto start = rescale (note.startTick);
            const auto duration = std::max<int64_t> (1, rescale (note.endTick) - start);
            clipLength = std::max (clipLength, start + duration);
            notes.add (makeDetailsObject ({ { k.pitch, note.pitch }, { k.velocity, note.velocity },
                                            { k.startTick, clampTick (start) }, { k.durationTick, clampTick (duration, 1) } }));
        }

        const auto name = track.title.isNotEmpty() ? track.title : "MIDI " + juce::String (number);
        list.push_back (makeSuggestion ("ADD_TRACK", makeDetailsObject ({ { k.name, name },
                                                                          { k.role, track.channel == 9 ? "drums" : "other" },
                                                                          { k.midiChannel, track.channel + 1 },
                                                                          { k.gmProgram, track.program },
                                                                          { k.instrumentKind, "builtin_synth" } })));
        list.push_back (makeSuggestion ("ADD_CLIP", makeDetailsObject ({ { k.name, name }, { k.startTick, 0 },
                                                                         { k.lengthTick, clampTick (clipLength, 1) } })));
        list.push_back (makeSuggestion ("ADD_NOTES", makeDetailsObject ({ { k.notes, notes } })));
    }
    return anyNotes ? list : std::vector<AISuggestion>();
}

// The lines that carry records: trimmed, fences skipped, one intent line before the Header skipped.
// Calls visit (line number, trimmed line) for the others until it returns false.
template <typename Visit>
void walkRecordLines (const std::vector<sv>& lines, const bool& headerRead, Visit&& visit)
{
    bool intentSkipped = false;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto line = trim (lines[i]);
        if (line.empty() || isFenceLine (line))
            continue;
        if (! headerRead && ! intentSkipped && ! declaredIntent (line).empty())
        {
            intentSkipped = true;
            continue;
        }
        if (! visit ((int) i + 1, line))
            return;
    }
}
} // namespace

std::vector<AISuggestion> parseMidiCsv (const juce::String& text, int projectPpq, juce::String* diagnostic)
{
    if (diagnostic != nullptr)
        diagnostic->clear();
    const auto fail = [diagnostic] (int line)
    {
        if (diagnostic != nullptr)
            *diagnostic = "Invalid or incomplete MIDICSV at line " + juce::String (line) + ".";
        return std::vector<AISuggestion>();
    };

    const auto bytes = utf8 (text);
    if (projectPpq < 1 || tooLong (bytes))
        return fail (0);

    const auto lines = splitLines (bytes);
    MidiCsvSong song;
    std::map<int, MidiCsvTrackState> tracks;
    bool headerRead = false, endOfFile = false;
    int failedAt = 0;

    walkRecordLines (lines, headerRead, [&] (int number, sv line)
    {
        Record r;
        if (endOfFile || ! readRecordHead (line, r))
        {
            failedAt = number;
            return false;
        }
        if (! headerRead)
        {
            headerRead = readHeader (r, song);
            failedAt = headerRead ? 0 : number;
            return headerRead;
        }
        bool ok = false;
        if (r.type == "end_of_file")
        {
            ok = endOfFile = r.fields.size() == 3 && r.track == 0 && r.time == 0;
        }
        else if (r.track >= 1 && r.track <= song.declaredTracks)
        {
            if (r.type == "start_track")
                ok = r.fields.size() == 3 && r.time == 0 && tracks.emplace (r.track, MidiCsvTrackState()).second;
            else if (const auto found = tracks.find (r.track); found != tracks.end())
                ok = applyTrackRecord (r, found->second, song);
        }
        failedAt = ok ? 0 : number;
        return ok;
    });
    if (failedAt > 0)
        return fail (failedAt);

    bool complete = endOfFile && (int) tracks.size() == song.declaredTracks;
    for (const auto& [number, track] : tracks)
        complete = complete && track.ended && track.openNotes.empty();
    if (! complete)
        return fail ((int) lines.size());

    return convertMidiCsvTracks (tracks, song, projectPpq);
}

MidiCsvRepairResult repairMidiCsv (const juce::String& text, int projectPpq)
{
    MidiCsvRepairResult result;
    const auto bytes = utf8 (text);
    if (tooLong (bytes) || projectPpq < 1)
        return result;

    // Each completed track is checked against the tracks kept before it, as a clean text of those
    // tracks followed by this one would read: records of one track only meet the song-wide tempo
    // and time signature, so the kept tracks' state stands for re-reading their text.
    MidiCsvSong song;
    std::map<int, MidiCsvTrackState> kept;
    std::set<int> started;
    int openTrack = 0;
    std::vector<std::pair<int, Record>> pending;    // (time, record) of the open track
    bool headerRead = false, endOfFile = false, stopped = false, refused = false;

    const auto lines = splitLines (bytes);
    walkRecordLines (lines, headerRead, [&] (int, sv line)
    {
        Record r;
        if (endOfFile || ! readRecordHead (line, r))
        {
            stopped = true;
            return false;
        }
        if (! headerRead)
        {
            headerRead = readHeader (r, song);
            refused = ! headerRead;
            return headerRead;
        }
        if (r.type == "end_of_file" && r.fields.size() == 3 && r.track == 0 && r.time == 0 && openTrack == 0)
        {
            endOfFile = true;
            return true;
        }
        if (r.type == "start_track")
        {
            if (openTrack != 0 || r.track < 1 || r.time != 0 || r.fields.size() != 3 || ! started.insert (r.track).second)
            {
                stopped = true;
                return false;
            }
            openTrack = r.track;
            return true;
        }
        if (openTrack == 0 || r.track != openTrack)
        {
            stopped = true;
            return false;
        }
        if (r.type != "end_track")
        {
            pending.emplace_back (r.time, std::move (r));
            return true;
        }

        std::stable_sort (pending.begin(), pending.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
        auto trialSong = song;
        MidiCsvTrackState track;
        bool ok = true;
        for (const auto& [time, record] : pending)
            ok = ok && record.type != "start_track" && record.type != "end_of_file" && record.type != "header"
                 && applyTrackRecord (record, track, trialSong);
        ok = ok && applyTrackRecord (r, track, trialSong);
        if (! ok)
        {
            stopped = true;
            return false;
        }
        song = trialSong;
        kept.emplace ((int) kept.size() + 1, std::move (track));
        openTrack = 0;
        pending.clear();
        return true;
    });

    if (refused)
        return result;
    if (! kept.empty())
        result.suggestions = convertMidiCsvTracks (kept, song, projectPpq);
    result.incomplete = stopped || ! endOfFile || openTrack != 0 || (int) kept.size() < song.declaredTracks;
    return result;
}
