#pragma once

struct QuorCommandPlan;
class MusicProject;

namespace QuorCommands
{
// Rewrites the plan's target tracks of the active tab in place, with no further question:
// accompaniment re-harmonised onto the plan's eight-bar palettes (harmony), orchestral programs,
// phrase-shaped velocities, registers and lengths (orchestral). Melody pitches, note positions
// and the song's length stay. Returns the number of edited tracks; 0, with nothing changed, when
// a target is also listed by another tab. Runs on a copy that the caller commits.
int applyEditMusic (MusicProject& project, const QuorCommandPlan& plan);
} // namespace QuorCommands
