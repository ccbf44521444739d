#include "ai/service/apply/ApplyDetails.h"

#include "ai/service/formats/ReplyFormats.h"
#include "model/InstrumentNormalise.h"
#include "model/InstrumentTemplateStore.h"
#include "model/VstCollectionStore.h"

#include <set>

// Track and instrument actions: ADD_TRACK, UPDATE_TRACK, SET_ACTIVE_TRACKS, DELETE_TRACK and
// CLEAR_TRACK, with the role defaults and naming rules they share.

namespace
{
// "builtin", "builtin-synth" and "synth" are spellings of the built-in synth.
juce::String readKind (const juce::String& lowerText)
{
    if (lowerText == "builtin" || lowerText == "builtin-synth" || lowerText == "synth")
        return "builtin_synth";
    return lowerText;
}

// The text of the first of two keys that holds one.
juce::String trimmedOfEither (const juce::var& d, const char* first, const char* second)
{
    using namespace suggestion_details;

    const auto text = trimmedOf (d, first);
    return text.isNotEmpty() ? text : trimmedOf (d, second);
}

// Integer of the first present of two keys; false when neither is present.
bool intOfEither (const juce::var& d, const char* first, const char* second, int& value)
{
    using namespace suggestion_details;

    if (has (d, first))
    {
        value = intOf (d, first);
        return true;
    }
    if (has (d, second))
    {
        value = intOf (d, second);
        return true;
    }
    return false;
}

void useBuiltinSynth (MusicInstrument& instrument)
{
    instrument.kind = "builtin_synth";
    instrument.pluginId.clear();
    instrument.pluginProgramName.clear();
    instrument.pluginProgramIndex = -1;
    if (instrument.preset.isEmpty())
        instrument.preset = "Built-in Synth";
}

void takeTemplateIdentity (MusicInstrument& instrument, const MusicInstrument& fromTemplate)
{
    instrument.kind = fromTemplate.kind;
    instrument.preset = fromTemplate.preset;
    instrument.pluginId = fromTemplate.pluginId;
    instrument.pluginProgramName = fromTemplate.pluginProgramName;
    instrument.pluginProgramIndex = fromTemplate.pluginProgramIndex;
}

bool isPlaceholderPreset (const juce::String& preset)
{
    static const juce::StringArray placeholders { "built-in synth", "builtin synth", "builtin_synth", "synth",
                                                  "gm drums", "drums", "drum kit", "studio drums" };
    const auto p = preset.trim().toLowerCase();
    return p.isEmpty() || placeholders.contains (p);
}

juce::String defaultPresetForRole (const juce::String& role)
{
    if (role == "drums")  return "GM Drums";
    if (role == "bass")   return "Bass";
    if (role == "chords") return "Electric Piano";
    if (role == "pad")    return "Synth Pad";
    if (role == "melody") return "Lead Synth";
    return "Built-in Synth";
}

bool nameTakenIgnoringCase (const MusicProject& project, const juce::String& name)
{
    for (const auto& track : project.tracks)
        if (track.name.equalsIgnoreCase (name))
            return true;
    return false;
}
} // namespace

int SuggestionApplier::defaultGmProgramForRole (const juce::String& role)
{
    const auto r = role.trim().toLowerCase();
    if (r == "bass")   return 33;
    if (r == "chords") return 4;
    if (r == "pad")    return 89;
    if (r == "melody") return 80;
    return -1;
}

void SuggestionApplier::normaliseTrackInstrument (Track& track)
{
    track.role = normalizeTrackRole (track.role);
    auto& instrument = track.instrument;

    if (track.role == "drums")
    {
        instrument.midiChannel = 10;
        instrument.gmProgram = -1;
        if (instrument.kind == "builtin_synth")
            instrument.preset = "GM Drums";
        return;
    }

    instrument.midiChannel = juce::jlimit (1, 16, instrument.midiChannel);
    if (instrument.midiChannel == 10)
        instrument.midiChannel = 1;

    if (instrument.kind != "builtin_synth")
        return;

    if (isPlaceholderPreset (instrument.preset))
        instrument.preset = defaultPresetForRole (track.role);

    if (instrument.gmProgram < 0)
        if (const int program = defaultGmProgramForRole (track.role); program != -1)
            instrument.gmProgram = program;
}

