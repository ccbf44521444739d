#include "score/ScoreNormalise.h"

#include "score/ScoreDocument.h"

#include <algorithm>

namespace Score
{
namespace
{
constexpr int maxStaves = 4;

void ensureBarCount (Document& document)
{
    if (! document.measureInfo.empty())
        return;

    size_t bars = 1;
    for (const auto& part : document.parts)
        bars = std::max (bars, part.measures.size());
    document.measureInfo.assign (bars, MeasureInfo {});
}

void fixStavesAndClefs (Part& part)
{
    const auto clefCount = (int) std::min (part.clefs.size(), (size_t) maxStaves);
    part.staves = std::clamp (std::max (part.staves, clefCount), 1, maxStaves);

    while ((int) part.clefs.size() < part.staves)
        part.clefs.push_back (part.clefs.empty() ? Clef::treble : Clef::bass);
    part.clefs.resize ((size_t) part.staves);
}

template <typename Mark>
void clampMarks (std::vector<Mark>& marks, int length, int staves)
{
    for (auto& mark : marks)
    {
        mark.staff = std::clamp (mark.staff, 0, staves - 1);
        mark.position = std::clamp (mark.position, 0, length);
    }
}

template <typename Mark>
void sortByPosition (std::vector<Mark>& marks)
{
    std::stable_sort (marks.begin(), marks.end(),
                      [] (const Mark& a, const Mark& b) { return a.position < b.position; });
}

void fixEvents (std::vector<Event>& events, int staves)
{
    for (auto& event : events)
    {
        event.staff = std::clamp (event.staff, 0, staves - 1);
        event.voice = std::clamp (event.voice, 1, 4);
        std::sort (event.pitches.begin(), event.pitches.end(),
                   [] (const Pitch& a, const Pitch& b) { return a.midi < b.midi; });
        if (event.pitches.empty())
            event.rest = true;
    }
}

Event makeFillerRest (int staff, int length)
{
    Event rest;
    rest.start = 0;
    rest.duration = length;
    rest.type = NoteType::whole;
    rest.rest = true;
    rest.measureRest = true;
    rest.staff = staff;
    rest.voice = 1;
    return rest;
}

void fillEmptyStaves (std::vector<Event>& events, int staves, int length)
{
    for (int staff = 0; staff < staves; ++staff)
    {
        const bool present = std::any_of (events.begin(), events.end(),
                                          [staff] (const Event& e) { return e.staff == staff; });
        if (! present)
            events.push_back (makeFillerRest (staff, length));
    }
}

void sortEvents (std::vector<Event>& events)
{
    std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b)
    {
        if (a.staff != b.staff) return a.staff < b.staff;
        if (a.voice != b.voice) return a.voice < b.voice;
        return a.start < b.start;
    });
}

void normaliseMeasure (Measure& measure, int length, int staves)
{
    clampMarks (measure.pedals, length, staves);
    for (auto& pedal : measure.pedals)
        pedal.value = std::clamp (pedal.value, 1, 127);
    sortByPosition (measure.pedals);

    clampMarks (measure.directions, length, staves);
    clampMarks (measure.harmonies, length, staves);
    clampMarks (measure.clefChanges, length, staves);
    sortByPosition (measure.directions);
    sortByPosition (measure.harmonies);
    sortByPosition (measure.clefChanges);

    fixEvents (measure.events, staves);
    fillEmptyStaves (measure.events, staves, length);
    sortEvents (measure.events);
}
} // namespace

void normaliseDocument (Document& document)
{
    ensureBarCount (document);
    const auto bars = document.measureInfo.size();

    for (auto& part : document.parts)
    {
        fixStavesAndClefs (part);
        part.measures.resize (bars);

        for (size_t i = 0; i < bars; ++i)
        {
            // A signature with negative beats would give a negative length; positions and
            // filler rests treat it like the zero-length bar of beats 0.
            const int length = std::max (0, document.measureInfo[i].effectiveLength());
            normaliseMeasure (part.measures[i], length, part.staves);
        }
    }
}
} // namespace Score
