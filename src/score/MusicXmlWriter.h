#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace Score
{
struct Document;
struct Pitch;
struct Event;
struct Direction;
struct Harmony;
struct Pedal;
} // namespace Score

// Writes a normalised score as the text of a MusicXML 4.0 partwise file (divisions 480, one
// instrument per part, CR LF line ends, with the standard partwise DOCTYPE). Every file it
// writes validates against the MusicXML 4.0 schema. Pure; any thread; no failure path.
class MusicXmlWriter
{
public:
    static juce::String write (const Score::Document& document);

    // What a bar collects after its notes: clef changes, chord symbols, directions, pedals and
    // jump sounds, written in (position, priority) order.
    struct PendingItem
    {
        int position = 0;
        int priority = 0;   // 0 clef change, 1 chord symbol, 2 direction, 3 pedal, 4 jump sound
        std::function<void (juce::XmlElement&)> write;
    };

    // Element writers; each appends one element (or none) to parent.
    static void writeClef (juce::XmlElement& attributes, int clef, int staffIndex, int staffCount);
    static void writePitch (juce::XmlElement& note, const Score::Pitch& pitch, bool unpitched);
    static void writeNotations (juce::XmlElement& note, const Score::Event& event, const Score::Pitch& pitch,
                                bool firstPitch, bool tupletStarts, bool tupletStops);
    static void writeDirection (juce::XmlElement& measure, const Score::Direction& direction, int staffCount);
    static void writeHarmony (juce::XmlElement& measure, const Score::Harmony& harmony, int staffCount);
    static void writePedal (juce::XmlElement& measure, const Score::Pedal& pedal, int staffCount);
};
