#pragma once

// The sound libraries print their own failures on standard error: ALSA a missing sequencer device
// (snd_seq_hw_open), libjack a server that is not running and its shared-memory clean-up. To a new
// user these read as the program's errors. While routed, they go to the current juce::Logger
// instead, one line each, and are dropped when there is no logger (so late lines at exit stay
// quiet too). Message thread.
namespace platform
{
void routeAlsaMessagesToLog();
void restoreAlsaMessagePrinter();

// Loads libjack (when it is installed) and routes its error and information lines to the log.
// Call before anything opens a JACK client; the library stays loaded. False without libjack.
bool routeJackMessagesToLog();
}
