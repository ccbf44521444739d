#pragma once

#include "plugins/HostedPlugin.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <sys/types.h>

// Plug-ins that run in a worker process of their own. For them the plug-in host creates a proxy:
// a juce::AudioPluginInstance in this process that forwards every call to the worker (the same
// executable started with "--plugin-audio-worker") through shared memory. A crash, hang or fault
// of the plug-in ends or stalls only the worker; the proxy then renders silence and reports the
// failure. A failed proxy is never restarted: load the plug-in again for a new one.
//
// Threads: processBlock runs on the audio thread (never waits for the proxy's lock in realtime
// mode) or on an offline render thread (non-realtime mode, waits). Every other operation runs on
// the message thread. hasFailed and describeFailure may be called from any thread.
namespace IsolatedPlugin
{
// The isolation rule: the description's name or file path contains "Loopcloud" (any case).
bool shouldIsolate (const juce::PluginDescription&);

// Starts a worker, loads the plug-in in it and returns the proxy. Null on failure, with the
// launch's error text ("Could not create isolated plugin transport.", "Could not start isolated
// plugin process.", "Could not contain isolated plugin process.", "Plugin crashed or failed while
// loading in its isolated process."). Message thread.
std::unique_ptr<juce::AudioPluginInstance> createIsolatedPlugin (const juce::PluginDescription&,
                                                                 double sampleRate,
                                                                 int blockSize,
                                                                 juce::String& error);

bool isIsolated (PluginIdentity);

// True for a proxy that failed or whose worker has ended; false for any other processor.
// Any thread, the audio thread included (no lock, no allocation).
bool hasFailed (PluginIdentity);

// True for a proxy whose last setStateInformation was not applied in the worker (the worker's safe
// restore refused it: it faulted in a copy there, or could not be read or tried), or could not be
// handed over; false for any other processor. Message thread.
bool refusedLastState (PluginIdentity);

// "Plugin worker exited (code 62).", "Plugin worker did not respond within the recovery
// timeout.", "Plugin worker failed or returned invalid audio data." or, for a worker that a
// signal killed, "Plugin worker crashed (signal 11, SIGSEGV).". Empty for other processors.
juce::String describeFailure (PluginIdentity);

// Makes the worker apply parameter values written since the last confirmation and report them
// back. Ok for other processors. Message thread.
juce::Result confirmParameterChanges (juce::AudioProcessor*);

// Shows the plug-in's editor as a window of the worker process. Message thread.
bool openEditor (juce::AudioProcessor*);

// Closes the worker editor windows of every live proxy. Message thread.
void closeAllEditors();

// The first live proxy whose worker shows an editor window, or null.
PluginIdentity findProxyWithOpenEditor();

// Diagnostics of a proxy (0 / empty for other processors): the worker's process id (its process
// group id too) and the exchange folder.
pid_t workerProcessId (const juce::AudioProcessor*);
juce::File exchangeFolder (const juce::AudioProcessor*);
} // namespace IsolatedPlugin

// Sets input and output bus 0 to stereo and disables every other bus; when the processor refuses
// that, only the other buses are disabled. True when the processor then needs at most two
// channels in each direction (callers refuse it otherwise). Message thread.
bool configureStereoBusLayout (juce::AudioProcessor&);
