#include "editors/practice/ResponsivePianoRollComponent.h"

#include "audio/TransportState.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "editors/TrackColours.h"
#include "model/MusicProject.h"
#include "ui/ThemeLookAndFeel.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#if defined (__x86_64__) || defined (__i386__)
 #include <immintrin.h>
#endif
#include <optional>

namespace
{
constexpr int practicePanelWidth = 160, practiceStripHeight = 48;
// Room around a resting note's picture for its outline.
constexpr int restingNoteMargin = 2;
// Notes at rest taller than this use the picture of one this tall (see drawRestingRun).
constexpr int tallestRestingPicture = 24;

bool practiceIsBlackKey (int pitch)
{
    switch (((pitch % 12) + 12) % 12)
    {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}

juce::Colour laneColour (int pitch)
{
    return juce::Colour (practiceIsBlackKey (pitch) ? 0xff232327 : (pitch % 12 == 0 ? 0xff303035 : 0xff29292d));
}

juce::Colour laneLineColour (int pitch)
{
    return juce::Colour (pitch % 12 == 0 ? 0x28ffffffu : 0x08ffffffu);
}

juce::Font practicePlain (float size) { return juce::Font (size); }
juce::Font practiceBold (float size) { return juce::Font (size, juce::Font::bold); }
} // namespace

ResponsivePianoRollComponent::ResponsivePianoRollComponent (MainComponent& ownerToUse)
    : owner (ownerToUse)
{
    setOpaque (true);
    setWantsKeyboardFocus (true);
    lastScrollMs = clock();
    buildKeyMap();
    syncVisibleTracks (false);
    rebuildNoteLists();
}

ResponsivePianoRollComponent::~ResponsivePianoRollComponent()
{
    stopTimer();
    playAlong = false;
    heldKeys.clear();
    // The song's own tempo, not the one seen at the first speed change: that one is stale
    // once the song's tempo was edited meanwhile.
    if (tempoChanged)
        owner.getTransport().setTempoBpm (std::as_const (owner.getProject()).tempoBpm);
}

//==============================================================================
namespace
{
juce::String clipIdAt (const MusicProject& project, int track, int clip)
{
    if (! juce::isPositiveAndBelow (track, (int) project.tracks.size()))
        return {};
    const auto& clips = project.tracks[(size_t) track].clips;
    return juce::isPositiveAndBelow (clip, (int) clips.size()) ? clips[(size_t) clip].id : juce::String();
}
} // namespace

void ResponsivePianoRollComponent::selectNote (const NoteRef& ref)
{
    selection.insert (ref);
    const auto* note = noteFor (ref);
    selectionIds[ref] = { clipIdAt (std::as_const (owner.getProject()), ref.trackIndex, ref.clipIndex),
                          note != nullptr ? note->id : juce::String() };
}

void ResponsivePianoRollComponent::clearSelection()
{
    selection.clear();
    selectionIds.clear();
}

void ResponsivePianoRollComponent::followSelection()
{
    const auto& project = std::as_const (owner.getProject());
    const auto clipIndexIn = [&project] (int track, const juce::String& id)
    {
        if (! juce::isPositiveAndBelow (track, (int) project.tracks.size()))
            return -1;
        const auto& clips = project.tracks[(size_t) track].clips;
        for (int c = 0; c < (int) clips.size(); ++c)
            if (clips[(size_t) c].id == id)
                return c;
        return -1;
    };

    std::set<NoteRef, NoteRefLess> followed;
    std::map<NoteRef, SelectedNoteIds, NoteRefLess> followedIds;
    // A drag in progress follows its note, and each moved note keeps its start at the press.
    std::map<NoteRef, std::pair<int, int>, NoteRefLess> followedStarts;
    bool dragNoteKept = false;
    size_t order = 0;
    for (auto ref : selection)
    {
        const auto before = ref;
        const auto start = order < selectionStarts.size() ? selectionStarts[order] : std::pair<int, int> { 0, 0 };
        ++order;
        const auto found = selectionIds.find (ref);
        const auto ids = found != selectionIds.end() ? found->second : SelectedNoteIds();
        if (ids.clipId.isNotEmpty() && clipIdAt (project, ref.trackIndex, ref.clipIndex) != ids.clipId)
        {
            // Its own track first: a copy in another track may carry the same id.
            ref.clipIndex = clipIndexIn (ref.trackIndex, ids.clipId);
            for (int t = 0; t < (int) project.tracks.size() && ref.clipIndex < 0; ++t)
                if (const int c = clipIndexIn (t, ids.clipId); c >= 0)
                {
                    ref.trackIndex = t;
                    ref.clipIndex = c;
                }
        }
        if (! juce::isPositiveAndBelow (ref.trackIndex, (int) project.tracks.size())
            || ! juce::isPositiveAndBelow (ref.clipIndex, (int) project.tracks[(size_t) ref.trackIndex].clips.size()))
            continue;

        const auto* note = noteFor (ref);
        if (note == nullptr || note->id != ids.noteId)
        {
            if (ids.noteId.isEmpty())
                continue;
            const auto& notes = project.tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex].notes;
            ref.noteIndex = -1;
            int index = 0;
            for (auto it = notes.begin(), stop = notes.end(); it != stop; ++it, ++index)
                if (it->id == ids.noteId)
                {
                    ref.noteIndex = index;
                    break;
                }
            if (ref.noteIndex < 0)
                continue;
        }
        followed.insert (ref);
        followedIds[ref] = ids;
        followedStarts[ref] = start;
        if (dragMode != DragMode::none && before == dragRef && ! dragNoteKept)
        {
            dragRef = ref;
            dragNoteKept = true;
        }
    }
    if (dragMode != DragMode::none && ! dragNoteKept)
        dragRef = {}; // its note is gone: the drag ends
    if (! selectionStarts.empty())
    {
        selectionStarts.clear();
        for (const auto& ref : followed)
            selectionStarts.push_back (followedStarts[ref]);
    }
    selection = std::move (followed);
    selectionIds = std::move (followedIds);
}

void ResponsivePianoRollComponent::refreshFromProject()
{
    syncVisibleTracks (true);
    rebuildNoteLists();

    followSelection();
    if (dragMode != DragMode::none && noteFor (dragRef) == nullptr)
    {
        dragMode = DragMode::none;
        dragRef = {};
    }

    // A project change may have written the song tempo into the transport: keep the speed true.
    if (tempoChanged)
        applySpeedToTransport();
    repaint();
}

void ResponsivePianoRollComponent::syncVisibleTracks (bool keepChoices)
{
    visibility.sync (std::as_const (owner.getProject()), keepChoices);
}

void ResponsivePianoRollComponent::rebuildNoteLists()
{
    upcoming.clear(); // points into the lists
    upcomingStarts.fill (0);
    const auto& project = std::as_const (owner.getProject());
    lists.rebuild (project, visibility.visible);
    listsEdited = false;
    shownAtRebuild.assign (project.tracks.size(), 0);
    for (int t = 0; t < (int) project.tracks.size(); ++t)
        shownAtRebuild[(size_t) t] = isTrackVisible (t) && isTrackInActiveTab (t) ? 1 : 0;
}

bool ResponsivePianoRollComponent::listsMatchProject() const
{
    return ! listsEdited && lists.shape == practice::ProjectShape::of (std::as_const (owner.getProject()));
}

void ResponsivePianoRollComponent::setTrackVisible (int track, bool visible)
{
    if (visible)
        visibility.visible.insert (track);
    else
        visibility.visible.erase (track);
    rebuildNoteLists();
    repaint();
}

bool ResponsivePianoRollComponent::isTrackVisible (int track) const
{
    return visibility.visible.count (track) > 0;
}

void ResponsivePianoRollComponent::showAllTracks (bool resync)
{
    visibility.visible.clear();
    if (resync)
        syncVisibleTracks (false);
    rebuildNoteLists();
    repaint();
}

bool ResponsivePianoRollComponent::isTrackInActiveTab (int track) const
{
    return practice::isTrackInActiveTab (std::as_const (owner.getProject()), track);
}

bool ResponsivePianoRollComponent::isTrackAudible (int track) const
{
    return practice::isTrackAudible (std::as_const (owner.getProject()), track);
}

int ResponsivePianoRollComponent::songEndTick() const
{
    return practice::songEndTick (std::as_const (owner.getProject()));
}

//==============================================================================
void ResponsivePianoRollComponent::applySpeedToTransport()
{
    owner.getTransport().setTempoBpm (savedTempo * speed);
}

void ResponsivePianoRollComponent::setSpeed (float x)
{
    speed = std::round (juce::jlimit (0.1f, 3.0f, x) * 10.0f) / 10.0f;
    tempoChanged = true;
    // Always the song's current tempo, so that the speed shown stays true after tempo edits.
    savedTempo = std::as_const (owner.getProject()).tempoBpm;
    applySpeedToTransport();
    repaint();
}

int ResponsivePianoRollComponent::tenSecondsTicks() const
{
    return owner.getTransport().secondsToTicks (10.0);
}

void ResponsivePianoRollComponent::setPosition (int ticks, bool refreshViews)
{
    owner.getTransport().setPositionTicks (ticks);
    if (refreshViews)
        owner.refreshPlayheadViews();
}

void ResponsivePianoRollComponent::seekToFraction (float f)
{
    const int end = songEndTick();
    if (end < 1)
        return;
    setPosition (juce::jlimit (0, end, (int) ((float) end * f)), true);
}

void ResponsivePianoRollComponent::seekForward (int ticks)
{
    setPosition (std::min (songEndTick(), owner.getTransport().positionTicks.load() + ticks), true);
}

void ResponsivePianoRollComponent::seekBackward (int ticks)
{
    setPosition (std::max (0, owner.getTransport().positionTicks.load() - ticks), true);
}

//==============================================================================
int ResponsivePianoRollComponent::lanesBottom() const
{
    return getHeight() - keyboardHeight - practiceStripHeight;
}

int ResponsivePianoRollComponent::xForPitch (int pitch) const
{
    const int w = std::max (1, getWidth() - practicePanelWidth);
    return practicePanelWidth + (pitch - lists.lowestPitch) * w / lists.keyCount;
}

int ResponsivePianoRollComponent::laneWidth (int pitch) const
{
    const int w = std::max (1, getWidth() - practicePanelWidth);
    const int i = pitch - lists.lowestPitch;
    return std::max (1, (i + 1) * w / lists.keyCount - i * w / lists.keyCount);
}

int ResponsivePianoRollComponent::viewTick() const
{
    return following ? owner.getTransport().positionTicks.load() : scrollTick;
}

int ResponsivePianoRollComponent::yForTick (int tick) const
{
    return lanesBottom() - (int) ((float) (tick - viewTick()) * pixelsPerTick);
}

int ResponsivePianoRollComponent::tickAtY (int y) const
{
    return viewTick() + (int) ((float) (lanesBottom() - y) / pixelsPerTick);
}

int ResponsivePianoRollComponent::pitchAtX (int x) const
{
    const int w = std::max (1, getWidth() - practicePanelWidth);
    const int keys = lists.keyCount;
    return lists.lowestPitch + juce::jlimit (0, keys - 1, (keys * (x - (practicePanelWidth - 1)) - 1) / w);
}

int ResponsivePianoRollComponent::snapTick (int t) const
{
    const int g = editGrid;
    if (g <= 0)
        return t;
    return t + g / 2 - ((t + g / 2) % g);
}

//==============================================================================
void ResponsivePianoRollComponent::timerCallback()
{
    auto& transport = owner.getTransport();
    const int position = transport.positionTicks.load();
    const bool playing = transport.playState.load() == 1;

    if (playing && ! following && clock() - lastScrollMs > 1500.0)
        following = true;

    bool dirty = false;
    if (judgementFrames > 0)
    {
        --judgementFrames;
        dirty = true;
    }

    if (position != lastPosition || playing != lastPlaying)
    {
        lastPosition = position;
        lastPlaying = playing;
        dirty = true;
    }
    if (dirty)
        repaint();
}

void ResponsivePianoRollComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    const bool up = wheel.deltaY > 0.0f;
    const auto& mods = e.mods;

    if (mods.isShiftDown() && mods.isCtrlDown())
        lists.keyCount = juce::jlimit (24, 88, lists.keyCount + (up ? -2 : 2));
    else if (mods.isCtrlDown())
        pixelsPerTick = juce::jlimit (0.02f, 1.0f, pixelsPerTick * (up ? 1.15f : 0.87f));
    else if (mods.isShiftDown())
        lists.lowestPitch = juce::jlimit (0, 80, lists.lowestPitch + (up ? 3 : -3));
    else if (mods.isAltDown())
        setSpeed (speed + (up ? 0.1f : -0.1f));
    else
    {
        lastScrollMs = clock();
        if (following)
        {
            following = false;
            scrollTick = owner.getTransport().positionTicks.load();
        }
        scrollTick = std::max (0, scrollTick + (int) ((up ? 50.0f : -50.0f) / pixelsPerTick));
    }
    repaint();
}

void ResponsivePianoRollComponent::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    const int x = e.x, y = e.y, w = getWidth(), h = getHeight();
    auto& transport = owner.getTransport();

    if (y >= h - practiceStripHeight)
    {
        const int position = transport.positionTicks.load();
        if (x >= 168 && x <= 199)
            setPosition (0, false);
        else if (x >= 204 && x <= 239)
            setPosition (std::max (0, position - tenSecondsTicks()), true);
        else if (x >= 244 && x <= 279)
            owner.togglePlayback();
        else if (x >= 284 && x <= 319)
            setPosition (std::min (songEndTick(), position + tenSecondsTicks()), true);
        else if (x >= 324 && x <= 355)
            setPosition (songEndTick(), false);
        else if (w - 200 > 368 && x >= 368 && x <= w - 200)
        {
            progressDrag = true;
            seekToFraction (juce::jlimit (0.0f, 1.0f, (float) (x - 368) / (float) (w - 568)));
        }
        else if (x >= w - 190 && x <= w - 165 && y >= h - 30)
            setSpeed (speed - 0.1f);
        else if (x >= w - 112 && x <= w - 87 && y >= h - 30)
            setSpeed (speed + 0.1f);
        repaint();
        return;
    }

    if (x < practicePanelWidth)
    {
        const int count = (int) owner.getProject().tracks.size();
        for (int r = 0; r < count; ++r)
            if (y >= 50 + 34 * r && y < 84 + 34 * r)
            {
                if (isTrackInActiveTab (r))
                    setTrackVisible (r, ! isTrackVisible (r));
                break;
            }
        return;
    }

    if (y >= lanesBottom() && y < h - practiceStripHeight && x < w)
    {
        mouseKeys.insert (pitchAtX (x));
        repaint();
        return;
    }

    if (y < lanesBottom())
        editPress (e);
}

void ResponsivePianoRollComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (progressDrag)
    {
        if (getWidth() - 568 > 0)
            seekToFraction (juce::jlimit (0.0f, 1.0f, (float) (e.x - 368) / (float) (getWidth() - 568)));
        return;
    }
    editDrag (e);
}

void ResponsivePianoRollComponent::mouseUp (const juce::MouseEvent&)
{
    if (! mouseKeys.empty())
    {
        mouseKeys.clear();
        repaint();
    }
    if (progressDrag)
        progressDrag = false;
    else
        editRelease();
}

