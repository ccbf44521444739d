#include "score/ScoreDocument.h"
#include "score/ScoreEngraver.h"
#include "score/ScoreEngraving.h"

#include <algorithm>
#include <cmath>
#include <map>

// What is attached to the notes (articulations, ornaments, fermatas, tremolos, arpeggios,
// fingerings, dynamics, lyrics) and what is written above and below a staff row (words,
// rehearsal marks, segno and coda, wedges, octave lines, chord symbols, pedal marks).

namespace
{
namespace Flag = Score::NotationFlag;

// The gap a dynamic keeps from the marks below its note and from the ends of a wedge, in spaces.
constexpr float dynamicClearance = 0.4f;

bool has (int flags, int bit)
{
    return (flags & bit) != 0;
}

// A glyph centred on cx whose bottom (or top) edge lands on a y.
void glyphWithBottomAt (Score::ItemList& list, juce::uint32 glyph, float cx, float bottom)
{
    const auto b = Score::glyphBounds (glyph);
    list.addGlyph (glyph, cx - b.getRight() / 2.0f, bottom - b.getBottom(), 1.0f, true);
}

// The ink bounds of a list's items.
juce::Rectangle<float> inkBounds (const Score::ItemList& list)
{
    juce::Rectangle<float> bounds;
    for (const auto& item : list.items)
    {
        const auto b = item.glyph != 0 ? Score::glyphBounds (item.glyph).transformedBy (item.transform) : item.path.getBounds();
        bounds = bounds.isEmpty() ? b : bounds.getUnion (b);
    }
    return bounds;
}

void drawOttavaBracket (Score::ItemList& list, float start, int amount, float x2, bool hook, float top, float belowY, float size)
{
    const bool below = amount <= 0;
    const float y = below ? belowY : juce::jmin (top - 1.6f, -1.4f);
    const juce::String label = juce::String (std::abs (amount) >= 2 ? "15" : "8") + (below ? "vb" : "va");
    Score::drawText (list, label, size, false, start, y);

    for (float d = start + Score::textRight (label, size, false) + 0.3f; d < x2; d += 0.9f)
        list.addRectangle (d, y - 0.35f, juce::jmin (d + 0.45f, x2), y - 0.25f, true);

    if (hook)
    {
        if (below)
            list.addRectangle (x2 - 0.1f, y - 1.2f, x2, y - 0.25f, true);
        else
            list.addRectangle (x2 - 0.1f, y - 0.35f, x2, y + 0.7f, true);
    }
}
} // namespace

