#include "score/ScoreDocument.h"
#include "score/ScoreEngraver.h"
#include "score/ScoreTuplets.h"
#include "score/ScoreEngraving.h"

#include <algorithm>
#include <cmath>

// Notes and rests of one voice of one measure: noteheads, accidentals, dots, stems, flags, beams,
// rests, ties, slurs, tuplets and grace notes.

namespace
{
constexpr juce::uint32 wholeRest = 0xE4E3;
constexpr juce::uint32 fermataAbove = 0xE4C0;
constexpr juce::uint32 augmentationDot = 0xE1E7;
constexpr juce::uint32 blackNotehead = 0xE0A4;

juce::uint32 noteheadGlyph (const Score::Pitch& pitch, int type)
{
    static constexpr juce::uint32 table[5][3] = {
        { 0xE0A2, 0xE0A3, 0xE0A4 }, // normal
        { 0xE0A7, 0xE0A8, 0xE0A9 }, // x
        { 0xE0D8, 0xE0D9, 0xE0DB }, // diamond
        { 0xE102, 0xE103, 0xE101 }, // slash
        { 0xE0BC, 0xE0BD, 0xE0BE }, // triangle
    };

    const int shape = pitch.xNotehead ? Score::Notehead::x : juce::jlimit (0, 4, pitch.notehead);
    const int duration = type <= 0 ? 0 : type == 1 ? 1 : 2;
    return table[shape][duration];
}

juce::uint32 flagGlyph (int type, bool up)
{
    const int level = juce::jlimit (0, 3, type - 3); // eighth .. 64th and shorter
    return 0xE240 + static_cast<juce::uint32> (level * 2 + (up ? 0 : 1));
}

// Ledger lines above (y −1, −2, …) and below (5, 6, …) the staff reaching a notehead at y.
void addLedgerLines (Score::ItemList& list, float y, float left, float right, float halfThickness)
{
    // Positions come from the score; an absurd octave must not draw thousands of lines.
    const float reach = juce::jlimit (-60.0f, 64.0f, y);

    for (float yl = -1.0f; yl >= reach - 0.01f; yl -= 1.0f)
        list.addRectangle (left, yl - halfThickness, right, yl + halfThickness, true);
    for (float yl = 5.0f; yl <= reach + 0.01f; yl += 1.0f)
        list.addRectangle (left, yl - halfThickness, right, yl + halfThickness, true);
}

void drawStem (Score::ItemList& list, const ChordLayout& c)
{
    list.addRectangle (c.stemX, c.stemStart, c.stemX + 0.12f, c.stemEnd, true);
}

void drawRest (Score::ItemList& list, const Score::Event& note, float x, bool multiVoice, int voice, float lo, float hi)
{
    const int t = juce::jlimit (0, 6, note.type);
    const juce::uint32 glyph = wholeRest + static_cast<juce::uint32> (t);
    float y = t == 0 ? 1.0f : 2.0f;
    const bool odd = voice % 2 != 0;

    if (multiVoice)
        y += (odd ? -1.0f : 1.0f) * (t <= 1 ? 1.0f : 2.0f);

    const auto b = Score::glyphBounds (glyph);

    if (lo != hi)
        y = odd ? juce::jmin (y, std::floor (lo - 0.3f - b.getBottom())) : juce::jmax (y, std::ceil (hi + 0.3f - b.getY()));

    list.addGlyph (glyph, x, y, 1.0f, true);

    for (int j = 0; j < juce::jmin (note.dots, 4); ++j)
        list.addGlyph (augmentationDot, x + b.getRight() + 0.35f + 0.55f * static_cast<float> (j), std::floor (y) - 0.5f, 1.0f, true);
}

void drawBeams (Score::ItemList& list, std::vector<ChordLayout*>& group)
{
    auto& first = *group.front();
    auto& last = *group.back();
    int levels = 1;
    for (const auto* c : group)
        levels = juce::jmax (levels, juce::jmin (c->note->type, 8) - 2);

    const float e = first.stemX + 0.06f;
    const float g = last.stemX + 0.06f;
    const float slope = e >= g ? 0.0f : juce::jlimit (-1.0f, 1.0f, last.stemEnd - first.stemEnd) / (g - e);
    float l = first.stemEnd;
    const bool up = first.stemUp;
    const float q = static_cast<float> (levels - 1) * 0.75f + 2.6f;

    const auto beamY = [&] (float x) { return (x - e) * slope + l; };

    for (const auto* c : group)
    {
        const float y = beamY (c->stemX + 0.06f);
        if (! up && y < c->bottom + q)
            l += c->bottom + q - y;
        if (up && y > c->top - q)
            l -= y - (c->top - q);
    }

    for (auto* c : group)
    {
        c->stemEnd = beamY (c->stemX + 0.06f);
        drawStem (list, *c);
    }

    const float s = up ? 1.0f : -1.0f;

    const auto band = [&] (float x1, float x2, int level)
    {
        const float shift = static_cast<float> (level) * 0.75f * s;
        juce::Path p;
        p.startNewSubPath (x1, beamY (x1) + shift);
        p.lineTo (x2, beamY (x2) + shift);
        p.lineTo (x2, beamY (x2) + shift + 0.5f * s);
        p.lineTo (x1, beamY (x1) + shift + 0.5f * s);
        p.closeSubPath();
        list.addPath (std::move (p), true);
    };

    band (first.stemX, last.stemX + 0.12f, 0);

    const auto beamsOf = [] (const ChordLayout* c) { return c->note->type - 2; };

    for (int i = 1; i < levels; ++i)
    {
        for (size_t j = 0; j < group.size(); ++j)
        {
            const auto* c = group[j];
            if (beamsOf (c) <= i)
                continue;

            if (j + 1 < group.size() && beamsOf (group[j + 1]) > i)
                band (c->stemX, group[j + 1]->stemX + 0.12f, i);
            else if (j == 0 || beamsOf (group[j - 1]) <= i)
            {
                if (j + 1 == group.size())
                    band (c->stemX - 1.0f, c->stemX + 0.12f, i);
                else
                    band (c->stemX, c->stemX + 1.1f, i);
            }
        }
    }
}

void drawTuplets (Score::ItemList& list, const std::vector<const Score::Event*>& notes,
                  const std::vector<ChordLayout>& chords, bool multiVoice, int voice)
{
    Score::TupletBrackets brackets;

    for (size_t i = 0; i < notes.size();)
    {
        const auto* start = notes[i];
        const auto following = [&notes] (size_t k) { return k + 1 < notes.size() ? notes[k + 1] : nullptr; };

        const auto first = brackets.next (*start, following (i));
        if (! first.starts)
        {
            ++i;
            continue;
        }

        std::vector<const ChordLayout*> members;
        bool hasRest = false;
        size_t j = i;

        for (bool stops = first.stops;;)
        {
            hasRest = hasRest || notes[j]->rest;
            for (const auto& c : chords)
                if (c.note == notes[j])
                    members.push_back (&c);
            ++j;
            if (stops || j >= notes.size())
                break;
            stops = brackets.next (*notes[j], following (j)).stops;
        }

        i = j;

        if (members.empty())
            continue;

        const bool above = multiVoice ? voice % 2 != 0 : members.front()->stemUp;
        float m = above ? 1000.0f : -1000.0f;
        float t = members.front()->x, u = members.front()->x + members.front()->headWidth;
        bool unbeamed = false;

        for (const auto* c : members)
        {
            if (c->note->type <= 0)
                m = above ? juce::jmin (m, c->top - 1.0f) : juce::jmax (m, c->bottom + 1.0f);
            else
                m = above ? juce::jmin (m, c->stemEnd) : juce::jmax (m, c->stemEnd);
            t = juce::jmin (t, c->x);
            u = juce::jmax (u, c->x + c->headWidth);
            unbeamed = unbeamed || ! c->beamed;
        }

        const float y = above ? juce::jmin (-0.8f, m - 0.9f) : juce::jmax (5.2f, m + 1.6f);
        const juce::uint32 glyph = 0xE880 + static_cast<juce::uint32> (juce::jmin (start->actualNotes, 9));
        const auto b = Score::glyphBounds (glyph);
        const float nx = (t + u) / 2.0f - b.getRight() / 2.0f;
        list.addGlyph (glyph, nx, y + 0.75f, 1.0f, true);

        if (unbeamed || hasRest)
        {
            const float hook = above ? 0.6f : -0.6f;
            Score::drawLine (list, t, y + hook, t, y, 0.128f);
            Score::drawLine (list, t, y, nx + b.getX() - 0.3f, y, 0.128f);
            Score::drawLine (list, nx + b.getRight() + 0.3f, y, u, y, 0.128f);
            Score::drawLine (list, u, y, u, y + hook, 0.128f);
        }
    }
}

void drawSlurs (Score::ItemList& list, const ChordLayout& c, bool multiVoice, int voice, RowDrawingState& state, float firstNoteX)
{
    const float d = c.top - 0.9f;
    const float e = c.bottom + 0.9f;
    const float cx = c.x + c.headWidth / 2.0f;
    const bool above = multiVoice ? voice % 2 != 0 : ! c.stemUp;

    const auto stemSide = [&] (float y, bool sideAbove)
    {
        if (c.note->type > 0 && sideAbove == c.stemUp)
            return sideAbove ? juce::jmin (c.stemEnd - 0.5f, y) : juce::jmax (c.stemEnd + 0.5f, y);
        return y;
    };

    for (const auto& slur : c.note->slurs)
    {
        if (slur.start)
            continue;

        const int key = voice * 100 + slur.number;
        const auto open = state.openSlurs.find (key);

        if (open != state.openSlurs.end())
        {
            const auto o = open->second;
            Score::drawSlur (list, o.x, o.y, cx, stemSide (o.above ? d : e, o.above), o.above);
            state.openSlurs.erase (open);
        }
        else
        {
            const float y = stemSide (above ? d : e, above);
            Score::drawSlur (list, firstNoteX - 1.0f, y, cx, y, above);
        }
    }

    for (const auto& slur : c.note->slurs)
        if (slur.start)
            state.openSlurs[voice * 100 + slur.number] = { cx, stemSide (above ? d : e, above), above };
}
} // namespace