bool ResponsivePianoRollComponent::keyPressed (const juce::KeyPress& key)
{
    for (auto* c = juce::Component::getCurrentlyFocusedComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* editor = dynamic_cast<juce::TextEditor*> (c); editor != nullptr && ! editor->isReadOnly())
            return false;

    auto& transport = owner.getTransport();
    const int position = transport.positionTicks.load();
    const int ppq = std::as_const (owner.getProject()).ppq;

    if ((key.getKeyCode() == juce::KeyPress::deleteKey || key.getKeyCode() == juce::KeyPress::backspaceKey) && ! selection.empty())
    {
        deleteSelectedNotes();
        return true;
    }
    if (key == juce::KeyPress::spaceKey)
    {
        owner.togglePlaybackFromKey (key);
        following = true;
        repaint();
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::leftKey && ! playAlong)
    {
        setPosition (std::max (0, position - (key.getModifiers().isShiftDown() ? tenSecondsTicks() : ppq)), true);
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::rightKey && ! playAlong)
    {
        setPosition (std::min (songEndTick(), position + (key.getModifiers().isShiftDown() ? tenSecondsTicks() : ppq)), true);
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::homeKey)
    {
        setPosition (0, false);
        return true;
    }
    if (key.getKeyCode() == juce::KeyPress::endKey)
    {
        setPosition (songEndTick(), false);
        return true;
    }
    const auto c = key.getTextCharacter();
    if (c == '+' || c == '=')
    {
        setSpeed (speed + 0.1f);
        return true;
    }
    if (c == '-')
    {
        setSpeed (speed - 0.1f);
        return true;
    }
    if (playAlong)
    {
        if (const int pitch = pitchForKeyCode (key.getKeyCode()); pitch >= 0)
        {
            heldKeys.insert (pitch);
            judgePress (pitch);
            repaint();
            return true;
        }
        if (key.getKeyCode() == juce::KeyPress::escapeKey)
        {
            stopPlayAlong();
            return true;
        }
    }
    return false;
}

bool ResponsivePianoRollComponent::keyStateChanged (bool)
{
    if (! playAlong)
        return false;
    bool changed = false;
    for (const auto& [code, pitch] : keyMap)
    {
        const bool down = juce::KeyPress::isKeyCurrentlyDown (code);
        if (down && heldKeys.insert (pitch).second)
            changed = true;
        else if (! down && heldKeys.erase (pitch) > 0)
            changed = true;
    }
    if (changed)
        repaint();
    return changed;
}

//==============================================================================
void ResponsivePianoRollComponent::buildKeyMap()
{
    static constexpr const char* keys = "ZSXDCVGBHNJMQ2W3ER5T6Y7U";
    keyMap.clear();
    for (int i = 0; keys[i] != 0; ++i)
        keyMap.emplace_back ((int) keys[i], 48 + i);
}

int ResponsivePianoRollComponent::pitchForKeyCode (int keyCode) const
{
    // Letter keys may arrive in either case, depending on the platform.
    const int code = keyCode >= 'a' && keyCode <= 'z' ? keyCode - 'a' + 'A' : keyCode;
    for (const auto& [c, pitch] : keyMap)
        if (c == code)
            return pitch;
    return -1;
}

void ResponsivePianoRollComponent::startPlayAlong()
{
    playAlong = true;
    playScore = {};
    judgement = Judgement::none;
    judgementFrames = 0;
    heldKeys.clear();
    repaint();
}

void ResponsivePianoRollComponent::stopPlayAlong()
{
    playAlong = false;
    heldKeys.clear();
    repaint();
}

void ResponsivePianoRollComponent::judgePress (int pitch)
{
    const int pos = owner.getTransport().positionTicks.load();
    const int q = std::as_const (owner.getProject()).ppq;
    const long long half = q / 2;

    // The first note in start order within half a beat wins, not the nearest; notes are never used up.
    const auto& notes = lists.visible;
    auto it = std::lower_bound (notes.begin(), notes.end(), (long long) pos - half,
                                [] (const FallingNote& n, long long t) { return (long long) n.startTick < t; });
    long long d = -1;
    for (; it != notes.end() && (long long) it->startTick <= (long long) pos + half; ++it)
        if (it->pitch == pitch)
        {
            d = std::llabs ((long long) it->startTick - pos);
            break;
        }

    if (d < 0)
    {
        judgement = Judgement::miss;
        ++playScore.miss;
        playScore.combo = 0;
        judgementFrames = 20;
    }
    else if (d <= q / 8)
    {
        judgement = Judgement::perfect;
        playScore.score += 300;
        ++playScore.perfect;
        ++playScore.combo;
        judgementFrames = 30;
    }
    else if (d <= q / 4)
    {
        judgement = Judgement::great;
        playScore.score += 100;
        ++playScore.great;
        ++playScore.combo;
        judgementFrames = 30;
    }
    else
    {
        judgement = Judgement::good;
        playScore.score += 50;
        ++playScore.combo;
        judgementFrames = 25;
    }
    playScore.bestCombo = std::max (playScore.bestCombo, playScore.combo);
}

void ResponsivePianoRollComponent::drawPlayAlong (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (judgement != Judgement::none && judgementFrames > 0)
    {
        const float a = juce::jlimit (0.0f, 1.0f, (float) judgementFrames / 30.0f);
        const int c = (w - practicePanelWidth) / 2, bottom = h - keyboardHeight;
        auto text = uiText ("MISS", "ミス");
        juce::uint32 colour = 0xffff4444;
        switch (judgement)
        {
            case Judgement::perfect: text = uiText ("PERFECT", "パーフェクト"); colour = 0xffffcc00; break;
            case Judgement::great: text = uiText ("GREAT", "グレート"); colour = 0xff66ff66; break;
            case Judgement::good: text = uiText ("GOOD", "グッド"); colour = 0xff66aaff; break;
            case Judgement::miss: case Judgement::none: break;
        }
        const auto centred = juce::Justification::centred;
        g.setFont (practiceBold (30.0f));
        g.setColour (juce::Colours::black.withAlpha (0.4f * a));
        Theme::drawWholeText (g, text, juce::Rectangle<int> (c + 82, bottom - 106, 160, 30), centred, 1);
        g.setColour (juce::Colour (colour).withAlpha (a));
        Theme::drawWholeText (g, text, juce::Rectangle<int> (c + 80, bottom - 108, 160, 30), centred, 1);
        if (playScore.combo > 1)
        {
            g.setFont (practiceBold (18.0f));
            g.setColour (juce::Colour (0xfff2f2f3).withAlpha (0.8f * a));
            Theme::drawWholeText (g, juce::String (playScore.combo) + uiText (" COMBO", " コンボ"),
                                  juce::Rectangle<int> (c + 100, bottom - 80, 120, 18), centred, 1);
        }
    }

    if (! playAlong)
        return;
    // Below the header strip (24 high), which is painted over everything at the top.
    const juce::Rectangle<float> panel (168.0f, 32.0f, 190.0f, 92.0f);
    g.setColour (juce::Colour (0xcc1b1d20));
    g.fillRoundedRectangle (panel, 8.0f);
    g.setColour (juce::Colour (0xff96969b).withAlpha (0.3f));
    g.drawRoundedRectangle (panel, 8.0f, 1.0f);
    const auto left = juce::Justification::centredLeft;
    g.setColour (juce::Colour (0xffe4e4e7));
    g.setFont (practiceBold (12.0f));
    Theme::drawWholeText (g, uiText ("SCORE", "スコア"), juce::Rectangle<int> (176, 36, 170, 14), left, 1);
    g.setColour (juce::Colours::white);
    g.setFont (practiceBold (24.0f));
    g.drawText (juce::String (playScore.score), juce::Rectangle<int> (178, 50, 168, 28), left);
    g.setFont (practiceBold (12.0f));
    g.setColour (juce::Colour (0xffffcc00));
    Theme::drawWholeText (g, uiText ("P:", "P:") + juce::String (playScore.perfect), juce::Rectangle<int> (178, 84, 56, 14), left, 1);
    g.setColour (juce::Colour (0xff66ff66));
    Theme::drawWholeText (g, uiText ("G:", "G:") + juce::String (playScore.great), juce::Rectangle<int> (236, 84, 56, 14), left, 1);
    g.setColour (juce::Colour (0xffff4444));
    Theme::drawWholeText (g, uiText ("M:", "M:") + juce::String (playScore.miss), juce::Rectangle<int> (294, 84, 56, 14), left, 1);
    g.setColour (juce::Colour (0xffcfcfd5));
    g.setFont (practicePlain (12.0f));
    Theme::drawWholeText (g, uiText ("Max Combo: ", "最大コンボ: ") + juce::String (playScore.bestCombo), juce::Rectangle<int> (178, 102, 168, 16),
                          left, 1);
}

//==============================================================================
void ResponsivePianoRollComponent::updateLitKeys (int position)
{
    litKeys.fill (false);
    upcoming.clear();
    upcomingStarts.fill (0);
    if (owner.getTransport().playState.load() != 1)
        return;

    // Notes starting before position - longest have ended by the position.
    const auto& sounding = lists.sounding;
    const auto from = std::lower_bound (sounding.begin(), sounding.end(), (long long) position - lists.longestSounding,
                                        [] (const FallingNote& n, long long t) { return (long long) n.startTick < t; });
    for (auto it = from; it != sounding.end(); ++it)
    {
        const auto& n = *it;
        if (n.startTick > position)
            break;
        if (isTrackVisible (n.trackIndex) && position < n.startTick + n.durationTick && n.pitch >= 0 && n.pitch <= 127)
        {
            litKeys[(size_t) n.pitch] = true;
            litColours[(size_t) n.pitch] = n.colour;
        }
    }

    const int window = std::max (1, std::max (1, std::as_const (owner.getProject()).ppq) / 3);
    const auto first = std::upper_bound (lists.sounding.begin(), lists.sounding.end(), position,
                                         [] (int pos, const FallingNote& n) { return pos < n.startTick; });
    for (auto it = first; it != lists.sounding.end() && it->startTick - position <= window; ++it)
        if (isTrackVisible (it->trackIndex))
            upcoming.push_back (&*it);

    // Grouped by pitch, each pitch's in their order, so that a key's glow reads only its own.
    upcomingByPitch.resize (upcoming.size());
    for (const auto* n : upcoming)
        if (n->pitch >= 0 && n->pitch <= 127)
            ++upcomingStarts[(size_t) n->pitch + 1];
    for (size_t p = 1; p < upcomingStarts.size(); ++p)
        upcomingStarts[p] += upcomingStarts[p - 1];
    auto places = upcomingStarts;
    for (const auto* n : upcoming)
        if (n->pitch >= 0 && n->pitch <= 127)
            upcomingByPitch[(size_t) places[(size_t) n->pitch]++] = n;
}

bool ResponsivePianoRollComponent::isKeyActive (int pitch) const
{
    return mouseKeys.count (pitch) > 0 || heldKeys.count (pitch) > 0 || (pitch >= 0 && pitch <= 127 && litKeys[(size_t) pitch]);
}

std::pair<juce::Colour, float> ResponsivePianoRollComponent::keyGlow (int pitch, int position) const
{
    const juce::Colour neutral (0xff96969b);
    if (mouseKeys.count (pitch) > 0 || heldKeys.count (pitch) > 0)
        return { neutral, 1.0f };
    if (pitch >= 0 && pitch <= 127 && litKeys[(size_t) pitch])
        return { juce::Colour (litColours[(size_t) pitch]), 1.0f };

    if (owner.getTransport().playState.load() == 1)
    {
        const float window = (float) std::max (1, std::max (1, std::as_const (owner.getProject()).ppq) / 3);
        float best = 0.0f;
        juce::Colour colour = neutral;
        const auto from = pitch >= 0 && pitch <= 127 ? upcomingStarts[(size_t) pitch] : 0;
        const auto to = pitch >= 0 && pitch <= 127 ? upcomingStarts[(size_t) pitch + 1] : 0;
        for (auto i = from; i < to; ++i)
            if (const auto* n = upcomingByPitch[(size_t) i]; n->pitch == pitch)
            {
                const float intensity = 1.0f - (float) (n->startTick - position) / window;
                if (intensity > best)
                {
                    best = intensity;
                    colour = juce::Colour (n->colour);
                }
            }
        if (best > 0.0f)
            return { colour, best };
    }
    return { neutral, 0.0f };
}

//==============================================================================
juce::String ResponsivePianoRollComponent::selectionText() const
{
    const auto& project = std::as_const (owner.getProject());
    const int t = owner.getSelectedTrack(), c = owner.getSelectedClip();
    if (t >= 0 && t < (int) project.tracks.size() && c >= 0 && c < (int) project.tracks[(size_t) t].clips.size())
        return project.tracks[(size_t) t].name + " / " + project.tracks[(size_t) t].clips[(size_t) c].name;
    return {};
}

void ResponsivePianoRollComponent::paint (juce::Graphics& g)
{
    listsMatchThisFrame = listsMatchProject(); // it walks every clip: once a frame
    const int position = owner.getTransport().positionTicks.load();
    const int w = getWidth();

    // The lanes, the track panel, the keyboard and the transport strip are opaque and paint over
    // the background anyway: fill it only where none of them reaches.
    juce::RectangleList<int> background (getLocalBounds());
    background.subtract (lanesArea());
    background.subtract ({ 0, 0, practicePanelWidth, getHeight() });
    background.subtract ({ practicePanelWidth, lanesBottom(), std::max (0, w - practicePanelWidth), keyboardHeight });
    background.subtract ({ 0, getHeight() - practiceStripHeight, w, practiceStripHeight });
    g.setColour (juce::Colour (0xff0e0e10));
    g.fillRectList (background);
    drawTrackPanel (g);
    paintLanesAndNotes (g, position);

    const int lb = lanesBottom();
    const int py = yForTick (position);
    if (py >= 0 && py <= lb)
    {
        for (int k = 0; k < 6; ++k)
        {
            g.setColour (juce::Colour (0xffe2a55e).withAlpha ((1.0f - (float) k / 6.0f) * 0.08f));
            g.fillRect (practicePanelWidth, py - k, w - practicePanelWidth, 1);
        }
        g.setColour (juce::Colour (0xfff3c489).withAlpha (0.9f));
        g.fillRect (practicePanelWidth, py - 1, w - practicePanelWidth, 2);
    }

    drawKeyboard (g, position);
    drawPlayAlong (g);
    drawTransportStrip (g, position);

    g.setColour (juce::Colour (0xdd17181b));
    g.fillRect (practicePanelWidth, 0, w - practicePanelWidth, 24);
    g.setColour (juce::Colour (0x20ffffff));
    g.drawHorizontalLine (23, (float) practicePanelWidth, (float) w);
    g.setColour (juce::Colour (0xffe4e4e7));
    g.setFont (practiceBold (12.0f));
    auto title = uiText ("RESPONSIVE PIANO ROLL", "レスポンシブピアノロール");
    if (const auto sel = selectionText(); sel.isNotEmpty())
        title << "   |   " << sel;
    Theme::drawWholeText (g, title, juce::Rectangle<int> (168, 4, w - 176, 16), juce::Justification::centredLeft, 1);
}

