#pragma once

namespace juce
{
class XmlElement;
}

// The shared-mode device type that starts with a large buffer when nothing else was chosen.
inline constexpr const char* windowsAudioTypeName = "Windows Audio";
inline constexpr int windowsAudioBufferSize = 2048;

// A saved device state (null: nothing) of the type "Windows Audio" (case-sensitive) without an
// "audioDeviceBufferSize" attribute gets "2048". The engine applies it to its saved state at
// start-up; the device tests apply it to theirs.
void applyWindowsAudioBufferDefault (juce::XmlElement* state);
