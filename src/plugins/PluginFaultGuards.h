#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace juce
{
class Component;
}

// Fault guards around single calls into in-process plug-in code. Each clears `faulted`, makes its
// one call inside FaultGuard (hardware faults) with every thrown exception caught as well, and
// sets `faulted` when either happened; the result is then null or false. A fault abandons the
// plug-in call midway, so whatever it was building is leaked rather than destroyed.

// The format's instance creation, run on the calling thread when it is the message thread (or no
// message manager exists) and otherwise posted to the message thread and waited for, which is
// where JUCE's VST3 hosting creates instances.
std::unique_ptr<juce::AudioPluginInstance> createInstanceUnderSehGuard (juce::AudioPluginFormatManager& formats,
                                                                        const juce::PluginDescription& description,
                                                                        double sampleRate, int blockSize,
                                                                        juce::String& errorMessage, bool& faulted);

juce::AudioProcessorEditor* createEditorUnderSehGuard (juce::AudioProcessor& processor, bool& faulted);

void setVisibleUnderSehGuard (juce::Component& window, bool& faulted);

// The restore, tried in a forked copy first (PluginLoading.cpp); when it is refused for a reason
// other than a fault, `refusal` (when given) receives the line that says why.
bool setStateUnderSehGuard (juce::AudioProcessor& processor, const void* data, int size, bool& faulted,
                            juce::String* refusal = nullptr);

bool selectProgramUnderSehGuard (juce::AudioProcessor& processor, int requestedIndex, const juce::String& requestedName,
                                 int& selectedIndex, juce::String& selectedName, juce::String& error, bool& faulted);

bool scanAndAddFileUnderSehGuard (juce::KnownPluginList& knownList, const juce::String& fileOrIdentifier,
                                  bool dontRescanIfAlreadyInList, juce::OwnedArray<juce::PluginDescription>& typesFound,
                                  juce::AudioPluginFormat& format, bool& faulted);

// Any other single call into an in-process plug-in's code on the message thread (preparation,
// release, bus layout, parameter values, state reads): true when it ran to the end.
bool callPluginUnderSehGuard (const std::function<void()>& call);

// Destroys the instance (the destructor is plug-in code). When its destruction faults or throws,
// what is left of it is kept: never called or destroyed again, its module kept loaded; the log
// names it once and the result is false.
bool destroyPluginUnderSehGuard (std::unique_ptr<juce::AudioProcessor> plugin);
