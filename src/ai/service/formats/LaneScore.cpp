#include "ai/service/formats/ReplyFormats.h"
#include "ai/service/formats/ReplyScan.h"
#include "model/RecentInstrumentStore.h"

#include <map>

using namespace replyscan;

namespace
{
constexpr size_t maxPhraseEvents = 65536;
constexpr size_t maxEventsPerReply = 1000000;

struct LaneTrackSpec
{
    std::string id, role { "melody" }, name, instrumentKind { "builtin_synth" };
    std::string instrumentPreset, templateName, collectionEntryId, favoriteLabel, pluginId;
    int channel = -1, gmProgram = -1;
};

struct LaneEvent
{
    int position = 0, pitch = 60, duration = 1, velocity = 100;
};

struct LanePhrase
{
    std::string id, trackId;
    int lengthBars = 1;
    std::vector<LaneEvent> events;
};

struct LanePlacement
{
    std::string phraseId, trackId;
    int startBar = 1, count = 1, transpose = 0, velocityOffset = 0;
};

std::string underscoresToSpaces (sv text)
{
    std::string out (text);
    std::replace (out.begin(), out.end(), '_', ' ');
    return out;
}

// Split at every space; either quote character switches quoting, and stays in the token.
std::vector<sv> laneTokens (sv text)
{
    text = trim (text);
    std::vector<sv> tokens;
    if (text.empty())
        return tokens;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
    {
        if (i < text.size() && (text[i] == '"' || text[i] == '\''))
            quoted = ! quoted;
        if (i == text.size() || (text[i] == ' ' && ! quoted))
        {
            tokens.push_back (text.substr (start, i - start));
            start = i + 1;
        }
    }
    return tokens;
}

// Walks a line's tokens and offers each to keys: key=value, keyValue, or key followed by the value.
class KeyTokens
{
public:
    explicit KeyTokens (std::vector<sv> tokens, size_t first = 0) : tokens (std::move (tokens)), index (first) {}

    bool done() const noexcept { return index >= tokens.size(); }
    sv current() const noexcept { return tokens[index]; }
    bool hasNext() const noexcept { return index + 1 < tokens.size(); }
    sv next() const noexcept { return tokens[index + 1]; }
    void skip (size_t n = 1) noexcept { index += n; }

    // The value the current token gives for key k (lower case); empty when it gives none.
    // consumesNext tells that the value is the following token.
    sv valueFor (sv k, bool& consumesNext) const
    {
        consumesNext = false;
        const auto token = trim (current());
        if (startsWithIgnoreCase (token, k) && token.size() > k.size())
        {
            if (token[k.size()] == '=')
                return trim (token.substr (k.size() + 1));
            return trim (token.substr (k.size()));
        }
        if (equalsIgnoreCase (token, k) && hasNext())
        {
            consumesNext = true;
            return trim (next());
        }
        return {};
    }

