#include "editors/pianoroll/NoteDrawing.h"

#include "editors/TrackColours.h"
#include "ui/Theme.h"

juce::Colour brightenedNoteColour (juce::Colour colour, float amount)
{
    // juce::Colour::brighter uses exactly this rule.
    return colour.brighter (amount);
}

juce::Colour noteColourForTrack (juce::Colour trackColour)
{
    return trackColour.withMultipliedSaturation (0.8f).withMultipliedBrightness (0.88f);
}

juce::Colour restingNoteColour (const NoteDrawState& state)
{
    const auto base = state.colour.withMultipliedBrightness (state.velocityFraction * 0.26f + 0.76f);
    return base.withAlpha (state.onSelectedTrack ? 0.8f : 0.18f);
}

void drawNote (juce::Graphics& g, const NoteDrawState& state)
{
    const auto r = state.bounds;
    const auto c = state.colour;
    const float k = state.onSelectedTrack ? 1.0f : 0.3f;
    const auto base = c.withMultipliedBrightness (state.velocityFraction * 0.26f + 0.76f);

    if (state.lit)
    {
        const auto glow = brightenedNoteColour (c, 0.6f);
        g.setColour (glow.withAlpha (0.1f * k));
        g.fillRoundedRectangle (r.getX() - 3.0f, r.getY() - 3.0f, r.getWidth() + 6.0f, r.getHeight() + 6.0f, 5.0f);
        g.setColour (glow.withAlpha (0.2f * k));
        g.fillRoundedRectangle (r.getX() - 1.5f, r.getY() - 1.5f, r.getWidth() + 3.0f, r.getHeight() + 3.0f, 3.5f);
        g.setColour (base.interpolatedWith (juce::Colours::white, 0.42f).withAlpha (state.onSelectedTrack ? 1.0f : 0.45f));
        g.fillRoundedRectangle (r, 2.0f);
        if (r.getHeight() >= 6.0f && r.getWidth() >= 6.0f)
        {
            g.setColour (juce::Colours::white.withAlpha (0.55f * k));
            g.fillRect (r.getX() + 2.0f, r.getY() + 1.0f, r.getWidth() - 4.0f, 1.0f);
        }
        g.setColour (juce::Colours::white.withAlpha (0.7f * k));
        g.drawRoundedRectangle (r.getX() + 0.5f, r.getY() + 0.5f, r.getWidth() - 1.0f, r.getHeight() - 1.0f, 2.0f, 1.0f);
    }
    else
    {
        g.setColour (restingNoteColour (state));
        g.fillRoundedRectangle (r, 2.0f);
    }

    if (state.selected)
    {
        g.setColour (brightenedNoteColour (c, 0.32f).withAlpha (0.96f));
        g.drawRoundedRectangle (r, 2.0f, 2.0f);
    }
}

juce::Image renderNoteStyleSample()
{
    juce::Image image (juce::Image::ARGB, 380, 360, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff232327));

    g.setFont (uiFontExactHeight (12.0f));
    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.drawText ("resting", 20, 6, 170, 16, juce::Justification::centredLeft, false);
    g.drawText ("lit (playhead)", 190, 6, 170, 16, juce::Justification::centredLeft, false);

    const juce::Colour colours[] = { noteColourForTrack (juce::Colour (trackPaletteColour (0))),
                                     noteColourForTrack (juce::Colour (trackPaletteColour (3))) };
    const int widths[] = { 6, 14, 30, 64, 140 };
    int y = 30;
    for (int ci = 0; ci < 2; ++ci)
    {
        for (const int w : widths)
        {
            NoteDrawState state;
            state.colour = colours[ci];
            state.velocityFraction = 0.8f;
            state.onSelectedTrack = true;
            state.selected = ci == 1;
            state.bounds = { 20.0f, (float) y, (float) w, 12.0f };
            drawNote (g, state);
            state.lit = true;
            state.bounds = { 190.0f, (float) y, (float) w, 12.0f };
            drawNote (g, state);
            y += 30;
        }
    }
    return image;
}