namespace
{
// Where a software renderer draws, when its clip is a list of rectangles and its transform a
// translation: its image, where the user-space origin lies in it, and the clip in user space.
struct SoftwareTarget
{
    juce::Image image;
    juce::Point<int> origin;
    juce::RectangleList<int> clip;
};

struct RendererAccess : juce::LowLevelGraphicsSoftwareRenderer
{
    static std::optional<SoftwareTarget> targetOf (juce::Graphics& g)
    {
        auto* renderer = dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext());
        if (renderer == nullptr)
            return {};
        const auto& state = *(renderer->*(&RendererAccess::stack));
        using Region = juce::RenderingHelpers::ClipRegions<juce::RenderingHelpers::SoftwareRendererSavedState>::RectangleListRegion;
        const auto* region = dynamic_cast<const Region*> (state.clip.get());
        if (! state.transform.isOnlyTranslated || region == nullptr)
            return {};
        SoftwareTarget target { state.image, state.transform.offset, region->clip };
        target.clip.offsetAll (-state.transform.offset);
        return target;
    }
};

// PixelARGB::set (PixelRGB) for count pixels: an RGB pixel's bytes, read as the low three of a
// little-endian word, are those of its opaque ARGB value. Nothing past the last pixel is read.
#if JUCE_LITTLE_ENDIAN && ! JUCE_ANDROID && (defined (__x86_64__) || defined (__i386__))
 #define VELMORA_RGB_SHUFFLE 1
// The first pixels of rgbToOpaqueArgb four at a time, one byte shuffle each, while 16 bytes can be
// read within the row; returns how many were done.
__attribute__ ((target ("ssse3"))) int rgbToOpaqueArgbShuffled (const juce::uint8* bytes, juce::uint32* words, int count)
{
    const auto spread = _mm_setr_epi8 (0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const auto opaque = _mm_set1_epi32 ((int) 0xff000000u);
    int x = 0;
    for (; x + 6 <= count; x += 4)
    {
        const auto in = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (bytes + 3 * x));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (words + x), _mm_or_si128 (_mm_shuffle_epi8 (in, spread), opaque));
    }
    return x;
}
#endif

void rgbToOpaqueArgb (const juce::PixelRGB* from, juce::PixelARGB* to, int count)
{
   #if JUCE_LITTLE_ENDIAN && ! JUCE_ANDROID
    static_assert (sizeof (juce::PixelRGB) == 3 && sizeof (juce::PixelARGB) == 4);
    const auto* bytes = reinterpret_cast<const juce::uint8*> (from);
    auto* words = reinterpret_cast<juce::uint32*> (to);
    int x = 0;
   #if VELMORA_RGB_SHUFFLE
    static const bool shuffles = __builtin_cpu_supports ("ssse3");
    if (shuffles)
        x = rgbToOpaqueArgbShuffled (bytes, words, count);
   #endif
    // Four pixels from three words at a time.
    for (; x + 4 <= count; x += 4)
    {
        juce::uint32 in[3];
        std::memcpy (in, bytes + 3 * x, sizeof (in));
        words[x] = in[0] | 0xff000000u;
        words[x + 1] = (in[0] >> 24) | (in[1] << 8) | 0xff000000u;
        words[x + 2] = (in[1] >> 16) | (in[2] << 16) | 0xff000000u;
        words[x + 3] = (in[2] >> 8) | 0xff000000u;
    }
    for (; x < count - 1; ++x)
    {
        juce::uint32 word;
        std::memcpy (&word, bytes + 3 * x, sizeof (word));
        words[x] = word | 0xff000000u;
    }
    if (x < count)
        to[x].set (from[x]);
   #else
    for (int x = 0; x < count; ++x)
        to[x].set (from[x]);
   #endif
}

// Copies the area of an RGB image into the same area of what g draws into, giving the pixels
// drawing the image there at full opacity gives (opaque ARGB ones in an ARGB image). The renderer's
// own copy converts pixel by pixel through its blending; false where its pixels cannot be reached.
bool copyRgbPixels (juce::Graphics& g, const juce::Image& from, juce::Rectangle<int> area)
{
    auto target = RendererAccess::targetOf (g);
    if (! target || (target->image.getFormat() != juce::Image::ARGB && target->image.getFormat() != juce::Image::RGB))
        return false;
    area = area.getIntersection (from.getBounds());
    const juce::Image::BitmapData source (from, juce::Image::BitmapData::readOnly);
    for (const auto& clip : target->clip)
    {
        const auto part = area.getIntersection (clip);
        if (part.isEmpty())
            continue;
        const auto device = part + target->origin;
        const juce::Image::BitmapData dest (target->image, device.getX(), device.getY(), device.getWidth(), device.getHeight(),
                                            juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < part.getHeight(); ++y)
        {
            const auto* src = reinterpret_cast<const juce::PixelRGB*> (source.getPixelPointer (part.getX(), part.getY() + y));
            if (dest.pixelFormat == juce::Image::RGB)
            {
                std::memcpy (dest.getLinePointer (y), src, (size_t) part.getWidth() * sizeof (juce::PixelRGB));
                continue;
            }
            rgbToOpaqueArgb (src, reinterpret_cast<juce::PixelARGB*> (dest.getLinePointer (y)), part.getWidth());
        }
    }
    return true;
}
} // namespace

void ResponsivePianoRollComponent::paintLanesAndNotes (juce::Graphics& g, int position)
{
    const int w = getWidth(), lb = lanesBottom();
    const juce::Rectangle<int> lanes (practicePanelWidth, 0, std::max (0, w - practicePanelWidth), std::max (0, lb));
    updateLitKeys (position);
    if (lanes.isEmpty() || ! juce::approximatelyEqual (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f))
    {
        drawLanes (g, position);
        drawBeatLines (g);
        drawNotes (g, position);
        return;
    }

    // Everything drawn here starts from opaque fills over the whole area (the background where no
    // lane is, the lanes), so the copy gives the pixels that drawing it in place gives (blending
    // works alike on the colour channels). Without alpha its pixels take less memory to write.
    if (lanesImage.getWidth() != w || lanesImage.getHeight() != lb)
        lanesImage = juce::Image (juce::Image::RGB, w, lb, false, juce::SoftwareImageType());
    // The lane fills are opaque and each lane's glow and line stay within its columns: the fills and
    // lines come first from their own picture, then the glows (and the lines again over them).
    const auto shape = std::make_tuple (w, lb, lists.lowestPitch, lists.keyCount);
    if (laneFillsShape != shape || ! laneFillsImage.isValid())
    {
        // Every fill and line below spans the lanes' whole height: one row holds them all.
        laneFillsImage = juce::Image (juce::Image::RGB, w, 1, false, juce::SoftwareImageType());
        laneFillsShape = shape;
        juce::Graphics fills (laneFillsImage);
        fills.reduceClipRegion (lanes);
        juce::RectangleList<int> background (lanes);
        background.subtract (lanesArea());
        fills.setColour (juce::Colour (0xff0e0e10));
        fills.fillRectList (background);
        for (int i = 0; i < lists.keyCount && lists.lowestPitch + i <= 127; ++i)
        {
            const int p = lists.lowestPitch + i;
            fills.setColour (laneColour (p));
            fills.fillRect (xForPitch (p), 0, laneWidth (p), lb);
        }
        // Lanes at least a pixel wide do not overlap: each line then lies in its own lane's first
        // column, which nothing but its glow changes.
        laneLinesInFills = w - practicePanelWidth >= lists.keyCount;
        for (int i = 0; laneLinesInFills && i < lists.keyCount && lists.lowestPitch + i <= 127; ++i)
        {
            const int p = lists.lowestPitch + i;
            fills.setColour (laneLineColour (p));
            fills.drawVerticalLine (xForPitch (p), 0.0f, (float) lb);
        }
    }

    juce::Graphics lanesGraphics (lanesImage);
    lanesGraphics.reduceClipRegion (lanes);
    planNotes (lanesGraphics.getClipBounds(), position);
    // Bands of rows (a few hundred kilobytes of the lanes and of the view's pixels they are copied
    // to) that stay in the cache while they are drawn: the notes' rows are written where the fills
    // were just copied, and copied on while there. Each pixel still sees every drawing step in the
    // frame's order: a band draws the steps reaching into it, each clipped to its rows (which gives
    // the rows the whole step gives). The notes drawn as shapes lie in the last band, drawn there whole.
    bandEdges.clear();
    for (int y = lanes.getY(); y < lanes.getBottom();)
    {
        bandEdges.push_back (y);
        y = y + bandRows <= std::min (shapesTop, lanes.getBottom()) ? y + bandRows : lanes.getBottom();
    }
    bandEdges.push_back (lanes.getBottom());
    assignNoteOpsToBands();

    const juce::Rectangle<int> notesClip (practicePanelWidth, 24, w - practicePanelWidth, std::max (0, lb - 24));
    bool copied = true;
    {
        const juce::Image::BitmapData fills (laneFillsImage, juce::Image::BitmapData::readOnly);
        lanePixels = std::make_unique<juce::Image::BitmapData> (lanesImage, juce::Image::BitmapData::readWrite);
        glowPixels = std::make_unique<juce::Image::BitmapData> (lanesImage, juce::Image::BitmapData::readWrite);
        const auto* fillRow = fills.getPixelPointer (lanes.getX(), 0);
        for (size_t b = 0; b + 1 < bandEdges.size(); ++b)
        {
            const auto band = lanes.withTop (bandEdges[b]).withBottom (bandEdges[b + 1]);
            for (int y = band.getY(); y < band.getBottom(); ++y)
                std::memcpy (lanePixels->getPixelPointer (lanes.getX(), y), fillRow, (size_t) (lanes.getWidth() * fills.pixelStride));
            juce::Graphics::ScopedSaveState save (lanesGraphics);
            lanesGraphics.reduceClipRegion (band);
            glowClip = band;
            drawLanes (lanesGraphics, position, false);
            drawBeatLines (lanesGraphics);
            laneClip = notesClip.getIntersection (band);
            drawNoteOps (lanesGraphics, b);
            copied = copied && copyRgbPixels (g, lanesImage, band);
        }
        glowPixels.reset();
        lanePixels.reset();
    }
    if (copied)
        return;
    g.setOpacity (1.0f);
    g.drawImage (lanesImage, lanes.getX(), lanes.getY(), lanes.getWidth(), lanes.getHeight(), lanes.getX(), lanes.getY(),
                 lanes.getWidth(), lanes.getHeight());
}

void ResponsivePianoRollComponent::drawBeatLines (juce::Graphics& g)
{
    const int w = getWidth();
    // Beat lines (four beats a bar, whatever the time signature).
    const int ppq = std::max (1, std::as_const (owner.getProject()).ppq);
    const int lb = lanesBottom();
    const int view = viewTick();
    const int bar = 4 * ppq;
    const int t0 = (std::max (0, view - (int) ((float) lb / pixelsPerTick)) / bar) * bar;
    const int t1 = view + (int) ((float) getHeight() / pixelsPerTick);
    g.setFont (practicePlain (12.0f));
    const auto clip = g.getClipBounds();
    for (int t = t0; t <= t1; t += ppq)
    {
        const int y = yForTick (t);
        // Nothing drawn outside the clip: the line's row and its label's above it (with room for
        // glyphs reaching past their box).
        if (y < 0 || y > lb || y + 4 < clip.getY() || y - 16 >= clip.getBottom())
            continue;
        const bool isBar = t % bar == 0;
        g.setColour (juce::Colour (isBar ? 0x22ffffffu : 0x0cffffffu));
        g.drawHorizontalLine (y, (float) practicePanelWidth, (float) w);
        if (isBar)
        {
            g.setColour (juce::Colour (0xffcfcfd5));
            g.drawText (juce::String (t / bar + 1), juce::Rectangle<int> (164, y - 12, 30, 12), juce::Justification::centredLeft);
        }
    }
}

void ResponsivePianoRollComponent::drawTrackPanel (juce::Graphics& g)
{
    // Its text costs most of a frame's fixed part and changes rarely: drawn once into a picture,
    // then copied while nothing it shows changes.
    const int h = getHeight();
    if (h <= 0 || ! juce::approximatelyEqual (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f))
    {
        paintTrackPanel (g);
        return;
    }
    auto state = trackPanelState();
    if (! trackPanelImage.isValid() || trackPanelImage.getHeight() != h || state != trackPanelImageState)
    {
        // Opaque, so without alpha: a copy of it is then a plain copy of its pixels.
        trackPanelImage = juce::Image (juce::Image::RGB, practicePanelWidth, h, false, juce::SoftwareImageType());
        juce::Graphics panel (trackPanelImage);
        paintTrackPanel (panel);
        trackPanelImageState = std::move (state);
    }
    if (! copyRgbPixels (g, trackPanelImage, trackPanelImage.getBounds()))
        g.drawImageAt (trackPanelImage, 0, 0);
}

int ResponsivePianoRollComponent::trackPanelRows() const
{
    // Rows of 34 px from y 50, the first always, the others while they start 128 px above the bottom.
    const int tracks = (int) std::as_const (owner.getProject()).tracks.size();
    int rows = std::min (tracks, 1);
    while (rows < tracks && 50 + 34 * rows <= getHeight() - 128)
        ++rows;
    return rows;
}

juce::String ResponsivePianoRollComponent::trackPanelState()
{
    const auto& project = std::as_const (owner.getProject());
    const int h = getHeight();
    const int selectedTrack = owner.getSelectedTrack();
    juce::String state;
    state << h << '\n' << selectionText() << '\n' << selectedTrack << '\n' << uiText ("TRACKS", "トラック") << '\n'
          << uiText ("VISIBLE", "表示") << '\n' << uiText ("HIDDEN", "非表示") << '\n';
    // The look that picks the fonts' typefaces (the language is in the words above).
    state << juce::String::toHexString ((juce::pointer_sized_int) &juce::LookAndFeel::getDefaultLookAndFeel()) << '\n';
    for (int r = 0; r < trackPanelRows(); ++r)
    {
        const auto& track = project.tracks[(size_t) r];
        state << track.name << '\t' << (juce::int64) displayTrackColour (track.colour, r) << '\t'
              << (isTrackVisible (r) ? 1 : 0) << (isTrackInActiveTab (r) ? 1 : 0) << (isTrackAudible (r) ? 1 : 0) << '\n';
    }
    return state;
}

