#pragma once

#include <juce_core/juce_core.h>

class MainComponent;

// Broken-on-purpose switches of the run; the defaults are the real check.
struct AudioSettingsMockOptions
{
    int firstOutputChannel = 2; // zero-based: the pair 2 and 3 are the physical outputs 3 and 4
};

// The audio settings page and the output routing on mock devices, without hardware: the editor's
// device manager gets an "ASIO" test type (four outputs, a forced 441-sample buffer) and a
// "Windows Audio" one in place of its own types; the physical outputs 3 and 4 are chosen, a test
// tone is rendered through one engine callback, the real settings content is walked and its
// driver-settings button pressed, and "audio-settings-v10.png" is written into folder (created
// when missing). Prints "PASS <label>" or "FAIL <label>" per check, then "Audio settings v10
// smoke: PASS" or "... FAIL"; true when every check passed and the image was written. The mock
// types stay installed afterwards, the ASIO device current on the chosen outputs. Message thread.
bool runAudioSettingsMockSmoke (MainComponent& editor, const juce::File& folder, AudioSettingsMockOptions options = {});
