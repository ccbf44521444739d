#pragma once

#include <juce_core/juce_core.h>

struct MusicInstrument;

// Makes an instrument playable by this program: a legacy VST 2 instrument (kind "vst" or "vst2",
// or an id starting with "VST-" or ending in ".dll") becomes a built-in synth instrument with the
// General MIDI program found from its preset name; VST 3 and built-in instruments stay as they are.
void normaliseInstrument (MusicInstrument& instrument);

// The General MIDI program whose name equals the trimmed text (letter case ignored), else the one
// program whose name contains it; -1 when none, several, or the text is empty.
int findGeneralMidiProgram (const juce::String& name);

// The channel an instrument listens on: 1 for plug-in kinds ("vst3", "vst"), else its midiChannel
// limited to 1..16.
int effectiveMidiChannel (const MusicInstrument& instrument);
// The same channel under the name the live MIDI input uses.
inline int liveInputChannel (const MusicInstrument& instrument) { return effectiveMidiChannel (instrument); }

struct Track;

// A built-in-synth track whose instrument is on channel 10 plays the drum kit: it gets the role
// "drums" (the drum sequencer opens for it), as a new track on that channel does. Every road that
// gives a track an instrument calls this; other tracks keep their role.
void giveDrumChannelTheDrumsRole (Track& track);