void ResponsivePianoRollComponent::paintTrackPanel (juce::Graphics& g)
{
    const auto& project = std::as_const (owner.getProject());
    const int h = getHeight();
    g.setColour (juce::Colour (0xff17181b));
    g.fillRect (0, 0, practicePanelWidth, h);
    g.setColour (juce::Colour (0x30ffffff));
    g.drawVerticalLine (159, 0.0f, (float) h);

    g.setColour (juce::Colour (0xffe4e4e7));
    g.setFont (practiceBold (15.0f));
    Theme::drawWholeText (g, uiText ("TRACKS", "トラック"), juce::Rectangle<int> (8, 8, 144, 20), juce::Justification::centredLeft, 1);
    g.setColour (juce::Colour (0xffcfcfd5));
    g.setFont (practicePlain (12.0f));
    const auto sel = selectionText();
    Theme::drawWholeText (g, sel.isNotEmpty() ? sel : uiText ("No clip selected", "クリップが選択されていません"),
                          juce::Rectangle<int> (8, 28, 144, 16), juce::Justification::centredLeft, 1);

    const int selectedTrack = owner.getSelectedTrack();
    for (int r = 0; r < trackPanelRows(); ++r)
    {
        const int y0 = 50 + 34 * r;
        const auto& track = project.tracks[(size_t) r];
        const juce::Colour colour (displayTrackColour (track.colour, r));
        const bool visible = isTrackVisible (r) && isTrackInActiveTab (r);

        if (r == selectedTrack && sel.isNotEmpty())
        {
            g.setColour (colour.withAlpha (0.14f));
            g.fillRoundedRectangle (juce::Rectangle<float> (4.0f, (float) y0 + 1.0f, 150.0f, 32.0f), 5.0f);
        }
        g.setColour (visible ? colour : colour.withAlpha (0.18f));
        g.fillRoundedRectangle (juce::Rectangle<float> (8.0f, (float) y0 + 4.0f, 10.0f, 24.0f), 3.0f);

        g.setColour (juce::Colour (visible ? (isTrackAudible (r) ? 0xffffffffu : 0xffe4e4e7u) : 0xffcfcfd5u));
        g.setFont (practiceBold (14.0f));
        g.drawText (track.name, juce::Rectangle<int> (24, y0, 128, 18), juce::Justification::centredLeft);

        g.setColour (visible ? colour : juce::Colour (0xffcfcfd5));
        g.fillEllipse (25.0f, (float) y0 + 20.0f, 6.0f, 6.0f);
        g.setColour (juce::Colour (visible ? 0xffe4e4e7 : 0xffcfcfd5));
        g.setFont (practicePlain (12.0f));
        Theme::drawWholeText (g, visible ? uiText ("VISIBLE", "表示") : uiText ("HIDDEN", "非表示"), juce::Rectangle<int> (36, y0 + 16, 116, 14),
                              juce::Justification::centredLeft, 1);
    }
}

juce::Rectangle<int> ResponsivePianoRollComponent::lanesArea() const
{
    const int last = std::min (127, lists.lowestPitch + lists.keyCount - 1);
    if (last < lists.lowestPitch)
        return {};
    const int right = xForPitch (last) + laneWidth (last);
    return { practicePanelWidth, 0, std::max (0, right - practicePanelWidth), std::max (0, lanesBottom()) };
}

void ResponsivePianoRollComponent::drawLanes (juce::Graphics& g, int position, bool fills)
{
    const int lb = lanesBottom();
    for (int i = 0; i < lists.keyCount; ++i)
    {
        const int p = lists.lowestPitch + i;
        if (p > 127)
            break;
        const int x = xForPitch (p), lw = laneWidth (p);
        if (fills)
        {
            g.setColour (laneColour (p));
            g.fillRect (x, 0, lw, lb);
        }

        const auto [glow, intensity] = keyGlow (p, position);
        const int m = std::min (120, lb);
        const bool lineDrawn = ! fills && laneLinesInFills;
        if (intensity > 0.0f)
        {
            // The line, drawn with the fills, goes over the glow: where the glow is, it is drawn
            // again over the lane's opaque fill.
            if (lineDrawn)
            {
                g.setColour (laneColour (p));
                g.fillRect (x, lb - m, 1, m);
            }
            const juce::ColourGradient gradient (glow.withAlpha (0.3f * intensity + 0.2f), 0.0f, (float) lb, glow.withAlpha (0.0f),
                                                 0.0f, (float) (lb - m), false);
            if (glowPixels != nullptr)
            {
                blendGlow (gradient, { x, lb - m, lw, m });
            }
            else
            {
                g.setGradientFill (gradient);
                g.fillRect (x, lb - m, lw, m);
            }
        }
        if (! lineDrawn || intensity > 0.0f)
        {
            g.setColour (laneLineColour (p));
            g.drawVerticalLine (x, lineDrawn ? (float) (lb - m) : 0.0f, (float) lb);
        }
    }
}

void ResponsivePianoRollComponent::blendGlow (const juce::ColourGradient& gradient, juce::Rectangle<int> area)
{
    // A vertical gradient gives each row one pixel value: the renderer's values for these rows are
    // worked out once per pair of colours (by filling one column of a clear picture, which keeps them
    // as they are) and then blended on, pixel by pixel, as its gradient fill blends them.
    const int top = area.getY(), rows = area.getHeight();
    if (glowShape != std::make_pair (top, rows))
    {
        glowShape = { top, rows };
        glowRows.clear();
    }
    const auto key = ((juce::uint64) gradient.getColour (0).getARGB() << 32) | gradient.getColour (1).getARGB();
    auto found = glowRows.find (key);
    if (found == glowRows.end())
    {
        if (glowRows.size() >= 1024)
            glowRows.clear();
        juce::Image column (juce::Image::ARGB, 1, area.getBottom(), true, juce::SoftwareImageType());
        {
            juce::Graphics g (column);
            g.setGradientFill (gradient);
            g.fillRect (0, top, 1, rows);
        }
        const juce::Image::BitmapData pixels (column, juce::Image::BitmapData::readOnly);
        std::vector<juce::PixelARGB> values ((size_t) rows);
        for (int y = 0; y < rows; ++y)
            values[(size_t) y] = *reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (0, top + y));
        found = glowRows.emplace (key, std::move (values)).first;
    }
    const auto r = area.getIntersection (glowClip);
    for (int y = r.getY(); y < r.getBottom(); ++y)
    {
        const auto pixel = found->second[(size_t) (y - top)];
        auto* dest = reinterpret_cast<juce::PixelRGB*> (glowPixels->getPixelPointer (r.getX(), y));
        for (int i = 0; i < r.getWidth(); ++i)
            dest[i].blend (pixel);
    }
}

struct ResponsivePianoRollComponent::NoteFrame
{
    int lb, view, position, L, M;
    bool playing;
    juce::Rectangle<int> area;
    float playY;
};

void ResponsivePianoRollComponent::fillRounded (juce::Graphics& g, juce::Colour colour, juce::Rectangle<int> clip, float x, float y,
                                                float w, float h, float radius)
{
    // Graphics::fillRoundedRectangle's path, without a fresh allocation per call.
    notePath.clear();
    notePath.addRoundedRectangle (x, y, w, h, radius);
    fillNotePath (g, colour, clip, notePath);
}

void ResponsivePianoRollComponent::strokeRounded (juce::Graphics& g, juce::Colour colour, juce::Rectangle<int> clip, float x, float y,
                                                  float w, float h, float radius, float thickness, int bandTop, int bandBottom)
{
    notePath.clear();
    notePath.addRoundedRectangle (x, y, w, h, radius);
    juce::PathStrokeType (thickness).createStrokedPath (outlinePath, notePath, {},
                                                        g.getInternalContext().getPhysicalPixelScaleFactor());
    if (clip.isEmpty() || bandBottom - bandTop < 2)
    {
        fillNotePath (g, colour, clip, outlinePath);
        return;
    }
    // Between the rounded ends the outline's edges are vertical lines, the same in every row: one
    // row's edge table, moved down row by row, fills them as the whole outline's table would.
    fillNotePath (g, colour, clip.withBottom (bandTop), outlinePath);
    fillNotePath (g, colour, clip.withTop (bandBottom), outlinePath);
    const auto rows = clip.withTop (bandTop).withBottom (bandBottom).getIntersection (laneClip);
    if (rows.isEmpty() || ! outlinePath.getBounds().getSmallestIntegerContainer().intersects (rows))
        return;
    juce::EdgeTable row (rows.withHeight (1), outlinePath, {});
    for (int y = rows.getY(); y < rows.getBottom(); ++y, row.translate (0.0f, 1))
        fillTableInLanes (row, colour);
}

void ResponsivePianoRollComponent::fillNotePath (juce::Graphics& g, juce::Colour colour, juce::Rectangle<int> clip, const juce::Path& path)
{
    if (clip.isEmpty())
    {
        g.setColour (colour);
        g.fillPath (path);
        return;
    }
    // Into the lanes' pixels, as the renderer fills a path: an edge table over the clip's bounds,
    // filled with the colour blended on.
    clip = clip.getIntersection (laneClip);
    if (clip.isEmpty() || ! path.getBounds().getSmallestIntegerContainer().intersects (clip))
        return;
    fillTableInLanes (juce::EdgeTable (clip, path, {}), colour);
}

void ResponsivePianoRollComponent::fillTableInLanes (const juce::EdgeTable& table, juce::Colour colour)
{
    juce::RenderingHelpers::EdgeTableFillers::renderSolidFill (table, *lanePixels, colour.getPixelARGB(), false, (juce::PixelRGB*) nullptr);
}

// The notes of the shown tracks drawn this frame and their shapes, in track, clip, note order (the
// order the lanes are painted in, which decides how glows overlap): a walk over the clips that can
// hold them, so nothing is sorted per frame. Fresh lists add each clip's note span, which skips the
// clips around the view whose notes all lie outside it.
void ResponsivePianoRollComponent::collectDrawOrder (const MusicProject& project, const NoteFrame& f)
{
    drawOrder.clear();
    shapes.clear();
    const bool fresh = listsMatchThisFrame && shownNow == shownAtRebuild;

    const double ppt = (double) pixelsPerTick;
    // A note is drawn only when its top lies at most 20 px below the lanes and its bottom at most
    // 20 px above the top: start + duration >= view - 20 / ppt and start <= view + (lb + 20) / ppt.
    // Two ticks of slack cover the float rounding of the per-note test, which still decides.
    const long long lowestEnd = (long long) f.view - (long long) std::ceil (20.0 / ppt) - 2;
    const long long highestStart = (long long) f.view + (long long) std::ceil (((double) f.lb + 20.0) / ppt) + 2;
    const long long viewFrom = (long long) f.view - f.M - f.L, viewTo = (long long) f.view + f.M + f.L;

    for (int t = 0; t < (int) project.tracks.size(); ++t)
    {
        if (shownNow[(size_t) t] == 0)
            continue;
        const auto& clips = project.tracks[(size_t) t].clips;
        for (int ci = 0; ci < (int) clips.size(); ++ci)
        {
            const auto& clip = clips[(size_t) ci];
            const long long clipEnd = fresh ? lists.clipEnds[(size_t) t][(size_t) ci] : clip.getEndTick();
            if (clipEnd < viewFrom || (long long) clip.startTick > viewTo)
                continue;
            if (fresh)
            {
                const auto span = lists.clipNoteSpans[(size_t) t][(size_t) ci];
                if ((long long) span.second < lowestEnd || (long long) span.first > highestStart)
                    continue;
            }
            int ni = 0;
            for (const auto& note : clip.notes)
            {
                const long long start = (long long) clip.startTick + note.startTick;
                if (start <= highestStart && start + note.durationTick >= lowestEnd
                    && note.pitch >= lists.lowestPitch && note.pitch < lists.lowestPitch + lists.keyCount)
                {
                    const NoteRef ref { t, ci, ni };
                    if (const auto shape = shapeOf (f, ref, clip, note); shape.drawn)
                    {
                        drawOrder.push_back (ref);
                        shapes.push_back (shape);
                    }
                }
                ++ni;
            }
        }
    }
}

void ResponsivePianoRollComponent::drawNotes (juce::Graphics& g, int position)
{
    planNotes (g.getClipBounds(), position);
    bandEdges = { std::numeric_limits<int>::min(), std::numeric_limits<int>::max() };
    assignNoteOpsToBands();
    drawNoteOps (g, 0);
}

void ResponsivePianoRollComponent::planNotes (juce::Rectangle<int> clip, int position)
{
    const auto& project = std::as_const (owner.getProject());
    if (noteFrame == nullptr)
        noteFrame = std::make_unique<NoteFrame>();
    auto& f = *noteFrame;
    f.lb = lanesBottom();
    f.view = viewTick();
    f.position = position;
    const int ppq = std::max (1, project.ppq);
    f.playing = owner.getTransport().playState.load() == 1;
    f.L = (int) ((float) f.lb / std::max (pixelsPerTick, 0.0001f));
    f.M = std::max (4 * ppq, f.L / 2);
    f.area = clip.expanded (32);
    f.playY = (float) yForTick (position);

    const size_t trackCount = project.tracks.size();
    shownNow.assign (trackCount, 0);
    audibleNow.assign (trackCount, 0);
    colourNow.assign (trackCount, 0);
    noteColours.resize (trackCount << 8, 0);
    noteColourTracks.resize (trackCount, 0);
    for (int t = 0; t < (int) trackCount; ++t)
    {
        shownNow[(size_t) t] = isTrackVisible (t) && isTrackInActiveTab (t) ? 1 : 0;
        if (shownNow[(size_t) t] != 0)
        {
            audibleNow[(size_t) t] = isTrackAudible (t) ? 1 : 0;
            colourNow[(size_t) t] = displayTrackColour (project.tracks[(size_t) t].colour, t);
        }
        // A track's note colours are kept from frame to frame while its colour stays.
        if (noteColourTracks[(size_t) t] != colourNow[(size_t) t])
        {
            noteColourTracks[(size_t) t] = colourNow[(size_t) t];
            std::fill_n (noteColours.begin() + (long) ((size_t) t << 8), 256, 0);
        }
    }
    ++paintCount;

    laneXs.resize ((size_t) std::max (0, lists.keyCount));
    laneWidths.resize (laneXs.size());
    for (int i = 0; i < lists.keyCount; ++i)
    {
        laneXs[(size_t) i] = xForPitch (lists.lowestPitch + i);
        laneWidths[(size_t) i] = laneWidth (lists.lowestPitch + i);
    }
    collectDrawOrder (project, f);
    findMergedNotes();
    noteOps.clear();
    plannedRuns.clear();
    shapesTop = std::numeric_limits<int>::max();
    for (int k = 0; k < (int) drawOrder.size(); ++k)
        planNote (k);
    for (auto& run : restingRuns)
        planRestingRun (run);
}

void ResponsivePianoRollComponent::assignNoteOpsToBands()
{
    // Counted per band, then placed, in order: the bands an op reaches are those from the one
    // holding its top row to the one holding its bottom row. The bands are bandRows tall but the
    // last, which reaches to the end.
    const int bands = (int) bandEdges.size() - 1;
    const long long from = bandEdges.front(), to = bandEdges.back();
    const auto bandOf = [from, bands] (long long row) { return (int) std::min ((long long) bands - 1, (row - from) / bandRows); };
    const auto reach = [&] (const NoteOp& op)
    {
        const long long top = std::max ((long long) op.top, from), bottom = std::min ((long long) op.bottom, to);
        return top < bottom ? std::make_pair (bandOf (top), bandOf (bottom - 1) + 1) : std::make_pair (0, 0);
    };
    bandStarts.assign ((size_t) bands + 1, 0);
    for (const auto& op : noteOps)
    {
        const auto [first, end] = reach (op);
        for (int b = first; b < end; ++b)
            ++bandStarts[(size_t) b + 1];
    }
    for (size_t b = 1; b < bandStarts.size(); ++b)
        bandStarts[b] += bandStarts[b - 1];
    bandOps.resize ((size_t) bandStarts.back());
    bandPlaces.assign (bandStarts.begin(), bandStarts.end());
    for (int i = 0; i < (int) noteOps.size(); ++i)
    {
        const auto [first, end] = reach (noteOps[(size_t) i]);
        for (int b = first; b < end; ++b)
            bandOps[(size_t) bandPlaces[(size_t) b]++] = i;
    }
}

