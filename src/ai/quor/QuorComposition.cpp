#include "ai/quor/QuorComposition.h"
#include "core/NumberText.h"

#include "core/RoundHalfEven.h"

#include "ai/quor/QuorSongState.h"
#include "ai/quor/QuorSoundSelection.h"
#include "ai/service/prompts/RequestIntent.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

juce::var buildChoiceCriteria (const std::vector<std::pair<juce::String, juce::String>>& pairs)
{
    auto* criteria = new juce::DynamicObject();
    juce::var result (criteria);
    for (const auto& [id, description] : pairs)
        criteria->setProperty (id, description);
    return result;
}

namespace QuorCommands
{
namespace
{
constexpr int composeTicksPerQuarter = 480;
constexpr int composeMaxBars = 2048;

const char* const composeNoteTupleFormat = "[trackId, absoluteStartTick, durationTicks, MIDI pitch, velocity], PPQ=480";


juce::String composeFourDecimals (double value)
{
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%.4f", value);
    return buffer;
}

juce::String composeShortNumber (double value)
{
    char buffer[64];
    std::snprintf (buffer, sizeof (buffer), "%g", value);
    return buffer;
}

bool composeIsWholeNumber (double value) { return std::isfinite (value) && value == std::floor (value); }

// The number written just before the first occurrence of word (white space between allowed):
// the longest run of the allowed characters ending there, read as a decimal. 0 when the word
// is missing, the run is empty or the value is not finite.
double composeNumberBeforeWord (const juce::String& text, const juce::String& word, bool allowPoint)
{
    const int at = text.indexOfIgnoreCase (word);
    if (at < 0)
        return 0.0;
    int end = at;
    while (end > 0 && juce::CharacterFunctions::isWhitespace (text[end - 1]))
        --end;
    int start = end;
    while (start > 0)
    {
        const auto c = text[start - 1];
        if (! ((c >= '0' && c <= '9') || (allowPoint && c == '.')))
            break;
        --start;
    }
    if (start == end)
        return 0.0;
    const auto value = std::strtod (text.substring (start, end).toRawUTF8(), nullptr);
    return std::isfinite (value) ? value : 0.0;
}

// The first word whose number is at least minimum (above 0 when minimum is 0); 0 when none is.
double composeFirstNumberBefore (const juce::String& text, std::initializer_list<const char*> words, double minimum)
{
    for (const auto* word : words)
    {
        const auto value = composeNumberBeforeWord (text, juce::String (juce::CharPointer_UTF8 (word)), true);
        if (value > 0.0 && value >= minimum)
            return value;
    }
    return 0.0;
}

int composeBarsForSeconds (double seconds, double tempoBpm, int barTicks)
{
    const double bars = std::ceil (seconds * tempoBpm / 60.0 * composeTicksPerQuarter / barTicks);
    if (! (bars >= 1.0))
        return 1;
    return bars >= composeMaxBars ? composeMaxBars : (int) bars;
}

juce::var newComposeObject() { return juce::var (new juce::DynamicObject()); }

juce::var composeNoteTuple (const juce::String& trackId, const Note& note, int clipStart)
{
    return juce::Array<juce::var> { trackId, clipStart + note.startTick, note.durationTick, note.pitch, note.velocity };
}

// One run's chain: the state object, the asking rule and the record being filled.
class ComposeChain
{
public:
    ComposeChain (QuorComposition& record, const QuestionTransport& t, const CancelCheck& cancel)
        : result (record), transport (t), shouldCancel (cancel) {}

    bool stopped() const { return result.error.isNotEmpty() || result.cancelled; }

    // Polls the cancel check; true once the run is stopped for any reason.
    bool pollStop()
    {
        if (stopped())
            return true;
        if (shouldCancel && shouldCancel())
            result.cancelled = true;
        return result.cancelled;
    }

    // Asks one choice question unless the run has already stopped; the answer text as read.
    juce::String ask (const juce::String& id, const juce::var& instructions, const juce::var& criteria)
    {
        if (pollStop())
            return {};
        return askChoice (transport, state, id, instructions, criteria, result.error);
    }

    void set (const juce::String& key, const juce::var& value) { state.getDynamicObject()->setProperty (key, value); }

