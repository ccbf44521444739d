#pragma once

#include <juce_core/juce_core.h>

// An audio file read for an import or a drop: its checked header values, or the check's error.
struct ImportedAudioFile
{
    juce::File file;
    juce::String error; // "Cannot read audio file ..." when the check failed
    double sampleRate = 0.0;
    int numChannels = 0;
    juce::int64 lengthInSamples = 0;
};
