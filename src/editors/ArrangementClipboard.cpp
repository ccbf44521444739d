// Keyboard commands of the clip lanes and the one-clip clipboard.
#include "editors/ArrangementComponent.h"

#include "audio/TransportState.h"
#include "editor/MainComponent.h"
#include "editors/TimelineComponent.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace
{
bool validClip (const MusicProject& p, int track, int clip)
{
    return track >= 0 && track < (int) p.tracks.size() && clip >= 0 && clip < (int) p.tracks[(size_t) track].clips.size();
}

// Keys belong to a focused text editor that accepts typing, or to any component inside one.
bool textEditorHasFocus()
{
    for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (c))
            if (editor->isEnabled() && ! editor->isReadOnly())
                return true;
    return false;
}
} // namespace

bool ArrangementComponent::keyPressed (const juce::KeyPress& key)
{
    if (textEditorHasFocus())
        return false;

    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    const bool command = mods.isCommandDown();

    if (command && (code == 'C' || code == 'c'))
    {
        copySelectedClip();
        return true;
    }
    if (command && (code == 'V' || code == 'v'))
    {
        pasteClip();
        return true;
    }
    if (command && (code == 'A' || code == 'a'))
    {
        selectAllClips();
        return true;
    }
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        deleteSelectedClips();
        return true;
    }

    const bool left = code == juce::KeyPress::leftKey, right = code == juce::KeyPress::rightKey;
    const bool up = code == juce::KeyPress::upKey, down = code == juce::KeyPress::downKey;
    if (! (left || right || up || down))
        return false;
    followClipSelection();
    if (clipSelection.empty() || isDragInProgress())
        return true;

    if (left || right)
    {
        const int grid = std::as_const (owner.getProject()).snapGridTicks;
        const int ppq = std::as_const (owner.getProject()).ppq;
        const int step = mods.isShiftDown() ? ticksPerBar() : grid > 0 ? grid : grid == 0 ? ticksPerBar() : std::max (ppq / 4, 1);
        nudgeSelectedClips (left ? -step : step);
        return true;
    }
    moveSelectionToAdjacentRow (up ? -1 : 1);
    return true;
}

void ArrangementComponent::moveSelectionToAdjacentRow (int direction)
{
    auto* timeline = owner.getTimeline();
    if (timeline == nullptr)
        return;
    const auto first = clipSelection.front();
    const int row = timeline->rowOfTrack (first.track) + direction;
    const int target = row < 0 ? -1 : timeline->trackIndexAtRow (row);
    if (target < 0)
        return;

    buildDragList (first.track, first.clip);
    dragAnchorTrack = first.track;
    dragAnchorClip = first.clip;
    dragChangedProject = dragUndoSnapshotTaken = false;
    moveClipsToTrack (target);
    const bool moved = dragChangedProject;
    dragList.clear();
    dragAnchorTrack = dragAnchorClip = -1;
    dragChangedProject = dragUndoSnapshotTaken = false;
    if (moved)
        owner.projectChanged (true);
    repaint();
}

void ArrangementComponent::selectAllClips()
{
    const auto& project = std::as_const (owner.getProject());
    auto tracks = project.getActiveTabTrackIndices();
    if (tracks.empty())
        for (int t = 0; t < (int) project.tracks.size(); ++t)
            tracks.push_back (t);
    std::sort (tracks.begin(), tracks.end());

    clipSelection.clear();
    for (const int t : tracks)
    {
        if (t < 0 || t >= (int) project.tracks.size())
            continue;
        for (int i = 0; i < (int) project.tracks[(size_t) t].clips.size(); ++i)
            clipSelection.push_back (clipRefAt (t, i));
    }
    repaint();
}

void ArrangementComponent::nudgeSelectedClips (int deltaTicks)
{
    followClipSelection();
    if (deltaTicks == 0 || clipSelection.empty())
        return;
    auto& project = owner.getProject();
    const auto& view = std::as_const (project);

    for (const auto& ref : clipSelection)
    {
        if (! validClip (view, ref.track, ref.clip))
            return;
        const auto& clip = view.tracks[(size_t) ref.track].clips[(size_t) ref.clip];
        const long long start = (long long) clip.startTick + deltaTicks;
        if (start < 0 || start > std::numeric_limits<int>::max())
            return;
        const auto& clips = view.tracks[(size_t) ref.track].clips;
        for (int k = 0; k < (int) clips.size(); ++k)
        {
            if (isClipSelected (ref.track, k))
                continue;
            const auto& other = clips[(size_t) k];
            if (other.startTick < start + clip.lengthTick && start < (long long) other.startTick + other.lengthTick)
                return;
        }
    }

    project.beginUndoableEdit ("nudge clips");
    for (const auto& ref : clipSelection)
        project.tracks[(size_t) ref.track].clips[(size_t) ref.clip].startTick += deltaTicks;
    owner.projectChanged (true);
    repaint();
}