void ResponsivePianoRollComponent::drawNoteOps (juce::Graphics& g, size_t band)
{
    juce::Graphics::ScopedSaveState save (g);
    const int w = getWidth(), lb = lanesBottom();
    g.reduceClipRegion ({ practicePanelWidth, 24, w - practicePanelWidth, std::max (0, lb - 24) });

    const auto* ops = bandOps.data() + bandStarts[band];
    const int count = bandStarts[band + 1] - bandStarts[band];
    bandRuns.clear();
    for (int i = 0; i < count; ++i)
        if (noteOps[(size_t) ops[i]].kind == NoteOp::run)
            bandRuns.push_back (i);
    size_t nextRun = 0, fetchedFor = std::numeric_limits<size_t>::max();
    for (int i = 0; i < count; ++i)
    {
        const auto& op = noteOps[(size_t) ops[i]];
        if (op.kind == NoteOp::shape)
        {
            drawNoteShape (g, *noteFrame, drawOrder[(size_t) op.index], op.index);
            continue;
        }
        if (op.kind == NoteOp::mergedRows)
        {
            // Merged: no glow, its body's colour where later notes leave it room.
            const auto& s = shapes[(size_t) op.index];
            fillMergedRows (g, s, mergedRows[(size_t) op.index],
                            s.sounding && ! s.resting ? s.base.interpolatedWith (juce::Colours::white, 0.42f).withAlpha (1.0f) : s.base);
            continue;
        }
        // A run at rest copies its picture's rows, which are rarely still in the cache: its lookup
        // and rows are fetched a few runs ahead, in stages, once per run.
        while (nextRun < bandRuns.size() && bandRuns[nextRun] < i)
            ++nextRun;
        for (int stage = 0; stage < 3 && nextRun != fetchedFor; ++stage)
            if (const auto ahead = nextRun + (size_t) (2 * (3 - stage)); ahead < bandRuns.size())
                prefetchRestingNote (plannedRuns[(size_t) noteOps[(size_t) ops[bandRuns[ahead]]].index], stage);
        fetchedFor = nextRun;
        drawRestingRun (g, plannedRuns[(size_t) op.index]);
    }
}

void ResponsivePianoRollComponent::fillNoteRect (juce::Graphics& g, juce::Rectangle<int> r, juce::Colour colour)
{
    if (lanePixels == nullptr)
    {
        g.setColour (colour);
        g.fillRect (r);
        return;
    }
    // The renderer's solid fill: an opaque colour replaces the pixels, any other is blended on.
    r = r.getIntersection (laneClip);
    if (r.isEmpty())
        return;
    const auto pixel = colour.getPixelARGB();
    const bool opaque = pixel.getAlpha() == 0xff;
    for (int y = r.getY(); y < r.getBottom(); ++y)
    {
        auto* dest = reinterpret_cast<juce::PixelRGB*> (lanePixels->getPixelPointer (r.getX(), y));
        if (opaque)
            for (int i = 0; i < r.getWidth(); ++i)
                dest[i].set (pixel);
        else
            for (int i = 0; i < r.getWidth(); ++i)
                dest[i].blend (pixel);
    }
}

void ResponsivePianoRollComponent::drawPictureRows (juce::Graphics& g, const RestingPicture& picture, const juce::Image& rowsImage,
                                                    int firstRow, int rows, int x, int y)
{
    if (lanePixels == nullptr)
    {
        g.setOpacity (1.0f);
        g.drawImageAt (rowsImage, x, y);
        return;
    }
    // The renderer's untransformed image copy at full opacity blends each pixel on; blending an
    // opaque pixel gives that pixel and a transparent one leaves the pixel below, so those are
    // copied and skipped.
    const auto r = juce::Rectangle<int> (x, y, picture.width, rows).getIntersection (laneClip);
    for (int row = r.getY(); row < r.getBottom(); ++row)
        writePictureRow (picture, firstRow + row - y, x, row);
}

namespace
{
// std::memcpy for the few dozen bytes of a note's row, in 8-byte words (the last one overlapping
// the one before): a call to the library's copy costs more than the copy.
inline void copyPixelBytes (void* to, const void* from, size_t bytes)
{
    auto* d = static_cast<char*> (to);
    const auto* s = static_cast<const char*> (from);
    if (bytes < 8)
    {
        std::memcpy (d, s, bytes);
        return;
    }
    juce::uint64 word;
    for (size_t i = 0; i + 8 <= bytes; i += 8)
    {
        std::memcpy (&word, s + i, 8);
        std::memcpy (d + i, &word, 8);
    }
    std::memcpy (&word, s + bytes - 8, 8);
    std::memcpy (d + bytes - 8, &word, 8);
}
} // namespace

void ResponsivePianoRollComponent::writePictureRow (const RestingPicture& picture, int pictureRow, int x, int row)
{
    const auto* packed = picture.packed.data();
    packed += reinterpret_cast<const juce::uint32*> (packed)[pictureRow];
    const auto& form = *reinterpret_cast<const RestingPicture::PackedRow*> (packed);
    if (form.general || x < laneClip.getX() || x + picture.width > laneClip.getRight())
    {
        if (pictureRow == picture.height)
            writeRuns (picture.bodyRuns.data(), picture.bodyRuns.data() + picture.bodyRuns.size(), x, row);
        else
            writeRuns (picture.runs.data() + picture.rowRuns[(size_t) pictureRow],
                       picture.runs.data() + picture.rowRuns[(size_t) pictureRow + 1], x, row);
        return;
    }
    if (row < laneClip.getY() || row >= laneClip.getBottom())
        return;
    auto* dest = reinterpret_cast<juce::PixelRGB*> (lanePixels->getLinePointer (row)) + x;
    const auto* blended = reinterpret_cast<const RestingPicture::BlendedPixel*> (packed + 1);
    for (int i = 0; i < form.blendCount; ++i)
        dest[blended[i].x].blend (blended[i].pixel);
    copyPixelBytes (dest + form.opaqueFrom, blended + form.blendCount, (size_t) form.opaqueCount * sizeof (juce::PixelRGB));
}

void ResponsivePianoRollComponent::writeBodyRows (const RestingPicture& picture, int x, int firstRow, int endRow)
{
    // writePictureRow for each of the rows, its body row's form looked up once.
    const auto* packed = picture.packed.data();
    packed += reinterpret_cast<const juce::uint32*> (packed)[picture.height];
    const auto& form = *reinterpret_cast<const RestingPicture::PackedRow*> (packed);
    if (form.general || x < laneClip.getX() || x + picture.width > laneClip.getRight())
    {
        for (int row = firstRow; row < endRow; ++row)
            writeRuns (picture.bodyRuns.data(), picture.bodyRuns.data() + picture.bodyRuns.size(), x, row);
        return;
    }
    firstRow = std::max (firstRow, laneClip.getY());
    endRow = std::min (endRow, laneClip.getBottom());
    const auto* blended = reinterpret_cast<const RestingPicture::BlendedPixel*> (packed + 1);
    const auto* opaque = blended + form.blendCount;
    const auto opaqueBytes = (size_t) form.opaqueCount * sizeof (juce::PixelRGB);
    for (int row = firstRow; row < endRow; ++row)
    {
        auto* dest = reinterpret_cast<juce::PixelRGB*> (lanePixels->getLinePointer (row)) + x;
        for (int i = 0; i < form.blendCount; ++i)
            dest[blended[i].x].blend (blended[i].pixel);
        copyPixelBytes (dest + form.opaqueFrom, opaque, opaqueBytes);
    }
}

void ResponsivePianoRollComponent::writeRuns (const RestingPicture::Run* begin, const RestingPicture::Run* end, int x, int row)
{
    if (row < laneClip.getY() || row >= laneClip.getBottom())
        return;
    auto* dest = reinterpret_cast<juce::PixelRGB*> (lanePixels->getLinePointer (row));
    for (auto* run = begin; run != end; ++run)
    {
        const int from = std::max (x + run->x, laneClip.getX()), to = std::min (x + run->x + run->width, laneClip.getRight());
        // The run's pixel in a local: written through dest, it would otherwise be read again for
        // every pixel (dest might alias it).
        const auto pixel = run->pixel;
        if (pixel.getAlpha() == 0xff)
        {
            juce::PixelRGB opaque;
            opaque.set (pixel);
            std::fill (dest + from, dest + std::max (from, to), opaque);
        }
        else
        {
            for (int i = from; i < to; ++i)
                dest[i].blend (pixel);
        }
    }
}

juce::uint64 ResponsivePianoRollComponent::restingKey (int width, int height, juce::Colour base)
{
    return ((juce::uint64) base.getARGB() << 32) | ((juce::uint64) (width & 0xffff) << 16) | (juce::uint64) (height & 0xffff);
}

size_t ResponsivePianoRollComponent::slotOf (juce::uint64 key)
{
    key ^= key >> 33; // a 64-bit finaliser: the keys differ in few bits
    key *= 0xff51afd7ed558ccdull;
    key ^= key >> 33;
    return (size_t) key & (slotCount - 1);
}

void ResponsivePianoRollComponent::prefetchRestingNote (const RestingRun& run, int stage) const
{
    if (restingSlots.size() != slotCount)
        return;
    const auto key = restingKey (run.width, std::min (run.bottom - run.top, tallestRestingPicture), juce::Colour (run.colour));
    size_t slot = slotOf (key);
    if (stage == 0)
    {
        __builtin_prefetch (&restingSlots[slot]);
        return;
    }
    for (; restingSlots[slot].first != key; slot = (slot + 1) & (slotCount - 1))
        if (restingSlots[slot].first == 0)
            return;
    const auto index = (size_t) restingSlots[slot].second;
    if (index >= restingNotes.size())
        return;
    const auto& picture = restingNotes[index];
    if (stage == 1)
    {
        __builtin_prefetch (&picture);
        __builtin_prefetch (reinterpret_cast<const char*> (&picture.key) + sizeof (picture.key) - 1);
        return;
    }
    const auto* from = reinterpret_cast<const char*> (picture.packed.data());
    const auto bytes = picture.packed.size() * sizeof (picture.packed[0]);
    for (size_t at = 0; at < bytes; at += 64)
        __builtin_prefetch (from + at);
}

const ResponsivePianoRollComponent::RestingPicture& ResponsivePianoRollComponent::restingNoteImage (int width, int height,
                                                                                                     juce::Colour base)
{
    const auto key = restingKey (width, height, base);
    if (restingSlots.size() != slotCount)
    {
        restingSlots.assign (slotCount, { 0, 0 });
        restingNotes.clear();
    }
    size_t slot = slotOf (key);
    for (; restingSlots[slot].first != 0; slot = (slot + 1) & (slotCount - 1))
        if (restingSlots[slot].first == key)
        {
            auto& found = restingNotes[(size_t) restingSlots[slot].second];
            found.lastFrame = paintCount;
            return found;
        }

    // A zoom or a long song can bring many sizes: drop those the last two frames did not use
    // (everything, should they all have been used) rather than grow without bound.
    if (restingNotes.size() >= keptPictures)
    {
        const auto kept = std::remove_if (restingNotes.begin(), restingNotes.end(),
                                          [this] (const RestingPicture& p) { return paintCount - p.lastFrame >= 2; });
        restingNotes.erase (kept, restingNotes.end());
        if (restingNotes.size() >= keptPictures)
            restingNotes.clear();
        std::fill (restingSlots.begin(), restingSlots.end(), std::pair<juce::uint64, int> { 0, 0 });
        for (int i = 0; i < (int) restingNotes.size(); ++i)
        {
            size_t s = slotOf (restingNotes[(size_t) i].key);
            while (restingSlots[s].first != 0)
                s = (s + 1) & (slotCount - 1);
            restingSlots[s] = { restingNotes[(size_t) i].key, i };
        }
        slot = slotOf (key);
        while (restingSlots[slot].first != 0)
            slot = (slot + 1) & (slotCount - 1);
    }

    const float m = (float) restingNoteMargin, w = (float) width, h = (float) height;
    juce::Image image (juce::Image::ARGB, width + 2 * restingNoteMargin, height + 2 * restingNoteMargin, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    fillRounded (g, base, {}, m, m, w, h, 3.0f);
    fillRounded (g, juce::Colours::white.withAlpha (0.15f), {}, m, m, w, std::min (h, 3.0f), 3.0f);
    strokeRounded (g, base.brighter (0.3f).withAlpha (0.5f), {}, m, m, w, h, 3.0f, 1.0f);

    RestingPicture picture;
    const int middleRow = image.getHeight() / 2;
    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    for (int x = 0; x < image.getWidth();)
    {
        const auto colour = pixels.getPixelColour (x, middleRow);
        int end = x + 1;
        while (end < image.getWidth() && pixels.getPixelColour (end, middleRow) == colour)
            ++end;
        if (! colour.isTransparent())
            picture.body.push_back ({ x, end - x, colour });
        x = end;
    }
    constexpr int cap = restingNoteMargin + 4;
    if (image.getHeight() > cap)
    {
        picture.topCap = image.getClippedImage ({ 0, 0, image.getWidth(), cap }).createCopy();
        picture.bottomCap = image.getClippedImage ({ 0, image.getHeight() - cap, image.getWidth(), cap }).createCopy();
    }
    picture.width = image.getWidth();
    picture.height = image.getHeight();
    for (int y = 0; y < picture.height; ++y)
    {
        picture.rowRuns.push_back ((int) picture.runs.size());
        const auto* row = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));
        for (int x = 0; x < picture.width;)
        {
            int end = x + 1;
            while (end < picture.width && row[end].getNativeARGB() == row[x].getNativeARGB())
                ++end;
            if (row[x].getAlpha() != 0)
                picture.runs.push_back ({ (juce::uint16) x, (juce::uint16) (end - x), row[x] });
            x = end;
        }
    }
    for (const auto& columns : picture.body)
        picture.bodyRuns.push_back ({ (juce::uint16) columns.x, (juce::uint16) columns.width, columns.colour.getPixelARGB() });
    picture.rowRuns.push_back ((int) picture.runs.size());
    std::vector<juce::uint32> rowAt;
    std::vector<juce::uint64> rowData;
    const auto addRow = [&] (const RestingPicture::Run* begin, const RestingPicture::Run* end)
    {
        RestingPicture::PackedRow form;
        std::vector<RestingPicture::BlendedPixel> blended;
        std::vector<juce::PixelRGB> opaque;
        int opaqueTo = -1;
        for (auto* run = begin; run != end; ++run)
        {
            if (run->pixel.getAlpha() != 0xff)
            {
                for (int i = 0; i < run->width; ++i)
                    blended.push_back ({ (juce::uint16) (run->x + i), 0, run->pixel });
                continue;
            }
            if (opaqueTo < 0)
                form.opaqueFrom = run->x;
            else if (opaqueTo != run->x)
                form.general = true;
            opaqueTo = run->x + run->width;
            juce::PixelRGB rgb;
            rgb.set (run->pixel);
            opaque.insert (opaque.end(), run->width, rgb);
        }
        form.opaqueCount = (juce::uint16) std::max (0, opaqueTo - form.opaqueFrom);
        form.blendCount = (juce::uint16) blended.size();
        const size_t at = rowData.size();
        rowAt.push_back ((juce::uint32) at);
        const size_t bytes = sizeof (form) + blended.size() * sizeof (blended[0]) + opaque.size() * sizeof (opaque[0]);
        rowData.resize (at + (bytes + 7) / 8);
        auto* to = reinterpret_cast<char*> (rowData.data() + at);
        std::memcpy (to, &form, sizeof (form));
        std::memcpy (to + sizeof (form), blended.data(), blended.size() * sizeof (blended[0]));
        std::memcpy (to + sizeof (form) + blended.size() * sizeof (blended[0]), opaque.data(), opaque.size() * sizeof (opaque[0]));
    };
    // A picture taller than its two ends and the rows between is drawn as its ends and body rows
    // (see drawRestingRun): its other rows are not packed.
    for (int y = 0; y < picture.height; ++y)
    {
        if (picture.height > 2 * cap + 2 && y >= cap && y < picture.height - cap)
            rowAt.push_back (0); // never drawn: the first row's
        else
            addRow (picture.runs.data() + picture.rowRuns[(size_t) y], picture.runs.data() + picture.rowRuns[(size_t) y + 1]);
    }
    addRow (picture.bodyRuns.data(), picture.bodyRuns.data() + picture.bodyRuns.size());
    const size_t offsetWords = (rowAt.size() * sizeof (juce::uint32) + 7) / 8;
    for (auto& at : rowAt)
        at += (juce::uint32) offsetWords;
    picture.packed.resize (offsetWords + rowData.size());
    std::memcpy (picture.packed.data(), rowAt.data(), rowAt.size() * sizeof (juce::uint32));
    std::memcpy (picture.packed.data() + offsetWords, rowData.data(), rowData.size() * sizeof (juce::uint64));
    picture.lastFrame = paintCount;
    picture.key = key;
    picture.image = std::move (image);
    restingSlots[slot] = { key, (int) restingNotes.size() };
    restingNotes.push_back (std::move (picture));
    return restingNotes.back();
}

