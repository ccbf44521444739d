#include "score/ScoreEngraver.h"

#include "core/Localisation.h"
#include "score/MusicFontCache.h"
#include "score/ScoreDocument.h"
#include "score/ScoreEngraving.h"
#include "score/ScoreText.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
// Page geometry in points: A4 portrait with 42-point side margins and a usable bottom at 783.89.
constexpr float pageWidth = 595.28f;
constexpr float pageHeight = 841.89f;
constexpr float marginLeft = 42.0f;
constexpr float lineWidthPoints = 511.28f;
constexpr float usableBottom = 783.89f;
constexpr float pageNumberBaseline = 818.79f;
constexpr float stackHeightPoints = 667.89f;
constexpr float smallestStaffSpace = 2.2f;
constexpr juce::uint32 metronomeQuarterUp = 0xE1D5;

int decimalDigits (int value)
{
    return juce::String (value).length();
}

float timeSignatureDigitsWidth (const Score::MeasureInfo& info)
{
    return static_cast<float> (juce::jmax (decimalDigits (info.beats), decimalDigits (info.beatType))) * 1.88f;
}

// Adds a text outline to the page, its pen moved to (x, baseline).
void addText (Score::Page& page, juce::Path outline, float x, float baseline)
{
    if (outline.isEmpty())
        return;

    outline.applyTransform (juce::AffineTransform::translation (x, baseline));
    Score::PageItem item;
    item.path = std::move (outline);
    page.items.push_back (std::move (item));
}

float rightEdgeOf (const juce::Path& outline)
{
    const auto b = outline.getBounds();
    return b.getX() + b.getWidth();
}

juce::String keyLine (int fifths, bool minor, bool japanese)
{
    static const char* const majorNames[] = { "C\u266d", "G\u266d", "D\u266d", "A\u266d", "E\u266d", "B\u266d", "F",
                                              "C", "G", "D", "A", "E", "B", "F\u266f", "C\u266f" };
    static const char* const minorNames[] = { "A\u266d", "E\u266d", "B\u266d", "F", "C", "G", "D",
                                              "A", "E", "B", "F\u266f", "C\u266f", "G\u266f", "D\u266f", "A\u266f" };
    static const char* const majorNamesJa[] = { "変ハ", "変ト", "変ニ", "変イ", "変ホ", "変ロ", "ヘ",
                                                "ハ", "ト", "ニ", "イ", "ホ", "ロ", "嬰ヘ", "嬰ハ" };
    static const char* const minorNamesJa[] = { "変イ", "変ホ", "変ロ", "ヘ", "ハ", "ト", "ニ",
                                                "イ", "ホ", "ロ", "嬰ヘ", "嬰ハ", "嬰ト", "嬰ニ", "嬰イ" };

    const auto i = static_cast<size_t> (juce::jlimit (-7, 7, fifths) + 7);

    if (japanese)
        return juce::String::fromUTF8 ("調: ") + juce::String::fromUTF8 (minor ? minorNamesJa[i] : majorNamesJa[i])
             + juce::String::fromUTF8 (minor ? "短調" : "長調");

    return "Key: " + juce::String::fromUTF8 (minor ? minorNames[i] : majorNames[i]) + (minor ? " minor" : " major");
}
} // namespace

std::vector<Score::Page> engraveScore (const Score::Document& document, const ScoreEngraveOptions& options)
{
    if (! MusicFontCache::instance().loaded())
        return {};

    ScoreEngraver engraver (document, options);
    return engraver.run();
}

