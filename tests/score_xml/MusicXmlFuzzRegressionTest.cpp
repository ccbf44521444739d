#include "FuzzMusicXmlTargets.h"
#include "FuzzReplay.h"

#include <gtest/gtest.h>

using namespace velmora::test;

// Every input a fuzz run of the score reader found (scripts/fuzz.sh keeps them in
// tests/data/fuzz-regressions/musicxml/), and the seeds (hostile prologs among them), through the
// fuzz program's check.
TEST (MusicXmlFuzzFindings, StayFixed)
{
    EXPECT_GE (replayFuzzInputs ("musicxml", velmora::fuzz::musicXmlOneInput), 17);
}