void ScoreEngraver::drawVoice (SystemLayout& system, int row, int m, int voice, bool multiVoice, float minPos, float maxPos,
                               RowDrawingState& state)
{
    auto& list = system.rows[static_cast<size_t> (row)];
    const auto [partIndex, staff] = rows[static_cast<size_t> (row)];
    const auto& part = document->parts[static_cast<size_t> (partIndex)];
    const auto* measure = partMeasure (partIndex, m);
    const auto i = static_cast<size_t> (m - system.firstMeasure);
    const float base = system.measureX[i] + (m != system.firstMeasure ? layouts[static_cast<size_t> (m)].prefixWidth : 0.0f);
    const float end = system.measureX[i] + system.measureWidth[i];
    const float f = system.stretch[i];
    const bool odd = voice % 2 != 0;

    std::vector<const Score::Event*> notes;
    for (const auto& e : measure->events)
        if (e.staff == staff && e.voice == voice)
            notes.push_back (&e);
    std::stable_sort (notes.begin(), notes.end(), [] (auto* a, auto* b) { return a->start < b->start; });

    std::vector<ChordLayout> chords;

    for (const auto* note : notes)
    {
        if (note->measureRest)
        {
            const auto b = Score::glyphBounds (wholeRest);
            const float y = multiVoice ? (odd ? 0.0f : 2.0f) : 1.0f;
            list.addGlyph (wholeRest, (base + end) / 2.0f - b.getRight() / 2.0f + 0.3f, y, 1.0f, true);
            if ((note->notations & Score::NotationFlag::fermata) != 0)
                list.addGlyph (fermataAbove, (base + end) / 2.0f - 0.9f, -1.2f, 1.0f, true);
            continue;
        }

        const float x = base + f * columnX (m, note->start);

        if (note->rest)
        {
            float lo = 0.0f, hi = 0.0f;

            if (multiVoice)
            {
                // The other voices sounding under the rest, which it must keep clear of.
                const int restClef = clefAt (row, m, note->start);
                bool any = false;

                for (const auto& other : measure->events)
                {
                    if (other.staff != staff || other.voice == voice || other.rest || other.pitches.empty()
                        || other.start < note->start || other.start >= note->start + note->duration)
                        continue;

                    float top = 1.0e9f, bottom = -1.0e9f;
                    for (const auto& p : other.pitches)
                    {
                        top = juce::jmin (top, Score::staffPosition (p, restClef));
                        bottom = juce::jmax (bottom, Score::staffPosition (p, restClef));
                    }

                    // An upper rest clears the heads below it by 0.5; the far side leaves room for stems.
                    const float rlo = odd ? top - 0.5f : top - 3.5f;
                    const float rhi = odd ? bottom + 3.5f : bottom + 0.5f;
                    lo = any ? juce::jmin (lo, rlo) : rlo;
                    hi = any ? juce::jmax (hi, rhi) : rhi;
                    any = true;
                }
            }

            drawRest (list, *note, x, multiVoice, voice, lo, hi);

            if ((note->notations & Score::NotationFlag::fermata) != 0)
                list.addGlyph (fermataAbove, x - 0.5f, juce::jmin (minPos - 1.5f, -1.2f), 1.0f, true);
            continue;
        }

        if (note->pitches.empty())
            continue;

        ChordLayout chord;
        chord.note = note;
        chord.x = x;
        const int clef = clefAt (row, m, note->start);

        for (const auto& pitch : note->pitches)
            chord.positions.push_back (notePosition (*note, pitch, clef));

        chord.top = *std::min_element (chord.positions.begin(), chord.positions.end());
        chord.bottom = *std::max_element (chord.positions.begin(), chord.positions.end());
        chord.stemUp = multiVoice ? odd : (chord.top + chord.bottom) / 2.0f > 2.0f;
        chords.push_back (std::move (chord));
    }

    // Beam groups: consecutive eighths and shorter of one beat without a gap between them.
    const int groupTicks = juce::jmax (1, Score::beamGroupTicks (document->measureInfo[static_cast<size_t> (m)]));
    const auto beatOf = [&] (const Score::Event* n) { return n->actualNotes >= 1 ? n->start / 480 : n->start / groupTicks; };
    std::vector<std::vector<size_t>> groups;

    for (size_t c = 0; c < chords.size(); ++c)
    {
        const auto* n = chords[c].note;
        bool joins = false;

        if (n->type >= 3 && c > 0 && ! groups.empty() && groups.back().back() == c - 1)
        {
            const auto* p = chords[c - 1].note;
            joins = p->type >= 3 && n->start == p->start + p->duration && beatOf (n) == beatOf (p)
                 && (n->actualNotes >= 1) == (p->actualNotes >= 1);
        }

        if (joins)
            groups.back().push_back (c);
        else
            groups.push_back ({ c });
    }

    for (const auto& group : groups)
    {
        if (group.size() < 2)
            continue;

        if (! multiVoice)
        {
            float hi = -1.0e9f, lo = 1.0e9f;
            for (const auto c : group)
            {
                hi = juce::jmax (hi, chords[c].bottom);
                lo = juce::jmin (lo, chords[c].top);
            }
            for (const auto c : group)
                chords[c].stemUp = hi - 2.0f > 2.0f - lo;
        }

        for (const auto c : group)
            chords[c].beamed = true;
    }

    for (auto& chord : chords)
    {
        const auto* note = chord.note;
        const auto& first = note->pitches.front();
        chord.headWidth = note->type == 0 ? 1.688f : first.xNotehead ? 1.16f : 1.18f;

        std::vector<int> order (chord.positions.size());
        for (size_t p = 0; p < order.size(); ++p)
            order[p] = static_cast<int> (p);
        std::stable_sort (order.begin(), order.end(), [&] (int a, int b)
                          { return chord.stemUp ? chord.positions[(size_t) a] > chord.positions[(size_t) b]
                                                : chord.positions[(size_t) a] < chord.positions[(size_t) b]; });

        // A second apart from an undisplaced neighbour moves to the other side of the stem.
        bool previousDisplaced = false;
        for (size_t k = 0; k < order.size(); ++k)
        {
            const float y = chord.positions[(size_t) order[k]];
            bool displaced = false;
            if (k > 0 && ! previousDisplaced && std::abs (std::abs (y - chord.positions[(size_t) order[k - 1]]) - 0.5f) <= 0.01f)
                displaced = true;
            const float offset = displaced ? (chord.stemUp ? 1.0f : -1.0f) * (chord.headWidth - 0.12f) : 0.0f;
            chord.heads.push_back ({ chord.x + offset, y, order[k] });
            previousDisplaced = displaced;
        }

        drawNoteheads (list, chord, part, state, system.firstNoteX);

        if (note->type >= 1)
        {
            const float u = note->type >= 5 ? static_cast<float> (note->type - 4) * 0.75f : 0.0f;
            if (chord.stemUp)
            {
                chord.stemX = chord.x + chord.headWidth - 0.12f;
                chord.stemStart = chord.bottom - 0.168f;
                chord.stemEnd = juce::jmin (2.0f, chord.top - 3.5f - u);
            }
            else
            {
                chord.stemX = chord.x;
                chord.stemStart = chord.top + 0.168f;
                chord.stemEnd = juce::jmax (2.0f, chord.bottom + 3.5f + u);
            }
        }
    }

    for (const auto& group : groups)
    {
        if (group.size() == 1)
        {
            auto& c = chords[group.front()];
            if (c.note->type >= 3 && ! c.beamed)
            {
                drawStem (list, c);
                list.addGlyph (flagGlyph (c.note->type, c.stemUp), c.stemX, c.stemEnd, 1.0f, true);
            }
            continue;
        }

        std::vector<ChordLayout*> members;
        for (const auto c : group)
            members.push_back (&chords[c]);
        drawBeams (list, members);
    }

    for (const auto& c : chords)
        if (c.note->type == 1 || c.note->type == 2)
            drawStem (list, c);

    drawTuplets (list, notes, chords, multiVoice, voice);

    const int fifths = keyOfMeasure (partIndex, m);

    for (size_t c = 0; c < chords.size(); ++c)
    {
        const auto& chord = chords[c];
        const float nextX = c + 1 < chords.size() ? chords[c + 1].x : end;

        const ChordLayout* partner = nullptr;
        if (chord.note->tremoloStart >= 1)
            for (size_t later = c + 1; later < chords.size() && partner == nullptr; ++later)
                if (chords[later].note->tremoloStop)
                    partner = &chords[later];

        drawGraceNotes (list, chord, clefAt (row, m, chord.note->start), fifths);
        const auto marksBelow = drawArticulations (list, chord, multiVoice, voice, nextX, partner);
        drawSlurs (list, chord, multiVoice, voice, state, system.firstNoteX);
        drawLyricsAndDynamics (list, chord, multiVoice, maxPos, nextX, marksBelow, state);
    }
}