juce::String abbreviatePartName (const Score::Part& part)
{
    static const std::pair<const char*, const char*> table[] = {
        { "Violin", "Vln." }, { "Viola", "Vla." }, { "Violoncello", "Vc." }, { "Cello", "Vc." },
        { "Contrabass", "Cb." }, { "Double Bass", "Cb." }, { "Flute", "Fl." }, { "Piccolo", "Picc." },
        { "Oboe", "Ob." }, { "Clarinet", "Cl." }, { "Bassoon", "Bsn." }, { "Horn", "Hn." },
        { "Trumpet", "Tpt." }, { "Trombone", "Tbn." }, { "Tuba", "Tba." }, { "Timpani", "Timp." },
        { "Harp", "Hp." }, { "Piano", "Pno." }, { "Guitar", "Gtr." }, { "Bass", "Bass" },
        { "Drum", "Dr." }, { "Strings", "Str." }, { "Choir", "Ch." }, { "Organ", "Org." }
    };

    const auto name = part.name.trim();

    if (name.length() <= 5)
        return name;

    for (const auto& [word, shortForm] : table)
        if (name.startsWithIgnoreCase (word))
            return juce::String (shortForm) + name.substring (juce::String (word).length());

    return name.substring (0, 3) + ".";
}

ScoreEngraver::ScoreEngraver (const Score::Document& d, const ScoreEngraveOptions& o)
    : document (&d), options (o)
{
}

//==============================================================================
// Lookups

int ScoreEngraver::measureLength (int measure) const
{
    return document->measureInfo[static_cast<size_t> (measure)].effectiveLength();
}

const std::vector<Score::Event>* ScoreEngraver::notesOf (int part, int measure) const
{
    const auto& measures = document->parts[static_cast<size_t> (part)].measures;
    return measure < static_cast<int> (measures.size()) ? &measures[static_cast<size_t> (measure)].events : nullptr;
}

int ScoreEngraver::keyOfMeasure (int part, int measure) const
{
    const auto& measures = document->parts[static_cast<size_t> (part)].measures;

    if (measure < static_cast<int> (measures.size()) && measures[static_cast<size_t> (measure)].keyFifths != Score::noValue)
        return measures[static_cast<size_t> (measure)].keyFifths;

    return document->measureInfo[static_cast<size_t> (measure)].keyFifths;
}

int ScoreEngraver::clefAt (int row, int measure, int tick) const
{
    const auto [part, staff] = rows[static_cast<size_t> (row)];
    auto clef = clefAtMeasureStart[static_cast<size_t> (row)][static_cast<size_t> (measure)];
    const auto& measures = document->parts[static_cast<size_t> (part)].measures;

    if (measure < static_cast<int> (measures.size()))
        for (const auto& change : measures[static_cast<size_t> (measure)].clefChanges)
            if (change.staff == staff && change.position <= tick)
                clef = change.clef;

    return clef;
}

int ScoreEngraver::shownAccidentalCount (const Score::Event& note) const
{
    const auto found = shownAccidentals.find (&note);

    if (found == shownAccidentals.end())
        return 0;

    const auto shown = std::count_if (found->second.begin(), found->second.end(), [] (int a) { return a != Score::noValue; });
    return juce::jmin (3, static_cast<int> (shown));
}

bool ScoreEngraver::timeSignatureChanges (int measure) const
{
    if (measure <= 0)
        return false;

    const auto& now = document->measureInfo[static_cast<size_t> (measure)];
    const auto& before = document->measureInfo[static_cast<size_t> (measure - 1)];
    return now.beats != before.beats || now.beatType != before.beatType;
}

float ScoreEngraver::textWidth (const juce::String& text, float height, bool bold) const
{
    return Score::textOutline (text, height, bold).getBounds().getWidth();
}

float ScoreEngraver::bracketColumnWidth() const
{
    bool anyMultiStaff = false;

    for (const auto& [part, staff] : rows)
        anyMultiStaff = anyMultiStaff || staff > 0;

    if (partsEngraved <= 1)
        return anyMultiStaff ? 1.6f : 0.0f;

    return anyMultiStaff ? 3.0f : 1.8f;
}

