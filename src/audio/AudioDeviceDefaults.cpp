#include "audio/AudioDeviceDefaults.h"

#include <juce_core/juce_core.h>

void applyWindowsAudioBufferDefault (juce::XmlElement* state)
{
    if (state != nullptr && state->getStringAttribute ("deviceType") == windowsAudioTypeName
        && ! state->hasAttribute ("audioDeviceBufferSize"))
        state->setAttribute ("audioDeviceBufferSize", juce::String (windowsAudioBufferSize));
}