juce::Rectangle<float> ScoreEngraver::drawArticulations (Score::ItemList& list, const ChordLayout& chord, bool multiVoice, int voice,
                                                         float nextX, const ChordLayout* partner) const
{
    const auto& note = *chord.note;
    const int flags = note.notations;
    const float cx = chord.x + chord.headWidth / 2.0f;
    const bool stemmed = note.type >= 1;

    const bool below = multiVoice ? voice % 2 == 0 : chord.stemUp;
    float h = below ? juce::jmax (4.5f, chord.bottom + 0.9f) : juce::jmin (-0.5f, chord.top - 0.9f);

    if (stemmed && below != chord.stemUp)
        h = below ? juce::jmax (h, chord.stemEnd + 0.6f) : juce::jmin (h, chord.stemEnd - 0.6f);

    juce::Rectangle<float> marksBelow;
    const auto stack = [&] (juce::uint32 codePoint)
    {
        // The font's below variant follows each mark's code point.
        const juce::uint32 glyph = below ? codePoint + 1 : codePoint;
        const auto b = Score::glyphBounds (glyph);
        const float x = cx - b.getRight() / 2.0f;

        if (below)
        {
            list.addGlyph (glyph, x, h - b.getY(), 1.0f, true);
            const auto placed = b.translated (x, h - b.getY());
            marksBelow = marksBelow.isEmpty() ? placed : marksBelow.getUnion (placed);
            h += b.getHeight() + 0.25f;
        }
        else
        {
            list.addGlyph (glyph, x, h - b.getBottom(), 1.0f, true);
            h -= b.getHeight() + 0.25f;
        }
    };

    if (has (flags, Flag::staccatissimo) || has (flags, Flag::spiccato))
        stack (0xE4A6);
    else if ((has (flags, Flag::staccato) && has (flags, Flag::tenuto)) || has (flags, Flag::detachedLegato))
        stack (0xE4B2);
    else if (has (flags, Flag::staccato))
        stack (0xE4A2);
    else if (has (flags, Flag::tenuto))
        stack (0xE4A4);

    if (has (flags, Flag::strongAccent))
        stack (0xE4AC);
    else if (has (flags, Flag::accent))
        stack (0xE4A0);
    else if (has (flags, Flag::stress))
        stack (0xE4B6);

    // The upper stack: technique marks, ornament and fermata, always above.
    float m = juce::jmin (chord.top - 1.2f, -1.0f);
    if (stemmed && chord.stemUp)
        m = juce::jmin (m, chord.stemEnd - 0.6f);
    if (! below)
        m = juce::jmin (m, h);

    static constexpr std::pair<int, juce::uint32> upperMarks[] = {
        { Flag::downBow, 0xE610 }, { Flag::upBow, 0xE612 }, { Flag::harmonic, 0xE614 },
        { Flag::openString, 0xE5E7 }, { Flag::stopped, 0xE5E5 }, { Flag::snapPizzicato, 0xE631 }
    };

    for (const auto& [bit, glyph] : upperMarks)
    {
        if (! has (flags, bit))
            continue;
        glyphWithBottomAt (list, glyph, cx, m);
        m -= Score::glyphBounds (glyph).getHeight() + 0.3f;
    }

    if (note.ornament >= Score::Ornament::trill && note.ornament <= Score::Ornament::invertedTurn)
    {
        static constexpr juce::uint32 ornaments[] = { 0xE566, 0xE56D, 0xE56C, 0xE567, 0xE568 };
        const juce::uint32 glyph = ornaments[note.ornament - 1];
        const auto b = Score::glyphBounds (glyph);
        glyphWithBottomAt (list, glyph, cx, m);
        float u = m - (b.getHeight() + 0.3f);

        if (note.accidentalMark != Score::noValue)
        {
            const auto accidental = Score::accidentalGlyph (note.accidentalMark);
            list.addGlyph (accidental, cx - Score::glyphBounds (accidental).getRight() * 0.3f, u - 0.4f, 0.6f, true);
            u -= 1.4f;
        }

        if (note.ornament == Score::Ornament::trill && note.wavyLine)
            Score::drawWavyLine (list, cx + b.getWidth() / 2.0f + 0.2f, m - b.getHeight() / 2.0f,
                                 juce::jmax (nextX - 0.4f, cx + b.getWidth()), m - b.getHeight() / 2.0f);

        m = u;
    }

    if (has (flags, Flag::fermata))
    {
        if (has (flags, Flag::fermataInverted))
        {
            float t = juce::jmax (5.2f, chord.bottom + 1.2f);
            if (below)
                t = juce::jmax (t, h);
            if (stemmed && ! chord.stemUp)
                t = juce::jmax (t, chord.stemEnd + 0.6f);
            const auto b = Score::glyphBounds (0xE4C1);
            list.addGlyph (0xE4C1, cx - b.getRight() / 2.0f, t - b.getY(), 1.0f, true);
        }
        else
        {
            glyphWithBottomAt (list, 0xE4C0, cx, m);
            m -= Score::glyphBounds (0xE4C0).getHeight() + 0.3f;
        }
    }

    if (has (flags, Flag::breathMark))
        list.addGlyph (0xE4CE, juce::jmin (chord.x + chord.headWidth + 0.9f, nextX - 1.0f), -0.6f, 1.0f, true);
    if (has (flags, Flag::caesura))
        list.addGlyph (0xE4D1, juce::jmin (chord.x + chord.headWidth + 0.8f, nextX - 1.4f), 1.0f, 1.0f, true);

    if (note.tremolo >= 1)
    {
        const juce::uint32 glyph = 0xE220 + static_cast<juce::uint32> (juce::jmin (note.tremolo, 4) - 1);
        const auto b = Score::glyphBounds (glyph);
        float px = cx, py = 0.0f;

        if (! stemmed)
            py = chord.stemUp ? chord.top - 1.6f : chord.bottom + 1.6f;
        else
        {
            px = chord.stemX + 0.06f;
            py = (chord.stemStart + chord.stemEnd) / 2.0f;
        }

        list.addGlyph (glyph, px - b.getCentreX(), py - b.getCentreY(), 1.0f, true);
    }

    if (partner != nullptr)
    {
        const float x1 = chord.x + chord.headWidth + 0.35f;
        const float x2 = partner->x - 0.35f;
        const bool partnerLower = ! partner->positions.empty() && partner->positions.front() > chord.top;

        for (int i = 0; i < juce::jlimit (1, 4, note.tremoloStart); ++i)
        {
            const float y1 = (chord.stemUp ? chord.top - 2.0f : chord.bottom + 2.0f)
                           + static_cast<float> (i) * 0.75f * (chord.stemUp ? 1.0f : -1.0f);
            const float y2 = partnerLower ? y1 + 0.4f : y1 - 0.4f;
            juce::Path p;
            p.startNewSubPath (x1, y1);
            p.lineTo (x2, y2);
            p.lineTo (x2, y2 + 0.5f);
            p.lineTo (x1, y1 + 0.5f);
            p.closeSubPath();
            list.addPath (std::move (p), true);
        }
    }

    if (note.arpeggiate && note.pitches.size() >= 2)
    {
        const float x = chord.x - 0.75f - static_cast<float> (shownAccidentalCount (note)) * 1.15f;
        Score::drawWavyLine (list, x, chord.bottom + 0.6f, x, chord.top - 0.6f);
    }

    const float fingerSize = 7.0f / space;
    float y = juce::jmin (stemmed && chord.stemUp ? chord.stemEnd - 0.6f : chord.top - 1.3f, m + 0.4f);

    for (auto pitch = note.pitches.rbegin(); pitch != note.pitches.rend(); ++pitch)
    {
        if (pitch->fingering.isEmpty())
            continue;
        Score::drawText (list, pitch->fingering, fingerSize, false, cx - Score::textRight (pitch->fingering, fingerSize, false) / 2.0f, y);
        y -= fingerSize + 0.2f;
    }

    return marksBelow;
}

