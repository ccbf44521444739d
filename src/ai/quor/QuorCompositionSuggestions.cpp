#include "ai/quor/QuorCompositionSuggestions.h"

#include "core/Localisation.h"

#include <algorithm>

namespace QuorCommands
{
namespace
{
juce::var newSuggestionDetails() { return juce::var (new juce::DynamicObject()); }

AISuggestion makeSuggestion (const juce::String& action, const juce::var& details, const juce::String& trackId = {},
                             const juce::String& clipId = {})
{
    AISuggestion suggestion;
    suggestion.action = action;
    suggestion.details = details;
    suggestion.trackId = trackId;
    suggestion.clipId = clipId;
    return suggestion;
}

juce::String soundReference (const std::vector<juce::var>& soundArgs, size_t track, const char* key)
{
    if (track >= soundArgs.size())
        return {};
    return soundArgs[track].getProperty (key, {}).toString();
}
} // namespace

AIComposeResult compositionToSuggestions (const MusicProject& song, const juce::String& summary,
                                          const std::vector<juce::var>& soundArgs)
{
    AIComposeResult result;
    result.intent = "new_song";
    result.summary = summary;
    result.assistantContent = summary;
    auto& list = result.suggestions;

    auto tempo = newSuggestionDetails();
    tempo.getDynamicObject()->setProperty ("bpm", (double) song.tempoBpm);
    list.push_back (makeSuggestion ("SET_TEMPO", tempo));

    auto meter = newSuggestionDetails();
    meter.getDynamicObject()->setProperty ("numerator", song.numerator);
    meter.getDynamicObject()->setProperty ("denominator", song.denominator);
    list.push_back (makeSuggestion ("SET_TIME_SIGNATURE", meter));

    const auto& tracks = std::as_const (song.tracks);
    for (size_t i = 0; i < tracks.size(); ++i)
    {
        const auto& track = tracks[i];
        const auto& instrument = track.instrument;
        const auto trackId = track.id.isNotEmpty() ? track.id : "quor-track-" + juce::String ((int) i + 1);

        auto details = newSuggestionDetails();
        auto* d = details.getDynamicObject();
        d->setProperty ("trackId", trackId);
        d->setProperty ("name", track.name);
        d->setProperty ("role", track.role);
        d->setProperty ("instrumentKind", instrument.kind);
        d->setProperty ("pluginId", instrument.pluginId);
        d->setProperty ("pluginProgramName", instrument.pluginProgramName);
        d->setProperty ("pluginProgramIndex", instrument.pluginProgramIndex);
        if (const auto favourite = soundReference (soundArgs, i, "favoriteLabel"); favourite.isNotEmpty())
            d->setProperty ("favoriteLabel", favourite);
        if (const auto collection = soundReference (soundArgs, i, "collectionLabel"); collection.isNotEmpty())
            d->setProperty ("collectionEntryId", collection);
        d->setProperty ("instrumentPreset", instrument.preset);
        d->setProperty ("midiChannel", instrument.midiChannel);
        d->setProperty ("gmProgram", instrument.gmProgram);
        d->setProperty ("volume", (double) track.volume);
        d->setProperty ("pan", (double) track.pan);
        list.push_back (makeSuggestion ("ADD_TRACK", details, trackId));

        const auto& clips = track.clips;
        for (size_t j = 0; j < clips.size(); ++j)
        {
            const auto& clip = clips[j];
            const auto clipId = clip.id.isNotEmpty() ? clip.id : trackId + "-clip-" + juce::String ((int) j + 1);

            auto clipDetails = newSuggestionDetails();
            auto* c = clipDetails.getDynamicObject();
            c->setProperty ("trackId", trackId);
            c->setProperty ("clipId", clipId);
            c->setProperty ("name", clip.name);
            c->setProperty ("startTick", clip.startTick);
            c->setProperty ("lengthTick", std::max (1, clip.lengthTick));
            list.push_back (makeSuggestion ("ADD_CLIP", clipDetails, trackId, clipId));

            if (clip.notes.empty())
                continue;
            juce::Array<juce::var> notes;
            notes.ensureStorageAllocated ((int) clip.notes.size());
            for (const auto& note : clip.notes)
            {
                auto n = newSuggestionDetails();
                auto* o = n.getDynamicObject();
                o->setProperty ("pitch", note.pitch);
                o->setProperty ("startTick", note.startTick);
                o->setProperty ("durationTick", std::max (1, note.durationTick));
                o->setProperty ("velocity", std::clamp (note.velocity, 1, 127));
                notes.add (n);
            }
            auto noteDetails = newSuggestionDetails();
            auto* nd = noteDetails.getDynamicObject();
            nd->setProperty ("trackId", trackId);
            nd->setProperty ("clipId", clipId);
            nd->setProperty ("notes", notes);
            list.push_back (makeSuggestion ("ADD_NOTES", noteDetails, trackId, clipId));
        }
    }
    return result;
}
} // namespace QuorCommands

juce::var makeApplyOutcome (bool success, const juce::String& reason)
{
    auto* object = new juce::DynamicObject();
    juce::var outcome (object);
    object->setProperty ("success", success);
    if (reason.isNotEmpty())
        object->setProperty ("reason", reason);
    return outcome;
}

juce::String songTabLabel (const ProjectTab& tab, int index)
{
    if (tab.name.isNotEmpty() && tab.name != "Song " + juce::String (index + 1))
        return tab.name;
    return uiText ("Tab ", "タブ ") + juce::String (index + 1);
}
