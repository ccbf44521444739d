#include "FuzzReplyTargets.h"

#include "ai/service/apply/SuggestionApplier.h"
#include "ai/service/formats/ReplyFormats.h"
#include "ai/service/formats/ReplyScan.h"
#include "model/MusicProject.h"

#include <limits>

namespace velmora::fuzz
{
namespace
{
// What every song the applier hands back promises, whatever the reply asked for.
std::string checkAppliedSong (const MusicProject& project)
{
    for (const auto& track : project.tracks)
    {
        if (track.instrument.midiChannel < 1 || track.instrument.midiChannel > 16)
            return "a track channel outside 1..16";
        for (const auto& clip : track.clips)
        {
            if (clip.startTick < 0 || clip.lengthTick < 1
                || (int64_t) clip.startTick + clip.lengthTick > std::numeric_limits<int>::max())
                return "a clip outside the song's ticks";
            for (const auto& note : clip.notes)
                if (note.startTick < 0 || note.durationTick < 1 || note.pitch < 0 || note.pitch > 127
                    || note.velocity < 1 || note.velocity > 127)
                    return "a note outside its ranges";
        }
    }
    for (const auto& tab : project.tabs)
        for (const int index : tab.trackIndices)
            if (index < 0 || index >= (int) project.tracks.size())
                return "a tab naming a missing track";
    return {};
}
} // namespace

std::string aiApplyOneInput (const uint8_t* data, size_t size)
{
    const auto reply = replyscan::str (replyscan::sv (reinterpret_cast<const char*> (data), size));
    const auto list = parseJsonSuggestions (reply);

    for (const bool editInPlace : { false, true })
    {
        MusicProject project; // the template song: three tracks with clips, one tab
        SuggestionApplyContext context;
        context.reuseTracksByRole = editInPlace;
        context.replaceReusedTrackContent = editInPlace;

        const auto result = SuggestionApplier::applySuggestions (context, project, list);
        if (result.applied < 0 || result.skipped < 0 || (size_t) (result.applied + result.skipped) != list.size())
            return "applied and skipped do not add up to the list";
        if (auto failure = checkAppliedSong (project); ! failure.empty())
            return failure;
    }
    return {};
}
} // namespace velmora::fuzz