    // Offers the current token to the keys in order; calls apply (key index, value) for the first
    // that gives a value and moves past what it used. Returns false when no key took the token.
    template <typename Apply>
    bool offer (std::initializer_list<sv> keys, Apply&& apply)
    {
        int i = 0;
        for (const auto key : keys)
        {
            bool consumesNext = false;
            if (const auto value = valueFor (key, consumesNext); ! value.empty())
            {
                apply (i, value);
                skip (consumesNext ? 2 : 1);
                return true;
            }
            ++i;
        }
        skip();
        return false;
    }

private:
    std::vector<sv> tokens;
    size_t index;
};

int readIntAfterEquals (sv value)
{
    if (startsWith (value, "="))
        value = trim (value.substr (1));
    return value.empty() ? 0 : readAtoi (value);
}

int clampInt (int64_t value, int64_t lo, int64_t hi) { return (int) std::clamp (value, lo, hi); }

int parseLanePitch (sv rawToken, int pitch)
{
    const auto token = trim (trimUnquoteView (rawToken));
    if (token.empty())
        return pitch;

    const auto low = lower (token);
    static constexpr std::pair<const char*, int> drums[] {
        { "k", 36 }, { "kick", 36 }, { "bd", 36 }, { "s", 38 }, { "sn", 38 }, { "snare", 38 }, { "h", 42 }, { "hh", 42 },
        { "hat", 42 }, { "oh", 46 }, { "openhat", 46 }, { "open_hat", 46 }, { "c", 49 }, { "cr", 49 }, { "crash", 49 },
        { "r", 51 }, { "ride", 51 }, { "t", 45 }, { "tom", 45 }, { "cl", 39 }, { "clap", 39 },
    };
    for (const auto& [name, note] : drums)
        if (low == name)
            return note;

    if (token.find_first_not_of ("0123456789+-") == sv::npos)
        return std::clamp (readAtoi (token), 0, 127);

    const auto up = upper (token);
    if (up.size() < 2 || up[0] < 'A' || up[0] > 'G')
        return pitch;
    static constexpr int classes[] { 9, 11, 0, 2, 4, 5, 7 };   // A B C D E F G
    int pitchClass = classes[up[0] - 'A'];
    size_t rest = 1;
    if (up[1] == '#')      { ++pitchClass; rest = 2; }
    else if (up[1] == 'B') { --pitchClass; rest = 2; }
    const auto octaveText = trim (sv (up).substr (rest));
    if (octaveText.empty())
        return pitch;
    const int64_t octave = readAtoi (octaveText);
    return clampInt (12 * (octave + 1) + ((pitchClass % 12) + 12) % 12, 0, 127);
}

class LaneScoreReader
{
public:
    LaneScoreReader (int projectPpq, const std::vector<RecentInstrument>& recents)
        : projectPpq (projectPpq), recents (recents) {}

    std::vector<AISuggestion> parse (sv reply)
    {
        const auto text = normaliseEol (stripFence (reply));
        for (const auto raw : splitAtLineFeeds (text))
            readLine (trim (raw));
        return build();
    }

private:
    void readLine (sv line)
    {
        if (line.empty())
            return;
        if (startsWith (line, "@"))
            readHeader (line.substr (1));
        else if (startsWith (line, "T "))
            readTrack (line.substr (2));
        else if (startsWith (line, "P "))
            readPhrase (line.substr (2));
        else if (startsWith (line, "r ") || startsWith (line, "p ") || startsWith (line, "d ") || startsWith (line, "v "))
            applyLaneTokens (line[0], laneTokens (line.substr (2)));
        else if (startsWith (line, "U "))
            readPlacement (line.substr (2));
    }

    void readHeader (sv rest)
    {
        KeyTokens tokens (laneTokens (rest));
        while (! tokens.done())
            tokens.offer ({ "bpm", "ppq", "g", "ts", "key", "scale" }, [this] (int key, sv value)
            {
                switch (key)
                {
                    case 0: bpm = (float) readLeadingDouble (value); break;
                    case 1: declaredPpq = std::max (1, readAtoi (value)); break;
                    case 2: grid = std::max (1, readAtoi (value)); break;
                    case 3:
                        if (const auto slash = value.find ('/'); slash != sv::npos)
                        {
                            numerator = std::max (1, readAtoi (value.substr (0, slash)));
                            const auto second = value.substr (slash + 1);
                            denominator = std::max (1, readAtoi (second.substr (0, second.find ('/'))));
                        }
                        break;
                    case 4:
                        if (const auto colon = value.find (':'); colon != sv::npos)
                        {
                            keyRoot = std::string (value.substr (0, colon));
                            scale = lower (value.substr (colon + 1));
                        }
                        else
                        {
                            keyRoot = std::string (value);
                        }
                        break;
                    default: scale = lower (value); break;
                }
            });
    }

    LaneTrackSpec& getOrCreateLaneTrack (sv rawId)
    {
        auto id = std::string (trim (rawId));
        if (id.empty())
            id = "track" + std::to_string (trackOrder.size() + 1);
        auto found = tracks.find (id);
        if (found == tracks.end())
        {
            LaneTrackSpec spec;
            spec.id = id;
            spec.name = underscoresToSpaces (trimUnquoteView (id));
            found = tracks.emplace (id, std::move (spec)).first;
            trackOrder.push_back (id);
        }
        return found->second;
    }

