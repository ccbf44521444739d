#include "editors/pianoroll/VelocityLaneComponent.h"

#include "audio/TrackMidiMessages.h"
#include "core/ControllerLaneName.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "editors/TrackColours.h"
#include "editors/pianoroll/NoteGridComponent.h"
#include "model/MusicProject.h"
#include "ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
bool laneIsPedal (int lane) { return lane >= 64 && lane <= 69; }
int laneMaximum (int lane) { return lane == 128 ? 16383 : 127; }
bool laneIndexIn (int index, size_t size) { return index >= 0 && (size_t) index < size; }

bool laneEventMatches (const MidiClipEvent& event, int lane)
{
    if (event.data.getSize() != 3)
        return false;
    const int kind = event.data[0] & 0xf0;
    return lane == 128 ? kind == 0xe0 : (kind == 0xb0 && (int) event.data[1] == lane);
}

int laneEventValue (const MidiClipEvent& event, int lane)
{
    return lane == 128 ? ((event.data[1] & 0x7f) | ((event.data[2] & 0x7f) << 7)) : (event.data[2] & 0x7f);
}
} // namespace

VelocityLaneComponent::VelocityLaneComponent (MainComponent& o, NoteGridComponent* grid) : owner (o), noteGrid (grid)
{
    setName ("VelocityLaneComponent");
}

VelocityLaneComponent::~VelocityLaneComponent() = default;

int VelocityLaneComponent::baselineY() const { return juce::jmax (getHeight() - 4, 6); }
int VelocityLaneComponent::usableHeight() const { return juce::jmax (baselineY() - 5, 1); }
int VelocityLaneComponent::tickAtX (int x) const
{
    return juce::jmax (0, (int) ((double) (scrollX + x) / juce::jmax (0.001, (double) pixelsPerTick)));
}

void VelocityLaneComponent::setLane (int newLane)
{
    lane = newLane;
    drawing = false;
    eventsAtPress.clear();
    strokePoints.clear();
    repaint();
}

juce::Colour VelocityLaneComponent::trackColour() const
{
    const auto& p = owner.getProject();
    const int index = owner.getSelectedTrack();
    if (! laneIndexIn (index, p.tracks.size()))
        return juce::Colour (trackPaletteColour (0));
    const auto colour = p.tracks[(size_t) index].colour;
    if (colour == 0xff4a90d9 || isAutoTrackColour (colour))
        return juce::Colour (trackPaletteColour (index));
    return juce::Colour (colour);
}

//==============================================================================
std::vector<NoteRef> VelocityLaneComponent::notesAtX (int x) const
{
    std::vector<NoteRef> result;
    const auto& p = owner.getProject();
    const int track = owner.getSelectedTrack();
    if (getWidth() <= 0 || getHeight() <= 0 || pixelsPerTick <= 0.0f || ! laneIndexIn (track, p.tracks.size()))
        return result;
    double best = 4.0;
    const auto& clips = p.tracks[(size_t) track].clips;
    for (size_t c = 0; c < clips.size(); ++c)
        for (size_t n = 0; n < clips[c].notes.size(); ++n)
        {
            const auto& note = clips[c].notes[n];
            const int centre = (int) std::round ((double) (clips[c].startTick + note.startTick) * pixelsPerTick - scrollX);
            const double d = std::abs ((double) x - (double) juce::jmax (centre, 3));
            if (d > 3.0)
                continue;
            if (d < best - 0.01)
            {
                result.clear();
                best = d;
            }
            if (std::abs (d - best) <= 0.01)
                result.push_back ({ track, (int) c, (int) n });
        }
    return result;
}

int VelocityLaneComponent::velocityFromY (int y) const
{
    const int yb = baselineY();
    const double f = (double) (yb - juce::jlimit (5, yb, y)) / usableHeight();
    return juce::jlimit (1, 127, (int) std::round (f * 127.0));
}

