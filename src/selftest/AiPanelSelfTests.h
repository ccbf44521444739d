#pragma once

#include "selftest/quor/QuorSelfTests.h"

#include <juce_core/juce_core.h>

class MainComponent;

// The welcome cards fit, scroll and keep their actions, in Japanese and then English; prints one
// "PASS "/"FAIL " line per check (five per language) and writes eight PNGs into folder. False at
// once, with no check line, when the folder cannot be created. Message thread.
bool runAiWelcomeLayoutSmoke (const juce::File& folder);

// The candidate overlay and the conversation give way to the session list, and a session row
// reacts across its width; writes "session-row-states.png" into folder. Prints nothing of its own.
bool runSessionRowStatesSmoke (MainComponent& main, const juce::File& folder);

// The three offline Quor client suites (commands, compositions, HTTP transport), all run in that
// order; true when all three pass.
bool runQuorCompositionSmoke();
