#include "score/MusicXmlDirections.h"
#include "core/NumberText.h"

#include "score/ScoreDocument.h"
#include "score/ScoreMath.h"

#include <algorithm>

namespace Score::XmlRead
{
namespace
{
juce::String testForm (const juce::String& text)
{
    return text.toLowerCase().removeCharacters (" ");
}

const XmlReader::Node* soundOf (const XmlReader::Node& element)
{
    return hasTag (element, "sound") ? &element : child (element, "sound");
}

bool isPedalWord (const juce::String& form)
{
    return form == "ped." || form == "ped" || form == "*" || form.startsWith ("sost") || form == "unacorda"
           || form == "u.c." || form == "trecorde" || form == "t.c." || form == "tuttelecorde";
}

const char* const pedalAttributes[3] { "damper-pedal", "sostenuto-pedal", "soft-pedal" };
} // namespace

bool hasTag (const XmlReader::Node& element, const char* name) noexcept
{
    const auto* text = element.tag;
    for (size_t i = 0;; ++i)
    {
        const auto a = (unsigned char) text[i], b = (unsigned char) name[i];
        if (a == b)
        {
            if (a == 0)
                return true;
            continue;
        }
        // Two ASCII characters that differ even in ASCII case differ in every locale; anything
        // else (case only, or a character beyond ASCII) is left to JUCE's own comparison.
        const auto lowerA = a >= 'A' && a <= 'Z' ? a + 32 : a, lowerB = b >= 'A' && b <= 'Z' ? b + 32 : b;
        if (a < 0x80 && b < 0x80 && lowerA != lowerB)
            return false;
        return juce::CharPointer_UTF8 (text).compareIgnoreCase (juce::CharPointer_UTF8 (name)) == 0; // as equalsIgnoreCase
    }
}

const XmlReader::Node* child (const XmlReader::Node& parent, const char* name) noexcept
{
    for (auto* c = parent.getFirstChildElement(); c != nullptr; c = c->getNextElement())
        if (hasTag (*c, name))
            return c;
    return nullptr;
}

juce::String childText (const XmlReader::Node& parent, const char* name)
{
    if (const auto* c = child (parent, name))
        return c->getAllSubText().trim();
    return {};
}

int durationToTicks (double value, int divisions)
{
    const int d = divisions < 2 ? 1 : divisions;
    return clampToInt (roundHalfEven (value * ticksPerQuarter / d));
}

int durationToTicks (const juce::String& value, int divisions)
{
    return durationToTicks (NumberText::leadingDouble (value), divisions);
}

PedalSoundValue readPedalSoundValue (const juce::String& attribute)
{
    PedalSoundValue result;
    const auto text = attribute.trim().toLowerCase();
    result.present = true;
    if (text == "yes")
    {
        result.down = true;
        result.value = 127;
    }
    else if (text == "no")
    {
        result.down = false;
    }
    else
    {
        const double percentage = juce::jlimit (0.0, 100.0, NumberText::leadingDouble (text));
        result.down = percentage > 0.0;
        result.value = juce::jlimit (1, 127, (int) roundHalfEven (percentage * 127.0 / 100.0));
    }
    return result;
}

void readJumpWords (const juce::String& text, MeasureInfo& bar)
{
    const auto form = testForm (text);
    if (form.startsWith ("d.c.") || form.startsWith ("dacapo"))
        bar.daCapo = true;
    else if (form.startsWith ("d.s.") || form.startsWith ("dalsegno"))
        bar.dalSegno = true;
    else if (form == "fine")
        bar.fine = true;
    else if (form.startsWith ("tocoda"))
        bar.toCoda = true;
    else if (form == "coda")
        bar.coda = true;
}

void readPedalMarks (const XmlReader::Node& element, int position, int staff, bool (&pedalDown)[3], Measure& measure)
{
    const auto* sound = soundOf (element);
    PedalSoundValue values[3];
    if (sound != nullptr)
        for (int type = 0; type < 3; ++type)
            if (sound->hasAttribute (pedalAttributes[type]))
                values[type] = readPedalSoundValue (sound->getStringAttribute (pedalAttributes[type]));

    bool seen[3] { false, false, false };
    auto add = [&] (Pedal pedal)
    {
        pedal.position = position;
        pedal.staff = staff;
        const auto& attribute = values[pedal.pedal];
        if (attribute.present && attribute.down && pedal.action != PedalAction::up)
            pedal.value = attribute.value;
        seen[pedal.pedal] = true;
        if (pedal.sound)
            pedalDown[pedal.pedal] = pedal.action != PedalAction::up;
        measure.pedals.push_back (pedal);
    };

    if (hasTag (element, "direction"))
    {
        for (auto* directionType : children (element, "direction-type"))
        {
            for (auto* mark : children (*directionType, "pedal"))
            {
                Pedal pedal;
                pedal.line = mark->getStringAttribute ("line") == "yes";
                pedal.sign = mark->hasAttribute ("sign") ? mark->getStringAttribute ("sign") == "yes" : ! pedal.line;
                pedal.visible = true;
                pedal.sound = true;
                pedal.value = 127;
                const auto type = mark->getStringAttribute ("type");
                if (type == "start")
                {
                    pedal.pedal = PedalType::damper;
                    pedal.action = PedalAction::down;
                }
                else if (type == "sostenuto")
                {
                    pedal.pedal = PedalType::sostenuto;
                    pedal.action = PedalAction::down;
                }
                else if (type == "change")
                {
                    pedal.pedal = PedalType::damper;
                    pedal.action = PedalAction::change;
                }
                else if (type == "resume")
                {
                    pedal.pedal = PedalType::damper;
                    pedal.action = PedalAction::down;
                    pedal.sound = false;
                }
                else if (type == "stop" || type == "discontinue")
                {
                    pedal.action = PedalAction::up;
                    pedal.sound = type == "stop";
                    const bool sostenutoUp = values[PedalType::sostenuto].present && ! values[PedalType::sostenuto].down;
                    const bool onlySostenutoDown = ! values[PedalType::damper].present && ! pedalDown[PedalType::damper]
                                                   && pedalDown[PedalType::sostenuto];
                    pedal.pedal = sostenutoUp || onlySostenutoDown ? PedalType::sostenuto : PedalType::damper;
                }
                else
                {
                    continue;
                }
                add (pedal);
            }
        }

        for (auto* directionType : children (element, "direction-type"))
        {
            for (auto* words : children (*directionType, "words"))
            {
                const auto form = testForm (words->getAllSubText().trim());
                Pedal pedal;
                if (form == "ped." || form == "ped")
                    pedal.pedal = PedalType::damper, pedal.action = PedalAction::down;
                else if (form == "*")
                    pedal.pedal = PedalType::damper, pedal.action = PedalAction::up;
                else if (form.startsWith ("sost"))
                    pedal.pedal = PedalType::sostenuto, pedal.action = PedalAction::down;
                else if (form == "unacorda" || form == "u.c.")
                    pedal.pedal = PedalType::soft, pedal.action = PedalAction::down;
                else if (form == "trecorde" || form == "t.c." || form == "tuttelecorde")
                    pedal.pedal = PedalType::soft, pedal.action = PedalAction::up;
                else
                    continue;
                pedal.line = false;
                pedal.sign = true;
                pedal.visible = true;
                pedal.sound = true;
                pedal.value = 127;
                add (pedal);
            }
        }
    }

    for (int type = 0; type < 3; ++type)
    {
        if (! values[type].present || seen[type])
            continue;
        Pedal pedal;
        pedal.pedal = type;
        pedal.action = values[type].down ? PedalAction::down : PedalAction::up;
        pedal.value = values[type].down ? values[type].value : 127;
        pedal.line = false;
        pedal.sign = true;
        pedal.visible = false;
        pedal.sound = true;
        pedal.position = position;
        pedal.staff = staff;
        pedalDown[type] = values[type].down;
        measure.pedals.push_back (pedal);
    }
}

void readDirection (const XmlReader::Node& element, DirectionState& state)
{
    auto& bar = state.bar;
    const auto* sound = soundOf (element);
    bool jumpSound = false;
    if (sound != nullptr)
    {
        if (sound->hasAttribute ("tempo") && ! (bar.tempo > 0.0))
            bar.tempo = NumberText::leadingDouble (sound->getStringAttribute ("tempo"));
        if (sound->hasAttribute ("dynamics"))
            state.velocity = juce::jlimit (1, 127, clampToInt (roundHalfEven (NumberText::leadingDouble (sound->getStringAttribute ("dynamics")) * 90.0 / 100.0)));
        if (sound->hasAttribute ("segno")) bar.segno = true;
        if (sound->hasAttribute ("coda")) bar.coda = true;
        if (sound->hasAttribute ("dacapo")) bar.daCapo = true;
        if (sound->hasAttribute ("dalsegno")) bar.dalSegno = true;
        if (sound->hasAttribute ("fine")) bar.fine = true;
        if (sound->hasAttribute ("tocoda")) bar.toCoda = true;
        jumpSound = sound->hasAttribute ("dacapo") || sound->hasAttribute ("dalsegno") || sound->hasAttribute ("fine")
                    || sound->hasAttribute ("tocoda");
    }

    const int staff = std::max (0, childText (element, "staff").getIntValue() - 1);
    const bool above = element.getStringAttribute ("placement") != "below";
    int position = state.position;
    if (const auto* offset = child (element, "offset"); offset != nullptr && offset->getStringAttribute ("sound") == "yes")
        position = std::max (0, clampToInt ((juce::int64) state.position + durationToTicks (offset->getAllSubText().trim(), state.divisions)));

    readPedalMarks (element, position, staff, state.pedalDown, state.measure);

    if (! hasTag (element, "direction"))
        return;

    auto make = [&] (int kind)
    {
        Direction d;
        d.kind = kind;
        d.position = position;
        d.staff = staff;
        d.above = above;
        return d;
    };

    for (auto* directionType : children (element, "direction-type"))
    {
        if (const auto* metronome = child (*directionType, "metronome"))
        {
            const double perMinute = NumberText::leadingDouble (childText (*metronome, "per-minute"));
            if (! (bar.tempo > 0.0) && perMinute > 0.0)
            {
                const auto unitName = childText (*metronome, "beat-unit");
                double unit = 1.0;
                if (unitName == "whole") unit = 4.0;
                else if (unitName == "half") unit = 2.0;
                else if (unitName == "eighth") unit = 0.5;
                else if (unitName == "16th") unit = 0.25;
                bar.tempo = perMinute * unit * (child (*metronome, "beat-unit-dot") != nullptr ? 1.5 : 1.0);
            }
        }

        if (const auto* dynamics = child (*directionType, "dynamics"))
        {
            if (const auto* first = dynamics->getFirstChildElement())
            {
                juce::String mark;
                if (const auto* other = child (*dynamics, "other-dynamics"))
                    mark = other->getAllSubText().trim();
                else
                    mark = juce::String (juce::CharPointer_UTF8 (first->tag));
                if (mark.isNotEmpty())
                    state.pendingDynamics[staff] = mark;
            }
        }

        for (auto* words : children (*directionType, "words"))
        {
            const auto text = words->getAllSubText().trim();
            if (text.isEmpty() || isPedalWord (testForm (text)))
                continue;
            auto d = make (DirectionKind::words);
            d.text = text;
            d.bold = words->getStringAttribute ("font-weight") == "bold";
            d.italic = words->getStringAttribute ("font-style") == "italic";
            state.measure.directions.push_back (d);
            if (! jumpSound)
                readJumpWords (text, bar);
        }

        for (auto* rehearsal : children (*directionType, "rehearsal"))
        {
            auto d = make (DirectionKind::rehearsal);
            d.text = rehearsal->getAllSubText().trim();
            state.measure.directions.push_back (d);
        }

        if (child (*directionType, "segno") != nullptr)
        {
            state.measure.directions.push_back (make (DirectionKind::segno));
            bar.segno = true;
        }
        if (child (*directionType, "coda") != nullptr)
        {
            state.measure.directions.push_back (make (DirectionKind::coda));
            bar.coda = true;
        }

        if (const auto* wedge = child (*directionType, "wedge"))
        {
            const auto type = wedge->getStringAttribute ("type");
            if (type != "continue")
            {
                auto d = make (type == "crescendo" ? DirectionKind::crescendoStart
                                                   : (type == "diminuendo" ? DirectionKind::diminuendoStart : DirectionKind::hairpinStop));
                d.number = wedge->getIntAttribute ("number", 1);
                state.measure.directions.push_back (d);
            }
        }

        if (const auto* shift = child (*directionType, "octave-shift"))
        {
            const auto type = shift->getStringAttribute ("type");
            if (type != "continue")
            {
                auto d = make (type == "stop" ? DirectionKind::octaveLineStop : DirectionKind::octaveLineStart);
                d.number = shift->getIntAttribute ("number", 1);
                const int size = shift->getIntAttribute ("size", 8);
                if (type == "down")
                    d.octaveShift = size < 15 ? 1 : 2;
                else if (type == "up")
                    d.octaveShift = size < 15 ? -1 : -2;
                state.measure.directions.push_back (d);
            }
        }
    }
}

void applyHairpinVelocities (Document& document)
{
    for (auto& part : document.parts)
    {
        struct Placed
        {
            juce::int64 start;
            Event* event;
        };
        std::vector<Placed> events;
        struct Span
        {
            juce::int64 start, end;
            bool crescendo;
        };
        std::vector<Span> spans;
        std::map<int, std::pair<juce::int64, bool>> open;

        juce::int64 barStart = 0;
        for (size_t i = 0; i < part.measures.size(); ++i)
        {
            auto& measure = part.measures[i];
            for (auto& e : measure.events)
                if (! e.rest)
                    events.push_back ({ barStart + e.start, &e });
            for (const auto& d : measure.directions)
            {
                const juce::int64 at = barStart + d.position;
                if (d.kind == DirectionKind::crescendoStart || d.kind == DirectionKind::diminuendoStart)
                    open[d.number] = { at, d.kind == DirectionKind::crescendoStart };
                else if (d.kind == DirectionKind::hairpinStop)
                    if (auto it = open.find (d.number); it != open.end())
                    {
                        spans.push_back ({ it->second.first, at, it->second.second });
                        open.erase (it);
                    }
            }
            if (i < document.measureInfo.size())
                barStart += document.measureInfo[i].effectiveLength();
        }
        std::stable_sort (events.begin(), events.end(), [] (const Placed& a, const Placed& b) { return a.start < b.start; });

        // nextMarked[i]: the first event at or after i that carries a dynamic mark.
        std::vector<size_t> nextMarked (events.size());
        for (size_t i = events.size(); i-- > 0;)
            nextMarked[i] = events[i].event->dynamics.isNotEmpty() ? i : (i + 1 < events.size() ? nextMarked[i + 1] : events.size());

        for (const auto& span : spans)
        {
            if (! (span.start < span.end))
                continue;
            // Binary searches keep many hairpins over many notes from costing quadratic time.
            auto byStart = [] (const Placed& placed, juce::int64 tick) { return placed.start < tick; };
            const auto afterStart = std::upper_bound (events.begin(), events.end(), span.start,
                                                      [] (juce::int64 tick, const Placed& placed) { return tick < placed.start; });
            const int h = afterStart == events.begin() ? 80 : std::prev (afterStart)->event->velocity;
            const auto from = (size_t) (std::lower_bound (events.begin(), events.end(), span.end, byStart) - events.begin());
            const size_t marked = from < events.size() ? nextMarked[from] : events.size();
            int target = marked < events.size() ? events[marked].event->velocity : -1;
            if (target < 0 || (span.crescendo ? target <= h : target >= h))
                target = juce::jlimit (20, 127, span.crescendo ? h + 18 : h - 18);
            const auto endOfSpan = std::lower_bound (afterStart, events.end(), span.end, byStart);
            for (auto it = afterStart; it != endOfSpan; ++it)
                if (auto& placed = *it; placed.event->dynamics.isEmpty())
                    placed.event->velocity = clampToInt (roundHalfEven ((double) (placed.start - span.start) * (target - h)
                                                                         / (double) (span.end - span.start) + h));
        }
    }
}
} // namespace Score::XmlRead
