#pragma once

#include "model/MusicProject.h"

#include <random>

namespace velmora::bench
{
// A note of random pitch (36..95), start (0..1899), length (30..509) and velocity (1..127), drawn
// in that order: the big generated songs of the benchmarks are made of these.
inline Note randomNote (std::mt19937& rng)
{
    Note note;
    note.id = createProjectId();
    note.pitch = 36 + (int) (rng() % 60);
    note.startTick = (int) (rng() % 1900);
    note.durationTick = 30 + (int) (rng() % 480);
    note.velocity = 1 + (int) (rng() % 127);
    return note;
}
} // namespace velmora::bench
