#pragma once

#include "selftest/SmokeHarness.h"

#include <functional>
#include <memory>

namespace PluginStateRestoreSmoke { class TestInstrument; }

// Nested self-tests of the project self-test: each appends its form A lines to the report it is
// handed and may write files into folder. Message thread; each owns its engine, host and test
// instruments for the length of its run.

// "plugin state is captured into the project", "saved plugin state survives save and reload",
// "rebuild restores saved state into the live instance": a test instrument on track 0 holds 27,
// which is captured, saved to folder/"plugin-state-restore.vlmx" and read back; the live value
// then becomes 83, and a rebuild of the read song must adopt the same instance with 27 restored.
// makeInstrument replaces the test instrument (the runner's own test uses a faulty one).
using SmokeInstrumentFactory = std::function<std::unique_ptr<PluginStateRestoreSmoke::TestInstrument>()>;
bool runPluginStateRestoreSmoke (const juce::File& folder, SmokeReport& report, SmokeInstrumentFactory makeInstrument = {});

// "AI parameter change is applied and confirmed", "unknown AI parameter is refused without
// changes": change requests reach the parameter instrument on track 0 through the engine's
// live-plug-in path, with apply as the tool's apply step.
using SmokeParameterApply = std::function<juce::Result (HostedPlugin&, const juce::String& expectedPluginId,
                                                         const juce::var& request, juce::Array<juce::var>& changed)>;
bool runAiParameterSmoke (const juce::File& folder, SmokeReport& report, SmokeParameterApply apply = applyVerifiedParameterChanges);

// "plugin sound survives state restore" (the "Bright Piano" choice in a 4-byte state restored into
// a fresh instrument), "faulting program change is contained", "preview image fixture has its
// colour and age" (preview pictures of a known colour and age written as a fixture instrument's
// thumbnail file in the application-data folder, which the instrument browser reads, dates and
// draws). Writes nothing into the folder.
bool runPluginSoundSmoke (const juce::File& folder, SmokeReport& report);