void ResponsivePianoRollComponent::planRestingRun (RestingRun& run)
{
    if (run.bottom <= run.top)
        return;
    noteOps.push_back ({ NoteOp::run, (int) plannedRuns.size(), run.top - restingNoteMargin, run.bottom + restingNoteMargin });
    plannedRuns.push_back (run);
    run.bottom = run.top;
}

void ResponsivePianoRollComponent::drawRestingRun (juce::Graphics& g, const RestingRun& run)
{
    if (run.bottom <= run.top)
        return;
    const int height = run.bottom - run.top;

    // The rows below the rounded top (corners and highlight) and above the rounded bottom are all
    // the same, so a taller note uses the picture of a short one: its top and bottom rows are
    // copied from it, the rows between filled column run by column run in their colours, the body
    // in one rectangle. The ends are copied from pictures of just their rows (a tiled fill of a
    // part of the picture blends the same pixels, but pays a wrap-around per pixel).
    constexpr int cap = restingNoteMargin + 4;
    const auto& picture = restingNoteImage (run.width, std::min (height, tallestRestingPicture), juce::Colour (run.colour));
    const auto& image = picture.image;
    const juce::Rectangle<int> area (run.x - restingNoteMargin, run.top - restingNoteMargin, picture.width,
                                     height + 2 * restingNoteMargin);
    if (area.getHeight() <= 2 * cap + 2)
    {
        drawPictureRows (g, picture, image, 0, picture.height, area.getX(), area.getY());
        return;
    }
    drawPictureRows (g, picture, picture.topCap, 0, cap, area.getX(), area.getY());
    drawPictureRows (g, picture, picture.bottomCap, picture.height - cap, cap, area.getX(), area.getBottom() - cap);

    if (lanePixels != nullptr)
    {
        // Row by row, as the fills column by column would blend: the columns do not overlap.
        writeBodyRows (picture, area.getX(), std::max (area.getY() + cap, laneClip.getY()),
                       std::min (area.getBottom() - cap, laneClip.getBottom()));
        return;
    }
    for (const auto& columns : picture.body)
        fillNoteRect (g, { area.getX() + columns.x, area.getY() + cap, columns.width, area.getHeight() - 2 * cap }, columns.colour);
}

juce::Colour ResponsivePianoRollComponent::noteColour (int track, int velocity, bool faded)
{
    // The brightness change goes through HSB: worked out once per track, velocity and fade a frame.
    auto& kept = noteColours[((size_t) track << 8) | ((size_t) juce::jlimit (0, 127, velocity) << 1) | (faded ? 1u : 0u)];
    if ((kept >> 32) != 0)
        return juce::Colour ((juce::uint32) kept);
    auto colour = juce::Colour (colourNow[(size_t) track])
                      .withMultipliedBrightness (0.6f + 0.4f * juce::jlimit (0.0f, 1.0f, (float) velocity / 127.0f));
    if (faded)
        colour = colour.withMultipliedAlpha (0.35f);
    kept = (juce::uint64 (1) << 32) | colour.getARGB();
    return colour;
}

ResponsivePianoRollComponent::NoteShape ResponsivePianoRollComponent::shapeOf (const NoteFrame& f, const NoteRef& ref,
                                                                               const MidiClip& clip, const Note& note)
{
    NoteShape s;
    const int i = note.pitch - lists.lowestPitch;
    if (i < 0 || i >= lists.keyCount)
        return s;
    const int lx = laneXs[(size_t) i], lw = laneWidths[(size_t) i];
    if (lx + lw < f.area.getX() || lx > f.area.getRight())
        return s;

    const int lb = f.lb, view = f.view, position = f.position;
    const int start = clip.startTick + note.startTick;
    float top = (float) lb - (float) (start + note.durationTick - view) * pixelsPerTick;
    float bottom = (float) lb - (float) (start - view) * pixelsPerTick;
    if (top > (float) lb + 20.0f || bottom < -20.0f || bottom < (float) f.area.getY() || top > (float) f.area.getBottom())
        return s;
    bottom = std::min (bottom, (float) lb - 2.0f);
    top = std::min (top, (float) lb - 6.0f);
    if (! (top < bottom))
        return s;

    const bool audible = audibleNow[(size_t) ref.trackIndex] != 0;
    s.drawn = true;
    s.key = i;
    s.lx = lx;
    s.lw = lw;
    s.bottom = bottom;
    s.x = (float) lx + 1.0f;
    s.w = (float) lw - 2.0f;
    s.y = top;
    s.h = std::max (4.0f, bottom - top);
    s.base = noteColour (ref.trackIndex, note.velocity, ! audible || clip.clipMuted);

    s.sounding = f.playing && audible && ! clip.clipMuted && start <= position && position < start + note.durationTick;
    s.selected = ! selection.empty() && selection.count (ref) > 0;
    s.resting = ! s.sounding && ! s.selected && std::abs (bottom - f.playY) >= 40.0f;
    s.top = (int) std::floor (s.y + 0.5f);
    s.end = std::max (s.top + 4, (int) std::floor (s.y + s.h + 0.5f));
    s.dense = bottom - top < 4.0f;
    return s;
}

// Goes through each lane's notes from the last drawn to the first, keeping the rows the later ones
// cover with opaque bodies; a note they cover so that fewer rows than its rounded ends need are left
// is merged (selected notes and those merged into short runs excepted).
void ResponsivePianoRollComponent::findMergedNotes()
{
    // A rounded end takes 3 rows and its outline one more: below this many rows shown, the
    // note's shape cannot be seen.
    constexpr int mergeRows = 8;
    mergedRows.assign (drawOrder.size(), {});
    mergedSpans.clear();
    // Bucketed by key, in drawing order within each (keys sharing a lane x, at tiny widths, are
    // sorted together), with what the walk below reads of each shape: it then goes through them in order.
    const auto mayMerge = [] (const NoteShape& s) { return s.drawn && ! s.selected && ! (s.resting && s.dense); };
    keyStarts.assign ((size_t) lists.keyCount + 1, 0);
    for (size_t k = 0; k < drawOrder.size(); ++k)
        if (mayMerge (shapes[k]))
            ++keyStarts[(size_t) shapes[k].key + 1];
    for (size_t i = 1; i < keyStarts.size(); ++i)
        keyStarts[i] += keyStarts[i - 1];
    laneOrder.resize ((size_t) keyStarts.back());
    for (size_t k = 0; k < drawOrder.size(); ++k)
    {
        const auto& s = shapes[k];
        if (mayMerge (s))
            laneOrder[(size_t) keyStarts[(size_t) s.key]++] = { s.lx, (int) k, s.top, s.end, s.base.getAlpha() == 255 || s.sounding };
    }
    const auto sameLane = [] (const LaneNote& a, const LaneNote& b) { return a.lx == b.lx; };
    const auto byOrder = [] (const LaneNote& a, const LaneNote& b) { return a.order < b.order; };
    for (size_t a = 0; a < laneOrder.size();)
    {
        size_t b = a + 1;
        while (b < laneOrder.size() && sameLane (laneOrder[b], laneOrder[a]))
            ++b;
        if (! std::is_sorted (laneOrder.begin() + (long) a, laneOrder.begin() + (long) b, byOrder))
            std::sort (laneOrder.begin() + (long) a, laneOrder.begin() + (long) b, byOrder);
        a = b;
    }

    for (size_t end = laneOrder.size(); end > 0;)
    {
        size_t begin = end - 1;
        while (begin > 0 && sameLane (laneOrder[begin - 1], laneOrder[end - 1]))
            --begin;
        coveredRows.clear();
        for (size_t j = end; j-- > begin;)
        {
            const auto& s = laneOrder[j];

            // The rows of [top, end) no later note covers: counted, then kept when they are too few.
            auto from = std::lower_bound (coveredRows.begin(), coveredRows.end(), std::make_pair (s.top, s.top),
                                          [] (const auto& a, const auto& b) { return a.second < b.first; });
            auto last = from;
            int shown = 0, row = s.top;
            for (; last != coveredRows.end() && last->first < s.end; ++last)
            {
                shown += std::max (0, last->first - row);
                row = std::max (row, last->second);
            }
            shown += std::max (0, s.end - row);
            if (shown < mergeRows && shown < s.end - s.top)
            {
                const size_t firstSpan = mergedSpans.size();
                row = s.top;
                for (auto it = from; it != last; ++it)
                {
                    if (it->first > row)
                        mergedSpans.push_back ({ row, it->first });
                    row = std::max (row, it->second);
                }
                if (row < s.end)
                    mergedSpans.push_back ({ row, s.end });
                mergedRows[(size_t) s.order] = { (int) firstSpan, (int) (mergedSpans.size() - firstSpan) };
            }

            if (s.covers)
            {
                // Join [top, end) with the spans it touches.
                if (from != last)
                {
                    *from = { std::min (s.top, from->first), std::max (s.end, std::prev (last)->second) };
                    coveredRows.erase (from + 1, last);
                }
                else
                {
                    coveredRows.insert (from, { s.top, s.end });
                }
            }
        }
        end = begin;
    }
}

// A merged note: only the rows later notes leave it, in one colour.
void ResponsivePianoRollComponent::fillMergedRows (juce::Graphics& g, const NoteShape& s, MergedRows merged, juce::Colour colour)
{
    for (int n = 0; n < merged.count; ++n)
    {
        const auto span = mergedSpans[(size_t) (merged.first + n)];
        fillNoteRect (g, { s.lx + 1, span.first, s.lw - 2, span.second - span.first }, colour);
    }
}

juce::Rectangle<int> ResponsivePianoRollComponent::shapeClip (const NoteShape& s)
{
    // The software renderer sizes each path's edge table to the clip bounds: clipping to the note
    // (with room for its glow and outline) keeps every fill small. The pixels are the same.
    return juce::Rectangle<float> (s.x - 8.0f, s.y - 8.0f, s.w + 16.0f, s.h + 16.0f).getSmallestIntegerContainer();
}

void ResponsivePianoRollComponent::planNote (int order)
{
    const auto& s = shapes[(size_t) order];
    if (! s.drawn)
        return;
    auto& run = restingRuns[(size_t) (lists.lowestPitch + s.key)];
    const bool merged = mergedRows[(size_t) order].count >= 0;
    if (s.resting)
    {
        // At rest: its picture, on whole pixels. Notes denser than the drawn minimum merge into runs.
        const bool dense = s.dense;
        if (dense && run.bottom > run.top && run.colour == s.base.getARGB() && run.x == s.lx + 1 && s.top < run.bottom
            && s.end > run.top)
        {
            run.top = std::min (run.top, s.top);
            run.bottom = std::max (run.bottom, s.end);
            return;
        }
        planRestingRun (run);
        if (! dense && merged)
        {
            noteOps.push_back ({ NoteOp::mergedRows, order, s.top, s.end });
            return;
        }
        run = { s.lx + 1, s.lw - 2, s.top, s.end, s.base.getARGB() };
        if (! dense)
            planRestingRun (run);
        return;
    }
    planRestingRun (run);
    if (merged)
    {
        noteOps.push_back ({ NoteOp::mergedRows, order, s.top, s.end });
        return;
    }
    const auto clip = shapeClip (s);
    noteOps.push_back ({ NoteOp::shape, order, clip.getY(), clip.getBottom() });
    shapesTop = std::min (shapesTop, clip.getY());
}

void ResponsivePianoRollComponent::drawNoteShape (juce::Graphics& g, const NoteFrame& f, const NoteRef& ref, int order)
{
    const auto& s = shapes[(size_t) order];
    const int lx = s.lx, lw = s.lw;
    const float x = s.x, w = s.w, y = s.y, h = s.h, bottom = s.bottom;
    const bool sounding = s.sounding, selected = s.selected;
    auto base = s.base;

    // The glows and the body, widest first: (grown by, corner radius, colour).
    struct Fill { int grow; float radius; juce::Colour colour; };
    std::array<Fill, 3> fills;
    int fillCount = 0;
    if (sounding)
    {
        const auto glow = base.brighter (0.6f);
        fills[(size_t) fillCount++] = { 5, 7.0f, glow.withAlpha (0.14f) };
        fills[(size_t) fillCount++] = { 2, 4.0f, glow.withAlpha (0.28f) };
        base = base.interpolatedWith (juce::Colours::white, 0.42f).withAlpha (1.0f);
    }
    else if (const float d = std::abs (bottom - f.playY); d < 40.0f)
    {
        const float k = 1.0f - d / 40.0f;
        fills[(size_t) fillCount++] = { 6, 8.0f, base.withAlpha (0.15f * k) };
        fills[(size_t) fillCount++] = { 2, 4.0f, base.withAlpha (0.4f * k) };
    }
    fills[(size_t) fillCount++] = { 0, 3.0f, base };
    const auto noteClip = shapeClip (s);
    // Drawn into the lanes' pixels, the paths are filled there straight, each clipped to the rows given.
    const auto direct = [&] (juce::Rectangle<int> rows) { return lanePixels != nullptr ? rows : juce::Rectangle<int>(); };
    const auto drawFills = [&] (juce::Rectangle<int> rows)
    {
        for (int i = 0; i < fillCount; ++i)
        {
            const auto& fill = fills[(size_t) i];
            const float grow = (float) fill.grow;
            fillRounded (g, fill.colour, direct (rows), x - grow, y - grow, w + 2.0f * grow, h + 2.0f * grow, fill.radius);
        }
        fillRounded (g, juce::Colours::white.withAlpha (0.15f), direct (rows), x, y, w, std::min (h, 3.0f), 3.0f);
    };

    // Between its rounded ends, each of a note's glows and its body covers whole pixels of whole
    // columns (its sides lie on pixel edges): where it is drawn into the lanes' pixels, those rows
    // are blended straight in, fill by fill, and only the ends are drawn as paths, each clipped to its rows.
    const int bandTop = (int) std::ceil (y) + 5, bandBottom = (int) std::floor (y + h) - 5;
    const bool band = lanePixels != nullptr && ! selected && bandBottom - bandTop >= 4;
    if (band)
    {
        drawFills (noteClip.withBottom (bandTop));
        drawFills (noteClip.withTop (bandBottom));
        // An opaque body replaces whatever the glows blend under it: they are blended beside it only.
        const juce::Rectangle<int> body (lx + 1, bandTop, lw - 2, bandBottom - bandTop);
        const bool bodyHidesGlows = fills[(size_t) (fillCount - 1)].colour.isOpaque() && ! body.isEmpty();
        for (int i = 0; i < fillCount; ++i)
        {
            const auto& fill = fills[(size_t) i];
            const auto rows = body.expanded (fill.grow, 0);
            if (bodyHidesGlows && i < fillCount - 1)
            {
                fillNoteRect (g, rows.withRight (body.getX()), fill.colour);
                fillNoteRect (g, rows.withLeft (body.getRight()), fill.colour);
                continue;
            }
            fillNoteRect (g, rows, fill.colour);
        }
    }
    // The context draws here only where the lanes' pixels are not written straight, and a selected
    // note's velocity.
    std::optional<juce::Graphics::ScopedSaveState> noteState;
    if (lanePixels == nullptr || selected)
    {
        noteState.emplace (g);
        g.reduceClipRegion (noteClip);
    }
    if (! band)
        drawFills (noteClip);

    const int strokeTop = band ? bandTop : 0, strokeBottom = band ? bandBottom : 0;
    if (selected)
    {
        strokeRounded (g, juce::Colours::white.withAlpha (0.8f), direct (noteClip), x, y, w, h, 3.0f, 2.0f, 0, 0);
        if (const auto* note = noteFor (ref); note != nullptr && h > 14.0f)
        {
            g.setColour (juce::Colours::white.withAlpha (0.9f));
            g.setFont (practiceBold (12.0f));
            g.drawText ("v" + juce::String (note->velocity), juce::Rectangle<float> (x, y + 2.0f, w, 12.0f),
                        juce::Justification::centred);
        }
    }
    else if (sounding)
    {
        strokeRounded (g, juce::Colours::white.withAlpha (0.7f), direct (noteClip), x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f, 3.0f,
                       1.0f, strokeTop, strokeBottom);
    }
    else
    {
        strokeRounded (g, base.brighter (0.3f).withAlpha (0.5f), direct (noteClip), x, y, w, h, 3.0f, 1.0f, strokeTop, strokeBottom);
    }
}