void ScoreEngraver::drawLyricsAndDynamics (Score::ItemList& list, const ChordLayout& chord, bool multiVoice, float maxPos,
                                           float nextX, juce::Rectangle<float> marksBelow, RowDrawingState& state) const
{
    const auto& note = *chord.note;
    const float cx = chord.x + chord.headWidth / 2.0f;
    const float size = 8.5f / space;

    for (const auto& lyric : note.lyrics)
    {
        // Verse numbers come from the score; a wild one must not send the text off the page.
        const float y = static_cast<float> (juce::jlimit (1, 20, lyric.number) - 1) * 1.9f + state.lyricBase;
        float half = 0.0f;

        if (lyric.text.isNotEmpty())
        {
            half = Score::textRight (lyric.text, size, false) / 2.0f;
            Score::drawText (list, lyric.text, size, false, cx - half, y);
        }

        if (lyric.syllabic == Score::Syllabic::begin || lyric.syllabic == Score::Syllabic::middle)
        {
            const float centre = juce::jmax ((nextX + cx + half) / 2.0f, cx + half + 0.5f);
            Score::drawText (list, "-", size, false, centre - Score::textRight ("-", size, false) / 2.0f, y);
        }

        if (lyric.extend)
            list.addRectangle (cx + half + 0.15f, y + 0.05f, juce::jmax (nextX - 0.3f, cx + half + 0.5f), y + 0.15f, true);
    }

    if (note.dynamics.isNotEmpty())
    {
        const float depth = state.hasLyrics ? static_cast<float> (state.highestVerse) * 1.9f + state.lyricBase + 0.4f : 0.0f;
        const float y = state.hasLyrics ? depth + 1.3f
                                        : (chord.stemUp ? 0.0f : 0.8f) + juce::jmax ((multiVoice ? 4.4f : 3.1f) + maxPos, 6.6f);
        // A dynamic that would touch the accents and other marks stacked below the note moves down
        // just clear of them.
        Score::ItemList probe;
        Score::drawDynamics (probe, note.dynamics, chord.x - 0.4f, y);
        auto box = inkBounds (probe);
        float dy = 0.0f;
        if (! marksBelow.isEmpty() && box.getX() < marksBelow.getRight() && marksBelow.getX() < box.getRight()
            && box.getY() < marksBelow.getBottom() + dynamicClearance)
            dy = marksBelow.getBottom() + dynamicClearance - box.getY();
        Score::drawDynamics (list, note.dynamics, chord.x - 0.4f, y + dy);
        state.dynamicBoxes.push_back (box.translated (0.0f, dy));
    }
}

