#pragma once

#include "score/ScoreDocument.h"

#include <juce_core/juce_core.h>

namespace velmora::test
{
inline Score::Event quarterNote (int start, int midi, int step, int octave, int staff = 0)
{
    Score::Event e;
    e.start = start;
    e.duration = Score::ticksPerQuarter;
    e.type = Score::NoteType::quarter;
    e.staff = staff;
    Score::Pitch p;
    p.midi = midi;
    p.step = step;
    p.octave = octave;
    e.pitches.push_back (p);
    return e;
}

// A score of `measures` bars of 4/4 with the given parts, each of one staff and no notes.
inline Score::Document emptyScore (int parts, int measures, int stavesPerPart = 1)
{
    Score::Document doc;
    doc.title = "Test";
    doc.measureInfo.resize (static_cast<size_t> (measures));
    for (int p = 0; p < parts; ++p)
    {
        Score::Part part;
        part.name = "Part " + juce::String (p + 1);
        part.staves = stavesPerPart;
        part.clefs.assign (static_cast<size_t> (stavesPerPart), Score::Clef::treble);
        part.measures.resize (static_cast<size_t> (measures));
        doc.parts.push_back (std::move (part));
    }
    return doc;
}

// Four quarter notes per bar in every part.
inline Score::Document quarterScore (int parts, int measures)
{
    auto doc = emptyScore (parts, measures);
    for (auto& part : doc.parts)
        for (auto& measure : part.measures)
            for (int beat = 0; beat < 4; ++beat)
                measure.events.push_back (quarterNote (beat * Score::ticksPerQuarter, 72, 0, 5));
    return doc;
}
} // namespace velmora::test