float ScoreEngraver::nameColumnWidth (bool full) const
{
    if (partsEngraved <= 1)
        return 0.0f;

    float widest = 0.0f;
    int previousPart = -1;

    for (const auto& [partIndex, staff] : rows)
    {
        if (partIndex == previousPart)
            continue;

        previousPart = partIndex;
        const auto& part = document->parts[static_cast<size_t> (partIndex)];
        const auto name = full ? part.name : (part.abbreviation.isNotEmpty() ? part.abbreviation : abbreviatePartName (part));
        widest = juce::jmax (widest, rightEdgeOf (Score::textOutline (name, 9.0f / space, false)));
    }

    return widest + 1.2f;
}

//==============================================================================
// The run

std::vector<Score::Page> ScoreEngraver::run()
{
    const auto& parts = document->parts;
    rows.clear();
    shownAccidentals.clear();
    octaveShifts.clear();
    systemList.clear();

    for (int j = 0; j < static_cast<int> (parts.size()); ++j)
        if (options.partIndex < 0 || j == options.partIndex)
            for (int k = 0; k < parts[static_cast<size_t> (j)].staves; ++k)
                rows.emplace_back (j, k);

    // A staff space that is not a positive number would put every measure at infinity.
    if (rows.empty() || document->measureInfo.empty() || ! (std::isfinite (options.staffSpace) && options.staffSpace > 0.0f))
        return {};

    partsEngraved = options.partIndex >= 0 ? 1 : static_cast<int> (parts.size());

    // Staff size: smaller with more staves, and small enough that the whole stack fits a page.
    const auto n = rows.size();
    const float sizeByCount = n >= 9 ? 3.1f : n >= 5 ? 3.7f : n >= 3 ? 4.4f : options.staffSpace;
    float stackHeight = 0.0f;

    for (size_t j = 1; j < n; ++j)
        stackHeight += rows[j].first == rows[j - 1].first ? 10.0f : 10.5f;

    stackHeight += 4.0f + 8.0f;
    const float fit = stackHeightPoints / juce::jmax (stackHeight, 1.0f);
    space = fit < smallestStaffSpace ? smallestStaffSpace : juce::jmin (sizeByCount, options.staffSpace, fit);

    resolveClefsAndOctaveShifts();
    computeShownAccidentals();
    layoutMeasures();
    breakSystems();

    for (auto& system : systemList)
        stackStaves (system);

    return assemblePages();
}

void ScoreEngraver::resolveClefsAndOctaveShifts()
{
    const auto measureCount = document->measureInfo.size();
    clefAtMeasureStart.assign (rows.size(), std::vector<int> (measureCount, Score::Clef::treble));

    for (size_t r = 0; r < rows.size(); ++r)
    {
        const auto [partIndex, staff] = rows[r];
        const auto& part = document->parts[static_cast<size_t> (partIndex)];
        int clef = staff < static_cast<int> (part.clefs.size()) ? part.clefs[static_cast<size_t> (staff)] : Score::Clef::treble;
        int shift = 0;

        for (size_t m = 0; m < measureCount && m < part.measures.size(); ++m)
        {
            clefAtMeasureStart[r][m] = clef;
            const auto& measure = part.measures[m];

            for (const auto& change : measure.clefChanges)
                if (change.staff == staff)
                    clef = change.clef;

            std::vector<std::pair<int, int>> shifts; // (onset, amount); a stop sets 0
            for (const auto& d : measure.directions)
            {
                if (d.staff != staff)
                    continue;
                if (d.kind == Score::DirectionKind::octaveLineStart)
                    shifts.emplace_back (d.position, d.octaveShift);
                else if (d.kind == Score::DirectionKind::octaveLineStop)
                    shifts.emplace_back (d.position, 0);
            }

            for (const auto& note : measure.events)
            {
                if (note.staff != staff)
                    continue;

                int v = shift;
                for (const auto& [onset, amount] : shifts)
                    if (note.start >= onset)
                        v = amount;

                if (v != 0)
                    octaveShifts[&note] = v;
            }

            if (! shifts.empty())
                shift = shifts.back().second;
        }

        // Measures a part lacks keep the clef it ended with.
        for (size_t m = part.measures.size(); m < measureCount; ++m)
            clefAtMeasureStart[r][m] = clef;
    }
}