int VelocityLaneComponent::controllerValueFromY (int y) const
{
    const int yb = baselineY();
    const double u = usableHeight();
    const double f = (double) (yb - juce::jlimit (5, yb, y)) / u;
    if (laneIsPedal (lane))
    {
        if (onOffBlocks)
            return f >= 0.5 ? 127 : 0;
        const double e = juce::jmax (u * 0.08, 6.0);
        if (y <= e + 5.0)
            return 127;
        if (y >= yb - e)
            return 0;
    }
    const int maxValue = laneMaximum (lane);
    return juce::jlimit (0, maxValue, (int) std::round (maxValue * f));
}

//==============================================================================
void VelocityLaneComponent::mouseMove (const juce::MouseEvent& e)
{
    if (lane != -1)
        setMouseCursor (juce::MouseCursor::CrosshairCursor);
    else
        setMouseCursor (notesAtX (e.x).empty() ? juce::MouseCursor::NormalCursor : juce::MouseCursor::UpDownResizeCursor);
}

void VelocityLaneComponent::setDraggedVelocity (int velocity)
{
    auto& p = owner.getProject();
    for (const auto& ref : draggedNotes)
    {
        if (! laneIndexIn (ref.trackIndex, p.tracks.size()))
            continue;
        const auto& clips = std::as_const (p.tracks[(size_t) ref.trackIndex]).clips;
        if (! laneIndexIn (ref.clipIndex, clips.size()) || ! laneIndexIn (ref.noteIndex, clips[(size_t) ref.clipIndex].notes.size()))
            continue;
        p.tracks[(size_t) ref.trackIndex].clips[(size_t) ref.clipIndex].notes[(size_t) ref.noteIndex].velocity = velocity;
    }
    repaint();
    if (noteGrid != nullptr)
        noteGrid->repaint();
}

void VelocityLaneComponent::mouseDown (const juce::MouseEvent& e)
{
    if (lane != -1)
    {
        beginControllerStroke (e);
        return;
    }
    draggedNotes.clear();
    velocityDragging = velocityChanged = false;
    const auto hits = notesAtX (e.x);
    if (hits.empty())
        return;
    const auto* selection = noteGrid != nullptr ? &noteGrid->selection : nullptr;
    const bool hitSelected = selection != nullptr
                             && std::any_of (hits.begin(), hits.end(), [selection] (const NoteRef& r)
                                             { return std::find (selection->begin(), selection->end(), r) != selection->end(); });
    if (hitSelected)
    {
        const int track = owner.getSelectedTrack();
        for (const auto& ref : *selection)
            if (ref.trackIndex == track)
                draggedNotes.push_back (ref);
    }
    else
        draggedNotes = hits;
    if (draggedNotes.empty())
        return;

    owner.getProject().beginDefaultUndoableEdit();
    velocityDragging = velocityChanged = true;
    shownVelocity = velocityFromY (e.y);
    setDraggedVelocity (shownVelocity);
}

void VelocityLaneComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (lane != -1)
    {
        if (! drawing)
            return;
        const int v = controllerValueFromY (e.y);
        shownValue = v;
        const int tick = tickAtX (e.x);
        if (! e.mods.isShiftDown() || erasing || onOffBlocks)
            strokePoints.push_back ({ tick, v });
        else
            strokePoints = { strokePoints.front(), { tick, v } };
        applyControllerStroke();
        repaint();
        return;
    }
    if (! velocityDragging)
        return;
    shownVelocity = velocityFromY (e.y);
    setDraggedVelocity (shownVelocity);
}

void VelocityLaneComponent::mouseUp (const juce::MouseEvent&)
{
    if (lane != -1)
    {
        if (! drawing)
            return;
        drawing = false;
        eventsAtPress.clear();
        strokePoints.clear();
        shownValue = -1;
        owner.projectChanged (true);
        repaint();
        return;
    }
    if (velocityDragging)
    {
        velocityDragging = false;
        if (velocityChanged)
            owner.projectChanged (true);
    }
    draggedNotes.clear();
    velocityChanged = false;
    shownVelocity = -1;
    repaint();
}

