#pragma once

#include <optional>

namespace juce
{
class AudioProcessor;
class AudioProcessorParameter;
class File;
class String;
} // namespace juce

// JUCE 7 keeps a hosted VST3 parameter's ParameterInfo flags (and the plug-in's edit controller) to
// itself. They are read once per loaded plug-in into this side table: from the component when it is
// its own controller, else from a controller that the module's factory makes from the component's
// controller class id. The table is keyed by parameter object and checked against the parameter's
// dynamic type and ID, so an entry left behind by a destroyed plug-in never answers for another
// kind of parameter; loading a plug-in replaces any entries at the addresses of its parameters.
// Any thread for the look-up; recording runs plug-in code and belongs on the message thread.

// Reads the flags of every parameter of a VST3 instance (nothing for other formats or processors).
// The module is the description's fileOrIdentifier: a bundle folder or the module file itself. A
// controller that cannot be made leaves the plug-in without entries (its parameters then count as
// writable). Runs plug-in code: only under the fault guard.
void recordVst3ParameterFlags (juce::AudioProcessor& instance, const juce::String& moduleFileOrIdentifier);

// The module file of a VST3 description's fileOrIdentifier: for a bundle folder its
// Contents/<machine>-linux/<name>.so, otherwise the file itself.
juce::File vst3ModuleFile (const juce::String& fileOrIdentifier);

// Pins the module that holds a VST3 instance's component, found from the component's own code
// address without calling into the plug-in: threads a faulted plug-in started may still run its code
// when JUCE closes its modules at shutdown. False for other formats or when no module was found.
bool keepVst3ModuleLoaded (const juce::AudioProcessor& processor);
// The module file keepVst3ModuleLoaded pins, found the same way; none for other formats.
juce::File vst3ModuleOfInstance (const juce::AudioProcessor& processor);

// kIsReadOnly (bit 1) or kIsHidden (bit 4): the host must not write the parameter.
constexpr bool vst3FlagsMarkReadOnly (int flags) noexcept { return (flags & 0x12) != 0; }

// The recorded ParameterInfo flags of a VST3 parameter; empty when none were recorded for it.
std::optional<int> findVst3ParameterFlags (const juce::AudioProcessorParameter& parameter);