juce::String SuggestionApplier::nameFromInstrument (const Track& track)
{
    const auto preset = track.instrument.preset.trim();
    const auto p = preset.toLowerCase();

    const bool gmNumber = p.startsWith ("gm ") && p.length() > 3 && p.substring (3).containsOnly ("0123456789");
    const bool saysNothing = p.isEmpty() || p == "built-in synth" || p == "builtin synth" || p == "instrument"
                          || p == "vst instrument" || p == "vst3 instrument" || gmNumber;
    if (! saysNothing)
        return preset;

    const auto role = track.role.trim().toLowerCase();
    if (role == "drums")  return "Drums";
    if (role == "bass")   return "Bass";
    if (role == "pad")    return "Pad";
    if (role == "chords") return "Chords";
    if (role == "lead")   return "Lead";
    if (role == "melody") return "Melody";
    return "Instrument";
}

bool SuggestionApplier::isGenericTrackName (const juce::String& name)
{
    const auto n = name.trim().toLowerCase();
    if (n.isEmpty() || n.startsWith ("track ") || n.startsWith ("midi track") || n == "new track" || n == "instrument")
        return true;

    const auto letters = n.removeCharacters (" _-0123456789");
    return (letters.length() == 1 || letters.length() == 2) && letters.containsOnly ("abcdefghijklmnopqrstuvwxyz");
}

void SuggestionApplier::applyAddTrack (const SuggestionApplyContext& context, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    Track track;
    track.id = createProjectId();
    track.name = "Track " + juce::String ((int) project.tracks.size() + 1);
    track.role = "melody";
    track.instrument.kind = "builtin_synth";
    track.instrument.preset = "Built-in Synth";
    track.instrument.midiChannel = 1;

    auto& instrument = track.instrument;
    const auto& d = s.details;

    if (isObject (d))
    {
        bool matched = false;
        bool favouriteMatched = false;

        if (const auto name = trimmedOf (d, "name"); name.isNotEmpty())
            track.name = name;
        if (const auto role = foldedOf (d, "role"); role.isNotEmpty())
            track.role = role;

        if (const auto label = trimmedOf (d, "favoriteLabel"); label.isNotEmpty())
        {
            for (const auto& recent : context.recentInstruments)
            {
                if (! recent.favorite)
                    continue;
                if (instrumentDisplayName (recent.instrument).equalsIgnoreCase (label)
                    || recent.instrument.preset.trim().equalsIgnoreCase (label))
                {
                    const int channel = instrument.midiChannel;
                    instrument = recent.instrument;
                    if (recent.instrument.midiChannel <= 0)
                        instrument.midiChannel = channel;
                    matched = favouriteMatched = true;
                    break;
                }
            }
        }

        if (const auto entryRef = trimmedOf (d, "collectionEntryId"); entryRef.isNotEmpty() && context.vstCollections != nullptr)
        {
            const auto& collections = context.vstCollections->collections;
            const size_t searched = favouriteMatched ? juce::jmin ((size_t) 1, collections.size()) : collections.size();
            bool found = false;

            for (size_t c = 0; c < searched && ! found; ++c)
                for (const auto& entry : collections[c].entries)
                    if (entry.id == entryRef || entry.label.trim().equalsIgnoreCase (entryRef))
                    {
                        instrument = entry.instrument;
                        matched = found = true;
                        break;
                    }
        }

        if (! matched && context.instrumentTemplates != nullptr)
            if (const auto name = trimmedOf (d, "templateName"); name.isNotEmpty())
                if (const auto found = context.instrumentTemplates->findByName (name))
                {
                    takeTemplateIdentity (instrument, found->toInstrumentSettings());
                    matched = true;
                }

        if (const auto preset = trimmedOf (d, "instrumentPreset"); preset.isNotEmpty())
        {
            if (! matched && textOf (d, "pluginId").isEmpty())
            {
                for (const auto& recent : context.recentInstruments)
                {
                    if (recent.instrument.pluginId.isNotEmpty() && recent.instrument.preset.trim().equalsIgnoreCase (preset))
                    {
                        const int channel = instrument.midiChannel;
                        instrument = recent.instrument;
                        instrument.midiChannel = channel;
                        matched = true;
                        break;
                    }
                }
            }

            if (! matched)
                instrument.preset = preset;
        }

        if (! matched)
        {
            const auto kind = readKind (has (d, "instrumentKind") ? foldedOf (d, "instrumentKind") : foldedOf (d, "kind"));
            if (kind == "builtin_synth" || kind == "vst3")
                instrument.kind = kind;
        }

        if (const auto pluginId = trimmedOf (d, "pluginId"); pluginId.isNotEmpty())
        {
            instrument.pluginId = pluginId;
            if (instrument.kind == "builtin_synth")
                instrument.kind = "vst3";
        }

        if (const auto programName = trimmedOfEither (d, "pluginProgramName", "programName"); programName.isNotEmpty())
            instrument.pluginProgramName = programName;

        if (int programIndex = 0; intOfEither (d, "pluginProgramIndex", "programIndex", programIndex))
            instrument.pluginProgramIndex = programIndex < 0 ? -1 : programIndex;

        if (has (d, "volume"))
            track.volume = clampedNumber (d, "volume", 0.0f, 1.0f);
        if (has (d, "pan"))
            track.pan = clampedNumber (d, "pan", -1.0f, 1.0f);

        if (has (d, "midiChannel"))
            if (const int channel = intOf (d, "midiChannel"); channel >= 1 && channel <= 16)
                instrument.midiChannel = channel;

        if (has (d, "gmProgram"))
            if (const int program = intOf (d, "gmProgram"); program >= 0 && program <= 127)
                instrument.gmProgram = program;

        if (matched)
            instrument.pendingStateRestore = instrument.hasStateForCurrentPlugin() || ! instrument.parameterState.empty();
    }

    normaliseInstrument (instrument);
    normaliseTrackInstrument (track);

    if (isGenericTrackName (track.name))
        track.name = nameFromInstrument (track);

    const auto base = track.name;
    for (int counter = 2; nameTakenIgnoringCase (project, track.name); ++counter)
        track.name = base + " " + juce::String (counter);

    project.tracks.push_back (std::move (track));
}