//==============================================================================
void VelocityLaneComponent::beginControllerStroke (const juce::MouseEvent& e)
{
    auto& p = owner.getProject();
    const int track = owner.getSelectedTrack();
    if (! laneIndexIn (track, p.tracks.size()) || ! owner.isTrackInActiveTab (track)
        || std::as_const (p.tracks[(size_t) track]).clips.empty())
        return;

    p.beginUndoableEdit ("Controller Edit");
    strokeTrackIndex = track;
    eventsAtPress.clear();
    for (const auto& clip : std::as_const (p.tracks[(size_t) track]).clips)
        eventsAtPress.emplace_back (clip.midiEvents.begin(), clip.midiEvents.end());

    erasing = e.mods.isRightButtonDown() || (noteGrid != nullptr && noteGrid->tool == NoteEditTool::Eraser);
    snapToGrid = ! e.mods.isAltDown();
    onOffBlocks = laneIsPedal (lane) && e.mods.isCtrlDown();

    const int v = controllerValueFromY (e.y);
    shownValue = v;
    strokePoints = { { tickAtX (e.x), v } };
    drawing = true;
    applyControllerStroke();
    repaint();
}

void VelocityLaneComponent::applyControllerStroke()
{
    auto& p = owner.getProject();
    if (! laneIndexIn (strokeTrackIndex, p.tracks.size()) || strokePoints.empty())
        return;
    auto& track = p.tracks[(size_t) strokeTrackIndex];
    const size_t clipCount = std::as_const (track).clips.size();
    if (clipCount != eventsAtPress.size())
        return;

    // Every step starts again from the state at the press.
    for (size_t c = 0; c < clipCount; ++c)
        track.clips[c].midiEvents = eventsAtPress[c];

    int lo = strokePoints.front().first, hi = lo;
    for (const auto& point : strokePoints)
    {
        lo = juce::jmin (lo, point.first);
        hi = juce::jmax (hi, point.first);
    }
    int end = juce::jmax (hi, lo + 1);
    const bool pedal = laneIsPedal (lane);
    const bool blockMode = ! erasing && (onOffBlocks || (pedal && strokePoints.size() == 1));
    if ((blockMode || erasing) && snapToGrid)
    {
        const int g = juce::jmax (1, noteGrid != nullptr ? noteGrid->gridTicks : 1);
        lo = g * (lo / g);
        end = g * (hi / g + 1);
    }
    if (! blockMode && ! erasing)
        end = hi;

    // The stroke resampled every 1/32 note; later pairs overwrite earlier ones.
    const int S = juce::jmax (p.ppq / 8, 1);
    std::map<int, int> resampled;
    for (size_t i = 0; i < strokePoints.size(); ++i)
    {
        const auto& a = strokePoints[i == 0 ? 0 : i - 1];
        const auto& b = strokePoints[i];
        const int from = juce::jmin (a.first, b.first);
        for (juce::int64 B = (juce::int64) from - from % S; B <= juce::jmax (a.first, b.first); B += S)
        {
            double c = a.first == b.first ? 1.0 : (double) (B - a.first) / (double) (b.first - a.first);
            c = juce::jlimit (0.0, 1.0, c);
            resampled[(int) B] = (int) std::round (a.second + (b.second - a.second) * c);
        }
        resampled[b.first] = b.second;
    }

    const int firstValue = strokePoints.front().second;
    for (size_t c = 0; c < clipCount; ++c)
    {
        const auto& readClip = std::as_const (track).clips[c];
        const int clipStart = readClip.startTick;
        const int clipEnd = clipStart + readClip.lengthTick;
        if (! (clipStart <= end && lo < clipEnd))
            continue;

        int channel = -1;
        for (const auto& event : readClip.midiEvents)
            if (event.data.getSize() > 0 && event.data[0] >= 0x80 && event.data[0] <= 0xef)
            {
                channel = (event.data[0] & 0x0f) + 1;
                break;
            }
        if (channel < 0)
            channel = juce::jlimit (1, 16, outputMidiChannel (track));

        const int a = juce::jmax (lo, clipStart) - clipStart;
        const int b = juce::jmin (clipEnd, end) - clipStart;
        auto& clip = track.clips[c];
        if (erasing)
            clip.removeControllerEvents (lane, a, juce::jmax (b, a + 1));
        else if (blockMode)
        {
            const int from = juce::jmax (a, 0);
            const int to = juce::jmax (a <= 0 ? 1 : a + 1, b);
            const int after = clip.controllerValueAt (lane, to, lane == 128 ? 8192 : 0);
            const auto& events = std::as_const (clip.midiEvents);
            const bool atTo = std::any_of (events.begin(), events.end(),
                                           [this, to] (const MidiClipEvent& ev) { return ev.tick == to && laneEventMatches (ev, lane); });
            clip.removeControllerEvents (lane, from, to);
            clip.midiEvents.push_back (makeControllerEvent (from, lane, firstValue, channel));
            if (! atTo && firstValue != after && clip.lengthTick >= to)
                clip.midiEvents.push_back (makeControllerEvent (to, lane, after, channel));
            clip.sortMidiEvents();
        }
        else
        {
            const int spanStart = a - a % S;
            ControllerCurvePoints points;
            points.tickOffset = clipStart;
            points.stepped = true;
            if (resampled.empty() || resampled.begin()->first > clipStart + spanStart)
                points.points.push_back ({ clipStart + spanStart, firstValue });
            points.points.insert (points.points.end(), resampled.begin(), resampled.end());
            clip.writeControllerCurve (lane, spanStart, b, S, channel, points);
        }
    }
}