std::pair<int, int> ResponsivePianoRollComponent::keySpan (int pitch) const
{
    const int x = xForPitch (pitch), w = laneWidth (pitch);
    int left = x, width = w;
    if (practiceIsBlackKey (pitch - 1)) { left -= w / 2; width += w / 2; }
    if (practiceIsBlackKey (pitch + 1)) width += w / 2;
    return { left, width };
}

juce::Range<int> ResponsivePianoRollComponent::keyColumns (int pitch) const
{
    // With two columns to spare on each side, for the outlines, glows and label glyphs' edges.
    const int x = xForPitch (pitch), w = laneWidth (pitch);
    if (practiceIsBlackKey (pitch))
    {
        const int o = (int) ((float) w * 0.18f);
        const int bw = w - 2 * o < 4 ? w : w - 2 * o;
        return { x + o - 4, x + o + bw + 4 };
    }
    const auto [left, width] = keySpan (pitch);
    return { std::min (left, x) - 2, std::max (left + width, x + w) + 3 };
}

void ResponsivePianoRollComponent::drawKeyboard (juce::Graphics& g, int position)
{
    // The keys at rest are the same from frame to frame: their picture is copied, and only the
    // columns of lit keys (and of keys reaching past the keyboard) are drawn again over it, each
    // clipped to its columns, so every pixel is the one drawing the whole keyboard gives.
    const int kbTop = lanesBottom(), h = getHeight();
    const juce::Rectangle<int> area (practicePanelWidth, kbTop, std::max (1, getWidth() - practicePanelWidth), keyboardHeight);
    if (area.isEmpty() || ! juce::approximatelyEqual (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f))
    {
        paintKeyboard (g, position, true, {});
        return;
    }
    juce::String state;
    state << getWidth() << ' ' << h << ' ' << keyboardHeight << ' ' << lists.lowestPitch << ' ' << lists.keyCount << ' '
          << juce::String::toHexString ((juce::pointer_sized_int) &juce::LookAndFeel::getDefaultLookAndFeel());
    if (auto& keyboardImage = keptBottomPicture(); state != keyboardImageState)
    {
        juce::Graphics picture (keyboardImage);
        picture.reduceClipRegion (area.getX(), 0, area.getWidth(), h);
        paintKeyboard (picture, position, false, {});
        keyboardImageState = std::move (state);
    }
    if (! copyRgbPixels (g, bottomImage, area))
    {
        paintKeyboard (g, position, true, {});
        return;
    }

    keyboardRedraws.clear();
    for (int i = 0; i < lists.keyCount && lists.lowestPitch + i <= 127; ++i)
    {
        const int p = lists.lowestPitch + i;
        const auto columns = keyColumns (p);
        if (isKeyActive (p) || columns.getStart() < area.getX() || columns.getEnd() > area.getRight())
            keyboardRedraws.push_back (columns);
    }
    std::sort (keyboardRedraws.begin(), keyboardRedraws.end(),
               [] (juce::Range<int> a, juce::Range<int> b) { return a.getStart() < b.getStart(); });
    for (size_t i = 0; i < keyboardRedraws.size();)
    {
        auto columns = keyboardRedraws[i++];
        for (bool grown = true; grown;)
        {
            columns = columnsOutsideKeyShapes (columns);
            grown = false;
            for (; i < keyboardRedraws.size() && keyboardRedraws[i].getStart() <= columns.getEnd(); ++i, grown = true)
                columns = columns.getUnionWith (keyboardRedraws[i]);
        }
        // Whole rows, as the keyboard is drawn without a picture: only the columns are clipped.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (columns.getStart(), 0, columns.getLength(), h);
        paintKeyboard (g, position, true, columns, &bottomImage);
    }
}

juce::Range<int> ResponsivePianoRollComponent::columnsOutsideKeyShapes (juce::Range<int> columns) const
{
    // A clip's edge through a filled shape or a glyph changes the blending of the pixels beside it
    // (the renderer's edge table is cut there): the columns grow until no key's rounded shapes and
    // no label lie across either edge.
    for (bool grown = true; grown;)
    {
        grown = false;
        for (int i = 0; i < lists.keyCount && lists.lowestPitch + i <= 127; ++i)
        {
            const int p = lists.lowestPitch + i;
            juce::Range<int> shapes;
            if (practiceIsBlackKey (p))
                shapes = { keyColumns (p).getStart() + 2, keyColumns (p).getEnd() - 2 };
            else if (p % 12 == 0 || laneWidth (p) > 24)
                shapes = juce::Range<int>::withStartAndLength (keySpan (p).first, keySpan (p).second);
            const auto across = [&shapes] (int edge) { return shapes.getStart() < edge && edge < shapes.getEnd(); };
            if (across (columns.getStart()) || across (columns.getEnd()))
            {
                columns = columns.getUnionWith (shapes);
                grown = true;
            }
        }
    }
    return columns;
}

void ResponsivePianoRollComponent::paintKeyboard (juce::Graphics& g, int position, bool lit, juce::Range<int> columns,
                                                  const juce::Image* restingKeys)
{
    const int kbTop = lanesBottom(), kh = keyboardHeight, h = getHeight();
    const int W = std::max (1, getWidth() - practicePanelWidth);
    const int bh = (int) ((float) kh * 0.6f);
    const int keys = lists.keyCount, lowest = lists.lowestPitch;
    // Keys wholly outside the columns given draw nothing there.
    const auto skipped = [&] (int p) { return ! columns.isEmpty() && ! columns.intersects (keyColumns (p)); };
    const auto active = [&] (int p) { return lit && isKeyActive (p); };

    g.setColour (juce::Colour (0xffe8e8ed));
    g.fillRect (practicePanelWidth, kbTop, W, kh);
    g.setColour (juce::Colour (0xffd0d0d5));
    g.fillRect (practicePanelWidth, h - 52, W, 4);

    for (int i = 0; i < keys; ++i)
    {
        const int p = lowest + i;
        if (p > 127 || practiceIsBlackKey (p) || skipped (p))
            continue;
        const int x = xForPitch (p), w = laneWidth (p);
        const auto [left, width] = keySpan (p);
        if (active (p))
        {
            const auto k = keyGlow (p, position).first;
            g.setColour (juce::Colour (0xffe0e0e5).interpolatedWith (k, 0.75f));
            g.fillRect (x, kbTop, w, bh);
            g.fillRect (left, kbTop + bh, width, h - practiceStripHeight - kbTop - bh);
            g.setColour (k.brighter (0.35f));
            g.fillRect (x, kbTop, w, 4);
            g.fillRect (left + 1, h - 53, std::max (1, width - 2), 3);
        }
        g.setColour (juce::Colour (0xffb9c0c6));
        if (! (i == keys - 1 && practiceIsBlackKey (p + 1)))
            g.drawVerticalLine (left + width, (float) (kbTop + bh), (float) (h - practiceStripHeight));
        if (! practiceIsBlackKey (p + 1))
            g.drawVerticalLine (x + w, (float) kbTop, (float) (kbTop + bh));
    }

    g.setColour (juce::Colour (0xff9aa2a9));
    g.drawHorizontalLine (kbTop, (float) practicePanelWidth, (float) getWidth());

    for (int i = 0; i < keys; ++i)
    {
        const int p = lowest + i;
        if (p > 127 || ! practiceIsBlackKey (p) || skipped (p))
            continue;
        const int x = xForPitch (p), w = laneWidth (p);
        const int o = (int) ((float) w * 0.18f);
        const int bw = w - 2 * o < 4 ? w : w - 2 * o;
        const int bx = x + o;
        if (active (p))
        {
            const auto k = keyGlow (p, position).first;
            g.setColour (juce::Colour (0xff303030).interpolatedWith (k, 0.8f));
            g.fillRoundedRectangle ((float) bx, (float) kbTop, (float) bw, (float) (bh - 2), 2.0f);
            g.setColour (k.brighter (0.35f));
            g.fillRect (bx, kbTop, bw, 3);
            g.setColour (k.withAlpha (0.6f));
            g.fillRoundedRectangle ((float) bx - 2.0f, (float) (kbTop + bh - 6), (float) bw + 4.0f, 6.0f, 2.0f);
        }
        else
        {
            // A key at rest within its lane covers only what no lit key changes (the keyboard's
            // fill and top line): its shapes are copied from the picture of the keys at rest.
            const bool copied = restingKeys != nullptr && bx >= x && bx + bw <= x + w
                                && copyRgbPixels (g, *restingKeys, { bx, kbTop, bw, bh });
            if (! copied)
            {
                g.setColour (juce::Colour (0xff202326));
                g.fillRoundedRectangle ((float) bx, (float) kbTop, (float) bw, (float) bh, 2.0f);
                g.setColour (juce::Colour (0xff34383c));
                g.fillRoundedRectangle ((float) bx + 1.0f, (float) kbTop, (float) bw - 2.0f, (float) bh * 0.8f, 2.0f);
                if (bw > 4)
                {
                    g.setColour (juce::Colour (0xff202326));
                    g.fillRoundedRectangle ((float) bx + 2.0f, (float) kbTop, (float) bw - 4.0f, (float) bh * 0.75f, 1.0f);
                }
            }
            g.setColour (juce::Colour (0x60000000));
            g.fillRect (bx - 1, kbTop + bh, bw + 2, 4);
        }
    }

    static const char* letters[] = { "C", "", "D", "", "E", "F", "", "G", "", "A", "", "B" };
    g.setFont (practiceBold (std::min (11.0f, (float) W / (float) keys * 0.8f)));
    for (int i = 0; i < keys; ++i)
    {
        const int p = lowest + i;
        if (p > 127 || practiceIsBlackKey (p) || skipped (p))
            continue;
        juce::String label;
        if (p % 12 == 0)
            label = "C" + juce::String (p / 12 - 1);
        else if (laneWidth (p) > 24)
            label = letters[p % 12];
        if (label.isEmpty())
            continue;
        const auto [left, width] = keySpan (p);
        g.setColour (active (p) ? keyGlow (p, position).first.darker (0.3f) : juce::Colour (p % 12 == 0 ? 0xff4a8bc2 : 0xff7d858c));
        // Centred on the part of the key in view: the keyboard's last key may reach past the edge.
        const auto box = juce::Rectangle<int> (left, h - 66, width, 16).getIntersection ({ practicePanelWidth, h - 66, W, 16 });
        g.drawText (label, box, juce::Justification::centred);
    }
}

juce::Image& ResponsivePianoRollComponent::keptBottomPicture()
{
    // Opaque, so without alpha: a copy of it is then a plain copy of its pixels. Drawn where the
    // keyboard and strip lie in the view: moved, rounded corners' edges would be worked out differently.
    if (bottomImage.getBounds() != getLocalBounds())
    {
        bottomImage = juce::Image (juce::Image::RGB, getWidth(), getHeight(), false, juce::SoftwareImageType());
        keyboardImageState.clear();
        transportStripImageState.clear();
    }
    return bottomImage;
}

void ResponsivePianoRollComponent::drawTransportStrip (juce::Graphics& g, int position)
{
    // The buttons and their words change rarely: drawn once into a picture, then copied while
    // nothing they show changes; only the progress bar and the position are drawn each frame.
    const int w = getWidth(), h = getHeight();
    const juce::Rectangle<int> strip (0, h - practiceStripHeight, w, practiceStripHeight);
    if (strip.isEmpty() || ! juce::approximatelyEqual (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f))
    {
        paintTransportStrip (g, position, true, true);
        return;
    }
    auto state = transportStripState();
    if (auto& stripImage = keptBottomPicture(); state != transportStripImageState)
    {
        juce::Graphics picture (stripImage);
        picture.reduceClipRegion (strip);
        paintTransportStrip (picture, position, true, false);
        transportStripImageState = std::move (state);
    }
    if (! copyRgbPixels (g, bottomImage, strip))
    {
        paintTransportStrip (g, position, true, true);
        return;
    }
    paintTransportStrip (g, position, false, true);
}

juce::String ResponsivePianoRollComponent::transportStripState() const
{
    juce::String state;
    state << getWidth() << ' ' << getHeight() << ' ' << (owner.getTransport().playState.load() == 1 ? 1 : 0) << ' '
          << juce::String (speed, 1) << '\n' << uiText ("-10s", "-10秒") << '\n' << uiText ("+10s", "+10秒") << '\n'
          << uiText ("SPEED", "速度") << '\n';
    // The look that picks the fonts' typefaces (the language is in the words above).
    state << juce::String::toHexString ((juce::pointer_sized_int) &juce::LookAndFeel::getDefaultLookAndFeel());
    return state;
}

