#include "model/InstrumentNormalise.h"

#include "model/MusicProject.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace
{
juce::String gmName (int program)
{
    if (const char* name = juce::MidiMessage::getGMInstrumentName (program))
        return juce::String (name);
    return {};
}

bool needsConversion (const MusicInstrument& instrument)
{
    const auto kind = instrument.kind.trim();
    if (kind.equalsIgnoreCase ("vst") || kind.equalsIgnoreCase ("vst2"))
        return true;

    const auto id = instrument.pluginId.trim();
    if (id.isEmpty() || id.startsWithIgnoreCase ("VST3-"))
        return false;

    return id.startsWithIgnoreCase ("VST-") || id.endsWithIgnoreCase (".dll");
}
} // namespace

int findGeneralMidiProgram (const juce::String& name)
{
    const auto wanted = name.trim();
    if (wanted.isEmpty())
        return -1;

    for (int program = 0; program < 128; ++program)
        if (gmName (program).equalsIgnoreCase (wanted))
            return program;

    int found = -1;
    for (int program = 0; program < 128; ++program)
    {
        if (gmName (program).containsIgnoreCase (wanted))
        {
            if (found >= 0)
                return -1;
            found = program;
        }
    }
    return found;
}

void normaliseInstrument (MusicInstrument& instrument)
{
    if (! needsConversion (instrument))
        return;

    const bool wasDrumChannel = instrument.midiChannel == 10;

    instrument.kind = "builtin_synth";
    instrument.pluginId = {};
    instrument.pluginProgramName = {};
    instrument.pluginProgramIndex = -1;
    instrument.clearPluginState();
    instrument.midiChannel = juce::jlimit (1, 16, instrument.midiChannel);

    const auto preset = instrument.preset.trim();

    if (wasDrumChannel)
    {
        instrument.gmProgram = -1;
        instrument.preset = preset.isNotEmpty() ? preset : juce::String ("GM Drums");
        return;
    }

    const int program = findGeneralMidiProgram (preset);
    if (program >= 0)
        instrument.gmProgram = program;
    else if (instrument.gmProgram < 0)
        instrument.gmProgram = 0;

    instrument.preset = preset.isNotEmpty() ? preset : gmName (instrument.gmProgram);
}

int effectiveMidiChannel (const MusicInstrument& instrument)
{
    if (instrument.kind == "vst3" || instrument.kind == "vst")
        return 1;
    return juce::jlimit (1, 16, instrument.midiChannel);
}

void MusicInstrument::normalise() { normaliseInstrument (*this); }

int MusicInstrument::effectiveMidiChannel() const { return ::effectiveMidiChannel (*this); }

void giveDrumChannelTheDrumsRole (Track& track)
{
    if (track.instrument.kind == "builtin_synth" && track.instrument.midiChannel == 10)
        track.role = "drums";
}
