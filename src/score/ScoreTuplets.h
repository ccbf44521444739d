#pragma once

#include "score/ScoreDocument.h"

namespace Score
{
// Where the tuplet brackets of one voice begin and end. Feed the events of one run (one staff and
// voice of one bar) in order, with the event that follows in the same run; a new run starts with a
// fresh object or reset().
//
// A bracket starts at a tuplet event when none is open; its span is normalNotes of its first
// event's type. It stops at the event that brings it to the span or beyond, and at the last tuplet
// event before the run ends or changes to plain notes, a whole-bar rest or another ratio, so that
// no bracket is left open (a quarter and an eighth of a triplet followed by plain notes).
class TupletBrackets
{
public:
    struct Marks
    {
        bool inTuplet = false, starts = false, stops = false;
    };

    Marks next (const Event& event, const Event* following);
    void reset() noexcept { progress = 0; }

    static bool isTupletEvent (const Event& event) noexcept
    {
        return event.actualNotes >= 1 && event.normalNotes >= 1 && ! event.measureRest;
    }

private:
    int progress = 0, span = 0;
};
} // namespace Score
