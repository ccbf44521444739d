#include "ai/service/formats/ReplyFormats.h"
#include "ai/service/formats/ReplyScan.h"

#include <map>
#include <set>

using namespace replyscan;

namespace
{
struct CompactPitchTrackHeader
{
    std::string role, name, templateName, instrumentKind, instrumentPreset, pluginId, pluginProgramName;
    int midiChannel = -1, gmProgram = -1;
    bool present = false;   // some recognised key was given
};

struct CompactNote
{
    int pitch = 60, startTick = 0, durationTick = 480, velocity = 100;
};

struct CompactPitchPhrase
{
    std::vector<CompactNote> notes;   // declared ticks
    int64_t length = 0;
    // What role inference needs of the notes, gathered once.
    int64_t drumLike = 0;
    int lowest = 127, highest = 0;
};

struct CompactPitchPlacement
{
    bool repeat = false;   // REP, else USE
    int track = 1;
    std::string phrase;
    int64_t startOrCount = 0;
};

std::string underscoresToBlanks (sv text)
{
    std::string out (text);
    std::replace (out.begin(), out.end(), '_', ' ');
    return out;
}

// Pieces split at blanks; with grouping, a blank inside double quotes or apostrophes does not split.
std::vector<sv> splitPieces (sv text, bool grouping)
{
    std::vector<sv> pieces;
    char quote = 0;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
    {
        if (i < text.size())
        {
            const char c = text[i];
            if (grouping && (c == '"' || c == '\''))
                quote = quote == 0 ? c : (quote == c ? 0 : quote);
            if (! (isBlank (c) && quote == 0))
                continue;
        }
        if (i > start)
            pieces.push_back (text.substr (start, i - start));
        start = i + 1;
    }
    return pieces;
}

// key=value pairs; keys lower-cased, a later key replaces an earlier one; values unquoted.
std::map<std::string, std::string> parseKeyValueTokens (const std::vector<sv>& pieces)
{
    std::map<std::string, std::string> pairs;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        const auto piece = pieces[i];
        const auto equals = piece.find ('=');
        if (equals == sv::npos || equals == 0)
            continue;
        std::string value (trim (piece.substr (equals + 1)));
        if (! value.empty() && (value.front() == '"' || value.front() == '\''))
        {
            const char quote = value.front();
            while ((value.size() < 2 || value.back() != quote) && i + 1 < pieces.size())
                value += " " + std::string (pieces[++i]);
        }
        pairs[lower (trim (piece.substr (0, equals)))] = std::string (trimUnquoteView (value));
    }
    return pairs;
}

// A piece that is letter L followed by a digit or "-"; its number is the rest.
bool letterToken (sv piece, char letter, int& number)
{
    if (piece.size() < 2 || lowerAscii (piece[0]) != letter || ! ((piece[1] >= '0' && piece[1] <= '9') || piece[1] == '-'))
        return false;
    number = readAtoi (piece.substr (1));
    return true;
}

bool isDrumLikePitch (int pitch)
{
    return pitch == 35 || pitch == 36 || pitch == 38 || pitch == 40 || pitch == 42 || (pitch >= 44 && pitch <= 51);
}

class CompactPitchReader
{
public:
    CompactPitchReader (int projectPpq)
        : targetPpq (std::clamp (projectPpq < 1 ? 480 : projectPpq, 24, 9600)) {}

    std::vector<AISuggestion> parse (sv reply)
    {
        const auto text = normaliseEol (stripFence (reply));
        std::vector<sv> lines;
        for (const auto raw : splitAtLineFeeds (text))
            if (const auto line = trim (raw); ! line.empty())
                lines.push_back (line);

        firstPass (lines);
        secondPass (lines);
        return emit();
    }

private:
    static int trackNumberOf (sv rest)
    {
        const auto pieces = splitPieces (rest, true);
        const int n = pieces.empty() ? 1 : readAtoi (pieces.front());
        return n < 1 ? 1 : n;
    }

