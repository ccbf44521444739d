#pragma once

#include <juce_core/juce_core.h>

namespace juce { class AudioProcessor; }
struct MusicInstrument;
struct Track;
class MusicProject;

// Rules by which a track's instrument is assigned and switched; message thread.

// Gives a generically named track (empty, "New Track", "Instrument", "Track …", "MIDI Track …",
// or the previous preset's name) the name of its already changed instrument.
void renameTrackAfterInstrument (Track& track, const juce::String& previousPreset);

// Whether choosing `requested` for a track playing `current` only picks the same VST3 product again,
// so the loaded plug-in and its sound are kept: both "vst3", the same non-empty plug-in id (paths
// compared ignoring case), and the request brings no state, no parameter values, no program index
// and no program name. The current record's own state and program play no part.
bool isSameVstProductSelection (const MusicInstrument& current, const MusicInstrument& requested);

// Selects a sound by MIDI program: the General MIDI program of a built-in instrument (bank values
// below 0 keep the stored bank), or the program of the loaded VST3 plug-in, whose state is then
// stored. The instrument changes only on success.
juce::Result applyProgramSelection (MusicInstrument& instrument, int program, int bankMsb, int bankLsb,
                                    juce::AudioProcessor* processor);

// Replaces the MIDI-only "InstaComposer" plug-in, which makes no sound, by the built-in synth.
void replaceMidiOnlyInstruments (MusicProject& project);