juce::String VelocityLaneComponent::strokeLabelText() const
{
    juce::String valueText;
    if (erasing)
        valueText = uiText ("Erase", "消去");
    else if (laneIsPedal (lane))
        valueText = juce::String (shownValue) + (shownValue >= 127 ? " (On)" : shownValue <= 0 ? " (Off)" : " (Half)");
    else if (lane == 128)
        valueText = juce::String (shownValue - 8192);
    else
        valueText = juce::String (shownValue);
    return controllerLaneName (lane) + ": " + valueText;
}

//==============================================================================
void VelocityLaneComponent::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int yb = baselineY();
    const int u = usableHeight();
    g.fillAll (juce::Colour (0xff17181b));
    g.setColour (juce::Colour (0xffb8b8c0).withAlpha (0.18f));
    g.fillRect (0, 0, width, 1);
    g.setColour (juce::Colours::white.withAlpha (0.045f));
    for (int percent : { 25, 50, 75 })
        g.fillRect (0, (int) std::round (yb - percent / 100.0 * u), width, 1);
    g.setColour (juce::Colours::white.withAlpha (0.075f));
    g.fillRect (0, yb, width, 1);

    if (lane != -1)
    {
        paintControllerLane (g);
        return;
    }

    const auto& p = owner.getProject();
    const int track = owner.getSelectedTrack();
    if (! laneIndexIn (track, p.tracks.size()))
        return;
    const auto colour = trackColour();
    const auto base = colour.withSaturation (colour.getSaturation() * 0.8f).withMultipliedBrightness (0.88f);
    const auto& clips = p.tracks[(size_t) track].clips;
    for (size_t c = 0; c < clips.size(); ++c)
        for (size_t n = 0; n < clips[c].notes.size(); ++n)
        {
            const auto& note = clips[c].notes[n];
            const double x = (double) (clips[c].startTick + note.startTick) * pixelsPerTick - scrollX;
            if (x < -6.0 || x > width + 6.0)
                continue;
            const double t = note.velocity / 127.0;
            const int top = (int) std::round (yb - t * u);
            const juce::Rectangle<int> bar (juce::jmax (0, (int) std::round (x) - 3), top, 6, juce::jmax (yb - top, 1));
            const NoteRef ref { track, (int) c, (int) n };
            const bool selected = noteGrid != nullptr
                                  && std::find (noteGrid->selection.begin(), noteGrid->selection.end(), ref) != noteGrid->selection.end();
            g.setColour (base.withMultipliedBrightness ((float) (0.76 + 0.26 * t)).withAlpha (selected ? 1.0f : 0.8f));
            g.fillRect (bar);
            if (selected)
            {
                g.setColour (base.brighter (0.22f).withAlpha (0.94f));
                g.drawRect (bar, 1);
            }
        }

    if (velocityDragging && shownVelocity >= 0)
    {
        g.setColour (juce::Colours::white);
        g.setFont (uiFontExactHeight (13.0f, juce::Font::bold));
        g.drawText (uiText ("Velocity: ", "ベロシティ: ") + juce::String (shownVelocity), 8, 4, 140, 16,
                    juce::Justification::centredLeft, true);
    }
}