    void firstPass (const std::vector<sv>& lines)
    {
        for (const auto line : lines)
        {
            if (startsWith (line, "META "))
            {
                const auto pairs = parseKeyValueTokens (splitPieces (line.substr (5), true));
                if (const auto it = pairs.find ("bpm"); it != pairs.end())
                    tempo = readLeadingDouble (it->second);
                auto ts = pairs.find ("ts");
                if (ts == pairs.end())
                    ts = pairs.find ("sig");
                if (ts != pairs.end())
                    if (const auto slash = ts->second.find ('/'); slash != std::string::npos)
                    {
                        numerator = readAtoi (sv (ts->second).substr (0, slash));
                        denominator = readAtoi (sv (ts->second).substr (slash + 1));
                    }
                if (const auto it = pairs.find ("ppq"); it != pairs.end())
                    setDeclaredPpq (readAtoi (it->second));
                if (const auto it = pairs.find ("key"); it != pairs.end())
                    keyText = it->second;
                if (const auto it = pairs.find ("scale"); it != pairs.end())
                    scaleText = it->second;
            }
            else if (startsWith (line, "BPM "))
                tempo = readLeadingDouble (line.substr (4));
            else if (startsWith (line, "TS "))
            {
                const auto pieces = splitPieces (line.substr (3), false);
                if (pieces.size() >= 2)
                {
                    numerator = readAtoi (pieces[0]);
                    denominator = readAtoi (pieces[1]);
                }
            }
            else if (startsWith (line, "PPQ "))
                setDeclaredPpq (readAtoi (line.substr (4)));
            else if (startsWith (line, "TR "))
            {
                finishPhrase();
                const auto rest = line.substr (3);
                currentTrack = trackNumberOf (rest);
                const auto pieces = splitPieces (rest, true);
                if (pieces.size() > 1)
                    applyTrackHeader (headers[currentTrack], parseKeyValueTokens ({ pieces.begin() + 1, pieces.end() }));
            }
            else if (startsWith (line, "PH "))
            {
                finishPhrase();
                const auto rest = trim (line.substr (3));
                const auto upperRest = upper (rest);
                const auto len = upperRest.find ("LEN ");
                openName = std::string (trim (rest.substr (0, len)));
                openPhrase = {};
                openPhrase.length = len == std::string::npos ? 0 : readAtoi (rest.substr (len + 4));
                phraseOpen = true;
                trackNames[currentTrack].push_back (openName);
            }
            else if (startsWith (line, "N "))
            {
                if (phraseOpen)
                    readNote (line.substr (2));
            }
            else if (line == "END")
                finishPhrase();
            else if (startsWith (line, "REP ") || startsWith (line, "USE "))
            {
                finishPhrase();
                readPlacement (line);
            }
        }
        finishPhrase();
    }

    void setDeclaredPpq (int value) { declaredPpq = value < 1 ? 480 : value; }

    void readNote (sv rest)
    {
        int t = 0, p = 60, l = 480, v = 100, n = 0;
        for (const auto piece : splitPieces (rest, false))
        {
            if (letterToken (piece, 't', n))      t = n;
            else if (letterToken (piece, 'p', n)) p = n;
            else if (letterToken (piece, 'l', n)) l = n;
            else if (letterToken (piece, 'v', n)) v = n;
        }
        // Notes beyond what one reply may expand into are never placed: they are not kept.
        if (storedNotes >= Budget::maxNotes)
            return;
        ++storedNotes;
        openPhrase.notes.push_back ({ std::clamp (p, 0, 127), std::max (t, 0), std::max (l, 1), std::clamp (v, 1, 127) });
        openPhrase.length = std::max (openPhrase.length, (int64_t) t + l);
    }

    void readPlacement (sv line)
    {
        CompactPitchPlacement placement;
        placement.repeat = startsWith (line, "REP ");
        placement.track = currentTrack;
        placement.startOrCount = placement.repeat ? 1 : 0;
        const char letter = placement.repeat ? 'x' : 't';
        for (const auto piece : splitPieces (line.substr (4), false))
        {
            int n = 0;
            if (letterToken (piece, letter, n))
                placement.startOrCount = n;
            else
                placement.phrase = std::string (piece);
        }
        if (placement.phrase.empty() || (placement.repeat && placement.startOrCount <= 0))
            return;
        trackNames[currentTrack].push_back (placement.phrase);
        placements.push_back (std::move (placement));
    }

    void finishPhrase()
    {
        if (phraseOpen && ! openName.empty())
        {
            for (const auto& n : openPhrase.notes)
            {
                openPhrase.drumLike += isDrumLikePitch (n.pitch) ? 1 : 0;
                openPhrase.lowest = std::min (openPhrase.lowest, n.pitch);
                openPhrase.highest = std::max (openPhrase.highest, n.pitch);
            }
            phrases[openName] = std::move (openPhrase);
        }
        phraseOpen = false;
        openName.clear();
        openPhrase = {};
    }

