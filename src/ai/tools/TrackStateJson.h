#pragma once

#include <juce_core/juce_core.h>

struct Track;
struct FxSlot;

namespace DawOperations
{
// One track as the song-state report writes it: id, name, role, volume, pan, muted, solo,
// instrument (without plug-in state), clips (MIDI, then audio, then video), eq, comp, delay,
// reverb, the MIDI mixer values, the automation flags and the insert chain ("fx"). Reads only.
juce::var trackStateJson (const Track& track);

// One insert slot of a chain as the report lists it: fxSlot (1-based), pluginId, name, bypass.
juce::var fxSlotStateJson (const FxSlot& slot, int position);
} // namespace DawOperations
