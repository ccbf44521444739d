#include "ai/quor/QuorSongState.h"

#include "model/MusicProject.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace QuorCommands
{
namespace
{
juce::var newSongObject() { return juce::var (new juce::DynamicObject()); }

bool isAsciiDigit (char c) noexcept { return c >= '0' && c <= '9'; }

juce::String instrumentName (const MusicInstrument& instrument)
{
    const auto preset = instrument.preset.trim();
    if (instrument.kind != "vst3" && instrument.kind != "vst")
        return preset.isEmpty() ? juce::String ("Built-in Synth") : preset;

    auto name = preset.isEmpty() ? instrument.pluginId : preset;
    const auto program = instrument.pluginProgramName.trim();
    if (program.isNotEmpty() && program != name && ! program.equalsIgnoreCase ("Default") && ! program.equalsIgnoreCase ("Init"))
        name += " / " + program;
    return name;
}

juce::var trackSummary (const Track& track, int displayedNumber)
{
    int noteCount = 0, eventCount = 0;
    auto peaks = newSongObject();
    auto* peakObject = peaks.getDynamicObject();
    for (const auto& clip : track.clips)
    {
        noteCount += (int) clip.notes.size();
        eventCount += (int) clip.midiEvents.size();
        for (const auto& event : clip.midiEvents)
        {
            if (event.data.getSize() != 3 || (event.data[0] & 0xF0) != 0xB0)
                continue;
            const juce::Identifier key ("cc" + juce::String ((int) event.data[1]));
            const int value = event.data[2];
            if (! peakObject->hasProperty (key) || (int) peakObject->getProperty (key) < value)
                peakObject->setProperty (key, value);
        }
    }

    auto summary = newSongObject();
    auto* o = summary.getDynamicObject();
    o->setProperty ("id", track.id);
    o->setProperty ("displayedNumber", displayedNumber);
    o->setProperty ("volume", (double) track.volume);
    o->setProperty ("name", track.name.substring (0, 120));
    o->setProperty ("role", track.role.substring (0, 80));
    o->setProperty ("instrumentKind", track.instrument.kind.substring (0, 80));
    o->setProperty ("programName", track.instrument.pluginProgramName.substring (0, 120));
    o->setProperty ("gmProgram", track.instrument.gmProgram);
    o->setProperty ("midiChannel", track.instrument.midiChannel);
    o->setProperty ("noteCount", noteCount);
    o->setProperty ("midiEventCount", eventCount);
    o->setProperty ("controllerPeaks", peaks);
    o->setProperty ("endTick", track.getContentEndTick());
    o->setProperty ("instrumentName", instrumentName (track.instrument));
    return summary;
}

juce::var harmonySections (const MusicProject& project, int songEndTick)
{
    const int denominator = std::max (1, project.denominator);
    const juce::int64 bar = std::max<juce::int64> (1, (juce::int64) project.numerator * project.ppq * 4 / denominator);
    const juce::int64 section = bar * 8;
    const int count = (int) std::clamp<juce::int64> ((songEndTick + section - 1) / section, 1, 64);

    std::vector<std::array<juce::int64, 12>> melody ((size_t) count), accompaniment ((size_t) count);
    for (auto& a : melody) a.fill (0);
    for (auto& a : accompaniment) a.fill (0);

    for (const auto& track : project.tracks)
    {
        if (track.role == "drums" || track.instrument.midiChannel == 10)
            continue;
        auto& target = track.role == "melody" ? melody : accompaniment;
        for (const auto& clip : track.clips)
            for (const auto& note : clip.notes)
            {
                const juce::int64 start = (juce::int64) clip.startTick + note.startTick;
                const juce::int64 index = start / section;
                if (index < 0 || index >= count)
                    continue;
                const int slot = std::max (0, note.pitch % 12);
                target[(size_t) index][(size_t) slot] += note.durationTick;
            }
    }

    juce::Array<juce::var> sections;
    for (int i = 0; i < count; ++i)
    {
        juce::Array<juce::var> m, a;
        for (int pc = 0; pc < 12; ++pc)
        {
            m.add ((juce::int64) melody[(size_t) i][(size_t) pc]);
            a.add ((juce::int64) accompaniment[(size_t) i][(size_t) pc]);
        }
        auto s = newSongObject();
        auto* o = s.getDynamicObject();
        o->setProperty ("startBar", 1 + 8 * i);
        o->setProperty ("melodyPitchClassDurations", m);
        o->setProperty ("accompanimentPitchClassDurations", a);
        sections.add (s);
    }
    return sections;
}
} // namespace

juce::var encodeTrackNotes (const Track& track, int fromTick, int toTick)
{
    juce::Array<juce::var> tuples;
    for (const auto& clip : track.clips)
        for (const auto& note : clip.notes)
        {
            const juce::int64 start = (juce::int64) clip.startTick + note.startTick;
            if (start < toTick && start + note.durationTick > fromTick)
                tuples.add (juce::Array<juce::var> { track.id, (int) start, note.durationTick, note.pitch, note.velocity });
        }
    return tuples;
}

juce::var encodeCurrentSong (const MusicProject& project)
{
    const int songEnd = project.getContentEndTick();
    juce::Array<juce::var> tracks, notes;
    int position = 0;
    for (const auto& track : project.tracks)
    {
        tracks.add (trackSummary (track, ++position));
        const auto trackNotes = encodeTrackNotes (track, 0, songEnd);
        if (const auto* tuples = trackNotes.getArray())
            notes.addArray (*tuples);
    }

    auto song = newSongObject();
    auto* o = song.getDynamicObject();
    o->setProperty ("tempo", (double) project.tempoBpm);
    o->setProperty ("tempoBpm", (double) project.tempoBpm);
    o->setProperty ("ppq", project.ppq);
    o->setProperty ("timeSigNumerator", project.numerator);
    o->setProperty ("timeSigDenominator", project.denominator);
    o->setProperty ("keyRoot", project.keyRootNote);
    o->setProperty ("scale", project.scale);
    o->setProperty ("timeSignature", juce::String (project.numerator) + "/" + juce::String (project.denominator));
    o->setProperty ("trackCount", (int) project.tracks.size());
    o->setProperty ("songEndTick", songEnd);
    o->setProperty ("tracks", tracks);
    o->setProperty ("harmonySections", harmonySections (project, songEnd));
    o->setProperty ("notes", notes);
    o->setProperty ("noteTupleFormat", "[trackId, absoluteStartTick, durationTicks, MIDI pitch, velocity], source ppq");
    return song;
}

juce::String promptWithHistory (const juce::var& state)
{
    auto text = state["latestPrompt"].toString();
    if (const auto* conversation = state["recentConversation"].getArray())
        for (int i = conversation->size(); --i >= 0;)
            text << "\n" << (*conversation)[i]["text"].toString();
    return text;
}

std::vector<std::pair<size_t, size_t>> scanNumberTokens (std::string_view text, size_t maxMatches)
{
    // A match needs a digit; an optional sign directly before the first digit of a run joins it.
    // Runs of digits are maximal, so the leftmost match starts at the first digit (or its sign)
    // of the next run, and greedy matching takes the whole run plus ".digits" when present.
    std::vector<std::pair<size_t, size_t>> matches;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n)
    {
        if (! isAsciiDigit (text[i]))
        {
            ++i;
            continue;
        }
        size_t start = i;
        if (start > 0 && (text[start - 1] == '-' || text[start - 1] == '+'))
            --start;
        while (i < n && isAsciiDigit (text[i]))
            ++i;
        if (i + 1 < n && text[i] == '.' && isAsciiDigit (text[i + 1]))
        {
            i += 2;
            while (i < n && isAsciiDigit (text[i]))
                ++i;
        }
        matches.emplace_back (start, i - start);
        if (maxMatches > 0 && matches.size() >= maxMatches)
            break;
    }
    return matches;
}

juce::Array<double> extractNumbers (const juce::String& text)
{
    const std::string utf8 = text.toStdString();
    juce::Array<double> numbers;
    size_t from = 0;
    const std::string_view view (utf8);
    while (numbers.size() < 32 && from < view.size())
    {
        // Scan in small batches so a text of many repeats stays linear overall.
        const auto batch = scanNumberTokens (view.substr (from), 64);
        if (batch.empty())
            break;
        for (const auto& [offset, length] : batch)
        {
            const std::string token (view.substr (from + offset, length));
            const double value = std::strtod (token.c_str(), nullptr);
            if (std::isfinite (value) && ! numbers.contains (value))
                numbers.add (value);
            if (numbers.size() >= 32)
                break;
        }
        const auto& last = batch.back();
        from += last.first + last.second;
    }
    return numbers;
}
} // namespace QuorCommands
