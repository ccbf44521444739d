#include "FuzzReplyTargets.h"

#include "ai/service/formats/ReplyFormats.h"
#include "ai/service/formats/ReplyScan.h"
#include "model/MusicProject.h"
#include "model/RecentInstrumentStore.h"

#include <unordered_set>

namespace velmora::fuzz
{
namespace
{
// The bytes as text, broken UTF-8 sequences replaced as every reply the program receives has them.
juce::String replyOf (const uint8_t* data, size_t size)
{
    return replyscan::str (replyscan::sv (reinterpret_cast<const char*> (data), size));
}

bool tickInRange (const juce::var& value, int lowest)
{
    return value.isVoid() || (value.isInt() && (int) value >= lowest && (int) value <= maxProjectTick);
}

// What every reader that computes ticks promises about its list.
std::string checkComputedList (const std::vector<AISuggestion>& list)
{
    // Made once: a juce::Identifier made from text looks it up in a shared pool each time.
    static const juce::Identifier midiChannelId ("midiChannel"), startTickId ("startTick"), lengthTickId ("lengthTick"),
        notesId ("notes"), durationTickId ("durationTick"), pitchId ("pitch"), velocityId ("velocity");
    int64_t notes = 0, clips = 0;
    std::unordered_set<const juce::Array<juce::var>*> checkedLists;
    const juce::Array<juce::var>* lastList = nullptr;
    for (const auto& s : list)
    {
        if (! s.details.isObject())
            return "a suggestion without a details object";
        if (s.action == "ADD_TRACK")
        {
            const auto channel = s.details[midiChannelId];
            if (! channel.isInt() || (int) channel < 1 || (int) channel > 16)
                return "a track channel outside 1..16";
        }
        if (s.action == "ADD_CLIP")
        {
            ++clips;
            if (! tickInRange (s.details[startTickId], 0) || ! tickInRange (s.details[lengthTickId], 1))
                return "a clip outside the song's ticks";
        }
        const auto* noteList = s.details[notesId].getArray();
        if (noteList == nullptr)
            continue;
        // Repetitions of a phrase share one note list: count it each time, check it once.
        notes += noteList->size();
        const bool seen = noteList == lastList || ! checkedLists.insert (noteList).second;
        lastList = noteList;
        if (! seen)
            for (const auto& n : *noteList)
            {
                if (! tickInRange (n[startTickId], 0) || ! tickInRange (n[durationTickId], 1))
                    return "a note outside the song's ticks";
                const auto pitch = n[pitchId], velocity = n[velocityId];
                if (! pitch.isInt() || (int) pitch < 0 || (int) pitch > 127 || ! velocity.isInt() || (int) velocity < 0
                    || (int) velocity > 127)
                    return "a note's pitch or velocity outside 0..127";
            }
    }
    if (notes > 1000000 || clips > 20000)
        return "more notes or clips than one reply may give";
    return {};
}
} // namespace

std::string aiJsonOneInput (const uint8_t* data, size_t size)
{
    const auto reply = replyOf (data, size);
    const auto list = parseJsonSuggestions (reply);
    if (list.size() > (size_t) reply.length())
        return "more suggestions than characters";
    if (! list.empty() && parseJsonSuggestions ("```json\n" + stripCodeFence (reply) + "\n```").size() != list.size())
        return "a fenced reply reads differently";
    return {};
}

std::string aiMarkdownOneInput (const uint8_t* data, size_t size)
{
    const auto list = parseMarkdownSuggestions (replyOf (data, size));
    int64_t notes = 0;
    for (const auto& s : list)
    {
        if (s.action.isEmpty())
            return "a block without an action was kept";
        if (const auto* n = s.details["notes"].getArray())
            notes += n->size();
    }
    return notes > 1000000 ? "more notes than one reply may give" : std::string();
}

std::string aiLaneScoreOneInput (const uint8_t* data, size_t size)
{
    RecentInstrument favourite;
    favourite.favorite = true;
    favourite.instrument.preset = "Warm Pad";
    const std::vector<RecentInstrument> recents { favourite };

    const auto reply = replyOf (data, size);
    for (const int ppq : { 480, 9600 })
        if (auto failure = checkComputedList (parseLaneScore (reply, ppq, recents)); ! failure.empty())
            return "lane score at ppq " + std::to_string (ppq) + ": " + failure;
    return {};
}

std::string aiCompactPitchOneInput (const uint8_t* data, size_t size)
{
    const auto reply = replyOf (data, size);
    for (const int ppq : { 480, 9600 })
        if (auto failure = checkComputedList (CompactPitch::parse (reply, ppq)); ! failure.empty())
            return "CompactPitch at ppq " + std::to_string (ppq) + ": " + failure;
    return {};
}

std::string aiMidiCsvOneInput (const uint8_t* data, size_t size)
{
    const auto reply = replyOf (data, size);
    juce::String diagnostic;
    const auto parsed = parseMidiCsv (reply, 480, &diagnostic);
    if (! parsed.empty() && diagnostic.isNotEmpty())
        return "a read song with a diagnostic";
    if (! diagnostic.isEmpty() && ! diagnostic.startsWith ("Invalid or incomplete MIDICSV at line "))
        return "an unexpected diagnostic";

    const auto repaired = repairMidiCsv (reply, 480);
    juce::String error;
    for (const auto* list : { &parsed, &repaired.suggestions })
    {
        if (auto failure = checkComputedList (*list); ! failure.empty())
            return failure;
        if (! list->empty() && ! suggestionsContainPlayableNotes (*list, error))
            return "a MIDICSV list without a note";
    }
    return {};
}
} // namespace velmora::fuzz