void ScoreEngraver::drawDirections (Score::ItemList& list, const SystemLayout& system, int row, float lyricDepth,
                                    const std::vector<juce::Rectangle<float>>& dynamicBoxes) const
{
    const auto [partIndex, staff] = rows[static_cast<size_t> (row)];
    const auto [top, bottom] = noteExtent (system, row);
    const float size = 9.0f / space;
    const float chordY = juce::jmin (top - 2.4f, -2.2f);

    bool anyChord = false;
    for (int m = system.firstMeasure; m <= system.lastMeasure; ++m)
        if (const auto* measure = partMeasure (partIndex, m))
            for (const auto& harmony : measure->harmonies)
                anyChord = anyChord || harmony.staff == staff;

    const float aboveY = anyChord ? chordY - 2.0f : juce::jmin (top - 2.0f, -1.8f);
    const float belowY = juce::jmax (6.8f, bottom + 3.4f, lyricDepth + 1.6f);

    struct Wedge
    {
        float x;
        int kind;
        bool above;
    };
    std::map<int, Wedge> wedges;
    std::map<int, std::pair<float, int>> octaveLines;

    // Lines opened before this system and not yet closed continue from its first note.
    const float carriedX = system.firstNoteX - 0.5f;
    for (int m = 0; m < system.firstMeasure; ++m)
        if (const auto* measure = partMeasure (partIndex, m))
            for (const auto& d : measure->directions)
            {
                if (d.staff != staff)
                    continue;
                if (d.kind == Score::DirectionKind::crescendoStart || d.kind == Score::DirectionKind::diminuendoStart)
                    wedges[d.number] = { carriedX, d.kind, d.above };
                else if (d.kind == Score::DirectionKind::hairpinStop)
                    wedges.erase (d.number);
                else if (d.kind == Score::DirectionKind::octaveLineStart)
                    octaveLines[d.number] = { carriedX, d.octaveShift };
                else if (d.kind == Score::DirectionKind::octaveLineStop)
                    octaveLines.erase (d.number);
            }

    const auto wedgeY = [&] (const Wedge& w) { return w.above ? aboveY + 0.4f : belowY - 0.5f; };

    // A wedge that starts or ends at a dynamic on its level gives way to it: it starts after the
    // dynamic's ink and ends before it. A closed wedge ends no sooner than one space after its start.
    const auto drawWedge = [&] (const Wedge& w, float end, bool closed)
    {
        const float y0 = wedgeY (w);
        float x1 = w.x, x2 = closed ? juce::jmax (end, w.x + 1.0f) : end;
        for (const auto& box : dynamicBoxes)
        {
            if (box.getBottom() < y0 - 0.6f - dynamicClearance || box.getY() > y0 + 0.6f + dynamicClearance)
                continue;
            const auto near = [&box] (float px) { return px > box.getX() - dynamicClearance && px < box.getRight() + dynamicClearance; };
            if (near (x1))
                x1 = box.getRight() + dynamicClearance;
            if (near (x2))
                x2 = box.getX() - dynamicClearance;
        }
        if (closed)
            x2 = juce::jmax (x2, x1 + 1.0f);
        else
            x2 = juce::jmax (x2, x1 + 0.5f);

        const float open = closed ? 0.0f : 0.18f; // a wedge running on to the next system keeps its opening
        if (w.kind == Score::DirectionKind::crescendoStart)
        {
            Score::drawLine (list, x1, y0, x2, y0 - 0.6f, 0.1f);
            Score::drawLine (list, x1, y0, x2, y0 + 0.6f, 0.1f);
        }
        else
        {
            Score::drawLine (list, x1, y0 - 0.6f, x2, y0 - open, 0.1f);
            Score::drawLine (list, x1, y0 + 0.6f, x2, y0 + open, 0.1f);
        }
    };
    std::map<std::pair<int, bool>, int> stacked;

    for (int m = system.firstMeasure; m <= system.lastMeasure; ++m)
    {
        const auto* measure = partMeasure (partIndex, m);
        if (measure == nullptr)
            continue;

        const auto i = static_cast<size_t> (m - system.firstMeasure);
        const float measureEnd = system.measureX[i] + system.measureWidth[i];

        for (const auto& harmony : measure->harmonies)
            if (harmony.staff == staff)
                Score::drawText (list, Score::chordSymbolText (harmony), size * 1.05f, true,
                                 tickX (system, m, harmony.position) - 0.2f, chordY);

        for (const auto& d : measure->directions)
        {
            if (d.staff != staff)
                continue;

            const float x = tickX (system, m, d.position);
            const bool alwaysAbove = d.kind == Score::DirectionKind::rehearsal || d.kind == Score::DirectionKind::segno
                                  || d.kind == Score::DirectionKind::coda;
            const bool above = alwaysAbove || d.above;
            int& n = stacked[{ juce::roundToInt (x), above }];

            switch (d.kind)
            {
                case Score::DirectionKind::words:
                {
                    const float y = above ? aboveY - 1.9f * static_cast<float> (n) : belowY + 1.2f + 1.9f * static_cast<float> (n);
                    const float wx = Score::isJumpWord (d.text) ? measureEnd - 0.3f - Score::textRight (d.text, size, d.bold) : x - 0.3f;
                    Score::drawText (list, d.text, size, d.bold, wx, y);
                    ++n;
                    break;
                }
                case Score::DirectionKind::rehearsal:
                {
                    const float b = aboveY - 1.2f - 1.9f * static_cast<float> (n);
                    const float textSize = 1.2f * size;
                    Score::drawText (list, d.text, textSize, true, x, b);
                    const float r = x + Score::textRight (d.text, textSize, true);
                    const float c = b - textSize;
                    list.addRectangle (x - 0.4f, c - 0.3f, r + 0.4f, c - 0.2f, true);
                    list.addRectangle (x - 0.4f, b + 0.3f, r + 0.4f, b + 0.4f, true);
                    list.addRectangle (x - 0.4f, c - 0.3f, x - 0.3f, b + 0.4f, true);
                    list.addRectangle (r + 0.3f, c - 0.3f, r + 0.4f, b + 0.4f, true);
                    ++n;
                    break;
                }
                case Score::DirectionKind::segno:
                case Score::DirectionKind::coda:
                {
                    const juce::uint32 glyph = d.kind == Score::DirectionKind::segno ? 0xE047 : 0xE048;
                    const auto b = Score::glyphBounds (glyph);
                    list.addGlyph (glyph, x - b.getWidth() / 2.0f, aboveY - 1.2f - 1.9f * static_cast<float> (n) - b.getBottom(), 1.0f, true);
                    ++n;
                    break;
                }
                case Score::DirectionKind::crescendoStart:
                case Score::DirectionKind::diminuendoStart:
                    wedges[d.number] = { x, d.kind, d.above };
                    break;
                case Score::DirectionKind::hairpinStop:
                {
                    const auto open = wedges.find (d.number);
                    if (open == wedges.end())
                        break;
                    drawWedge (open->second, x, true);
                    wedges.erase (open);
                    break;
                }
                case Score::DirectionKind::octaveLineStart:
                    octaveLines[d.number] = { x, d.octaveShift };
                    break;
                case Score::DirectionKind::octaveLineStop:
                {
                    const auto open = octaveLines.find (d.number);
                    if (open == octaveLines.end())
                        break;
                    const auto [start, amount] = open->second;
                    drawOttavaBracket (list, start, amount, juce::jmax (x, start + 2.0f), true, top, belowY, size);
                    octaveLines.erase (open);
                    break;
                }
                default:
                    break;
            }
        }
    }

    // Lines still open run to the end of the system, left open for the next one.
    const float x2 = system.endX - 0.5f;

    for (const auto& [number, w] : wedges)
        drawWedge (w, x2, false);

    for (const auto& [number, line] : octaveLines)
        drawOttavaBracket (list, line.first, line.second, x2, false, top, belowY, size);
}