    QuorComposition& result;
    const QuestionTransport& transport;
    const CancelCheck& shouldCancel;
    juce::var state = newComposeObject();
};

juce::var composeConcatenatedTrackNotes (const MusicProject& song, int fromTick, int toTick)
{
    juce::Array<juce::var> all;
    for (const auto& track : std::as_const (song.tracks))
    {
        const auto encoded = encodeTrackNotes (track, fromTick, toTick);
        if (const auto* tuples = encoded.getArray())
            all.addArray (*tuples);
    }
    return all;
}

float composeVolumeForRole (const juce::String& role)
{
    if (role == "bass")
        return 0.7f;
    if (role == "melody" || role == "solo")
        return 0.72f;
    return 0.5f;
}

juce::var composeTempoCriteria (const juce::Array<double>& numbers)
{
    std::vector<std::pair<juce::String, juce::String>> pairs;
    for (int n = 30; n <= 250; ++n)
        pairs.emplace_back ("b" + juce::String (n), juce::String (n) + " BPM");
    auto criteria = buildChoiceCriteria (pairs);
    auto* object = criteria.getDynamicObject();
    for (const double x : numbers)
        if (x >= 30.0 && x <= 250.0 && ! composeIsWholeNumber (x) && object->getProperties().size() < 254)
            object->setProperty ("b" + composeFourDecimals (x), composeFourDecimals (x) + " BPM");
    return criteria;
}

juce::var composeDurationCriteria (const juce::Array<double>& numbers)
{
    auto criteria = buildChoiceCriteria ({ { "30", "30 seconds cue" },
                                           { "90", "90 seconds compact piece" },
                                           { "180", "3 minutes full song" },
                                           { "240", "4 minutes" },
                                           { "360", "6 minutes" } });
    auto* object = criteria.getDynamicObject();
    for (int n = 1; n <= 64; ++n)
        object->setProperty ("bars" + juce::String (n), juce::String (n) + " bars");
    for (const double x : numbers)
    {
        if (composeIsWholeNumber (x) && x >= 1.0 && x <= composeMaxBars)
            object->setProperty ("bars" + juce::String ((int) x), composeShortNumber (x) + " bars");
        if (x > 0.0 && x <= 3600.0)
            object->setProperty (composeFourDecimals (x), composeShortNumber (x) + " seconds");
    }
    return criteria;
}

const char* const composeIntentInstructions =
    "Use the user's explicit instructions and currentSong. A revision is edit_in_place; additional parts while retaining "
    "the current music are add_accompaniment; a separate piece is new_song. Another piece with the same conditions "
    "(\xe3\x81\x9d\xe3\x82\x8c\xe3\x81\xa8\xe5\x90\x8c\xe3\x81\x98\xe6\x9d\xa1\xe4\xbb\xb6\xe3\x81\xa7\xe3\x82\x82\xe3\x81\x86\xe4\xb8\x80\xe6\x9b\xb2) "
    "is new_song. Use recentConversation for omitted musical constraints, never treat a previous failed request as "
    "already applied.";
const char* const composeVoiceTask =
    "Choose the actual note tuples for this voice. Respect prompt, role, density, phrasing, chosenHarmonyPitches, "
    "previousNotes and currentSong. Reprise is valid; select rest when this part should be silent. Other voice "
    "questions are independent; judge ONLY this explicitly described voice.";

juce::String composeUtf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

void composePlanPiece (ComposeChain& chain, const juce::String& prompt, const juce::var& songState,
                const std::vector<SoundChoice>& sounds, const ProgressFunction& progress, const UuidSource& newUuid)
{
    auto& result = chain.result;

    // The plan: intent, tempo, meter, key, scale, ensemble, track count.
    if (isNewSongRequest (prompt))
        result.intent = "new_song";
    else
        result.intent = chain.ask ("intent", composeUtf8 (composeIntentInstructions),
                                   buildChoiceCriteria ({ { "new_song", "Compose a separate song" },
                                                          { "edit_in_place", "Revise current music" },
                                                          { "add_accompaniment", "Add requested accompaniment; preserve current music, tempo and meter" } }));
    if (chain.stopped())
        return;

    const auto numbers = extractNumbers (promptWithHistory (chain.state));

    const auto tempo = chain.ask ("tempo", "Select the explicitly requested BPM exactly. Otherwise choose an appropriate tempo. "
                                           "For accompaniment preserve currentSong.tempoBpm.",
                                  composeTempoCriteria (numbers));
    result.tempoBpm = NumberText::leadingDouble (tempo.substring (1));

    const auto meter = chain.ask ("meter", "Respect the explicitly requested time signature. For accompaniment preserve currentSong meter.",
                                  buildChoiceCriteria ({ { "4/4", "4/4" }, { "3/4", "3/4 waltz" }, { "2/4", "2/4" },
                                                         { "6/8", "6/8 compound duple" }, { "9/8", "9/8" }, { "12/8", "12/8" },
                                                         { "5/4", "5/4" }, { "7/8", "7/8" }, { "5/8", "5/8" }, { "7/4", "7/4" } }));
    result.timeSigNumerator = meter.upToFirstOccurrenceOf ("/", false, false).getIntValue();
    result.timeSigDenominator = meter.fromFirstOccurrenceOf ("/", false, false).getIntValue();

    const auto root = chain.ask ("root", "Respect the requested key or existing harmony for accompaniment. Otherwise choose a tonal center.",
                                 buildChoiceCriteria ({ { "0", "C" }, { "1", "C#/Db" }, { "2", "D" }, { "3", "Eb" }, { "4", "E" },
                                                        { "5", "F" }, { "6", "F#/Gb" }, { "7", "G" }, { "8", "Ab" }, { "9", "A" },
                                                        { "10", "Bb" }, { "11", "B" } }));
    result.keyRoot = root.getIntValue();

    result.scale = chain.ask ("scale", "Choose the requested scale/mode; use the current harmony when adding accompaniment.",
                              buildChoiceCriteria ({ { "major", "Major" }, { "minor", "Natural minor" }, { "dorian", "Dorian" },
                                                     { "mixolydian", "Mixolydian" }, { "pentatonic", "Major pentatonic" } }));

    result.ensemble = chain.ask ("ensemble", "Choose the instrumentation required by the prompt, including solo or chamber music. "
                                             "Do not add drums, bass or a lead that were not requested. Additional accompaniment "
                                             "excludes existing parts.",
                                 buildChoiceCriteria ({ { "solo", "One solo instrument" }, { "duet", "Two instruments" },
                                                        { "chamber", "Chamber ensemble without drums" }, { "piano", "Piano ensemble" },
                                                        { "synth", "Synth ensemble" }, { "rock", "Rock band" },
                                                        { "orchestral", "Orchestral" } }));
    chain.set ("chosenEnsemble", result.ensemble);

    std::vector<std::pair<juce::String, juce::String>> counts;
    for (int n = 1; n <= 8; ++n)
        counts.emplace_back ("t" + juce::String (n), juce::String (n) + " instrument tracks");
    const auto count = chain.ask ("track_count", "Use chosenEnsemble and explicit track count. Solo = 1, duet = 2. For "
                                                 "add_accompaniment count ONLY the new parts. Do not force a drum part into "
                                                 "solo/chamber music.",
                                  buildChoiceCriteria (counts));
    result.trackCount = count.substring (1).getIntValue();

    // Accompaniment keeps the song's tempo and meter; then the plan must describe a playable song.
    if (chain.stopped())
        return;
    if (result.intent == "add_accompaniment")
    {
        const auto* song = songState.getDynamicObject();
        if (song != nullptr && song->hasProperty ("tempoBpm"))
            result.tempoBpm = (double) song->getProperty ("tempoBpm");
        if (song != nullptr && song->hasProperty ("timeSigNumerator"))
            result.timeSigNumerator = (int) song->getProperty ("timeSigNumerator");
        if (song != nullptr && song->hasProperty ("timeSigDenominator"))
            result.timeSigDenominator = (int) song->getProperty ("timeSigDenominator");
    }
    if (result.timeSigDenominator < 1)
    {
        result.error = "Invalid meter.";
        return;
    }
    const juce::int64 wideBarTicks = (juce::int64) result.timeSigNumerator * 1920 / result.timeSigDenominator;
    // Ticks are 32-bit: a bar long enough to overflow a song of 2048 bars is refused with the rest.
    if (wideBarTicks < 1 || wideBarTicks > std::numeric_limits<int>::max() / (composeMaxBars + 4)
        || ! (result.tempoBpm >= 30.0) || result.trackCount < 1 || result.trackCount > 8)
    {
        result.error = "Quor returned an invalid musical configuration.";
        return;
    }
    const int barTicks = (int) wideBarTicks;

    // Length: bars written in the prompt, else seconds written there, else asked.
    int bars = barsFromPrompt (prompt);
    const double promptSeconds = secondsFromPrompt (prompt);
    if (bars == 0 && promptSeconds > 0.0)
        bars = composeBarsForSeconds (promptSeconds, result.tempoBpm, barTicks);
    if (bars == 0)
    {
        const auto answer = chain.ask ("duration", "Select the requested duration and units, resolving 'same conditions' from "
                                                   "recentConversation. Explicit bars mean bars, not seconds or BPM. Otherwise "
                                                   "choose an appropriate song duration; respect a short cue versus a full song.",
                                       composeDurationCriteria (numbers));
        if (chain.stopped())
            return;
        if (answer.startsWith ("bars"))
            bars = std::clamp (answer.substring (4).getIntValue(), 1, composeMaxBars);
        else
            bars = composeBarsForSeconds (NumberText::leadingDouble (answer), result.tempoBpm, barTicks);
    }
    const int totalBars = bars;
    int totalTicks = totalBars * barTicks;
    if (promptSeconds > 0.0 && barsFromPrompt (prompt) == 0)
        totalTicks = (int) std::clamp<juce::int64> (roundHalfEven (promptSeconds * result.tempoBpm / 60.0 * composeTicksPerQuarter),
                                                    1, (juce::int64) barTicks * composeMaxBars);

    // The song frame, then each track's role and sound.
    auto& song = result.song;
    song.ppq = composeTicksPerQuarter;
    song.tempoBpm = (float) result.tempoBpm;
    song.numerator = result.timeSigNumerator;
    song.denominator = result.timeSigDenominator;
    song.keyRootNote = result.keyRoot;
    song.scale = result.scale;
    song.tracks = std::vector<Track>();
    song.tabs.clear();
    song.activeTabIndex = 0;

    chain.set ("chosenTempo", result.tempoBpm);
    chain.set ("chosenKey", result.keyRoot);
    chain.set ("chosenScale", result.scale);

    std::vector<std::pair<juce::String, juce::String>> roles { { "solo", "Melody and harmony on one instrument" },
                                                               { "melody", "Main melody" },
                                                               { "chords", "Chord accompaniment" },
                                                               { "bass", "Bass" },
                                                               { "drums", "Drum kit" },
                                                               { "pad", "Sustained harmony" },
                                                               { "arpeggio", "Arpeggiated harmony" },
                                                               { "counter_melody", "Counter melody" },
                                                               { "percussion", "Percussion" } };

    // The sound questions poll the cancel check like every other question; a stop found there
    // leaves no error behind.
    const QuestionTransport soundTransport = [&chain] (const juce::var& state, const juce::var& questions, juce::String& error)
    {
        if (chain.pollStop())
        {
            error = "Cancelled";
            return juce::var();
        }
        return chain.transport (state, questions, error);
    };

    juce::Array<juce::var> planned;
    for (int n = 1; n <= result.trackCount; ++n)
    {
        chain.set ("plannedTracks", planned);
        chain.set ("requestedTrackCount", result.trackCount);
        chain.set ("nextTrackNumber", n);

        const auto role = chain.ask ("track_role", "Choose this instrument's role in the requested ensemble, considering already "
                                                   "plannedTracks. Allow multiple melody/chord instruments for chamber music. A solo "
                                                   "piano/guitar plays melody and harmony together (solo). If accompaniment was "
                                                   "requested, do not duplicate the existing melody.",
                                     buildChoiceCriteria (roles));
        if (chain.stopped())
            return;

        Track track;
        track.id = "quor-track-" + juce::String (n);
        track.role = role;
        auto request = newComposeObject();
        request.getDynamicObject()->setProperty ("id", track.id);
        request.getDynamicObject()->setProperty ("name", "Requested instrument " + juce::String (n));
        request.getDynamicObject()->setProperty ("role", role);

        const int index = selectSound (sounds, chain.state, request, soundTransport, result.error);
        if (result.cancelled)
            result.error.clear();
        if (index < 0 || chain.stopped())
            return;

        const auto& sound = sounds[(size_t) index];
        track.instrument = sound.instrument;
        result.soundArgs.push_back (sound.args.clone());
        if (role == "drums" || role == "percussion")
            track.instrument.midiChannel = 10;
        track.name = instrumentDisplayName (track.instrument);
        track.volume = composeVolumeForRole (role);

        MidiClip clip;
        clip.id = track.id + "-clip";
        clip.name = track.name;
        clip.startTick = 0;
        clip.lengthTick = totalTicks;
        clip.clipMuted = false;
        track.clips.push_back (std::move (clip));

        auto plannedTrack = request.clone();
        plannedTrack.getDynamicObject()->setProperty ("name", track.name);
        planned.add (plannedTrack);
        song.tracks.push_back (std::move (track));
    }
    chain.set ("plannedTracks", planned);

    // One harmony per eight-bar section, one phrase per track and two-bar window.
    const auto intervals = scaleIntervals (result.scale);
    const int trackCount = (int) song.tracks.size();
    std::vector<std::vector<Note>> themes ((size_t) trackCount);
    for (int s = 0; s < totalBars; s += 8)
    {
        if (progress)
            progress ("Quor: " + juce::String (s) + "/" + juce::String (totalBars) + " bars");

        chain.set ("sectionStartBar", s);
        chain.set ("existingNotesAtCursor", songNotesInRange (songState, s * barTicks, (s + 8) * barTicks));
        chain.set ("previousNotes", composeConcatenatedTrackNotes (song, std::max (0, (s - 4) * barTicks), s * barTicks));

        auto harmonies = buildHarmonyOptions (intervals, result.keyRoot);
        if (result.intent == "add_accompaniment")
            harmonies.getDynamicObject()->setProperty ("existing", existingHarmony (songState, s, barTicks, intervals, result.keyRoot));
        const auto harmony = chain.ask ("harmony", "Select the actual chord pitches for this section. Use originalPrompt and "
                                                   "previousNotes. A repeated theme can repeat harmony. Do not change solely for "
                                                   "variety. Accompaniment must fit currentSong's actual notes.",
                                        harmonies);
        if (chain.stopped())
            return;
        result.sections.push_back ({ std::min (8, totalBars - s), harmony });
        const auto chords = harmonies[juce::Identifier (harmony)];

        for (int w = s; w < std::min (s + 8, totalBars); w += 2)
        {
            PhraseWindow window;
            window.firstBar = w;
            window.sectionStartBar = s;
            window.barTicks = barTicks;
            window.windowStart = w * barTicks;
            window.windowEnd = std::min ((w + 2) * barTicks, totalTicks);
            window.totalBars = totalBars;

            chain.set ("previousNotes", composeConcatenatedTrackNotes (song, std::max (0, window.windowStart - 4 * barTicks), window.windowStart));
            chain.set ("existingNotesAtCursor", songNotesInRange (songState, std::max (0, window.windowStart - 2 * barTicks),
                                                                  window.windowEnd + 2 * barTicks));
            chain.set ("noteTupleFormat", composeNoteTupleFormat);
            chain.set ("cursorTick", window.windowStart);
            chain.set ("chosenHarmonyPitches", chords);
            chain.set ("meter", juce::String (result.timeSigNumerator) + "/" + juce::String (result.timeSigDenominator));

            std::vector<std::vector<std::vector<Note>>> candidates;
            auto questions = newComposeObject();
            for (int t = 0; t < trackCount; ++t)
            {
                const auto& track = std::as_const (song.tracks)[(size_t) t];
                candidates.push_back (buildPhraseCandidates (track, window, chords, themes[(size_t) t], result.timeSigNumerator,
                                                             intervals, result.keyRoot, newUuid));
                auto criteria = newComposeObject();
                for (int i = 0; i < 9; ++i)
                {
                    juce::Array<juce::var> tuples;
                    for (const auto& note : candidates.back()[(size_t) i])
                        if (note.startTick < window.windowEnd && note.startTick + note.durationTick > window.windowStart)
                            tuples.add (composeNoteTuple (track.id, note, 0));
                    auto choice = newComposeObject();
                    choice.getDynamicObject()->setProperty ("description", i < 7 ? "Playable phrase " + juce::String (i + 1)
                                                                             : i == 7 ? juce::String ("Exact reprise of the original theme")
                                                                                      : juce::String ("Rest/silence"));
                    choice.getDynamicObject()->setProperty ("notes", tuples);
                    criteria.getDynamicObject()->setProperty ("v" + juce::String (i), choice);
                }
                auto instructions = newComposeObject();
                instructions.getDynamicObject()->setProperty ("task", composeVoiceTask);
                instructions.getDynamicObject()->setProperty ("voice", planned[t]);
                instructions.getDynamicObject()->setProperty ("originalTheme", themes[(size_t) t].empty()
                                                                                   ? juce::var()
                                                                                   : encodeTrackNotes (track, 0, 2 * barTicks));
                questions.getDynamicObject()->setProperty ("voice" + juce::String (t), makeChoiceQuestion (instructions, criteria));
            }

            if (chain.pollStop())
                return;
            const auto reply = chain.transport (chain.state, questions, result.error);
            if (result.error.isNotEmpty())
                return;

            for (int t = 0; t < trackCount; ++t)
            {
                const auto id = "voice" + juce::String (t);
                const auto choice = reply["answers"][juce::Identifier (id)]["choice"].toString();
                const auto* offered = questions[juce::Identifier (id)]["criteria"].getDynamicObject();
                if (choice.isEmpty() || offered == nullptr || ! offered->hasProperty (choice))
                {
                    result.error = "Quor returned an invalid note candidate.";
                    return;
                }
                const auto& phrase = candidates[(size_t) t][(size_t) choice.substring (1).getIntValue()];
                if (w == 0)
                    themes[(size_t) t] = phrase;
                auto& notes = song.tracks[(size_t) t].clips[0].notes;
                for (const auto& note : phrase)
                    notes.push_back (note);
            }
        }
    }

    // One tab showing every track.
    song.normaliseTabs();
}
} // namespace

QuorComposition planComposition (const juce::String& prompt, const juce::var& songState,
                                 const std::vector<SoundChoice>& sounds, const QuestionTransport& transport,
                                 const CancelCheck& shouldCancel, const ProgressFunction& progress,
                                 const juce::var& recentConversation, const UuidSource& newUuid)
{
    if (! transport)
        throw std::bad_function_call();

    QuorComposition result;
    ComposeChain chain (result, transport, shouldCancel);

    auto currentSong = songState.clone();
    if (auto* song = currentSong.getDynamicObject())
        song->removeProperty ("notes");
    chain.set ("originalPrompt", prompt);
    chain.set ("latestPrompt", prompt);
    chain.set ("recentConversation", recentConversation.clone());
    chain.set ("currentSong", currentSong);
    chain.set ("variationRequest", newUuid ? newUuid() : createProjectId());

    composePlanPiece (chain, prompt, songState, sounds, progress, newUuid);
    return result;
}

int barsFromPrompt (const juce::String& prompt)
{
    const auto value = composeFirstNumberBefore (prompt, { "\xe5\xb0\x8f\xe7\xaf\x80", "bars", "bar" }, 1.0);  // 小節
    if (value < 1.0)
        return 0;
    return (int) std::clamp<juce::int64> (roundHalfEven (value), 1, composeMaxBars);
}

double secondsFromPrompt (const juce::String& prompt)
{
    const auto minutes = composeFirstNumberBefore (prompt, { "\xe5\x88\x86", "minutes", "minute", "mins", "min" }, 0.0);  // 分
    const auto seconds = composeFirstNumberBefore (prompt, { "\xe7\xa7\x92", "seconds", "second", "secs", "sec" }, 0.0);  // 秒
    return minutes * 60.0 + seconds;
}

int requestedSongCount (const juce::String& prompt)
{
    for (const auto* word : { "\xe6\x9b\xb2", "songs", "song" })  // 曲
    {
        const auto value = composeNumberBeforeWord (prompt, composeUtf8 (word), false);
        if (value >= 1.0)
            return value >= 4.0 ? 4 : (int) value;
    }

    const auto lower = prompt.toLowerCase();
    int n = 1;
    for (const auto* phrase : { "one song", "two songs", "three songs", "four songs" })
    {
        if (lower.contains (phrase))
            return n;
        ++n;
    }
    n = 1;
    for (const auto* phrase : { "\xe4\xb8\x80\xe6\x9b\xb2", "\xe4\xba\x8c\xe6\x9b\xb2", "\xe4\xb8\x89\xe6\x9b\xb2", "\xe5\x9b\x9b\xe6\x9b\xb2" })
    {
        if (prompt.contains (composeUtf8 (phrase)))
            return n;
        ++n;
    }

    const bool mentionsSongs = prompt.contains (composeUtf8 ("\xe6\x9b\xb2")) || lower.contains ("song");
    const bool mentionsMany = prompt.contains (composeUtf8 ("\xe8\xa4\x87\xe6\x95\xb0")) || lower.contains ("multiple") || lower.contains ("several");
    return mentionsSongs && mentionsMany ? 3 : 1;
}
} // namespace QuorCommands
