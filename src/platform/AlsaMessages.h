#pragma once

// The ALSA library prints its own errors (a missing sequencer device, say) on standard error.
// While routed, they go to the current juce::Logger instead, one line each; unrouting restores the
// library's default printer. Message thread.
namespace platform
{
void routeAlsaMessagesToLog();
void restoreAlsaMessagePrinter();
}