void ScoreEngraver::drawNoteheads (Score::ItemList& list, ChordLayout& chord, const Score::Part& part, RowDrawingState& state,
                                   float firstNoteX) const
{
    const auto& note = *chord.note;
    chord.leftX = chord.x;
    chord.rightX = chord.x + chord.headWidth;

    for (const auto& head : chord.heads)
    {
        const auto& pitch = note.pitches[(size_t) head.pitch];
        list.addGlyph (noteheadGlyph (pitch, note.type), head.x, head.y, 1.0f, true);
        chord.leftX = juce::jmin (chord.leftX, head.x);
        chord.rightX = juce::jmax (chord.rightX, head.x + chord.headWidth);
        addLedgerLines (list, head.y, head.x - 0.4f, head.x + chord.headWidth + 0.4f, 0.08f);
    }

    const auto shown = shownAccidentals.find (&note);

    if (shown != shownAccidentals.end() && ! part.percussion)
    {
        std::vector<std::pair<float, int>> marks;
        for (const auto& head : chord.heads)
        {
            const auto h = static_cast<size_t> (head.pitch);
            if (h < shown->second.size() && shown->second[h] != Score::noValue)
                marks.emplace_back (head.y, shown->second[h]);
        }
        std::sort (marks.begin(), marks.end());

        std::vector<std::vector<float>> columns;
        for (const auto& [y, value] : marks)
        {
            size_t column = 0;
            while (column < columns.size()
                   && ! std::all_of (columns[column].begin(), columns[column].end(), [y = y] (float o) { return std::abs (o - y) >= 3.0f; }))
                ++column;
            if (column == columns.size())
                columns.emplace_back();
            columns[column].push_back (y);

            const auto glyph = Score::accidentalGlyph (value);
            const float x = (chord.leftX - 0.25f) - Score::glyphBounds (glyph).getRight() - static_cast<float> (column) * 1.1f;
            list.addGlyph (glyph, x, y, 1.0f, true);
        }
    }

    for (const auto& head : chord.heads)
    {
        const bool onLine = std::abs (head.y - std::round (head.y)) <= 0.01f;
        for (int j = 0; j < juce::jmin (note.dots, 4); ++j)
            list.addGlyph (augmentationDot, chord.rightX + 0.3f + 0.55f * static_cast<float> (j), onLine ? head.y - 0.5f : head.y, 1.0f, true);
    }

    const auto pitchCount = static_cast<int> (note.pitches.size());

    for (const auto& head : chord.heads)
    {
        const auto& pitch = note.pitches[(size_t) head.pitch];
        const bool above = pitchCount == 1 ? ! chord.stemUp : head.pitch >= pitchCount / 2;

        if (pitch.tieStop)
        {
            const auto open = state.openTies.find (pitch.midi);
            if (open != state.openTies.end())
            {
                Score::drawTie (list, open->second.x, head.x - 0.15f, open->second.y, open->second.above);
                state.openTies.erase (open);
            }
            else
            {
                Score::drawTie (list, firstNoteX - 1.2f, head.x - 0.15f, head.y, above);
            }
        }

        if (pitch.tieStart)
            state.openTies[pitch.midi] = { head.x + chord.headWidth + 0.15f, head.y, above };
    }
}

