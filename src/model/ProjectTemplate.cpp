#include "model/MusicProject.h"

#include <juce_audio_basics/juce_audio_basics.h>

// The new-song template, the empty project and the default instruments.

namespace
{
void resetGlobalSettings (MusicProject& p)
{
    p.version = "1.0.0";
    p.ppq = 480;
    p.tempoBpm = 120.0f;
    p.masterVolume = 1.0f;
    p.numerator = 4;
    p.denominator = 4;
    p.keyRootNote = 0;
    p.scale = "major";
    p.masterEq = {};
    p.masterComp = {};
    p.masterLimiter = {};
    p.masterStereo = {};
    p.masterSaturation = {};

    p.masterFxChain.clear();
    p.loopStartTick = 0;
    p.loopEndTick = 0;
    p.markers.clear();
    p.tracks.clear();
    p.tabs.clear();
    p.activeTabIndex = 0;
    p.agentMetadata = {};
}
} // namespace

void MusicProject::resetToDefaultSong()
{
    resetGlobalSettings (*this);

    addTemplateTrack ("Track 1", "melody", "BBC Symphony Orchestra", 0xFFD88A62, 0.74f, 67, 0);
    addTemplateTrack ("Melody", "chords", "Electric Piano", 0xFF9B6AC9, 0.58f, 60, 1);
    addTemplateTrack ("Drums", "drums", "GM Drums", 0xFF6D98C8, 0.82f, 48, 2);

    normaliseTabs();
}

void MusicProject::clear()
{
    resetGlobalSettings (*this);
    loopEnabled = false;
    ++changeCounter;
    normaliseTabs();
}

void MusicProject::addTemplateTrack (const juce::String& name, const juce::String& role, const juce::String& preset,
                                     juce::uint32 colour, float volume, int basePitch, int seed)
{
    Track track;
    track.id = createProjectId();
    track.name = name;
    track.role = role;
    track.instrument.kind = "builtin_synth";
    track.instrument.preset = preset;
    track.instrument.pluginId.clear();
    track.instrument.pluginProgramName.clear();
    track.instrument.pluginProgramIndex = -1;
    track.instrument.midiChannel = role.equalsIgnoreCase ("drums") ? 10 : 1;
    track.colour = colour;
    track.volume = volume;
    track.pan = 0.0f;

    for (int barIndex : { 0, 2, 4, 6, 8 })
        track.clips.push_back (makeDemoClip (*this, barIndex, basePitch, seed + barIndex));

    tracks.push_back (std::move (track));
}

MidiClip makeDemoClip (const MusicProject& project, int barIndex, int basePitch, int seed)
{
    const int p = project.ppq;

    MidiClip clip;
    clip.id = createProjectId();
    clip.name = "Clip";
    clip.startTick = barIndex * p * 4;
    clip.lengthTick = p * 8;
    clip.clipMuted = false;
    clip.sourceMidi = false;
    clip.notes.reserve (32);

    for (int i = 0; i < 32; ++i)
    {
        Note note;
        note.id = createProjectId();
        note.pitch = basePitch + ((seed * 3 + i * 5) % 14) - 4;
        note.startTick = ((seed + i) % 3) * (p / 24) + i * (p / 4);
        note.durationTick = (i % 4 == 0) ? p / 3 : p / 6;
        note.velocity = ((seed * 11 + i * 7) % 36) + 76;
        note.releaseVelocity = 0;
        note.releaseAsNoteOn = false;
        note.midiOnOrder = 0;
        note.midiOffOrder = 0;
        clip.notes.push_back (std::move (note));
    }

    return clip;
}

//==============================================================================
MusicInstrument MusicInstrument::gmDrums()
{
    MusicInstrument instrument;
    instrument.kind = "builtin_synth";
    instrument.preset = "GM Drums";
    instrument.midiChannel = 10;
    instrument.pluginProgramIndex = -1;
    instrument.gmProgram = -1;
    instrument.gmBankMsb = -1;
    instrument.gmBankLsb = -1;
    return instrument;
}

MusicInstrument MusicInstrument::builtinSynth (int gmProgram)
{
    MusicInstrument instrument;
    instrument.kind = "builtin_synth";
    instrument.midiChannel = 1;
    instrument.pluginProgramIndex = -1;
    instrument.gmBankMsb = -1;
    instrument.gmBankLsb = -1;
    instrument.gmProgram = juce::jlimit (0, 127, gmProgram);

    const auto* name = juce::MidiMessage::getGMInstrumentName (instrument.gmProgram);
    instrument.preset = (name != nullptr && *name != 0) ? juce::String (name) : juce::String ("Built-in Synth");
    return instrument;
}

juce::String instrumentDisplayName (const MusicInstrument& instrument)
{
    const auto preset = instrument.preset.trim();

    if (instrument.kind != "vst3" && instrument.kind != "vst")
        return preset.isNotEmpty() ? preset : juce::String ("Built-in Synth");

    auto text = preset.isNotEmpty() ? preset : instrument.pluginId;
    const auto program = instrument.pluginProgramName.trim();

    if (program.isNotEmpty()
        && ! program.equalsIgnoreCase (text)
        && ! program.equalsIgnoreCase ("Default")
        && ! program.equalsIgnoreCase ("Init"))
        text << " / " << program;

    return text;
}
