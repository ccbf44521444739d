#include "editors/practice/PracticeNoteLists.h"

#include "editors/TrackColours.h"

#include <algorithm>
#include <climits>

bool isValidNoteRef (const MusicProject& project, int track, int clip, int note)
{
    if (track < 0 || track >= (int) project.tracks.size())
        return false;
    const auto& clips = project.tracks[(size_t) track].clips;
    if (clip < 0 || clip >= (int) clips.size())
        return false;
    return note >= 0 && note < (int) clips[(size_t) clip].notes.size();
}

namespace practice
{
std::vector<int> tabTracks (const MusicProject& project)
{
    const int count = (int) project.tracks.size();
    std::vector<int> result;
    for (int index : project.getActiveTabTrackIndices())
        if (index >= 0 && index < count)
            result.push_back (index);

    if (project.getActiveTabTrackIndices().empty())
        for (int i = 0; i < count; ++i)
            result.push_back (i);
    return result;
}

bool isTrackInActiveTab (const MusicProject& project, int track)
{
    if (track < 0 || track >= (int) project.tracks.size())
        return false;
    const auto listed = project.getActiveTabTrackIndices();
    return listed.empty() || std::find (listed.begin(), listed.end(), track) != listed.end();
}

bool isTrackAudible (const MusicProject& project, int track)
{
    if (! isTrackInActiveTab (project, track))
        return false;
    const auto& tracks = project.tracks;
    if (tracks[(size_t) track].muted)
        return false;

    // tabTracks already falls back to every track for an empty tab list.
    bool anySolo = false;
    for (int i : tabTracks (project))
        anySolo = anySolo || tracks[(size_t) i].solo;
    return ! anySolo || tracks[(size_t) track].solo;
}

int songEndTick (const MusicProject& project)
{
    int end = 0;
    for (int i : tabTracks (project))
        end = std::max (end, project.tracks[(size_t) i].getContentEndTick());
    return end;
}

void TrackVisibility::sync (const MusicProject& project, bool keepChoices)
{
    const auto list = tabTracks (project);
    const std::set<int> s (list.begin(), list.end());
    const auto tabs = project.getActiveTabId();

    if (keepChoices && tabs == tabId)
    {
        for (auto it = visible.begin(); it != visible.end();)
            it = s.count (*it) == 0 ? visible.erase (it) : std::next (it);
        for (int index : s)
            if (known.count (index) == 0)
                visible.insert (index);
        known = s;
        return;
    }

    visible = s;
    known = s;
    tabId = tabs;
}

ProjectShape ProjectShape::of (const MusicProject& project)
{
    ProjectShape s;
    s.changeCounter = project.changeCounter;
    s.tracks = project.tracks.size();
    for (const auto& track : project.tracks)
    {
        s.clips += track.clips.size();
        for (const auto& clip : track.clips)
        {
            s.notes += clip.notes.size();
            s.clipStarts += clip.startTick;
        }
    }
    return s;
}

void NoteLists::rebuild (const MusicProject& project, const std::set<int>& visibleTracks)
{
    visible.clear();
    sounding.clear();
    shape = ProjectShape::of (project);
    songEnd = songEndTick (project);

    const auto& tracks = project.tracks;
    clipEnds.resize (tracks.size());
    clipNoteSpans.resize (tracks.size());
    for (size_t t = 0; t < tracks.size(); ++t)
    {
        clipEnds[t].clear();
        clipNoteSpans[t].clear();
        for (const auto& clip : tracks[t].clips)
        {
            clipEnds[t].push_back (clip.getEndTick());
            std::pair<int, int> span { INT_MAX, INT_MIN };
            for (const auto& note : clip.notes)
            {
                span.first = std::min (span.first, clip.startTick + note.startTick);
                span.second = std::max (span.second, clip.startTick + note.startTick + note.durationTick);
            }
            clipNoteSpans[t].push_back (span);
        }
    }

    for (int t : tabTracks (project))
    {
        const auto& track = tracks[(size_t) t];
        const auto colour = displayTrackColour (track.colour, t);
        const bool shown = visibleTracks.count (t) > 0;
        const bool audible = isTrackAudible (project, t);

        for (int c = 0; c < (int) track.clips.size(); ++c)
        {
            const auto& clip = track.clips[(size_t) c];
            const bool sounds = audible && ! clip.clipMuted;
            if (! shown && ! sounds)
                continue;
            for (int n = 0; n < (int) clip.notes.size(); ++n)
            {
                const auto& note = clip.notes[(size_t) n];
                const FallingNote f { t, note.pitch, clip.startTick + note.startTick, note.durationTick, note.velocity, colour, c, n };
                if (shown)
                    visible.push_back (f);
                if (sounds)
                    sounding.push_back (f);
            }
        }
    }

    const auto byStart = [] (const FallingNote& a, const FallingNote& b) { return a.startTick < b.startTick; };
    std::stable_sort (visible.begin(), visible.end(), byStart);
    std::stable_sort (sounding.begin(), sounding.end(), byStart);

    longestVisible = longestSounding = 0;
    for (const auto& n : visible)
        longestVisible = std::max (longestVisible, n.durationTick);
    for (const auto& n : sounding)
        longestSounding = std::max (longestSounding, n.durationTick);

    if (visible.empty() && sounding.empty())
        return;

    int lo = 127, hi = 0;
    for (const auto* list : { &visible, &sounding })
        for (const auto& n : *list)
        {
            lo = std::min (lo, n.pitch);
            hi = std::max (hi, n.pitch);
        }

    const int span = hi - lo + 1;
    keyCount = std::max (48, std::min (128, span + 8));
    lowestPitch = std::clamp (lo - (keyCount - span) / 2, 0, 128 - keyCount);
}
} // namespace practice