void ScoreEngraver::drawGraceNotes (Score::ItemList& list, const ChordLayout& chord, int clef, int fifths) const
{
    const auto& note = *chord.note;

    if (note.graceNotes.empty())
        return;

    static constexpr int sharpOrder[] = { 3, 0, 4, 1, 5, 2, 6 };
    static constexpr int flatOrder[] = { 6, 2, 5, 1, 4, 0, 3 };
    int keyAlter[7] = {};
    for (int i = 0; i < juce::jmin (std::abs (fifths), 7); ++i)
        keyAlter[fifths > 0 ? sharpOrder[i] : flatOrder[i]] = fifths > 0 ? 1 : -1;

    const auto shift = octaveShifts.find (&note);
    const float shiftY = shift != octaveShifts.end() ? static_cast<float> (shift->second) * 3.5f : 0.0f;
    float x = chord.x - 0.3f - static_cast<float> (shownAccidentalCount (note)) * 1.15f - (note.arpeggiate ? 1.0f : 0.0f);

    for (auto grace = note.graceNotes.rbegin(); grace != note.graceNotes.rend(); ++grace)
    {
        x -= 1.3f;

        if (grace->pitches.empty())
            continue;

        float top = 1.0e9f, bottom = -1.0e9f;

        for (const auto& pitch : grace->pitches)
        {
            const float y = Score::staffPosition (pitch, clef) + shiftY;
            top = juce::jmin (top, y);
            bottom = juce::jmax (bottom, y);
            list.addGlyph (blackNotehead, x, y, 0.62f, true);
            addLedgerLines (list, y, x - 0.25f, x + 1.0f, 0.064f);

            if (pitch.alter != keyAlter[juce::jlimit (0, 6, pitch.step)])
                list.addGlyph (Score::accidentalGlyph (pitch.alter), x - 0.75f, y, 0.62f, true);
        }

        list.addRectangle (x + 0.6476f, top - 2.5f, x + 0.7316f, bottom - 0.1f, true);

        if (grace->type >= 3)
            list.addGlyph (flagGlyph (grace->type, true), x + 0.6476f, top - 2.5f, 0.62f, true);

        if (grace->slash)
            Score::drawLine (list, x + 0.1476f, top - 1.2f, x + 1.5476f, top - 2.3f, 0.1f);
    }
}
