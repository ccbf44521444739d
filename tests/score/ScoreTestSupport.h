#pragma once

#include "score/ScoreDocument.h"

#include <juce_core/juce_core.h>

namespace velmora::test
{
// Every field of a score as text, one event or mark a line, so that two documents compare
// with a readable difference.
inline juce::String describeScore (const Score::Document& doc)
{
    juce::StringArray lines;
    lines.add ("title " + doc.title + "|" + doc.movementTitle + "|" + doc.composer + "|" + doc.lyricist + "|" + doc.arranger);
    for (const auto& m : doc.measureInfo)
        lines.add (juce::String::formatted ("bar %d/%d key %d%s tempo %.3f len %d", m.beats, m.beatType, m.keyFifths,
                                            m.minor ? "m" : "", m.tempo, m.actualLength));
    for (const auto& part : doc.parts)
    {
        lines.add ("part " + part.name + " (" + part.abbreviation + ") prog " + juce::String (part.program) + " ch "
                   + juce::String (part.channel) + (part.percussion ? " perc" : "") + " staves "
                   + juce::String (part.staves));
        juce::String clefs ("clefs");
        for (const int clef : part.clefs)
            clefs << " " << clef;
        lines.add (clefs);
        for (size_t i = 0; i < part.measures.size(); ++i)
        {
            const auto& measure = part.measures[i];
            lines.add ("measure " + juce::String ((int) i) + " key " + juce::String (measure.keyFifths));
            for (const auto& e : measure.events)
            {
                juce::String line;
                line << "  ev s" << e.staff << " v" << e.voice << " @" << e.start << " +" << e.duration << " t" << e.type
                     << " d" << e.dots << " " << e.actualNotes << ":" << e.normalNotes << (e.rest ? " rest" : "")
                     << (e.measureRest ? " mrest" : "") << " vel" << e.velocity << " [" << e.dynamics << "]";
                for (const auto& p : e.pitches)
                    line << " " << p.midi << "=" << p.step << "/" << p.alter << "/" << p.octave
                         << (p.tieStop ? "<" : "") << (p.tieStart ? ">" : "") << (p.xNotehead ? "x" : "");
                lines.add (line);
            }
            for (const auto& p : measure.pedals)
                lines.add (juce::String::formatted ("  pedal @%d s%d type %d act %d val %d", p.position, p.staff,
                                                    p.pedal, p.action, p.value));
            for (const auto& d : measure.directions)
                lines.add ("  dir @" + juce::String (d.position) + " s" + juce::String (d.staff) + " " + d.text);
        }
    }
    return lines.joinIntoString ("\n");
}
} // namespace velmora::test