    bool isFavoriteInstrumentLabel (const juce::String& text) const
    {
        for (const auto& recent : recents)
        {
            if (! recent.favorite)
                continue;
            const auto& instrument = recent.instrument;
            juce::String label;
            if (instrument.kind != "vst3" && instrument.kind != "vst")
            {
                label = instrument.preset.trim();
                if (label.isEmpty())
                    label = "Built-in Synth";
            }
            else
            {
                label = instrument.preset.trim();
                if (label.isEmpty())
                    label = instrument.pluginId;
                const auto program = instrument.pluginProgramName.trim();
                if (program.isNotEmpty() && program != label && ! program.equalsIgnoreCase ("Default")
                    && ! program.equalsIgnoreCase ("Init"))
                    label << " / " << program;
            }
            if (label == text)
                return true;
        }
        return false;
    }

    void applyInstrumentSpec (LaneTrackSpec& spec, sv rawValue) const
    {
        const auto value = trim (trimUnquoteView (rawValue));
        if (value.empty())
            return;
        const auto low = lower (value);
        const auto named = [&value] (size_t prefix) { return underscoresToSpaces (trimUnquoteView (value.substr (prefix))); };

        if (startsWith (low, "template:"))
            spec.templateName = named (9);
        else if (startsWith (low, "collection:"))
            spec.collectionEntryId = named (11);
        else if (startsWith (low, "favorite:"))
            spec.favoriteLabel = named (9);
        else if (startsWith (low, "gm:"))
        {
            spec.instrumentKind = "builtin_synth";
            spec.gmProgram = std::clamp (readAtoi (value.substr (3)), 0, 127);
            spec.instrumentPreset = "GM " + std::to_string (spec.gmProgram);
        }
        else if (startsWith (low, "vst3:"))
        {
            spec.instrumentKind = "vst3";
            spec.pluginId = std::string (value.substr (5));
        }
        else if (startsWith (low, "vst:"))
        {
            spec.instrumentKind = "vst3";
            spec.pluginId = std::string (value.substr (4));
        }
        else if (isFavoriteInstrumentLabel (str (value)))
            spec.favoriteLabel = underscoresToSpaces (value);
        else
        {
            spec.instrumentPreset = underscoresToSpaces (value);
            spec.instrumentKind = "builtin_synth";
        }
    }

    void readTrack (sv rest)
    {
        auto list = laneTokens (rest);
        if (list.empty())
            return;
        auto& spec = getOrCreateLaneTrack (list.front());
        currentTrack = spec.id;
        KeyTokens tokens (std::move (list), 1);
        while (! tokens.done())
            tokens.offer ({ "role", "name", "inst", "ch", "gm" }, [this, &spec] (int key, sv value)
            {
                switch (key)
                {
                    case 0: spec.role = trackRole (value); break;
                    case 1: spec.name = underscoresToSpaces (trimUnquoteView (value)); break;
                    case 2: applyInstrumentSpec (spec, value); break;
                    case 3: spec.channel = std::clamp (readAtoi (value), 1, 16); break;
                    default: spec.gmProgram = std::clamp (readAtoi (value), 0, 127); break;
                }
            });
    }

    // Grows the phrase's events within the per-phrase limit and the reply's allowance of events
    // made (copies of derived phrases included), so that no line pattern repeats unbounded work.
    void resizeEvents (LanePhrase& phrase, size_t wanted)
    {
        const auto have = phrase.events.size();
        const auto size = std::min ({ wanted, maxPhraseEvents, have + (maxEventsPerReply - eventsMade) });
        if (size > have)
        {
            phrase.events.resize (size);
            eventsMade += size - have;
        }
    }