void ScoreEngraver::computeShownAccidentals()
{
    static constexpr int sharpOrder[] = { 3, 0, 4, 1, 5, 2, 6 }; // F C G D A E B
    static constexpr int flatOrder[] = { 6, 2, 5, 1, 4, 0, 3 };  // B E A D G C F

    for (const auto& [partIndex, staff] : rows)
    {
        const auto& part = document->parts[static_cast<size_t> (partIndex)];

        for (size_t m = 0; m < part.measures.size() && m < document->measureInfo.size(); ++m)
        {
            int keyAlter[7] = {};
            const int fifths = keyOfMeasure (partIndex, static_cast<int> (m));

            for (int i = 0; i < juce::jmin (std::abs (fifths), 7); ++i)
                keyAlter[fifths > 0 ? sharpOrder[i] : flatOrder[i]] = fifths > 0 ? 1 : -1;

            std::vector<const Score::Event*> notes;
            for (const auto& e : part.measures[m].events)
                if (e.staff == staff && ! e.rest)
                    notes.push_back (&e);

            std::stable_sort (notes.begin(), notes.end(), [] (auto* a, auto* b) { return a->start < b->start; });

            // Alteration in force per diatonic number (octave × 7 + step) within the measure.
            std::map<int, int> state;

            for (const auto* note : notes)
            {
                auto& entry = shownAccidentals[note];
                entry.assign (note->pitches.size(), Score::noValue);

                if (part.percussion)
                    continue;

                for (size_t i = 0; i < note->pitches.size(); ++i)
                {
                    const auto& pitch = note->pitches[i];
                    const int diatonic = pitch.octave * 7 + pitch.step;
                    const auto known = state.find (diatonic);
                    const int current = known != state.end() ? known->second : keyAlter[juce::jlimit (0, 6, pitch.step)];

                    if (! pitch.tieStop && pitch.alter != current)
                        entry[i] = pitch.alter;

                    state[diatonic] = pitch.alter;
                }
            }
        }
    }
}

