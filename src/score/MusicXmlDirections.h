#pragma once

#include "core/XmlReader.h"

#include <juce_core/juce_core.h>

#include <map>

// What the MusicXML reader hands to its direction reader: the running state of one part and bar.
namespace Score
{
struct Document;
struct MeasureInfo;
struct Measure;

namespace XmlRead
{
struct PedalSoundValue
{
    bool present = false;
    bool down = false;
    int value = 127;
};

struct DirectionState
{
    int position = 0;                      // current position in the bar, ticks
    int divisions = 1;
    int& velocity;                         // the part's current velocity
    std::map<int, juce::String>& pendingDynamics;  // staff → mark waiting for its next note
    bool (&pedalDown)[3];                  // running damper, sostenuto, soft state
    MeasureInfo& bar;
    Measure& measure;
};

// A child's tag name compared as juce::XmlElement::hasTagName compares it (ignoring case by the
// locale's rules), with the usual answers settled on the bytes: the reader looks children up by
// name many times for every note.
bool hasTag (const XmlReader::Node& element, const char* name) noexcept;
// The first child of that name (getChildByName), and its text trimmed (empty when there is none).
const XmlReader::Node* child (const XmlReader::Node& parent, const char* name) noexcept;
juce::String childText (const XmlReader::Node& parent, const char* name);

// The children of one name in order (getChildWithTagNameIterator), for a range-for.
class NamedChildren
{
public:
    NamedChildren (const XmlReader::Node& parent, const char* tagName) noexcept
        : first (parent.getFirstChildElement()), name (tagName) {}
    // From one child (or none) on: the children of that name among it and its next siblings.
    NamedChildren (const XmlReader::Node* from, const char* tagName) noexcept
        : first (from), name (tagName) {}

    struct Iterator
    {
        const XmlReader::Node* element;
        const char* name;

        void settle() noexcept
        {
            while (element != nullptr && ! hasTag (*element, name))
                element = element->getNextElement();
        }
        const XmlReader::Node* operator*() const noexcept { return element; }
        Iterator& operator++() noexcept
        {
            element = element->getNextElement();
            settle();
            return *this;
        }
        bool operator!= (const Iterator& other) const noexcept { return element != other.element; }
    };

    Iterator begin() const noexcept
    {
        Iterator i { first, name };
        i.settle();
        return i;
    }
    Iterator end() const noexcept { return { nullptr, name }; }

private:
    const XmlReader::Node* first;
    const char* name;
};

inline NamedChildren children (const XmlReader::Node& parent, const char* name) noexcept { return { parent, name }; }

// round(value × 480 / divisions), halves to even; divisions below 2 count as 1. The text form reads
// the leading number of the text (NumberText::leadingDouble).
int durationToTicks (double value, int divisions);
int durationToTicks (const juce::String& value, int divisions);

// One direction, or a sound standing directly in a measure. Never fails.
void readDirection (const XmlReader::Node& element, DirectionState& state);
void readPedalMarks (const XmlReader::Node& element, int position, int staff, bool (&pedalDown)[3], Measure& measure);
void readJumpWords (const juce::String& text, MeasureInfo& bar);
PedalSoundValue readPedalSoundValue (const juce::String& attribute);

// Hairpins become gradual velocity changes; runs after normalisation.
void applyHairpinVelocities (Document& document);
} // namespace XmlRead
} // namespace Score
