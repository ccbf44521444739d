// Painting of the note grid.

#include "editors/pianoroll/NoteGridComponent.h"
#include "editors/pianoroll/NoteGridSelectionLookup.h"

#include "audio/TransportState.h"
#include "editor/MainComponent.h"
#include "editor/midi/StepInput.h"
#include "editors/TrackColours.h"
#include "editors/NoteCells.h"
#include "editors/pianoroll/NoteDrawing.h"
#include "model/MusicProject.h"
#include "ui/Theme.h"

#include <cmath>

namespace
{
bool isBlackRowPitch (int pitch)
{
    switch (((pitch % 12) + 12) % 12)
    {
        case 1: case 3: case 6: case 8: case 10: return true;
        default: return false;
    }
}
} // namespace

void NoteGridComponent::paint (juce::Graphics& g)
{
    pruneSelection();
    g.fillAll (juce::Colour (0xff232327));

    const int width = getWidth();
    const int height = getHeight();
    const int kh = pianoRollKeyHeight;
    const auto& p = project();
    const int ppq = juce::jmax (1, p.ppq);

    for (int i = 0; i < 128; ++i)
    {
        const int y = i * kh - scrollY;
        if (y > height)
            break;
        if (y + kh <= 0)
            continue;
        g.setColour (juce::Colour (isBlackRowPitch (127 - i) ? 0xff232327u : 0xff29292du));
        g.fillRect (0, y, width, kh);
        g.setColour (juce::Colour (0x0cffffffu));
        g.fillRect (0, y + kh - 1, width, 1);
    }

    const int contentLength = contentLengthTicks();
    const float ppt = juce::jmax (0.001f, pixelsPerTick);
    // First tick whose line can be visible (x >= -1), rounded down to a multiple of the step.
    auto firstLineTick = [&] (int step)
    {
        const auto t = (juce::int64) std::floor (((double) scrollX - 1.0) / ppt);
        return t <= 0 ? (juce::int64) 0 : t - t % step;
    };

    if (gridTicks > 0 && gridTicks < ppq && (float) gridTicks * pixelsPerTick >= 3.5f)
    {
        g.setColour (juce::Colours::white.withAlpha (0.026f));
        for (auto t = firstLineTick (gridTicks); t < contentLength; t += gridTicks)
        {
            if (t % ppq == 0)
                continue;
            const float x = xOfTick ((int) t);
            if (x > (float) width)
                break;
            if (x < -1.0f)
                continue;
            g.fillRect ((int) std::lround (x), 0, 1, height);
        }
    }

    for (auto t = firstLineTick (ppq); t < contentLength; t += ppq)
    {
        const float x = xOfTick ((int) t);
        if (x > (float) width)
            break;
        if (x < -1.0f)
            continue;
        g.setColour (juce::Colour (t % (4 * ppq) == 0 ? 0x22ffffffu : 0x0cffffffu));
        g.fillRect ((int) x, 0, 1, height);
    }

    drawNotes (g, pixelsPerTick);

    if (dragMode == NoteDragMode::Marquee)
    {
        const auto colour = juce::Colour (0xffc9c9cd);
        g.setColour (colour.withAlpha (0.1f));
        g.fillRect (marquee);
        g.setColour (colour.withAlpha (0.5f));
        g.drawRect (marquee, 1);
    }

    const auto& transport = owner.getTransport();
    const int position = transport.positionTicks.load();
    if (position >= 0)
    {
        const float x = (float) position * pixelsPerTick - (float) scrollX;
        if (owner.isStepInputEnabled() && transport.playState.load() != 1)
        {
            g.setColour (juce::Colour (0xffe2a55e).withAlpha (0.12f));
            g.fillRect (x, 0.0f, juce::jmax (2.0f, (float) owner.getStepInput().stepLength * pixelsPerTick), (float) height);
        }
        if (x >= 0.0f && x <= (float) width)
        {
            g.setColour (juce::Colour (0xffe2a55e).withAlpha (0.22f));
            g.fillRect ((int) x - 1, 0, 1, height);
            g.fillRect ((int) x + 1, 0, 1, height);
            g.setColour (juce::Colour (0xfff3c489).withAlpha (0.85f));
            g.fillRect ((int) x, 0, 1, height);
        }
    }

    if (showChordHelper)
        drawChordHelper (g);

    notifySelectionChangedIfNeeded();
}

