#include "score/ScoreMidi.h"

#include "score/ScoreDocument.h"
#include "score/ScoreMath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <map>
#include <tuple>

namespace Score
{
namespace
{
constexpr int stepSemitones[7] { 0, 2, 4, 5, 7, 9, 11 };

int clampInt (juce::int64 v, int lo, int hi) noexcept
{
    return (int) (v < lo ? lo : (v > hi ? hi : v));
}

juce::int64 barLength (const MeasureInfo& info) noexcept
{
    return info.actualLength >= 1 ? info.actualLength : info.nominalLength();
}

int spelledMidi (const Pitch& p) noexcept
{
    const int step = juce::jlimit (0, 6, p.step);
    return (p.octave + 1) * 12 + stepSemitones[step] + p.alter;
}
} // namespace

int dynamicMarkVelocity (const juce::String& mark)
{
    static const std::pair<const char*, int> table[] { { "ppp", 30 }, { "pp", 42 }, { "p", 56 },  { "mp", 68 },
                                                       { "mf", 82 },  { "f", 96 },   { "ff", 110 }, { "fff", 122 },
                                                       { "sf", 100 }, { "sfz", 104 }, { "fp", 96 } };
    for (const auto& [text, velocity] : table)
        if (mark == text)
            return velocity;
    return -1;
}

int neighbourMidiPitch (const Pitch& pitch, bool above, int keyFifths, int accidental, int correction)
{
    int step = juce::jlimit (0, 6, pitch.step) + (above ? 1 : -1);
    juce::int64 octave = pitch.octave;
    if (step > 6)
    {
        step = 0;
        ++octave;
    }
    else if (step < 0)
    {
        step = 6;
        --octave;
    }

    int alteration = accidental;
    if (accidental == noValue)
    {
        static constexpr int sharpOrder[7] { 3, 0, 4, 1, 5, 2, 6 };  // F C G D A E B
        static constexpr int flatOrder[7] { 6, 2, 5, 1, 4, 0, 3 };   // B E A D G C F
        alteration = 0;
        if (keyFifths > 0)
        {
            for (int i = 0; i < std::min (keyFifths, 7); ++i)
                if (sharpOrder[i] == step)
                    alteration = 1;
        }
        else
        {
            for (int i = 0; i < std::min (-keyFifths, 7); ++i)
                if (flatOrder[i] == step)
                    alteration = -1;
        }
    }
    const juce::int64 midi = (octave + 1) * 12 + stepSemitones[step] + (juce::int64) alteration + correction;
    return clampInt (midi, 0, 127);
}

std::vector<int> measurePlaybackOrder (const Document& document)
{
    const auto& bars = document.measureInfo;
    const int count = (int) bars.size();
    const size_t limit = ((size_t) count + 4) * 16;
    std::vector<int> order;
    std::vector<int> timesSentBack ((size_t) count, 0);
    int r = 0, c = 0, pass = 1;
    bool jumped = false;

    while (r >= 0 && r < count && order.size() < limit)
    {
        const auto& bar = bars[(size_t) r];
        if (! bar.endingNumbers.empty())
        {
            const bool onThisPass = std::find (bar.endingNumbers.begin(), bar.endingNumbers.end(), pass) != bar.endingNumbers.end();
            if (! ((! jumped && onThisPass) || (jumped && bar.lastEnding)))
            {
                ++r;
                continue;
            }
        }

        order.push_back (r);

        if (jumped)
        {
            if (bar.fine)
                break;
            if (bar.toCoda)
            {
                int target = -1;
                for (int k = r + 1; k < count && target < 0; ++k)
                    if (bars[(size_t) k].coda)
                        target = k;
                if (target >= 0)
                {
                    r = target;
                    continue;
                }
            }
        }

        if (bar.repeatBackward && ! jumped)
        {
            auto& sent = timesSentBack[(size_t) r];
            if (sent < bar.repeatTimes - 1)
            {
                ++sent;
                r = c;
                ++pass;
                continue;
            }
            c = r + 1;
        }

        if (! jumped && bar.daCapo)
        {
            r = 0;
            jumped = true;
            pass = 1;
            continue;
        }
        if (! jumped && bar.dalSegno)
        {
            int target = 0;
            for (int k = 0; k < count; ++k)
                if (bars[(size_t) k].segno)
                {
                    target = k;
                    break;
                }
            r = target;
            jumped = true;
            pass = 1;
            continue;
        }

        ++r;
        if (r < count && bars[(size_t) r].repeatForward)
        {
            c = r;
            pass = 1;
        }
    }
    return order;
}

namespace
{
// Collects one part's notes; times are absolute ticks.
struct PartWriter
{
    juce::MidiMessageSequence& sequence;
    int channel;

