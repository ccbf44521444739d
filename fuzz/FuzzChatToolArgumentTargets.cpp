#include "FuzzChatToolArgumentTargets.h"

#include "ai/service/AISuggestion.h"
#include "ai/service/Utf8Decode.h"
#include "ai/tools/ToolArguments.h"
#include "ai/tools/ToolCallPolicy.h"
#include "ai/tools/ToolTrackReferences.h"
#include "ai/tools/ToolTranscript.h"
#include "core/JsonReader.h"
#include "model/MusicProject.h"

#include <cmath>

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
    return {};
}
} // namespace velmora::fuzz