void ScoreEngraver::layoutMeasures()
{
    struct Column
    {
        int accidentals = 0, dots = 0;
        float preWidth = 0.0f, lyricWidth = 0.0f;
    };

    const auto& info = document->measureInfo;
    layouts.assign (info.size(), {});

    for (size_t e = 0; e < info.size(); ++e)
    {
        auto& layout = layouts[e];
        std::map<int, Column> columns;
        int keyWidth = 0;
        bool keyChanges = false;

        for (const auto& [partIndex, staff] : rows)
        {
            const auto& part = document->parts[static_cast<size_t> (partIndex)];

            if (e > 0 && keyOfMeasure (partIndex, static_cast<int> (e)) != keyOfMeasure (partIndex, static_cast<int> (e) - 1))
            {
                const int newKey = keyOfMeasure (partIndex, static_cast<int> (e));
                const int oldKey = keyOfMeasure (partIndex, static_cast<int> (e) - 1);
                keyWidth = juce::jmax (keyWidth, std::abs (oldKey), std::abs (newKey), 1);
                keyChanges = true;
            }

            if (e >= part.measures.size())
                continue;

            const auto& measure = part.measures[e];

            for (const auto& change : measure.clefChanges)
            {
                if (change.staff != staff)
                    continue;
                if (change.position == 0)
                    layout.clefChangeAtStart = true;
                else
                    columns[change.position].preWidth = juce::jmax (columns[change.position].preWidth, 2.4f);
            }

            for (const auto& note : measure.events)
            {
                if (note.staff != staff || note.measureRest)
                    continue;

                auto& column = columns[note.start];
                column.accidentals = juce::jmax (column.accidentals, shownAccidentalCount (note));
                column.dots = juce::jmax (column.dots, note.dots);
                column.preWidth = juce::jmax (column.preWidth, (note.arpeggiate ? 1.0f : 0.0f)
                                                                  + 1.3f * static_cast<float> (note.graceNotes.size()));

                for (const auto& lyric : note.lyrics)
                    column.lyricWidth = juce::jmax (column.lyricWidth, textWidth (lyric.text, 8.5f / space, false) + 0.9f);

                if ((note.notations & (Score::NotationFlag::breathMark | Score::NotationFlag::caesura)) != 0)
                    column.lyricWidth = juce::jmax (column.lyricWidth, 2.6f);
            }
        }

        const int length = measureLength (static_cast<int> (e));
        float x = 1.2f + (info[e].repeatForward ? 1.6f : 0.0f);

        for (auto it = columns.begin(); it != columns.end(); ++it)
        {
            const auto& [onset, column] = *it;
            x += static_cast<float> (column.accidentals) * 1.15f + column.preWidth;
            layout.columnTicks.push_back (onset);
            layout.columnX.push_back (x);

            const auto next = std::next (it);
            const int d = (next != columns.end() ? next->first : length) - onset;
            // Logarithmic in the duration: doubling a note's length adds a fixed step.
            const float byDuration = std::log2 (static_cast<float> (juce::jmax (d, 30)) / 120.0f + 1.0f) * 1.4f + 1.1f;
            x += juce::jmax (byDuration, static_cast<float> (column.dots) * 0.55f + 1.88f, column.lyricWidth * 0.55f + 0.7f);
        }

        if (columns.empty())
        {
            layout.width = 8.0f;
        }
        else
        {
            if (info[e].repeatBackward)
                x += 1.0f;
            layout.width = juce::jmax (x + 0.3f, 6.0f);
        }

        // Jump words are right-aligned at the barline, so the measure must hold them.
        for (const auto& [partIndex, staff] : rows)
        {
            const auto& part = document->parts[static_cast<size_t> (partIndex)];

            if (e >= part.measures.size())
                continue;

            for (const auto& d : part.measures[e].directions)
                if (d.staff == staff && d.kind == Score::DirectionKind::words && Score::isJumpWord (d.text))
                    layout.width = juce::jmax (layout.width, textWidth (d.text, 9.0f / space, d.bold) + 1.5f);
        }

        if (e > 0)
        {
            layout.prefixWidth = (layout.clefChangeAtStart ? 2.6f : 0.0f)
                               + (keyChanges ? static_cast<float> (keyWidth) + 1.0f : 0.0f)
                               + (timeSignatureChanges (static_cast<int> (e)) ? timeSignatureDigitsWidth (info[e]) + 1.0f + 0.4f : 0.0f);
        }
    }
}