void ScoreEngraver::drawPedals (Score::ItemList& list, const SystemLayout& system, int part, int staff, int clef, float lyricDepth) const
{
    float lowest = 4.0f;
    bool anyShown = false;
    bool sostenutoShown = false;

    for (int m = system.firstMeasure; m <= system.lastMeasure; ++m)
    {
        const auto* measure = partMeasure (part, m);
        if (measure == nullptr)
            continue;

        for (const auto& note : measure->events)
            if (note.staff == staff && ! note.rest)
                for (const auto& pitch : note.pitches)
                    lowest = juce::jmax (lowest, Score::staffPosition (pitch, clef));

        for (const auto& pedal : measure->pedals)
        {
            anyShown = anyShown || pedal.visible;
            sostenutoShown = sostenutoShown || (pedal.visible && pedal.pedal == Score::PedalType::sostenuto);
        }
    }

    if (! anyShown)
        return;

    const float baseY = juce::jmax (7.6f, lowest + 4.4f, lyricDepth + 1.4f);
    constexpr float closed = -1.0f;

    const auto line = [&] (float x1, float x2, float y) { list.addRectangle (x1, y - 0.06f, x2, y + 0.06f, true); };

    for (const int kind : { Score::PedalType::damper, Score::PedalType::sostenuto, Score::PedalType::soft })
    {
        const float y = kind == Score::PedalType::damper ? baseY
                      : kind == Score::PedalType::sostenuto ? baseY + 2.2f
                      : baseY + (sostenutoShown ? 4.4f : 2.2f);
        float l = closed;

        if (system.firstMeasure > 0 && kind != Score::PedalType::soft)
        {
            // A pedal line held down over the system break continues from the first note.
            const Score::Pedal* lastRecord = nullptr;
            const Score::Pedal* lastStart = nullptr;

            for (int m = 0; m < system.firstMeasure; ++m)
                if (const auto* measure = partMeasure (part, m))
                    for (const auto& pedal : measure->pedals)
                        if (pedal.pedal == kind)
                        {
                            lastRecord = &pedal;
                            if (pedal.action == Score::PedalAction::down)
                                lastStart = &pedal;
                        }

            if (lastRecord != nullptr && lastRecord->action != Score::PedalAction::up && lastStart != nullptr && lastStart->line)
                l = system.firstNoteX - 0.6f;
        }

        const juce::uint32 sign = kind == Score::PedalType::damper ? 0xE650 : 0xE659;
        constexpr juce::uint32 pedalUp = 0xE655;

        for (int m = system.firstMeasure; m <= system.lastMeasure; ++m)
        {
            const auto* measure = partMeasure (part, m);
            if (measure == nullptr)
                continue;

            for (const auto& pedal : measure->pedals)
            {
                if (pedal.pedal != kind || ! pedal.visible)
                    continue;

                const float v = tickX (system, m, pedal.position);

                if (kind == Score::PedalType::soft)
                {
                    Score::drawText (list, pedal.action == Score::PedalAction::up ? "tre corde" : "una corda", 8.5f / space, false,
                                     v - 0.3f, y);
                    continue;
                }

                const bool open = l != closed;

                if (pedal.action == Score::PedalAction::down)
                {
                    if (open && l < v - 0.4f)
                        line (l, v - 0.4f, y);
                    if (pedal.sign)
                        list.addGlyph (sign, v - 0.4f, y, 1.0f, true);
                    l = closed;

                    if (pedal.line)
                    {
                        if (pedal.sign)
                            l = v - 0.4f + Score::glyphBounds (sign).getRight() + 0.25f;
                        else
                        {
                            if (pedal.hook)
                                list.addRectangle (v - 0.06f, y - 1.3f, v + 0.06f, y + 0.06f, true);
                            l = v;
                        }
                    }
                }
                else if (pedal.action == Score::PedalAction::change)
                {
                    if (open)
                    {
                        if (l < v - 0.55f)
                            line (l, v - 0.55f, y);
                        juce::Path notch;
                        notch.startNewSubPath (v - 0.55f, y);
                        notch.lineTo (v, y - 1.1f);
                        notch.lineTo (v + 0.55f, y);
                        juce::Path outline;
                        juce::PathStrokeType (0.12f).createStrokedPath (outline, notch);
                        list.addPath (std::move (outline), true);
                        l = v + 0.55f;
                    }
                    else
                    {
                        list.addGlyph (pedalUp, v - 1.0f - Score::glyphBounds (pedalUp).getRight() / 2.0f, y, 1.0f, true);
                        list.addGlyph (sign, v + 0.1f, y, 1.0f, true);
                    }
                }
                else
                {
                    if (open)
                    {
                        if (l < v)
                            line (l, v, y);
                        if (pedal.hook)
                            list.addRectangle (v - 0.06f, y - 1.3f, v + 0.06f, y + 0.06f, true);
                        l = closed;
                    }
                    else if (pedal.sign || ! pedal.line)
                    {
                        list.addGlyph (pedalUp, v - Score::glyphBounds (pedalUp).getRight() / 2.0f, y, 1.0f, true);
                    }
                }
            }
        }

        if (l != closed && l < system.endX - 0.2f)
            line (l, system.endX - 0.2f, y);
    }
}