void SuggestionApplier::applyUpdateTrack (const SuggestionApplyContext& context, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    int index = resolveTrack (project, s);
    if (index < 0)
        index = pickDefaultTrack (project);
    if (index < 0)
        return;

    // Writing other records (exclusive solo) replaces only their handles: this reference stays.
    auto& track = project.tracks[(size_t) index];
    auto& inst = track.instrument;

    const auto oldPreset = inst.preset;
    const auto oldKind = inst.kind;
    const auto oldPluginId = inst.pluginId;
    const auto oldProgramName = inst.pluginProgramName;
    const int oldProgramIndex = inst.pluginProgramIndex;

    const auto& d = s.details;
    if (isObject (d))
    {
        if (const auto name = trimmedOf (d, "name"); name.isNotEmpty())
            track.name = name;
        if (const auto role = foldedOf (d, "role"); role.isNotEmpty())
            track.role = role;
        if (has (d, "volume"))
            track.volume = clampedNumber (d, "volume", 0.0f, 1.0f);
        if (has (d, "pan"))
            track.pan = clampedNumber (d, "pan", -1.0f, 1.0f);
        if (has (d, "mute"))
            track.muted = flagOf (d, "mute");
        if (has (d, "muted"))
            track.muted = flagOf (d, "muted");
        if (has (d, "solo"))
            track.solo = flagOf (d, "solo");

        if (flagOf (d, "soloExclusive"))
        {
            track.solo = true;
            for (size_t i = 0; i < project.tracks.size(); ++i)
                if ((int) i != index && std::as_const (project).tracks[i].solo)
                    project.tracks[i].solo = false;
        }

        if (flagOf (d, "useBuiltinSynth"))
            useBuiltinSynth (inst);

        if (const auto name = trimmedOf (d, "templateName"); name.isNotEmpty() && context.instrumentTemplates != nullptr)
            if (const auto found = context.instrumentTemplates->findByName (name))
                takeTemplateIdentity (inst, found->toInstrumentSettings());

        {
            const auto kind = readKind (has (d, "instrumentKind") ? foldedOf (d, "instrumentKind") : foldedOf (d, "kind"));
            if (kind == "builtin_synth" || kind == "vst3")
                inst.kind = kind;
        }

        if (const auto preset = trimmedOfEither (d, "instrumentPreset", "preset"); preset.isNotEmpty())
            inst.preset = preset;

        if (const auto pluginId = trimmedOf (d, "pluginId"); pluginId.isNotEmpty())
        {
            inst.pluginId = pluginId;
            if (inst.kind == "builtin_synth")
                inst.kind = "vst3";
        }

        const auto programName = trimmedOfEither (d, "pluginProgramName", "programName");
        if (programName.isNotEmpty())
        {
            inst.pluginProgramName = programName;
            inst.pluginProgramIndex = -1;
        }

        if (int programIndex = 0; intOfEither (d, "pluginProgramIndex", "programIndex", programIndex))
        {
            inst.pluginProgramIndex = programIndex < 0 ? -1 : programIndex;
            if (programName.isEmpty())
                inst.pluginProgramName.clear();
        }

        if (has (d, "midiChannel"))
            inst.midiChannel = juce::jlimit (1, 16, intOf (d, "midiChannel"));

        if (flagOf (d, "clearPlugin"))
            useBuiltinSynth (inst);

        if (textOf (d, "instrumentKind").isNotEmpty() || textOf (d, "kind").isNotEmpty()
            || textOf (d, "pluginId").isNotEmpty() || textOf (d, "templateName").isNotEmpty())
            normaliseInstrument (inst);
    }

    auto& t = track;
    normaliseTrackInstrument (t);

    const bool identityChanged = ! inst.preset.equalsIgnoreCase (oldPreset) || ! inst.kind.equalsIgnoreCase (oldKind)
                              || ! inst.pluginId.equalsIgnoreCase (oldPluginId);
    const bool programChanged = ! inst.pluginProgramName.equalsIgnoreCase (oldProgramName)
                             || inst.pluginProgramIndex != oldProgramIndex;

    if (identityChanged || programChanged)
        t.instrument.clearPluginState();

    if (identityChanged)
    {
        const auto name = t.name.trim();
        const auto remembered = oldPreset.trim();
        if (isGenericTrackName (name) || (remembered.isNotEmpty() && name.equalsIgnoreCase (remembered)))
            t.name = nameFromInstrument (t);
    }
}