void ScoreEngraver::breakSystems()
{
    const auto& info = document->measureInfo;
    const int measureCount = static_cast<int> (info.size());
    const float fullNames = nameColumnWidth (true);
    const float shortNames = nameColumnWidth (false);
    const float bracket = bracketColumnWidth();
    const float left = marginLeft / space;
    const float rightEdge = lineWidthPoints / space + left;

    for (int c = 0; c < measureCount;)
    {
        SystemLayout system;
        system.isFirst = systemList.empty();
        system.staffStart = (system.isFirst ? fullNames : shortNames) + left + bracket;
        system.firstMeasure = c;

        int widestKey = 0;
        for (const auto& row : rows)
            widestKey = juce::jmax (widestKey, std::abs (keyOfMeasure (row.first, c)));

        const float keyW = widestKey > 0 ? static_cast<float> (widestKey) + 0.6f : 0.0f;
        const float timeW = system.isFirst || timeSignatureChanges (c) ? timeSignatureDigitsWidth (info[static_cast<size_t> (c)]) + 1.0f : 0.0f;
        system.firstNoteX = system.staffStart + keyW + 4.7f + timeW + 0.4f;
        const float available = rightEdge - system.firstNoteX;

        // Greedy fill: the first measure always enters; a break mark ends the system before its measure.
        float running = layouts[static_cast<size_t> (c)].width;
        float widths = running;
        float prefixes = 0.0f;
        int last = c;

        for (int m = c + 1; m < measureCount; ++m)
        {
            const auto& layout = layouts[static_cast<size_t> (m)];
            const float add = layout.width + layout.prefixWidth;

            if (running + add > available || info[static_cast<size_t> (m)].newSystem || info[static_cast<size_t> (m)].newPage)
                break;

            running += add;
            widths += layout.width;
            prefixes += layout.prefixWidth;
            last = m;
        }

        float stretch = (available - prefixes) / juce::jmax (widths, 1.0f);

        // A short last system keeps near its natural spacing instead of spreading over the line.
        if (last == measureCount - 1 && running < 0.62f * available && stretch > 1.15f)
            stretch = 1.15f;
        if (stretch < 0.5f)
            stretch = 0.5f;

        system.lastMeasure = last;
        float x = system.firstNoteX;

        for (int m = c; m <= last; ++m)
        {
            const auto& layout = layouts[static_cast<size_t> (m)];
            const float width = stretch * layout.width + (m != c ? layout.prefixWidth : 0.0f);
            system.measureX.push_back (x);
            system.measureWidth.push_back (width);
            system.stretch.push_back (stretch);
            x += width;
        }

        system.endX = x;
        systemList.push_back (std::move (system));
        c = last + 1;
    }
}

std::vector<std::pair<int, float>> ScoreEngraver::measureAnchors (const SystemLayout& system, int measure) const
{
    const auto i = static_cast<size_t> (measure - system.firstMeasure);
    const auto& layout = layouts[static_cast<size_t> (measure)];
    const float base = system.measureX[i] + (measure != system.firstMeasure ? layout.prefixWidth : 0.0f);
    const float f = system.stretch[i];

    std::vector<std::pair<int, float>> anchors;
    anchors.reserve (layout.columnTicks.size() + 2);

    if (layout.columnTicks.empty() || layout.columnTicks.front() > 0)
        anchors.emplace_back (0, base + 1.2f * f);

    for (size_t c = 0; c < layout.columnTicks.size(); ++c)
        anchors.emplace_back (layout.columnTicks[c], base + f * layout.columnX[c]);

    anchors.emplace_back (measureLength (measure), system.measureX[i] + system.measureWidth[i]);
    return anchors;
}

void ScoreEngraver::stackStaves (SystemLayout& system)
{
    system.rows.assign (rows.size(), {});

    for (int r = 0; r < static_cast<int> (rows.size()); ++r)
        drawStaffRow (system, r);

    // Rows are spaced by their drawn extents, at least 6 spaces apart (6.5 between parts).
    system.staffY.assign (rows.size(), 0.0f);
    system.staffY[0] = -system.rows[0].minY;

    for (size_t j = 1; j < rows.size(); ++j)
    {
        const bool samePart = rows[j].first == rows[j - 1].first;
        const float gap = juce::jmax (system.rows[j - 1].maxY - 4.0f - system.rows[j].minY + 1.2f, samePart ? 6.0f : 6.5f);
        system.staffY[j] = system.staffY[j - 1] + 4.0f + gap;
    }

    system.height = system.staffY.back() + system.rows.back().maxY;
}