    struct Written
    {
        int midi;
        juce::int64 from, to;
        int velocity;
    };
    std::vector<Written> notes;

    void note (int midi, juce::int64 from, juce::int64 to, int velocity)
    {
        notes.push_back ({ juce::jlimit (0, 127, midi), from, std::max (to, from + 1), juce::jlimit (1, 127, velocity) });
    }

    // Notes of one pitch starting at one tick (a unison shared by two voices or chord members, or
    // a tie that reaches the same note twice) are one key press: written as one note that lasts
    // as long as the longest. Written twice, a player would end the first at once and the count
    // of notes would exceed the score's.
    void flush()
    {
        std::stable_sort (notes.begin(), notes.end(), [] (const Written& a, const Written& b)
                          { return a.midi != b.midi ? a.midi < b.midi : a.from < b.from; });
        for (size_t i = 0; i < notes.size();)
        {
            auto merged = notes[i];
            for (++i; i < notes.size() && notes[i].midi == merged.midi && notes[i].from == merged.from; ++i)
            {
                merged.to = std::max (merged.to, notes[i].to);
                merged.velocity = std::max (merged.velocity, notes[i].velocity);
            }
            auto on = juce::MidiMessage::noteOn (channel, merged.midi, (juce::uint8) merged.velocity);
            on.setTimeStamp ((double) merged.from);
            auto off = juce::MidiMessage::noteOff (channel, merged.midi, (juce::uint8) 0);
            off.setTimeStamp ((double) merged.to);
            sequence.addEvent (on);
            sequence.addEvent (off);
        }
        notes.clear();
    }
};

int articulationAccent (int notations) noexcept
{
    if ((notations & NotationFlag::strongAccent) != 0)
        return 28;
    if ((notations & NotationFlag::accent) != 0)
        return 18;
    if ((notations & NotationFlag::stress) != 0)
        return 10;
    return 0;
}

double articulationLengthFactor (int notations) noexcept
{
    if ((notations & (NotationFlag::staccatissimo | NotationFlag::spiccato)) != 0)
        return 0.3;
    if ((notations & NotationFlag::staccato) != 0)
        return 0.5;
    if ((notations & NotationFlag::detachedLegato) != 0)
        return 0.75;
    return 1.0;
}

void playOrnament (PartWriter& out, const Event& event, const Pitch& pitch, int keyFifths, juce::int64 onset,
                   juce::int64 end, int velocity)
{
    const int main = juce::jlimit (0, 127, pitch.midi);
    const int correction = pitch.midi - spelledMidi (pitch);
    const int upper = neighbourMidiPitch (pitch, true, keyFifths, event.accidentalMark, correction);
    const int lower = neighbourMidiPitch (pitch, false, keyFifths, event.accidentalMark, correction);
    const juce::int64 span = end - onset;

    if (event.ornament == Ornament::trill)
    {
        const juce::int64 step = juce::jlimit<juce::int64> (20, 60, span / 4);
        bool onMain = true;
        for (juce::int64 t = onset; t < end; t += step, onMain = ! onMain)
            out.note (onMain ? main : upper, t, std::min (t + step, end), velocity);
        return;
    }

    std::vector<int> figure;
    switch (event.ornament)
    {
        case Ornament::mordent:         figure = { main, lower }; break;
        case Ornament::invertedMordent: figure = { main, upper }; break;
        case Ornament::turn:            figure = { upper, main, lower }; break;
        case Ornament::invertedTurn:    figure = { lower, main, upper }; break;
        default: break;
    }
    juce::int64 t = onset;
    if (! figure.empty())
    {
        const juce::int64 each = juce::jlimit<juce::int64> (20, 120, span / (juce::int64) (figure.size() + 1));
        for (const int midi : figure)
        {
            out.note (midi, t, t + each, velocity);
            t += each;
        }
    }
    out.note (main, t, std::max (t + 1, end), velocity);
}
} // namespace
} // namespace Score