    static void applyTrackHeader (CompactPitchTrackHeader& header, const std::map<std::string, std::string>& pairs)
    {
        const auto first = [&pairs] (std::initializer_list<const char*> keys) -> const std::string*
        {
            for (const auto* key : keys)
                if (const auto it = pairs.find (key); it != pairs.end())
                    return &it->second;
            return nullptr;
        };
        const auto mark = [&header] { header.present = true; };

        if (const auto* v = first ({ "role" }))
        {
            auto role = lower (*v);
            if (role == "drum") role = "drums";
            else if (role == "lead") role = "melody";
            else if (role == "keys" || role == "harmony") role = "chords";
            if (role == "melody" || role == "drums" || role == "bass" || role == "chords" || role == "pad" || role == "other")
                header.role = role;
            mark();
        }
        if (const auto* v = first ({ "name" }))                          { header.name = underscoresToBlanks (*v); mark(); }
        if (const auto* v = first ({ "ch", "channel", "midichannel" }))  { header.midiChannel = std::clamp (readAtoi (*v), 1, 16); mark(); }
        if (const auto* v = first ({ "gm", "gmprogram" }))               { header.gmProgram = std::clamp (readAtoi (*v), 0, 127); mark(); }
        if (const auto* v = first ({ "template", "templatename" }))      { header.templateName = underscoresToBlanks (*v); mark(); }
        if (const auto* v = first ({ "kind", "instrumentkind" }))        { header.instrumentKind = lower (*v); mark(); }
        if (const auto* v = first ({ "preset", "instrumentpreset" }))    { header.instrumentPreset = underscoresToBlanks (*v); mark(); }
        if (const auto* v = first ({ "plugin", "pluginid" }))            { header.pluginId = *v; mark(); }
        if (const auto* v = first ({ "program", "pluginprogramname" }))  { header.pluginProgramName = underscoresToBlanks (*v); mark(); }

        if (const auto* v = first ({ "inst", "instrument" }))
        {
            const sv value = *v;
            const auto low = lower (value);
            if (startsWith (low, "template:"))
                header.templateName = underscoresToBlanks (trimUnquoteView (value.substr (9)));
            else if (startsWith (low, "gm:"))
            {
                header.instrumentKind = "builtin_synth";
                header.gmProgram = std::clamp (readAtoi (value.substr (3)), 0, 127);
            }
            else if (startsWith (low, "vst3:"))
            {
                header.instrumentKind = "vst3";
                header.pluginId = std::string (value.substr (5));
            }
            else if (startsWith (low, "vst:"))
            {
                header.instrumentKind = "vst3";
                header.pluginId = std::string (value.substr (4));
            }
            else if (low == "builtin" || low == "builtin-synth" || low == "builtin_synth" || low == "synth")
                header.instrumentKind = "builtin_synth";
            else if (low == "vst3" || low == "vst")
                header.instrumentKind = "vst3";
            else
                header.instrumentPreset = underscoresToBlanks (value);
            mark();
        }
    }

    void secondPass (const std::vector<sv>& lines)
    {
        int track = 1;
        for (const auto line : lines)
        {
            if (startsWith (line, "TR "))
            {
                track = trackNumberOf (line.substr (3));
                trackSet.insert (track);
            }
            else if (startsWith (line, "PH "))
            {
                const auto rest = trim (line.substr (3));
                const auto len = upper (rest).find ("LEN ");
                definitions.emplace_back (track, std::string (trim (rest.substr (0, len))));
                trackSet.insert (track);
            }
        }
        for (const auto& placement : placements)
        {
            trackSet.insert (placement.track);
            referenced.insert (placement.phrase);
        }
    }

    int64_t scaled (int64_t declared) const
    {
        if (declaredPpq == targetPpq)
            return declared;
        return roundHalfAway ((double) declared * targetPpq / declaredPpq);
    }

