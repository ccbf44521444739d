#pragma once

#include "score/ScoreNoteSpan.h"

namespace velmora::test
{
inline Score::ScoreNoteSpan span (int start, int end, int pitch = 60, int velocity = 80)
{
    return { start, end, pitch, velocity };
}
} // namespace velmora::test