juce::MidiFile scoreToMidiFile (const Score::Document& document)
{
    using namespace Score;

    const auto order = measurePlaybackOrder (document);
    std::vector<juce::int64> barStart (order.size(), 0);
    juce::int64 total = 0;
    for (size_t i = 0; i < order.size(); ++i)
    {
        barStart[i] = total;
        total += barLength (document.measureInfo[(size_t) order[i]]);
    }

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);

    // Conductor track.
    {
        juce::MidiMessageSequence conductor;
        auto add = [&conductor] (juce::MidiMessage m, juce::int64 tick)
        {
            m.setTimeStamp ((double) tick);
            conductor.addEvent (m);
        };
        add (juce::MidiMessage::textMetaEvent (3, document.title), 0);
        for (size_t i = 0; i < order.size(); ++i)
        {
            const auto& q = document.measureInfo[(size_t) order[i]];
            const auto* s = i > 0 ? &document.measureInfo[(size_t) order[i - 1]] : nullptr;
            if (q.tempo > 0.0 || i == 0)
            {
                const double tempo = q.tempo > 0.0 ? q.tempo : 120.0;
                add (juce::MidiMessage::tempoMetaEvent (clampInt (roundHalfEven (60000000.0 / tempo), 1, 0xffffff)),
                     barStart[i]);
            }
            if (s == nullptr || s->beats != q.beats || s->beatType != q.beatType)
                add (juce::MidiMessage::timeSignatureMetaEvent (juce::jlimit (1, 255, q.beats), juce::jlimit (1, 128, q.beatType)),
                     barStart[i]);
            if (s == nullptr || s->keyFifths != q.keyFifths || s->minor != q.minor)
                add (juce::MidiMessage::keySignatureMetaEvent (juce::jlimit (-7, 7, q.keyFifths), q.minor), barStart[i]);
        }
        add (juce::MidiMessage::endOfTrack(), total);
        file.addTrack (conductor);
    }

    for (const auto& part : document.parts)
    {
        const int channel = part.percussion ? 10 : juce::jlimit (1, 16, part.channel);
        juce::MidiMessageSequence sequence;
        PartWriter out { sequence, channel };
        auto addAt = [&sequence] (juce::MidiMessage m, juce::int64 tick)
        {
            m.setTimeStamp ((double) tick);
            sequence.addEvent (m);
        };
        addAt (juce::MidiMessage::textMetaEvent (3, part.name), 0);
        if (! part.percussion)
            addAt (juce::MidiMessage::programChange (channel, juce::jlimit (0, 127, part.program)), 0);

        using TieKey = std::tuple<int, int, int>;
        std::map<TieKey, std::pair<juce::int64, int>> ties;

        for (size_t i = 0; i < order.size(); ++i)
        {
            const auto bar = (size_t) order[i];
            if (bar >= part.measures.size())
                continue;
            const auto& measure = part.measures[bar];
            const int key = measure.keyFifths == noValue ? document.measureInfo[bar].keyFifths : measure.keyFifths;

            std::vector<const Event*> events;
            for (const auto& e : measure.events)
                events.push_back (&e);
            std::stable_sort (events.begin(), events.end(), [] (auto* a, auto* b) { return a->start < b->start; });

            for (size_t k = 0; k < events.size(); ++k)
            {
                const auto& event = *events[k];
                if (event.rest || event.pitches.empty() || event.tremoloStop)
                    continue;

                int velocity = event.velocity < 1 ? 80 : std::min (event.velocity, 127);
                velocity = juce::jlimit (1, 127, velocity + articulationAccent (event.notations));
                juce::int64 t = barStart[i] + event.start;
                juce::int64 length = event.duration;

                const Event* partner = nullptr;
                if (event.tremoloStart > 0)
                    for (size_t n = k + 1; n < events.size() && partner == nullptr; ++n)
                        if (events[n]->staff == event.staff && events[n]->voice == event.voice && events[n]->tremoloStop)
                            partner = events[n];

                // Grace notes are played on the beat and take their time from the main note.
                if (! event.graceNotes.empty())
                {
                    int withPitches = 0;
                    for (const auto& g : event.graceNotes)
                        withPitches += g.pitches.empty() ? 0 : 1;
                    juce::int64 each;
                    if (event.graceNotes.size() == 1 && ! event.graceNotes[0].slash)
                        each = event.duration / (event.dots > 0 ? 3 : 2);
                    else
                        each = std::min<juce::int64> (60, event.duration / (2 * (juce::int64) std::max (1, withPitches)));
                    each = std::max<juce::int64> (1, each);
                    for (const auto& g : event.graceNotes)
                    {
                        for (const auto& p : g.pitches)
                            out.note (p.midi, t, t + each, velocity);
                        t += each;
                        length -= each;
                    }
                }

                const double factor = articulationLengthFactor (event.notations);
                const auto numPitches = (juce::int64) event.pitches.size();
                const juce::int64 arpeggioStep = event.arpeggiate && numPitches > 1
                                                   ? std::min<juce::int64> (30, length / (2 * numPitches)) : 0;

                for (size_t pi = 0; pi < event.pitches.size(); ++pi)
                {
                    const auto& pitch = event.pitches[pi];
                    juce::int64 onset = t + (juce::int64) pi * arpeggioStep;
                    int vel = velocity;
                    const TieKey tieKey { event.staff, event.voice, juce::jlimit (0, 127, pitch.midi) };

                    if (pitch.tieStop)
                    {
                        if (auto it = ties.find (tieKey); it != ties.end())
                        {
                            onset = it->second.first;
                            vel = it->second.second;
                            ties.erase (it);
                        }
                    }
                    if (pitch.tieStart)
                    {
                        ties[tieKey] = { onset, vel };
                        continue;
                    }

                    const juce::int64 naturalEnd = t + length;
                    const juce::int64 end = pitch.tieStop
                                              ? naturalEnd
                                              : t + std::max<juce::int64> (1, roundHalfEven ((double) length * factor));

                    if (partner != nullptr)
                    {
                        if (pi >= partner->pitches.size())
                            continue;
                        const juce::int64 partnerEnd = barStart[i] + partner->start + partner->duration;
                        const juce::int64 step = (juce::int64) ticksPerWhole >> juce::jlimit (1, 6, event.tremoloStart + 2);
                        bool own = true;
                        for (juce::int64 from = t; from < partnerEnd; from += step, own = ! own)
                            out.note (own ? pitch.midi : partner->pitches[pi].midi, from,
                                      std::max (std::min (from + step, partnerEnd), from + 1), vel);
                    }
                    else if (event.tremolo > 0 && ! pitch.tieStop)
                    {
                        const juce::int64 step = (juce::int64) ticksPerWhole >> std::min (event.tremolo + 2, 6);
                        for (juce::int64 from = t; from < naturalEnd; from += step)
                            out.note (pitch.midi, from, std::min (from + step, naturalEnd), vel);
                    }
                    else if (event.ornament != Ornament::none && pi + 1 == event.pitches.size() && ! pitch.tieStop)
                    {
                        playOrnament (out, event, pitch, key, onset, end, vel);
                    }
                    else
                    {
                        out.note (pitch.midi, onset, std::max (onset + 1, end), vel);
                    }
                }
            }
        }

        for (const auto& [tieKey, held] : ties)
            out.note (std::get<2> (tieKey), held.first, std::max (held.first + 1, total), held.second);
        out.flush();

        // Pedal controllers.
        bool down[3] { false, false, false };
        static constexpr int controllers[3] { 64, 66, 67 };
        for (size_t i = 0; i < order.size(); ++i)
        {
            const auto bar = (size_t) order[i];
            if (bar >= part.measures.size())
                continue;
            for (const auto& pedal : part.measures[bar].pedals)
            {
                if (! pedal.sound)
                    continue;
                const int type = pedal.pedal >= 0 && pedal.pedal <= 2 ? pedal.pedal : PedalType::damper;
                const juce::int64 tick = barStart[i] + pedal.position;
                const int value = juce::jlimit (1, 127, pedal.value);
                if (pedal.action == PedalAction::up)
                {
                    addAt (juce::MidiMessage::controllerEvent (channel, controllers[type], 0), tick);
                }
                else if (pedal.action == PedalAction::change)
                {
                    addAt (juce::MidiMessage::controllerEvent (channel, controllers[type], 0), tick);
                    addAt (juce::MidiMessage::controllerEvent (channel, controllers[type], value), std::min (total, tick + 40));
                }
                else
                {
                    addAt (juce::MidiMessage::controllerEvent (channel, controllers[type], value), tick);
                }
                down[type] = pedal.action != PedalAction::up;
            }
        }
        for (int type = 0; type < 3; ++type)
            if (down[type])
                addAt (juce::MidiMessage::controllerEvent (channel, controllers[type], 0), total);
        addAt (juce::MidiMessage::endOfTrack(), total);

        sequence.sort();
        sequence.updateMatchedPairs();
        file.addTrack (sequence);
    }
    return file;
}