    // The notes of a phrase as written into every clip of it (shared by its placements).
    const juce::var& notesOf (const std::string& name, const CompactPitchPhrase& phrase)
    {
        auto& cached = noteLists[name];
        if (cached.isVoid())
        {
            juce::Array<juce::var> notes;
            notes.ensureStorageAllocated ((int) phrase.notes.size());
            for (const auto& n : phrase.notes)
                notes.add (noteObject (n.pitch, clampTick (scaled (n.startTick)), clampTick (scaled (n.durationTick), 1), n.velocity));
            cached = makeDetailsObject ({ { Keys::get().notes, notes } });
        }
        return cached;
    }

    // False once nothing more fits.
    bool placePhrase (std::vector<AISuggestion>& out, const std::string& name, const CompactPitchPhrase& phrase, int64_t start)
    {
        const auto noteCount = (int64_t) phrase.notes.size();
        if (! budget.clipFits() || noteCount > budget.notesLeft())
            return false;
        ++budget.clips;
        budget.notes += noteCount;
        const auto& actions = Actions::get();
        out.push_back (makeSuggestion (actions.addClip, makeClipDetails (actions.clipName, clampTick (start), clampTick (scaled (phrase.length), 1))));
        if (noteCount > 0)
            out.push_back (makeSuggestion (actions.addNotes, notesOf (name, phrase)));
        return true;
    }

    int nextChannel()
    {
        if (channelCounter == 10)
            channelCounter = 11;
        const int channel = std::min (channelCounter, 16);
        if (channelCounter < 16)
            ++channelCounter;
        return channel;
    }

    AISuggestion buildAddTrackSuggestion (int track)
    {
        const auto headerIt = headers.find (track);
        const CompactPitchTrackHeader* header = headerIt != headers.end() && headerIt->second.present ? &headerIt->second : nullptr;

        std::string role;
        if (header != nullptr && ! header->role.empty())
            role = header->role;
        else if (header != nullptr && header->midiChannel == 10)
            role = "drums";
        else
        {
            int64_t total = 0, drumLike = 0;
            int lowest = 127, highest = 0;
            if (const auto names = trackNames.find (track); names != trackNames.end())
                for (const auto& name : names->second)
                    if (const auto phrase = phrases.find (name); phrase != phrases.end() && ! phrase->second.notes.empty())
                    {
                        total += (int64_t) phrase->second.notes.size();
                        drumLike += phrase->second.drumLike;
                        lowest = std::min (lowest, phrase->second.lowest);
                        highest = std::max (highest, phrase->second.highest);
                    }
            role = total == 0 ? "melody" : drumLike > total / 2 ? "drums" : highest < 60 ? "bass" : highest - lowest > 24 ? "chords" : "melody";
        }
        role = trackRole (role);

        std::string name;
        int channel = 0, program = -1;
        if (role == "drums")      { name = "GM Drums"; channel = 10; }
        else if (role == "bass")  { name = "Bass"; channel = 1; program = 33; }
        else if (role == "chords") { name = "Electric Piano"; channel = nextChannel(); program = 4; }
        else if (role == "pad")   { name = "Synth Pad"; channel = nextChannel(); program = 89; }
        else                      { name = "Lead Synth"; channel = nextChannel(); program = 80; }

        if (header != nullptr)
        {
            if (! header->name.empty())
                name = header->name;
            if (header->midiChannel >= 1 && header->midiChannel <= 16)
                channel = header->midiChannel;
            if (header->gmProgram >= 0 && header->gmProgram <= 127)
                program = header->gmProgram;
        }

        if (role == "drums")
        {
            if (equalsIgnoreCase (name, "Drums") || name == "Track " + std::to_string (track))
                name = "GM Drums";
            channel = 10;
            program = -1;
        }
        else
        {
            channel = std::clamp (channel, 1, 16);
            if (channel == 10)
                channel = 1;
        }

        const auto& k = Keys::get();
        auto* details = new juce::DynamicObject();
        details->setProperty (k.name, str (name));
        details->setProperty (k.role, str (role));
        details->setProperty (k.midiChannel, channel);
        if (program >= 0)
            details->setProperty (k.gmProgram, program);
        if (header != nullptr)
        {
            const std::pair<const juce::Identifier&, const std::string&> texts[] {
                { k.instrumentKind, header->instrumentKind }, { k.instrumentPreset, header->instrumentPreset },
                { k.templateName, header->templateName }, { k.pluginId, header->pluginId },
                { k.pluginProgramName, header->pluginProgramName },
            };
            for (const auto& [key, value] : texts)
                if (! value.empty())
                    details->setProperty (key, str (value));
        }
        return makeSuggestion ("ADD_TRACK", juce::var (details));
    }