    void readPhrase (sv rest)
    {
        auto list = laneTokens (rest);
        if (list.empty())
            return;
        LanePhrase phrase;
        phrase.id = std::string (trim (list.front()));
        phrase.trackId = currentTrack.empty() ? "track1" : currentTrack;
        const LanePhrase* base = nullptr;

        KeyTokens tokens (std::move (list), 1);
        while (! tokens.done())
        {
            if (tokens.current() == "=" && tokens.hasNext())
            {
                if (const auto found = phrases.find (std::string (trim (tokens.next()))); found != phrases.end())
                {
                    base = &found->second;
                    phrase.trackId = found->second.trackId;
                    phrase.lengthBars = found->second.lengthBars;
                    if (! currentTrack.empty())
                        phrase.trackId = currentTrack;
                }
                tokens.skip (2);
                continue;
            }
            tokens.offer ({ "track", "len" }, [&phrase] (int key, sv value)
            {
                if (key == 0)
                    phrase.trackId = std::string (value);
                else
                    phrase.lengthBars = std::max (1, readAtoi (value));
            });
        }

        // Replace what the map held under this id, then take over the base's events.
        const auto copied = base != nullptr ? std::min (base->events.size(), maxEventsPerReply - eventsMade) : size_t (0);
        std::vector<LaneEvent> baseEvents (base != nullptr ? base->events.begin() : std::vector<LaneEvent>::const_iterator(),
                                           base != nullptr ? base->events.begin() + (std::ptrdiff_t) copied : std::vector<LaneEvent>::const_iterator());
        eventsMade += copied;
        auto& slot = phrases[phrase.id];
        slot = std::move (phrase);
        slot.events = std::move (baseEvents);
        currentPhrase = &slot;
        getOrCreateLaneTrack (slot.trackId);
    }

    void applyLaneTokens (char lane, const std::vector<sv>& tokens)
    {
        if (currentPhrase == nullptr)
            return;
        auto& events = currentPhrase->events;
        resizeEvents (*currentPhrase, tokens.size());
        const auto count = std::min (tokens.size(), events.size());
        for (size_t i = 0; i < count; ++i)
        {
            const auto token = tokens[i];
            if (token == ".")
                continue;
            auto& e = events[i];
            const bool offset = ! token.empty() && (token.front() == '+' || token.front() == '-');
            const int64_t n = readAtoi (token);
            constexpr int64_t top = std::numeric_limits<int>::max();
            switch (lane)
            {
                case 'r': e.position = clampInt (offset ? e.position + n : n, 0, top); break;
                case 'd': e.duration = clampInt (offset ? e.duration + n : n, 1, top); break;
                case 'v': e.velocity = clampInt (offset ? e.velocity + n : n, 1, 127); break;
                default:  e.pitch = offset ? clampInt (e.pitch + n, 0, 127) : parseLanePitch (token, e.pitch); break;
            }
        }
    }

    void readPlacement (sv rest)
    {
        auto list = laneTokens (rest);
        if (list.empty())
            return;
        LanePlacement placement;
        placement.phraseId = std::string (trim (list.front()));
        const auto phrase = phrases.find (placement.phraseId);
        placement.trackId = phrase != phrases.end() ? phrase->second.trackId : currentTrack;

        KeyTokens tokens (std::move (list), 1);
        while (! tokens.done())
            tokens.offer ({ "track", "b", "x", "tr", "v" }, [&placement] (int key, sv value)
            {
                switch (key)
                {
                    case 0: placement.trackId = std::string (value); break;
                    case 1: placement.startBar = std::max (1, readAtoi (value)); break;
                    case 2: placement.count = std::max (1, readAtoi (value)); break;
                    case 3: placement.transpose = readIntAfterEquals (value); break;
                    default: placement.velocityOffset = readIntAfterEquals (value); break;
                }
            });
        if (! placement.phraseId.empty())
            placements.push_back (std::move (placement));
    }

