#pragma once

namespace Score
{
struct Document;

// Repairs a freshly filled document in place so that every consumer can rely on its
// invariants: at least one bar; every part with 1..4 staves, one clef per staff and one
// measure per bar; staves, voices, positions and pedal values in range; marks sorted by
// position and events by (staff, voice, start), both stably; pitches ascending; every staff
// of every bar holding at least one event. MeasureInfo records, durations, note values, ties,
// tuplets, slurs, grace notes, lyrics and the content of marks stay as the producer made them.
// Never fails; touches nothing but the document; any thread.
void normaliseDocument (Document& document);
} // namespace Score
