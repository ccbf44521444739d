#pragma once

#include <juce_core/juce_core.h>

#include <optional>

struct Track;

// Argument readers of the chat tools: each takes the call's arguments and gives a typed request,
// or the refusal text the handler shows. Readers only read; the track is resolved before them
// (checkToolTrackReference). Window-free; any thread.

// set_volume: whichever of volume (0..2), pan (-1..1), mute and solo are present, whatever their
// value (a null volume is 0).
struct SetVolumeRequest
{
    std::optional<float> volume, pan;
    std::optional<bool> mute, solo;
};

// Empty on success; else "set_volume: provide at least one of volume, pan, mute, or solo." (in the
// interface language).
juce::String readSetVolumeArguments (const juce::var& arguments, SetVolumeRequest& request);

// Applies the request to the track in the order volume, pan, mute, solo and returns the summary
// ("volume=0.50 pan=-1.00 mute=on solo=off", only the pieces given).
juce::String applySetVolumeRequest (Track& track, const SetVolumeRequest& request);

// rename_track: the trimmed name, a text of 1 to 128 characters on one line. Empty on success;
// else "rename_track: name must be a single line of 1-128 characters.".
juce::String readRenameTrackArguments (const juce::var& arguments, juce::String& name);
