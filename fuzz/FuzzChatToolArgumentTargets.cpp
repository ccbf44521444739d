#include "FuzzChatToolArgumentTargets.h"

#include "ai/panel/conversation/AIConversationText.h"
#include "ai/service/AISuggestion.h"
#include "ai/service/Utf8Decode.h"
#include "ai/tools/ToolArguments.h"
#include "ai/tools/ToolCallPolicy.h"
#include "ai/tools/ToolTrackReferences.h"
#include "ai/tools/ToolTranscript.h"
#include "ai/tools/chat/InstrumentToolArguments.h"
#include "ai/tools/chat/ControllerArguments.h"
#include "ai/tools/chat/NoteTimingArguments.h"
#include "ai/tools/chat/OutputToolArguments.h"
#include "ai/tools/chat/SongToolArguments.h"
#include "ai/tools/chat/TrackEffectArguments.h"
#include "core/JsonReader.h"
#include "model/InstrumentNormalise.h"
#include "model/MusicProject.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace velmora::fuzz
{
namespace
{
// Ten tracks, one of them with the id "2"; the active tab shows three of them.
const MusicProject& fixtureSong()
{
    static const MusicProject song = []
    {
        MusicProject project;
        project.tracks = std::vector<Track>();
        const char* names[] = { "Lead", "Bass", "Grand Piano", "Strings", "Pad", "", "Brass", "Drums", "Flute", "Piano Echo" };
        for (int i = 0; i < 10; ++i)
        {
            Track track;
            track.id = i == 4 ? juce::String ("2") : "t" + juce::String (i);
            track.name = names[i];
            project.tracks.push_back (track);
        }
        project.tabs = { ProjectTab { "alpha", "Alpha", { 7, 2, 9 }, {} }, ProjectTab { "beta", "Beta", { 0, 1, 3, 4, 5, 6, 8 }, {} } };
        project.activeTabIndex = 0;
        return project;
    }();
    return song;
}

std::string checkReference (const juce::String& reference)
{
    const auto& song = fixtureSong();
    const int index = resolveTrackReference (song, reference);
    if (index < -1 || index >= (int) song.tracks.size())
        return "a track reference resolved outside the project";
    if (reference.trim().isEmpty() && index != -1)
        return "a blank reference found a track";
    return {};
}

bool isFiniteWithin (float value, float low, float high)
{
    return std::isfinite (value) && value >= low && value <= high;
}

std::string checkSongTools (const juce::var& arguments)
{
    float bpm = 0.0f;
    const auto tempoRefusal = readSetTempoArguments (arguments, bpm);
    if (tempoRefusal.isEmpty() && ! isFiniteWithin (bpm, 20.0f, 300.0f))
        return "set_tempo accepted a tempo outside 20..300";
    if (tempoRefusal.isNotEmpty() && ! tempoRefusal.startsWith ("set_tempo: "))
        return "a set_tempo refusal without its tool name";

    int numerator = 0, denominator = 0;
    if (readSetTimeSignatureArguments (arguments, numerator, denominator).isEmpty()
        && (numerator < 1 || numerator > 32 || denominator < 1 || denominator > 32))
        return "set_time_signature accepted a value outside 1..32";

    int pitchClass = -1;
    juce::String scale;
    if (readSetKeyArguments (arguments, pitchClass, scale).isEmpty()
        && (pitchClass < 0 || pitchClass > 11 || scale.isEmpty() || scale != scale.trim().toLowerCase()))
        return "set_key accepted a root or scale outside its tables";
    return {};
}

// Verse, Chorus and a clip whose id reads as a number.
const Track& fixtureClipTrack()
{
    static const Track track = []
    {
        Track t;
        std::vector<MidiClip> clips (3);
        const char* names[] = { "Verse", "Chorus", "" };
        const char* ids[] = { "c0", "c1", "2" };
        for (size_t i = 0; i < clips.size(); ++i)
        {
            clips[i].id = ids[i];
            clips[i].name = names[i];
        }
        t.clips = SharedArray<MidiClip> (clips);
        return t;
    }();
    return track;
}

std::string checkNoteTimingTools (const juce::var& arguments)
{
    for (const int ppq : { 0, 1, 480, 100000 })
    {
        NoteTimingRequest request;
        if (readQuantizeNotesArguments (arguments, ppq, request).isNotEmpty())
            continue;
        if (request.amount < 0 || request.amount > 100)
            return "quantize_notes accepted an amount outside 0..100";
        if (request.gridTicks < 1 || (request.gridTicks > 1920 && ppq <= 1920 * 4))
            return "quantize_notes gave a grid outside 1..1920";
        if (request.meterNumerator < 0 || request.meterNumerator > 32 || request.meterDenominator < 0 || request.meterDenominator > 32)
            return "quantize_notes gave a meter outside 0..32";
        if (request.startTick < -1 || request.endTick < -1)
            return "quantize_notes gave a negative tick";
        if (request.scope == NoteTimingScope::clip && (request.trackText.isEmpty() || request.clipText.isEmpty()))
            return "quantize_notes accepted scope=clip without a track and a clip";
        if (request.scope == NoteTimingScope::timeRange
            && (request.startTick < 0 || (request.endTick >= 0 && request.endTick <= request.startTick)))
            return "quantize_notes accepted a time range without a start or with an end before it";
    }

    NoteTimingRequest move;
    if (readMoveNotesArguments (arguments, move).isEmpty())
    {
        if (move.deltaTick == 0)
            return "move_notes accepted a zero offset";
        if (move.scope == NoteTimingScope::selectedClip)
            return "move_notes chose the selected clip";
        if (move.scope == NoteTimingScope::clip && move.trackText.isEmpty())
            return "move_notes accepted scope=clip without a track";
        if (move.scope == NoteTimingScope::timeRange && move.startTick < 0)
            return "move_notes accepted a time range without a start";
    }

    const auto& track = fixtureClipTrack();
    const auto clipCount = (int) track.clips.size();
    for (const auto& text : { arguments.getProperty ("clipId", {}).toString(), arguments.toString() })
    {
        const int quantizeClip = findQuantizeClip (track, text);
        const int moveClip = findMoveClip (track, text);
        if (quantizeClip < -1 || quantizeClip >= clipCount || moveClip < -1 || moveClip >= clipCount)
            return "a clip lookup gave a clip outside the track";
        if (text.trim().isEmpty() && quantizeClip != -1)
            return "an empty clip reference found a clip for quantize_notes";
    }
    return {};
}

std::string checkTrackEffectTools (const juce::var& arguments)
{
    TrackEqRequest eqRequest;
    if (readTrackEqArguments (arguments, eqRequest).isEmpty())
    {
        EqSettings eq;
        applyTrackEqRequest (eq, eqRequest);
        if (! isFiniteWithin (eq.lowGainDb, -18.0f, 18.0f) || ! isFiniteWithin (eq.midGainDb, -18.0f, 18.0f)
            || ! isFiniteWithin (eq.highGainDb, -18.0f, 18.0f)
            || ! isFiniteWithin (eq.lowFreq, 20.0f, 2000.0f) || ! isFiniteWithin (eq.midFreq, 200.0f, 10000.0f)
            || ! isFiniteWithin (eq.highFreq, 2000.0f, 20000.0f))
            return "set_track_eq stored a value outside its range";
    }

    TrackCompressorRequest compRequest;
    if (readTrackCompressorArguments (arguments, compRequest).isEmpty())
    {
        CompressorSettings comp;
        applyTrackCompressorRequest (comp, compRequest);
        if (! isFiniteWithin (comp.thresholdDb, -60.0f, 0.0f) || ! isFiniteWithin (comp.ratio, 1.0f, 20.0f)
            || ! isFiniteWithin (comp.attackMs, 0.1f, 200.0f)
            || ! isFiniteWithin (comp.releaseMs, 10.0f, 2000.0f) || ! isFiniteWithin (comp.makeupGainDb, -12.0f, 24.0f))
            return "set_track_compressor stored a value outside its range";
    }
    return {};
}

std::string checkInstrumentTools (const juce::var& arguments)
{
    const auto change = readChangeVstArguments (arguments);
    if (change.isObject != (arguments.getDynamicObject() != nullptr))
        return "change_vst's reader disagreed on whether the arguments are an object";
    for (const auto* text : { &change.trackId, &change.pluginName, &change.soundName })
        if (*text != text->trim())
            return "change_vst read an untrimmed text";

    // Every text member tried as a favourite label, a General MIDI name and a pair of sound names.
    juce::StringArray texts { arguments.toString() };
    if (auto* object = arguments.getDynamicObject())
        for (const auto& property : object->getProperties())
            texts.add (property.value.toString());

    MusicInstrument favourite;
    favourite.kind = "vst3";
    favourite.preset = "Strings";
    favourite.pluginProgramName = change.soundName;
    for (const auto& text : texts)
    {
        if (favouriteLabelMatches (favourite, text) && text.trim().isEmpty())
            return "an empty favourite label matched";
        const int program = findGeneralMidiProgram (text);
        if (program < -1 || program > 127)
            return "the General MIDI lookup gave a program outside 0..127";
        if (soundNameMatches (text, {}))
            return "a sound name matched an empty program";
        if (text.isNotEmpty() && ! soundNameMatches (text, text))
            return "a sound name did not match itself";
        if (soundNameMatches (text, change.soundName) != soundNameMatches (change.soundName, text) && change.soundName.isNotEmpty()
            && text.isNotEmpty())
            return "the sound-name comparison is not symmetric";
    }

    const auto page = pageSoundNames (texts, change.soundName, arguments.getProperty ("offset", {}).toString().getLargeIntValue());
    if (page.sounds.size() > 64 || page.matched > texts.size() || (page.nextOffset != -1 && page.nextOffset >= page.matched))
        return "a sound page broke its size or offset rule";
    return {};
}

std::string checkControllerTool (const juce::var& arguments)
{
    const int lane = parseControllerLane (arguments.getProperty ("lane", {}).toString());
    if (lane != -2 && (lane < 0 || lane > 128))
        return "a controller text gave a lane outside 0..128";
    readEditControllerTrackText (arguments);

    EditControllerRequest request;
    const auto refusal = readEditControllerArguments (arguments, request);
    if (refusal.isNotEmpty())
        return refusal.startsWith ("edit_controller: ") ? std::string() : "an edit_controller refusal without its tool name";
    if (request.lane < 0 || request.lane > 128)
        return "edit_controller accepted a lane outside 0..128";
    const int maxValue = request.lane == 128 ? 16383 : 127;
    if (! std::is_sorted (request.points.begin(), request.points.end()))
        return "edit_controller gave unsorted points";
    for (const auto& [tick, value] : request.points)
        if (tick < 0 || value < 0 || value > maxValue)
            return "edit_controller gave a point outside the lane's range";
    if (request.fromTick < 0 || (request.rangeValid && request.fromTick >= request.toTick))
        return "edit_controller gave a range that starts below 0 or ends before it starts";
    switch (request.action)
    {
        case ControllerAction::points:
            if (request.points.empty())
                return "edit_controller accepted points without a point";
            break;
        case ControllerAction::ramp:
            if (request.points.size() != 2 || ! request.rangeValid || request.stepped)
                return "edit_controller accepted a ramp without a valid range";
            break;
        case ControllerAction::autoPedal:
            if (request.depth < 1 || request.depth > 127)
                return "auto_pedal accepted a depth outside 1..127";
            break;
        case ControllerAction::depth:
            if (request.depth < 0 || request.depth > 127 || request.lane == 128)
                return "depth accepted a value outside 0..127 or the pitch-bend lane";
            break;
        case ControllerAction::clear:
            break;
    }
    return {};
}

std::string checkOutputTools (const juce::var& arguments)
{
    for (auto* tool : { "export_midi", "export_audio" })
        if (const auto refusal = readExportScope (arguments, tool); refusal.isNotEmpty() && ! refusal.startsWith (tool))
            return "an export refusal without its tool name";

    juce::String action;
    int bar = 0;
    if (readTransportArguments (arguments, action, bar).isEmpty())
    {
        if (action == "seek" && (bar < 1 || bar > 100000))
            return "transport accepted a bar outside 1..100000";
        for (const auto& [ppq, numerator, denominator] : { std::tuple { 480, 6, 8 }, std::tuple { 100000, 32, 1 }, std::tuple { 1, 1, 32 } })
            if (barStartTick (bar, ppq, numerator, denominator) < 0)
                return "a bar started before the song";
    }

    int steps = 0;
    if (readUndoRedoArguments (arguments, action, steps).isEmpty() && (steps < 1 || steps > 20 || (action != "undo" && action != "redo")))
        return "undo_redo accepted an action or a step count outside its range";

    juce::File resolved;
    if (isOpenScorePathAllowed (arguments.getProperty ("path", {}).toString(), juce::File ("/nonexistent-velmora-home"),
                                juce::File ("/nonexistent-velmora-home/.config"), resolved))
        return "open_score allowed a path outside a home folder that does not exist";
    return {};
}
} // namespace

std::string chatToolArgumentsOneInput (const uint8_t* data, size_t size)
{
    const auto arguments = JsonReader::parse (data, size).value;
    const auto& song = fixtureSong();

    SetVolumeRequest volume;
    if (readSetVolumeArguments (arguments, volume).isEmpty())
    {
        if (! volume.volume && ! volume.pan && ! volume.mute && ! volume.solo)
            return "set_volume accepted arguments without a mix value";
        Track track;
        const auto summary = applySetVolumeRequest (track, volume);
        if (summary.isEmpty() || summary != summary.trim())
            return "set_volume gave an empty or untrimmed summary";
        if (! std::isfinite (track.volume) || track.volume < 0.0f || track.volume > 2.0f)
            return "set_volume stored a volume outside 0..2";
        if (! std::isfinite (track.pan) || track.pan < -1.0f || track.pan > 1.0f)
            return "set_volume stored a pan outside -1..1";
    }

    juce::String name;
    if (readRenameTrackArguments (arguments, name).isEmpty())
    {
        if (name.isEmpty() || name.length() > 128 || name.containsAnyOf ("\r\n") || name != name.trim())
            return "rename_track accepted a name that is not one trimmed line of 1-128 characters";
    }
    else if (name.isNotEmpty())
        return "rename_track refused and still gave a name";

    for (const bool forDelete : { false, true })
    {
        int index = -1;
        if (checkToolTrackReference (song, arguments, "set_volume", forDelete, index).isEmpty()
            && ! song.isTrackInActiveTab (index))
            return "the track check passed a track outside the active tab";
    }
    if (auto failure = checkReference (arguments.getProperty ("trackId", {}).toString()); ! failure.empty())
        return failure;
    if (auto failure = checkReference (decodeReplyUtf8 (reinterpret_cast<const char*> (data), juce::jmin<size_t> (size, 4096)));
        ! failure.empty())
        return failure;

    // Suggestions made of the argument object's members, as an applied list would hold them.
    std::vector<AISuggestion> suggestions;
    if (auto* object = arguments.getDynamicObject())
        for (const auto& property : object->getProperties())
            suggestions.push_back ({ property.name.toString(), property.value, property.value.isString() ? property.value.toString() : juce::String(), {} });
    if (auto failure = checkReference (findSuggestedTrackReference (suggestions)); ! failure.empty())
        return failure;

    const auto line = toolTranscriptLine ("set_volume", arguments, song);
    if (! line.startsWith (juce::String (juce::CharPointer_UTF8 ("\xe2\x96\xb8 "))))
        return "a transcript line without its marker";

    isAllowedInInspectModes ("open_score", arguments);

    // The same bytes as text streamed from a model: the reply without its tool-call blocks, and
    // the status line of a streamed turn.
    const auto streamed = decodeReplyUtf8 (reinterpret_cast<const char*> (data), juce::jmin<size_t> (size, 65536));
    for (const bool streaming : { false, true })
        if (stripToolCallJson (streamed, streaming).length() > streamed.length())
            return "stripping tool calls made the reply longer";
    for (const bool composing : { false, true })
        if (const auto status = classifyStreamStatus (streamed, composing); status.kind == StreamStatusClass::none && status.text.isNotEmpty())
            return "a status without a kind carried a text";

    for (auto* check : { checkSongTools, checkNoteTimingTools, checkTrackEffectTools, checkInstrumentTools, checkControllerTool,
                         checkOutputTools })
        if (auto failure = check (arguments); ! failure.empty())
            return failure;
    return {};
}
} // namespace velmora::fuzz