std::vector<Score::Page> ScoreEngraver::assemblePages()
{
    const auto& info = document->measureInfo;
    const float systemGap = 7.5f * space;
    std::vector<Score::Page> pages;

    for (size_t next = 0; next < systemList.size();)
    {
        Score::Page page;
        page.width = pageWidth;
        page.height = pageHeight;

        const float startY = pages.empty() ? (header = drawPageHeader (page)) + 4.0f : marginLeft;
        float y = startY;
        std::vector<size_t> onPage;

        while (next < systemList.size())
        {
            const auto& system = systemList[next];
            const float h = system.height * space;

            // An empty page takes any system, even one taller than the page.
            if (! onPage.empty() && (y + h > usableBottom || info[static_cast<size_t> (system.firstMeasure)].newPage))
                break;

            onPage.push_back (next++);
            y += h + systemGap;
        }

        // Spread a well-filled page over the usable height; the last page stays as it is.
        float extra = 0.0f;

        if (next < systemList.size() && onPage.size() >= 2)
        {
            const float used = y - systemGap - startY;

            if (used > 0.55f * (usableBottom - startY))
                extra = (usableBottom - startY - used) / static_cast<float> (onPage.size() - 1);
        }

        float systemY = startY;

        for (const auto index : onPage)
        {
            placeSystem (page, systemList[index], systemY);
            systemY += systemList[index].height * space + systemGap + extra;
        }

        pages.push_back (std::move (page));
    }

    for (size_t i = 1; i < pages.size(); ++i)
    {
        auto number = Score::textOutline (juce::String (static_cast<int> (i) + 1), 9.0f, false);
        const float x = (pages[i].width - rightEdgeOf (number)) / 2.0f;
        addText (pages[i], std::move (number), x, pageNumberBaseline);
    }

    return pages;
}

float ScoreEngraver::drawPageHeader (Score::Page& page)
{
    const auto& doc = *document;
    const float w = page.width;

    const auto centred = [&] (const juce::String& text, float height, bool bold, float baseline)
    {
        auto outline = Score::textOutline (text, height, bold);
        const auto b = outline.getBounds();
        addText (page, std::move (outline), w / 2.0f - (b.getX() + b.getWidth()) / 2.0f, baseline);
    };

    const auto rightAligned = [&] (const juce::String& text, float height, bool bold, float baseline)
    {
        auto outline = Score::textOutline (text, height, bold);
        const float x = w - marginLeft - rightEdgeOf (outline);
        addText (page, std::move (outline), x, baseline);
    };

    centred (doc.title.isNotEmpty() ? doc.title : juce::String ("Untitled"), 22.0f, true, 64.0f);

    float base = 74.0f;

    if (doc.movementTitle.isNotEmpty())
    {
        centred (doc.movementTitle, 12.0f, false, 86.0f);
        base = 86.0f;
    }

    if (options.partIndex >= 0 && options.partIndex < static_cast<int> (doc.parts.size()))
        addText (page, Score::textOutline (doc.parts[static_cast<size_t> (options.partIndex)].name, 11.0f, true), marginLeft, base + 14.0f);

    if (doc.composer.isNotEmpty())
        rightAligned (doc.composer, 10.5f, false, base + 14.0f);

    if (doc.lyricist.isNotEmpty() || doc.arranger.isNotEmpty())
    {
        base += 13.0f;
        addText (page, Score::textOutline (doc.lyricist, 9.5f, false), marginLeft, base + 14.0f);
        if (doc.arranger.isNotEmpty())
            rightAligned (doc.arranger, 9.5f, false, base + 14.0f);
    }

    base += 24.0f;
    const auto& first = doc.measureInfo.front();
    const bool tempoShown = first.tempo > 0.0;

    if (tempoShown)
    {
        Score::PageItem metronome;
        metronome.glyph = metronomeQuarterUp;
        metronome.transform = juce::AffineTransform::scale (0.8f * space).translated (44.0f, base + 6.0f);
        page.items.push_back (std::move (metronome));
        addText (page, Score::textOutline ("= " + juce::String (juce::roundToInt (first.tempo)), 10.5f, false),
                 44.0f + 1.4f * space, base + 6.0f);
    }

    const bool pitched = std::any_of (doc.parts.begin(), doc.parts.end(), [] (const Score::Part& p) { return ! p.percussion; });

    if (pitched)
    {
        const bool japanese = currentUiLanguage() == UiLanguage::Japanese;
        addText (page, Score::textOutline (keyLine (first.keyFifths, first.minor, japanese), 10.5f, false),
                 marginLeft + (tempoShown ? 64.0f : 2.0f), base + 6.0f);
    }

    return base + 10.0f;
}