void VelocityLaneComponent::paintControllerLane (juce::Graphics& g)
{
    const int width = getWidth();
    const int yb = baselineY();
    const int u = usableHeight();
    const int maxValue = laneMaximum (lane);
    const bool pedal = laneIsPedal (lane);
    const auto yOf = [&] (int v) { return (float) (yb - (double) v * u / maxValue); };

    if (lane == 128)
    {
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.fillRect (0, (int) std::round (yb - u * 8192.0 / 16383.0), width, 1);
    }

    const auto& p = owner.getProject();
    const int track = owner.getSelectedTrack();
    bool anyInView = false;
    if (laneIndexIn (track, p.tracks.size()))
    {
        const auto colour = trackColour();
        const auto hold = [&] (float x1, float x2, int v)
        {
            if (! (x1 < x2) || (pedal && v <= 0))
                return;
            const float y = yOf (v);
            g.setColour (colour.withAlpha (pedal && v >= 64 ? 0.42f : 0.22f));
            g.fillRect (x1, y, x2 - x1, (float) yb - y);
            g.setColour (colour.brighter (0.2f));
            g.fillRect (x1, y - 1.0f, x2 - x1, 2.0f);
        };
        for (const auto& clip : p.tracks[(size_t) track].clips)
        {
            const float xs = (float) (clip.startTick * (double) pixelsPerTick - scrollX);
            const float xe = (float) ((clip.startTick + (double) clip.lengthTick) * pixelsPerTick - scrollX);
            if (xe < 0.0f || xs > (float) width)
                continue;
            g.setColour (juce::Colours::white.withAlpha (0.025f));
            g.fillRect (xs, 1.0f, xe - xs, (float) yb - 1.0f);
            bool hasPrevious = false;
            float previousX = 0.0f;
            int previousValue = 0;
            for (const auto& event : clip.midiEvents)
            {
                if (! laneEventMatches (event, lane))
                    continue;
                anyInView = true;
                const int value = laneEventValue (event, lane);
                const float x = (float) ((clip.startTick + (double) event.tick) * pixelsPerTick - scrollX);
                if (hasPrevious)
                    hold (previousX, x, previousValue);
                if (x >= -4.0f && x <= width + 4.0f)
                {
                    g.setColour (colour.brighter (0.35f));
                    g.fillRect (x - 2.0f, yOf (value) - 2.0f, 4.0f, 4.0f);
                }
                hasPrevious = true;
                previousX = x;
                previousValue = value;
            }
            if (hasPrevious)
                hold (previousX, xe, previousValue);
        }
    }

    g.setFont (uiFontExactHeight (12.0f, drawing ? juce::Font::bold : juce::Font::plain));
    if (drawing && shownValue >= 0)
    {
        g.setColour (juce::Colours::white);
        g.drawText (strokeLabelText(), 8, 4, 260, 16, juce::Justification::centredLeft, true);
    }
    else if (! anyInView)
    {
        const auto hint = pedal ? uiText ("  -  drag: draw depth, Shift: straight line, Ctrl: on/off blocks, right-drag: erase",
                                          "  -  ドラッグで深さを描画・Shiftで直線・Ctrlでオン/オフ・右ドラッグで消去")
                                : uiText ("  -  drag to draw, Shift: straight line, right-drag to erase",
                                          "  -  ドラッグで描画・Shiftで直線・右ドラッグで消去");
        g.setColour (juce::Colour (0xffcfcfd5));
        g.drawText (controllerLaneName (lane) + hint, 8, 4, juce::jmax (0, width - 16), 16, juce::Justification::centredLeft, true);
    }
}