void ResponsivePianoRollComponent::paintTransportStrip (juce::Graphics& g, int position, bool buttons, bool progress)
{
    const int w = getWidth(), h = getHeight();
    const bool playing = owner.getTransport().playState.load() == 1;
    const int ppq = std::max (1, std::as_const (owner.getProject()).ppq);

    // The progress bar lies between the left buttons (to x 356) and the speed controls (from
    // x w - 190 - 4): drawn apart from them, it gives the pixels drawn in between would give.
    if (buttons)
    {
        g.setColour (juce::Colour (0xff1b1d20));
        g.fillRect (0, h - practiceStripHeight, w, practiceStripHeight);
        g.setColour (juce::Colour (0x30ffffff));
        g.drawHorizontalLine (h - practiceStripHeight, 0.0f, (float) w);
    }

    const auto button = [&g] (juce::Rectangle<int> r, const juce::String& text, float fontSize, juce::Colour fill,
                               juce::Colour textColour, float radius)
    {
        g.setColour (fill);
        g.fillRoundedRectangle (r.toFloat(), radius);
        g.setColour (textColour);
        g.setFont (practiceBold (fontSize));
        Theme::drawWholeText (g, text, r.reduced (2, 0), juce::Justification::centred, 1);
    };
    const juce::Colour buttonFill (0xff2a2c30), label (0xfff2f2f3);
    if (buttons)
    {
        button ({ 168, h - 40, 32, 32 }, "|<", 14.0f, buttonFill, label, 4.0f);
        button ({ 204, h - 40, 36, 32 }, uiText ("-10s", "-10秒"), 12.0f, buttonFill, label, 4.0f);
        if (playing)
            button ({ 244, h - 42, 36, 36 }, "||", 16.0f, juce::Colour (0xffe2a55e), juce::Colour (0xff1b1d20), 4.0f);
        else
            button ({ 244, h - 42, 36, 36 }, ">", 16.0f, buttonFill, juce::Colours::white, 4.0f);
        button ({ 284, h - 40, 36, 32 }, uiText ("+10s", "+10秒"), 12.0f, buttonFill, label, 4.0f);
        button ({ 324, h - 40, 32, 32 }, ">|", 14.0f, buttonFill, label, 4.0f);
    }

    if (progress && w - 200 > 418)
    {
        const int end = listsMatchThisFrame ? lists.songEnd : songEndTick();
        const float f = end < 1 ? 0.0f : juce::jlimit (0.0f, 1.0f, (float) position / (float) end);
        g.setColour (juce::Colour (0xff34383c));
        g.fillRoundedRectangle (368.0f, (float) (h - 28), (float) (w - 568), 8.0f, 4.0f);
        const int v = (int) ((float) (w - 568) * f);
        if (v > 0)
        {
            g.setColour (juce::Colour (0xff6a6e73));
            g.fillRoundedRectangle (368.0f, (float) (h - 28), (float) v, 8.0f, 4.0f);
        }
        g.setColour (juce::Colour (0xffd8dadd));
        g.fillEllipse ((float) (v + 362), (float) (h - 30), 12.0f, 12.0f);
    }

    if (buttons)
    {
        g.setColour (juce::Colour (0xffe4e4e7));
        g.setFont (practiceBold (12.0f));
        // Up to the bar position's column: some languages' words are longer than the English 50 px.
        Theme::drawWholeText (g, uiText ("SPEED", "速度"), juce::Rectangle<int> (w - 190, h - 44, 110, 14),
                              juce::Justification::centredLeft, 1);
        button ({ w - 190, h - 30, 26, 22 }, "-", 14.0f, buttonFill, label, 3.0f);
        button ({ w - 112, h - 30, 26, 22 }, "+", 14.0f, buttonFill, label, 3.0f);
        g.setColour (juce::Colour (0xfff3c489));
        g.setFont (practiceBold (13.0f));
        g.drawText (juce::String (speed, 1) + "x", juce::Rectangle<int> (w - 160, h - 30, 44, 22), juce::Justification::centred);
    }

    if (progress)
    {
        const int bar = std::max (1, 4 * ppq);
        g.setColour (juce::Colours::white);
        g.setFont (practiceBold (14.0f));
        g.drawText (juce::String (position / bar + 1) + ":" + juce::String ((position % bar) / ppq + 1),
                    juce::Rectangle<int> (w - 80, h - 34, 72, 20), juce::Justification::centredRight);
    }
}

//==============================================================================
// Note editing on the lanes: insert, move, top-edge resize, velocity drag and removal. Each
// gesture is one "edit" undo step, taken at its first change.

bool clipForNewNote (MainComponent& owner, int tick, int& track, int& clip)
{
    auto& project = owner.getProject();
    if (project.tracks.empty())
        return false;

    track = owner.getSelectedTrack();
    if (track < 0 || track >= (int) project.tracks.size())
    {
        owner.selectTrack (0);
        track = 0;
    }

    const auto& clips = std::as_const (project).tracks[(size_t) track].clips;
    for (int i = 0; i < (int) clips.size(); ++i)
        if (clips[(size_t) i].startTick <= tick && tick < clips[(size_t) i].startTick + clips[(size_t) i].lengthTick)
        {
            owner.selectClip (i);
            clip = i;
            return true;
        }

    const int bar = std::max (1, 4 * project.ppq);
    const int index = owner.addClipToTrack (track, tick - (tick % bar), 4 * bar, "Clip");
    if (index < 0)
        return false;
    owner.selectClip (index);
    clip = index;
    return true;
}

const Note* ResponsivePianoRollComponent::noteFor (const NoteRef& ref) const
{
    const auto& project = std::as_const (owner.getProject());
    if (! isValidNoteRef (project, ref.trackIndex, ref.clipIndex, ref.noteIndex))
        return nullptr;
    return &project.tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex].notes[(size_t) ref.noteIndex];
}

int ResponsivePianoRollComponent::clipStartFor (const NoteRef& ref) const
{
    return std::as_const (owner.getProject()).tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex].startTick;
}

int ResponsivePianoRollComponent::laneIndexAtX (int x) const
{
    const int w = std::max (1, getWidth() - practicePanelWidth);
    return juce::jlimit (0, lists.keyCount - 1, (lists.keyCount * (x - 159) - 1) / w);
}

NoteRef ResponsivePianoRollComponent::noteAt (int x, int y) const
{
    const auto& project = std::as_const (owner.getProject());
    const int lb = lanesBottom();

    for (int t = 0; t < (int) project.tracks.size(); ++t)
    {
        if (! isTrackVisible (t) || ! isTrackInActiveTab (t))
            continue;
        const auto& clips = project.tracks[(size_t) t].clips;
        for (int c = 0; c < (int) clips.size(); ++c)
        {
            const auto& clip = clips[(size_t) c];
            for (int n = 0; n < (int) clip.notes.size(); ++n)
            {
                const auto& note = clip.notes[(size_t) n];
                const int i = note.pitch - lists.lowestPitch;
                if (i < 0 || i >= lists.keyCount)
                    continue;
                const int s = clip.startTick + note.startTick;
                const int top = std::min (yForTick (s + note.durationTick), lb - 6);
                const int bottom = std::min (yForTick (s), lb - 2);
                const int lx = xForPitch (note.pitch);
                if (top < bottom && top <= y && y <= bottom && lx + 1 <= x && x < lx + laneWidth (note.pitch) - 1)
                    return { t, c, n };
            }
        }
    }
    return {};
}

bool ResponsivePianoRollComponent::isInResizeZone (const NoteRef& ref, int y) const
{
    const auto* note = noteFor (ref);
    if (note == nullptr)
        return false;
    const int s = clipStartFor (ref) + note->startTick;
    return y <= lanesBottom() - (int) ((float) (s + note->durationTick - viewTick()) * pixelsPerTick) + 5;
}

void ResponsivePianoRollComponent::mouseMove (const juce::MouseEvent& e)
{
    auto cursor = juce::MouseCursor::NormalCursor;
    if (e.x >= practicePanelWidth && e.y < lanesBottom())
        if (const auto ref = noteAt (e.x, e.y); ref.trackIndex >= 0)
            cursor = isInResizeZone (ref, e.y) ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::DraggingHandCursor;
    setMouseCursor (cursor);
}

void ResponsivePianoRollComponent::takeUndoOnce()
{
    if (! undoTaken)
    {
        owner.getProject().beginDefaultUndoableEdit();
        undoTaken = true;
    }
}

void ResponsivePianoRollComponent::editPress (const juce::MouseEvent& e)
{
    undoTaken = false;
    if (e.x < practicePanelWidth)
        return;

    const auto ref = noteAt (e.x, e.y);
    const bool shift = e.mods.isShiftDown();

    if (ref.trackIndex >= 0 && e.mods.isPopupMenu())
    {
        dragMode = DragMode::velocity;
        dragRef = ref;
        referenceVelocity = noteFor (ref)->velocity;
        dragStartY = e.y;
        if (! shift)
            clearSelection();
        selectNote (ref);
        repaint();
        return;
    }

    if (ref.trackIndex >= 0)
    {
        owner.selectTrack (ref.trackIndex);
        owner.selectClip (ref.clipIndex);
        dragRef = ref;
        const auto* note = noteFor (ref);
        if (note == nullptr)
            return;

        if (isInResizeZone (ref, e.y))
        {
            dragMode = DragMode::resize;
            dragStartDuration = note->durationTick;
            dragStartY = e.y;
        }
        else
        {
            dragMode = DragMode::move;
            dragStartTick = note->startTick + clipStartFor (ref);
            dragStartPitch = note->pitch;
            dragStartX = e.x;
            dragStartY = e.y;
            if (! shift && selection.count (ref) == 0)
                clearSelection();
            selectNote (ref);
            selectionStarts.clear();
            for (const auto& r : selection)
                if (const auto* n = noteFor (r))
                    selectionStarts.emplace_back (clipStartFor (r) + n->startTick, n->pitch);
                else
                    selectionStarts.emplace_back (0, 0);
        }

        if (! shift && dragMode != DragMode::move)
            clearSelection();
        selectNote (ref);
        repaint();
        return;
    }

    // Empty lane space: insert a note and let the drag set its length.
    const int tick = std::max (0, tickAtY (e.y));
    int track = -1, clip = -1;
    if (! clipForNewNote (owner, tick, track, clip))
    {
        repaint();
        return;
    }

    takeUndoOnce();
    auto& target = owner.getProject().tracks[(size_t) track].clips[(size_t) clip];
    Note note;
    note.id = createProjectId();
    note.pitch = juce::jlimit (0, 127, pitchAtX (e.x));
    note.startTick = std::max (0, snapTick (tick) - target.startTick);
    note.durationTick = editGrid;
    note.velocity = 100;
    target.notes.push_back (note);

    dragMode = DragMode::resize;
    dragRef = { track, clip, (int) target.notes.size() - 1 };
    dragStartDuration = editGrid;
    dragStartX = e.x;
    dragStartY = e.y;
    clearSelection();
    selectNote (dragRef);

    rebuildNoteLists();
    owner.projectChanged (true);
    repaint();
}

void ResponsivePianoRollComponent::editDrag (const juce::MouseEvent& e)
{
    if (dragMode == DragMode::none)
        return;
    takeUndoOnce();

    if (noteFor (dragRef) == nullptr)
    {
        dragMode = DragMode::none;
        dragRef = {};
        return;
    }

    listsEdited = true; // the lists catch up at the release
    auto& project = owner.getProject();
    const auto noteRef = [&project] (const NoteRef& r) -> Note&
    {
        return project.tracks[(size_t) r.trackIndex].clips[(size_t) r.clipIndex].notes[(size_t) r.noteIndex];
    };

    if (dragMode == DragMode::move)
    {
        const int laneDelta = laneIndexAtX (e.x) - laneIndexAtX (dragStartX);
        const int d = (int) ((float) (e.y - dragStartY) / pixelsPerTick);
        const auto place = [&] (const NoteRef& r, int s0, int p0)
        {
            const int clipStart = clipStartFor (r);
            const int a = snapTick (std::max (clipStart, s0 - d));
            auto& note = noteRef (r);
            note.startTick = std::max (0, a - clipStart);
            note.pitch = juce::jlimit (0, 127, p0 + laneDelta);
        };

        if (selection.size() > 1)
        {
            size_t i = 0;
            for (const auto& r : selection)
            {
                const auto start = i < selectionStarts.size() ? selectionStarts[i] : std::pair<int, int> { 0, 0 };
                ++i;
                if (noteFor (r) != nullptr)
                    place (r, start.first, start.second);
            }
        }
        else
        {
            place (dragRef, dragStartTick, dragStartPitch);
        }
    }
    else if (dragMode == DragMode::resize)
    {
        const int g = editGrid;
        const auto snap = [g] (int v) { return g <= 0 ? v : v + g / 2 - ((v + g / 2) % g); };
        noteRef (dragRef).durationTick = std::max (std::max (1, g / 2),
                                                   snap (dragStartDuration - (int) ((float) (e.y - dragStartY) / pixelsPerTick)));
    }
    else
    {
        const int v = juce::jlimit (1, 127, referenceVelocity + dragStartY - e.y);
        const int change = v - referenceVelocity;
        noteRef (dragRef).velocity = v;
        for (const auto& r : selection)
            if (r != dragRef && noteFor (r) != nullptr)
                noteRef (r).velocity = juce::jlimit (1, 127, noteRef (r).velocity + change);
        referenceVelocity = v;
        dragStartY = e.y;
    }

    repaint (practicePanelWidth, 0, std::max (0, getWidth() - practicePanelWidth), lanesBottom());
}

void ResponsivePianoRollComponent::editRelease()
{
    if (dragMode == DragMode::move || dragMode == DragMode::resize)
    {
        // Clips grow to hold their notes; none ever shrinks. Reads stay const so that
        // untouched clips keep sharing their lists with the undo snapshots.
        auto& project = owner.getProject();
        for (int t = 0; t < (int) project.tracks.size(); ++t)
        {
            const auto& clips = std::as_const (project).tracks[(size_t) t].clips;
            for (int c = 0; c < (int) clips.size(); ++c)
            {
                const auto& clip = clips[(size_t) c];
                long long end = std::max (1, clip.lengthTick);
                for (const auto& note : clip.notes)
                    end = std::max (end, (long long) note.startTick + std::max (1, note.durationTick));
                const int grown = (int) std::min<long long> (end, INT_MAX);
                if (grown != clip.lengthTick)
                    project.tracks[(size_t) t].clips[(size_t) c].lengthTick = grown;
            }
        }
        rebuildNoteLists();
        owner.projectChanged (true);
    }
    else if (dragMode == DragMode::velocity)
    {
        owner.projectChanged (true);
    }

    dragMode = DragMode::none;
    dragRef = {};
    undoTaken = false;
    repaint();
}

void ResponsivePianoRollComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.x >= practicePanelWidth && e.y < lanesBottom())
        if (const auto ref = noteAt (e.x, e.y); ref.trackIndex >= 0)
        {
            owner.getProject().beginDefaultUndoableEdit();
            auto& notes = owner.getProject().tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex].notes;
            notes.erase (notes.begin() + ref.noteIndex);
            clearSelection();
            rebuildNoteLists();
            owner.projectChanged (true);
        }
    repaint();
}

void ResponsivePianoRollComponent::deleteSelectedNotes()
{
    if (selection.empty())
        return;
    auto& project = owner.getProject();
    project.beginDefaultUndoableEdit();
    // Descending order: no removal shifts a note still to be removed.
    for (auto it = selection.rbegin(); it != selection.rend(); ++it)
        if (isValidNoteRef (std::as_const (project), it->trackIndex, it->clipIndex, it->noteIndex))
        {
            auto& notes = project.tracks[(size_t) it->trackIndex].clips[(size_t) it->clipIndex].notes;
            notes.erase (notes.begin() + it->noteIndex);
        }
    clearSelection();
    rebuildNoteLists();
    owner.projectChanged (true);
    repaint();
}