    // listedBefore: the number of suggestions listed before this one.
    AISuggestion buildLaneAddTrack (size_t listedBefore, const LaneTrackSpec& spec) const
    {
        const auto& k = Keys::get();
        const auto role = trackRole (spec.role);
        auto* details = new juce::DynamicObject();
        details->setProperty (k.name, str (! spec.name.empty() ? spec.name : underscoresToSpaces (trimUnquoteView (spec.id))));
        details->setProperty (k.role, str (role));

        int channel = 10;
        if (role != "drums")
        {
            channel = spec.channel >= 1 && spec.channel <= 16 ? spec.channel : (int) std::min<size_t> (listedBefore + 1, 16);
            if (channel == 10)
                channel = 1;
        }
        details->setProperty (k.midiChannel, channel);
        details->setProperty (k.instrumentKind, str (spec.instrumentKind.empty() ? "builtin_synth" : spec.instrumentKind));
        if (! spec.instrumentPreset.empty())
            details->setProperty (k.instrumentPreset, str (spec.instrumentPreset));
        else if (role == "drums")
            details->setProperty (k.instrumentPreset, "GM Drums");

        const std::pair<const juce::Identifier&, const std::string&> optional[] {
            { k.templateName, spec.templateName }, { k.collectionEntryId, spec.collectionEntryId },
            { k.favoriteLabel, spec.favoriteLabel }, { k.pluginId, spec.pluginId },
        };
        for (const auto& [key, value] : optional)
            if (! value.empty())
                details->setProperty (key, str (value));

        if (spec.gmProgram >= 0)
            details->setProperty (k.gmProgram, spec.gmProgram);
        else if (role != "drums")
            details->setProperty (k.gmProgram, role == "bass" ? 33 : role == "chords" ? 4 : role == "pad" ? 89 : role == "melody" ? 80 : -1);
        return makeSuggestion ("ADD_TRACK", juce::var (details), str (spec.id));
    }

    std::vector<AISuggestion> build()
    {
        std::vector<AISuggestion> out;
        if (trackOrder.empty() || phrases.empty())
            return out;

        const int targetPpq = std::clamp (projectPpq >= 1 ? projectPpq : declaredPpq, 24, 9600);
        if (declaredPpq != targetPpq)
            juce::Logger::writeToLog ("[AI] Lane score declared ppq" + juce::String (declaredPpq)
                                      + ", rescaled onto the project's ppq" + juce::String (targetPpq));

        const double quartersPerBar = std::max (0.25, numerator * 4.0 / std::max (1, denominator));
        const int64_t barTicks = std::max<int64_t> (1, roundHalfAway (targetPpq * quartersPerBar));
        const int64_t stepTicks = std::max<int64_t> (1, barTicks / std::max (1, grid));

        if (placements.empty())
            for (const auto& [id, phrase] : phrases)
                placements.push_back ({ id, phrase.trackId, 1, 1, 0, 0 });

        // Room for the most the list can hold: one entry per track, two per clip up to the budget.
        // Only what is written gets touched, so a reply of 20,000 clips fills one block instead of
        // growing through copies of the list.
        int64_t clipRoom = 0;
        for (const auto& placement : placements)
            clipRoom = std::min<int64_t> (Budget::maxClips, clipRoom + placement.count);
        out.reserve (3 + trackOrder.size() + 2 * (size_t) clipRoom);

        const auto& k = Keys::get();
        if (bpm >= 20.0f && bpm <= 300.0f)
            out.push_back (makeSuggestion ("SET_TEMPO", makeDetailsObject ({ { k.bpm, (double) bpm } })));
        if (numerator >= 1 && numerator <= 16 && (denominator == 2 || denominator == 4 || denominator == 8 || denominator == 16))
            out.push_back (makeSuggestion ("SET_TIME_SIGNATURE", makeDetailsObject ({ { k.numerator, numerator }, { k.denominator, denominator } })));
        if (! keyRoot.empty() || ! scale.empty())
        {
            auto* details = new juce::DynamicObject();
            if (const int root = keyRootPitchClass (keyRoot); root >= 0)
                details->setProperty (k.keyRootNote, root);
            else if (! keyRoot.empty())
                details->setProperty (k.key, str (keyRoot));
            if (! scale.empty())
                details->setProperty (k.scale, str (scale));
            out.push_back (makeSuggestion ("SET_KEY_SCALE", juce::var (details)));
        }

        // Placements by the track they land on, in line order.
        std::map<std::string, std::vector<std::pair<const LanePlacement*, const LanePhrase*>>> byTrack;
        for (const auto& placement : placements)
            if (const auto phrase = phrases.find (placement.phraseId); phrase != phrases.end())
                byTrack[placement.trackId.empty() ? phrase->second.trackId : placement.trackId].emplace_back (&placement, &phrase->second);

        // A track's clips go straight into the list behind a place kept for its ADD_TRACK, which
        // is filled in (or the whole stretch taken back) once the track's clips are known.
        const auto& addClip = Actions::get().addClip;
        const auto& addNotes = Actions::get().addNotes;
        Budget budget;
        for (const auto& trackId : trackOrder)
        {
            const auto trackAt = out.size();
            out.emplace_back();
            int64_t notesOnTrack = 0;
            const auto id = str (trackId);
            for (const auto& [placement, phrase] : byTrack[trackId])
            {
                juce::var notes;   // made at the first clip that fits
                const juce::var clipName (str (phrase->id));
                const auto noteCount = (int64_t) phrase->events.size();
                const auto lengthTick = clampTick (multiplySaturated (barTicks, phrase->lengthBars), 1);
                for (int64_t r = 0; r < placement->count; ++r)
                {
                    // Bars from the song's start; repetition stops once a clip would start past its end.
                    const int64_t bar = r * phrase->lengthBars + placement->startBar - 1;
                    const auto start = multiplySaturated (barTicks, bar);
                    if (start > maxProjectTick || ! budget.clipFits() || noteCount > budget.notesLeft())
                        break;
                    ++budget.clips;
                    budget.notes += noteCount;
                    notesOnTrack += noteCount;
                    if (notes.isVoid())
                        notes = notesOf (*placement, *phrase, stepTicks);

                    auto& clip = out.emplace_back();
                    clip.action = addClip;
                    clip.details = makeClipDetails (clipName, clampTick (start), lengthTick);
                    clip.trackId = id;
                    auto& clipNotes = out.emplace_back();
                    clipNotes.action = addNotes;
                    clipNotes.details = notes;
                    clipNotes.trackId = id;
                }
            }
            if (notesOnTrack == 0)
                out.resize (trackAt);
            else
                out[trackAt] = buildLaneAddTrack (trackAt, tracks.at (trackId));
        }
        return out;
    }