    std::vector<AISuggestion> emit()
    {
        const auto& k = Keys::get();
        std::vector<AISuggestion> out;
        // Room for the most the list can hold: one entry per track, two per clip up to the budget
        // (a phrase defined and not placed gets one clip). Only what is written gets touched.
        auto clipRoom = (int64_t) definitions.size();
        for (const auto& placement : placements)
            clipRoom = std::min<int64_t> (Budget::maxClips, clipRoom + (placement.repeat ? placement.startOrCount : 1));
        out.reserve (3 + trackSet.size() + 2 * (size_t) std::min<int64_t> (Budget::maxClips, clipRoom));
        if (tempo >= 20.0 && tempo <= 300.0)
            out.push_back (makeSuggestion ("SET_TEMPO", makeDetailsObject ({ { k.bpm, tempo } })));
        if (numerator >= 1 && numerator <= 16 && (denominator == 2 || denominator == 4 || denominator == 8 || denominator == 16))
            out.push_back (makeSuggestion ("SET_TIME_SIGNATURE", makeDetailsObject ({ { k.numerator, numerator }, { k.denominator, denominator } })));
        if (! keyText.empty() || ! scaleText.empty())
        {
            auto* details = new juce::DynamicObject();
            if (const int root = keyRootPitchClass (keyText); root >= 0)
                details->setProperty (k.keyRootNote, root);
            else if (! trim (keyText).empty())
                details->setProperty (k.key, str (keyText));
            if (! scaleText.empty())
                details->setProperty (k.scale, str (scaleText).toLowerCase());
            out.push_back (makeSuggestion ("SET_KEY_SCALE", juce::var (details)));
        }

        // Definitions and placements by track, in line order.
        std::map<int, std::vector<const std::string*>> definedOn;
        std::map<int, std::vector<const CompactPitchPlacement*>> placedOn;
        for (const auto& [track, name] : definitions)
            definedOn[track].push_back (&name);
        for (const auto& placement : placements)
            placedOn[placement.track].push_back (&placement);

        bool room = true;
        for (const int track : trackSet)
        {
            out.push_back (buildAddTrackSuggestion (track));
            for (const auto* name : definedOn[track])
            {
                if (! room || referenced.count (*name) > 0)
                    continue;
                if (const auto phrase = phrases.find (*name); phrase != phrases.end())
                    room = placePhrase (out, *name, phrase->second, 0);
            }
            for (const auto* p : placedOn[track])
            {
                const auto& placement = *p;
                if (! room)
                    continue;
                const auto phrase = phrases.find (placement.phrase);
                if (phrase == phrases.end())
                    continue;
                if (! placement.repeat)
                {
                    room = placePhrase (out, placement.phrase, phrase->second, scaled (placement.startOrCount));
                    continue;
                }
                // Back to back from tick 0, until a clip would start past the song's end.
                int64_t start = 0;
                for (int64_t r = 0; r < placement.startOrCount && room; ++r, start += phrase->second.length)
                {
                    const auto at = scaled (start);
                    if (at > maxProjectTick)
                        break;
                    room = placePhrase (out, placement.phrase, phrase->second, at);
                }
            }
        }
        return out;
    }

    const int targetPpq;
    int declaredPpq = 480;
    double tempo = 0.0;
    int numerator = 0, denominator = 0;
    std::string keyText, scaleText;

    int currentTrack = 1;
    bool phraseOpen = false;
    std::string openName;
    CompactPitchPhrase openPhrase;
    int64_t storedNotes = 0;

    std::map<int, CompactPitchTrackHeader> headers;
    std::map<std::string, CompactPitchPhrase> phrases;
    std::vector<CompactPitchPlacement> placements;
    std::map<int, std::vector<std::string>> trackNames;
    std::vector<std::pair<int, std::string>> definitions;
    std::set<int> trackSet;
    std::set<std::string> referenced;

    Budget budget;
    int channelCounter = 2;
    std::map<std::string, juce::var> noteLists;
};
} // namespace

std::vector<AISuggestion> CompactPitch::parse (const juce::String& reply, int projectPpq)
{
    const auto bytes = utf8 (reply);
    if (tooLong (bytes))
        return {};
    return CompactPitchReader (projectPpq).parse (bytes);
}