void SuggestionApplier::applySetActiveTracks (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    using namespace suggestion_details;

    if (project.tracks.empty())
        return;

    const auto& d = s.details;
    std::set<juce::String> active;

    if (isObject (d))
    {
        for (const char* key : { "activeTrackIds", "trackIds", "tracks" })
        {
            const auto list = toStringList (get (d, key));
            if (list.isEmpty())
                continue;

            for (const auto& reference : list)
                if (const int index = findTrackByReference (project, reference); index >= 0)
                    active.insert (std::as_const (project).tracks[(size_t) index].id);
            break;
        }

        for (const auto& role : toStringList (get (d, "activeRoles")))
            for (const auto& track : std::as_const (project).tracks)
                if (track.role.equalsIgnoreCase (role))
                    active.insert (track.id);
    }

    if (active.empty() && s.trackId.isNotEmpty())
        if (const int index = findTrackByReference (project, s.trackId); index >= 0)
            active.insert (std::as_const (project).tracks[(size_t) index].id);

    if (active.empty())
        return;

    const bool muteOthers = has (d, "muteOthers") ? flagOf (d, "muteOthers") : true;
    const bool unmuteActive = has (d, "unmuteActive") ? flagOf (d, "unmuteActive") : true;
    const bool soloActive = flagOf (d, "soloActive");
    const bool clearSolo = flagOf (d, "clearSolo");

    for (size_t i = 0; i < project.tracks.size(); ++i)
    {
        const auto& current = std::as_const (project).tracks[i];
        const bool inSet = active.count (current.id) > 0;

        bool muted = current.muted;
        bool solo = current.solo;
        if (! inSet && muteOthers)
            muted = true;
        if (inSet && unmuteActive)
            muted = false;
        if (soloActive)
            solo = inSet;
        if (clearSolo && ! soloActive)
            solo = false;

        if (muted != current.muted || solo != current.solo)
        {
            auto& track = project.tracks[i];
            track.muted = muted;
            track.solo = solo;
        }
    }
}

void SuggestionApplier::applyDeleteTrack (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    const int index = resolveTrack (project, s);
    if (index < 0)
        return;

    project.tracks.erase (project.tracks.begin() + index);

    for (auto& tab : project.tabs)
    {
        std::vector<int> renumbered;
        renumbered.reserve (tab.trackIndices.size());
        for (const int position : tab.trackIndices)
            if (position != index)
                renumbered.push_back (position > index ? position - 1 : position);
        tab.trackIndices = std::move (renumbered);
    }
}

void SuggestionApplier::applyClearTrack (const SuggestionApplyContext&, MusicProject& project, const AISuggestion& s)
{
    const int index = resolveTrack (project, s);
    if (index < 0)
        return;

    auto& track = project.tracks[(size_t) index];
    for (size_t c = 0; c < track.clips.size(); ++c)
        if (! std::as_const (track).clips[c].notes.empty())
            track.clips[c].notes.clear();
}