    // The notes of every repetition of one placement (shared by them).
    static juce::var notesOf (const LanePlacement& placement, const LanePhrase& phrase, int64_t stepTicks)
    {
        juce::Array<juce::var> notes;
        notes.ensureStorageAllocated ((int) phrase.events.size());
        for (const auto& e : phrase.events)
            notes.add (noteObject (clampInt ((int64_t) e.pitch + placement.transpose, 0, 127),
                                   clampTick (multiplySaturated (stepTicks, e.position)),
                                   clampTick (multiplySaturated (stepTicks, e.duration), 1),
                                   clampInt ((int64_t) e.velocity + placement.velocityOffset, 1, 127)));
        return makeDetailsObject ({ { Keys::get().notes, notes } });
    }

    const int projectPpq;
    const std::vector<RecentInstrument>& recents;

    float bpm = 0.0f;
    int declaredPpq = 480, grid = 16, numerator = 4, denominator = 4;
    std::string keyRoot, scale, currentTrack;
    std::vector<std::string> trackOrder;
    std::map<std::string, LaneTrackSpec> tracks;
    std::map<std::string, LanePhrase> phrases;
    LanePhrase* currentPhrase = nullptr;
    size_t eventsMade = 0;
    std::vector<LanePlacement> placements;
};
} // namespace

std::vector<AISuggestion> parseLaneScore (const juce::String& reply, int projectPpq,
                                          const std::vector<RecentInstrument>& recentInstruments)
{
    const auto bytes = utf8 (reply);
    if (tooLong (bytes))
        return {};
    return LaneScoreReader (projectPpq, recentInstruments).parse (bytes);
}