void NoteGridComponent::drawNotes (juce::Graphics& g, float ppt)
{
    const auto& p = project();
    const int selectedTrack = selectedTrackIndex();
    const auto& transport = owner.getTransport();
    const bool playing = transport.playState.load() == 1;
    const int position = transport.positionTicks.load();
    // Ticks of 100 ms: a short note stays lit long enough to be seen.
    const int minLitTicks = juce::jmax (1, (int) std::nearbyint ((double) p.ppq * transport.tempoBpm.load() / 60.0 * 0.1));
    bool anySolo = false;
    for (const auto& track : p.tracks)
        anySolo = anySolo || track.solo;

    const SelectionLookup selected (p, selection);
    const auto visiblePixels = g.getClipBounds();
    const auto visible = visiblePixels.toFloat().expanded (4.0f);
    const int kh = pianoRollKeyHeight;
    const auto labelFont = localizedUiFont (12.0f);

    auto drawTrack = [&] (int trackIndex)
    {
        const auto& track = p.tracks[(size_t) trackIndex];
        const auto trackColour = track.colour == 0xff4a90d9u || isAutoTrackColour (track.colour)
                                     ? juce::Colour (trackPaletteColour (trackIndex))
                                     : juce::Colour (track.colour);
        const auto colour = noteColourForTrack (trackColour);
        const bool onSelectedTrack = trackIndex == selectedTrack;
        const bool trackSounds = ! track.muted && ! (anySolo && ! track.solo);

        // Another track's notes, denser than the pixels: merged into runs of cells, and only its
        // lit and selected notes drawn one by one over them.
        size_t noteCount = 0;
        for (const auto& clip : track.clips)
            noteCount += clip.notes.size();
        const bool merged = ! onSelectedTrack && noteCount > (size_t) juce::jmax (1, visiblePixels.getWidth());
        if (merged)
            drawMergedNotes (g, track, colour, visiblePixels);

        const auto& clips = track.clips;
        for (size_t c = 0; c < clips.size(); ++c)
        {
            const auto& clip = clips[c];
            const bool clipSounds = playing && trackSounds && ! clip.clipMuted;
            const auto* clipSelection = selected.forClip (trackIndex, (int) c);
            if (merged && ! clipSounds && clipSelection == nullptr)
                continue;
            // Iterated rather than indexed: the notes are stored in chunks.
            const auto& notes = clip.notes;
            size_t n = 0;
            for (auto it = notes.begin(), stop = notes.end(); it != stop; ++it, ++n)
            {
                const auto& note = *it;
                const int start = clip.startTick + note.startTick;
                const float x = (float) start * ppt - (float) scrollX;
                const float y = (float) ((127 - note.pitch) * kh - scrollY + 1);
                const float w = juce::jmax (4.0f, (float) note.durationTick * ppt);
                const float h = (float) (kh - 2);
                if (x > visible.getRight() || x + w < visible.getX() || y > visible.getBottom() || y + h < visible.getY())
                    continue;

                NoteDrawState state;
                state.bounds = { x, y, w, h };
                state.colour = colour;
                state.velocityFraction = juce::jlimit (0.0f, 1.0f, (float) note.velocity / 127.0f);
                state.onSelectedTrack = onSelectedTrack;
                state.lit = clipSounds && position >= start
                            && (juce::int64) position < (juce::int64) start + juce::jmax (note.durationTick, minLitTicks);
                state.selected = clipSelection != nullptr && n < clipSelection->size() && (*clipSelection)[n] != 0;
                if (merged && ! state.lit && ! state.selected)
                    continue;
                drawNote (g, state);

                if (state.selected && w > 24.0f)
                {
                    g.setFont (labelFont);
                    g.setColour (juce::Colours::white.withAlpha (0.8f));
                    g.drawText ("v" + juce::String (note.velocity), juce::Rectangle<float> (x + 2.0f, y, w - 4.0f, h),
                                juce::Justification::bottomLeft, false);
                }
            }
        }
    };

    if (showOtherTracks)
    {
        // The active tab's tracks, marked once per paint: asking per track would search the tab's
        // list each time, a pass that grows with the square of the track count.
        std::vector<char> shown (p.tracks.size(), 0);
        for (const int t : p.getActiveTabTrackIndices())
            if (t >= 0 && (size_t) t < shown.size())
                shown[(size_t) t] = 1;
        for (int t = 0; t < (int) p.tracks.size(); ++t)
            if (t != selectedTrack && shown[(size_t) t] != 0)
                drawTrack (t);
    }
    if (selectedTrack >= 0 && (size_t) selectedTrack < p.tracks.size())
        drawTrack (selectedTrack);
}

void NoteGridComponent::drawMergedNotes (juce::Graphics& g, const Track& track, juce::Colour colour, juce::Rectangle<int> visible) const
{
    // One line of cells per pitch row, covering the pixels a note drawn alone would touch.
    const int kh = pianoRollKeyHeight;
    const float ppt = juce::jmax (0.001f, pixelsPerTick);
    thread_local NoteCells cells;
    cells.reset (128, visible.getX(), visible.getWidth());
    for (const auto& clip : track.clips)
    {
        for (const auto& note : clip.notes)
        {
            const int row = 127 - note.pitch;
            const int y = row * kh - scrollY + 1;
            if (y > visible.getBottom() || y + kh - 2 < visible.getY())
                continue;
            const float x = (float) (clip.startTick + note.startTick) * ppt - (float) scrollX;
            const float w = juce::jmax (4.0f, (float) note.durationTick * ppt);
            if (x > (float) visible.getRight() || x + w < (float) visible.getX())
                continue;
            cells.mark (row, (int) std::floor (x), (int) std::ceil (juce::jmin (x + w, (float) visible.getRight())), note.velocity);
        }
    }

    cells.forEachRun ([&] (int row, int x, int width, int velocity)
    {
        NoteDrawState state;
        state.colour = colour;
        state.velocityFraction = juce::jlimit (0.0f, 1.0f, (float) velocity / 127.0f);
        state.onSelectedTrack = false;
        g.setColour (restingNoteColour (state));
        g.fillRect (x, row * kh - scrollY + 1, width, kh - 2);
    });
}
