#pragma once

#include <juce_core/juce_core.h>

// Sends one prompt to the Quor model API the way the panel's command road does, without a window:
// the song from VELMORA_QUOR_PROBE_PROJECT, the synthetic four-track song or an empty song; the
// sounds of the VST3 instrument in VELMORA_TEST_VST3; routes, prints the decision and, for a
// compose decision, plans the song and may write it to VELMORA_QUOR_PROBE_OUTPUT (CR LF). Prints its
// lines on standard output. url is the Quor endpoint (the configured one unless given). False on any
// failure. Message thread; every request blocks it.
bool runQuorLiveProbe (const juce::String& prompt, const juce::String& url = {});

// The probe's prompt from the command line: the text after "--quor-live-probe", trimmed, with one
// pair of enclosing double or single quotes removed.
juce::String quorLiveProbePrompt (const juce::String& commandLine);