void ArrangementComponent::deleteSelectedClips()
{
    followClipSelection();
    auto refs = clipSelection;
    if (refs.empty() && owner.getSelectedTrack() >= 0 && owner.getSelectedClip() >= 0)
        refs.push_back ({ owner.getSelectedTrack(), owner.getSelectedClip() });
    if (refs.empty())
        return;

    auto& project = owner.getProject();
    project.beginUndoableEdit ("delete clips");
    std::sort (refs.begin(), refs.end(), [] (const ClipRef& a, const ClipRef& b)
    {
        return a.track != b.track ? a.track > b.track : a.clip > b.clip;
    });
    refs.erase (std::unique (refs.begin(), refs.end()), refs.end());
    for (const auto& ref : refs)
    {
        if (! validClip (std::as_const (project), ref.track, ref.clip))
            continue;
        auto& clips = project.tracks[(size_t) ref.track].clips;
        clips.erase (clips.begin() + ref.clip);
    }
    clipSelection.clear();
    owner.selectClip (-1);
    owner.projectChanged (true);
}

bool ArrangementComponent::deleteClipsFromMainWindowKey()
{
    followClipSelection();
    const bool any = ! clipSelection.empty() || (owner.getSelectedTrack() >= 0 && owner.getSelectedClip() >= 0);
    deleteSelectedClips();
    return any;
}

void ArrangementComponent::copySelectedClip()
{
    const auto& project = std::as_const (owner.getProject());
    const int t = owner.getSelectedTrack(), c = owner.getSelectedClip();
    if (! validClip (project, t, c))
        return;
    clipClipboard = project.tracks[(size_t) t].clips[(size_t) c];
    clipClipboardFilled = true;
}

void ArrangementComponent::pasteClip()
{
    auto& project = owner.getProject();
    const int t = owner.getSelectedTrack();
    if (! clipClipboardFilled || t < 0 || t >= (int) project.tracks.size())
        return;

    project.beginDefaultUndoableEdit();
    auto clip = clipClipboard;
    clip.id = createProjectId();
    clip.startTick = snapTick (owner.getTransport().positionTicks.load());
    const auto& track = std::as_const (project).tracks[(size_t) t];
    if (track.hasClipOverlap (clip.startTick, clip.lengthTick, -1))
        clip.startTick = track.findFreeClipStart (clip.startTick, clip.lengthTick);
    auto& clips = project.tracks[(size_t) t].clips;
    clips.push_back (std::move (clip));
    owner.selectClip ((int) std::as_const (clips).size() - 1);
    owner.projectChanged (true);
}

void ArrangementComponent::clearClipSelection()
{
    clipSelection.clear();
    repaint();
}

ArrangementComponent::ClipRef ArrangementComponent::clipRefAt (int track, int clip) const
{
    const auto& project = std::as_const (owner.getProject());
    if (! validClip (project, track, clip))
        return { track, clip, {} };
    return { track, clip, project.tracks[(size_t) track].clips[(size_t) clip].id };
}

void ArrangementComponent::followClipSelection()
{
    if (clipSelection.empty())
        return;
    const auto& project = std::as_const (owner.getProject());
    const auto idAt = [&project] (int track, int clip)
    {
        return validClip (project, track, clip) ? project.tracks[(size_t) track].clips[(size_t) clip].id : juce::String();
    };
    // Its own track first: a copy in another track may carry the same id.
    const auto findIn = [&project] (int track, const juce::String& id)
    {
        const auto& clips = project.tracks[(size_t) track].clips;
        for (int i = 0; i < (int) clips.size(); ++i)
            if (clips[(size_t) i].id == id)
                return i;
        return -1;
    };

    std::vector<ClipRef> kept;
    for (auto ref : clipSelection)
    {
        const bool stillThere = validClip (project, ref.track, ref.clip) && idAt (ref.track, ref.clip) == ref.id;
        if (! stillThere)
        {
            if (ref.id.isEmpty())
                continue;
            int found = ref.track >= 0 && ref.track < (int) project.tracks.size() ? findIn (ref.track, ref.id) : -1;
            if (found < 0)
                for (int t = 0; t < (int) project.tracks.size() && found < 0; ++t)
                    if ((found = findIn (t, ref.id)) >= 0)
                        ref.track = t;
            if (found < 0)
                continue;
            ref.clip = found;
        }
        if (std::find (kept.begin(), kept.end(), ref) == kept.end())
            kept.push_back (ref);
    }
    if (kept.size() != clipSelection.size() || ! std::equal (kept.begin(), kept.end(), clipSelection.begin()))
        repaint();
    clipSelection = std::move (kept);
}
