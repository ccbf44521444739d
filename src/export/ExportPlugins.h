#pragma once

#include "export/AudioExportSettings.h"
#include "export/ExportPluginLifecycle.h"
#include "plugins/HostedPlugin.h"

#include <memory>
#include <vector>

class PluginHost;
class TrackProcessor;
struct Track;
struct FxSlot;

// The plug-ins and track processors of one offline render, built from the project data for that
// render only. Everything that creates, prepares or warms up a plug-in runs on the message thread
// (through ExportPluginLifecycle when called elsewhere). A track never gets another instrument than
// its own: an instrument that is not found gives the instrumentNotFoundMessage warning, every other
// instrument problem the instrumentFailureMessage one. Every call
// into a plug-in here goes through its HostedPlugin owner; an instance that faults is kept (never
// called or destroyed again) and the creation fails.

// uiText "Instrument plugin failed during export for track '<name>'; export was stopped without
// substituting another instrument."
juce::String instrumentFailureMessage (const juce::String& trackName);
// uiText "Instrument plugin not found for track '<name>'; it is not installed in a plug-in folder. The
// export was stopped without substituting another instrument." (not scanned, outside the folders, gone)
juce::String instrumentNotFoundMessage (const juce::String& trackName);
// uiText "The instrument plug-in of track '<name>' crashed while rendering, so the export was stopped."
juce::String instrumentCrashMessage (const juce::String& trackName);
// uiText "The effect plug-in '<effect>' of track '<track>' crashed while rendering. The export was stopped."
juce::String insertCrashMessage (const juce::String& effectName, const juce::String& trackName);
// uiText "Skipped FX '" + name + "': " + reason
juce::String skippedEffectMessage (const juce::String& name, const juce::String& reason);

// Whether the track's instrument can be used: VST2 instruments never; kinds other than "vst3"
// need no plug-in; a "vst3" one must be a known VST3 instrument (description filled then).
bool isInstrumentAvailableForExport (const Track& track, PluginHost* host, juce::PluginDescription& description);

// The track's "vst3" / "vst" instrument, prepared, with its saved state or sound; empty for other
// kinds (no warning) and on any failure (instrumentFailureMessage added to warnings). Released on
// the message thread. Any thread.
ExportOwned<HostedPlugin> createExportInstrument (const Track& track, PluginHost* host, double sampleRate, int blockSize,
                                                  juce::StringArray& warnings);

// A prepared TrackProcessor with the track's mixer values, built-in effects and insert plug-ins.
// Never fails; missing inserts leave warnings (and empty slots).
std::unique_ptr<TrackProcessor> createExportTrackProcessor (const Track& track, PluginHost* host,
                                                            double sampleRate, int blockSize,
                                                            juce::StringArray& warnings);

// One entry per slot of the track's fxChain: empty for bypassed slots and for plug-ins that could not
// be found (one warning) or loaded (two warnings). Message thread.
std::vector<HostedPlugin> createExportInsertEffects (const Track& track, PluginHost* host, double sampleRate, int blockSize,
                                                     juce::StringArray& warnings);

// A master-chain effect, stereo, prepared, with the slot's state or parameter values; empty with
// error set when it cannot be loaded, needs more than two channels or crashed while being
// prepared. Message thread.
HostedPlugin createExportMasterEffect (PluginHost& host, const juce::PluginDescription& description,
                                       const AudioExportSettings& settings, int blockSize, juce::String& error,
                                       const FxSlot& slot);

// Runs every instrument (null entries skipped) on silence for instrumentWarmUpMilliseconds(),
// dispatching messages for 20 ms between passes, so that instruments that load their sounds in the
// background are ready. False when cancelled or an isolated instrument failed; when one faulted in
// its block, faultedIndex (when given) is set to its index. Message thread.
std::unique_ptr<bool> warmUpInstrumentPlugins (const std::vector<HostedPlugin*>& instruments, int blockSize,
                                               const AudioExportSettings& settings, int* faultedIndex = nullptr);

// The warm-up duration: 2000 ms unless a test shortened it. Any thread.
double instrumentWarmUpMilliseconds() noexcept;
void setInstrumentWarmUpMilliseconds (double milliseconds) noexcept;
