#include "editor/InstrumentAssignment.h"
#include "plugins/PluginFaultGuards.h"

#include "model/MusicProject.h"
#include "plugins/PluginHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
juce::String gmProgramName (int program)
{
    if (program >= 0 && program < 128)
        if (const char* name = juce::MidiMessage::getGMInstrumentName (program))
            return juce::String (name);
    return "Built-in Synth";
}
} // namespace

bool isSameVstProductSelection (const MusicInstrument& current, const MusicInstrument& requested)
{
    return current.kind == "vst3" && requested.kind == "vst3" && current.pluginId.isNotEmpty()
           && current.pluginId.equalsIgnoreCase (requested.pluginId) && requested.state.isEmpty()
           && requested.parameterState.empty() && requested.pluginProgramIndex < 0
           && requested.pluginProgramName.isEmpty();
}

void renameTrackAfterInstrument (Track& track, const juce::String& previousPreset)
{
    const auto name = track.name.trim();
    const auto lower = name.toLowerCase();
    const auto previous = previousPreset.trim();
    const bool generic = lower.isEmpty() || lower.startsWith ("track ") || lower.startsWith ("midi track")
                         || lower == "new track" || lower == "instrument";
    if (! generic && ! (previous.isNotEmpty() && previous.equalsIgnoreCase (name)))
        return;

    const auto& instrument = track.instrument;
    auto newName = instrument.preset.trim();
    if (newName.isEmpty())
    {
        if (instrument.kind == "builtin_synth")
            newName = "Built-in Synth";
        else if (instrument.kind == "vst3")
            newName = "VST3 Instrument";
        else if (instrument.kind == "vst")
            newName = "VST Instrument";
        else
            newName = "Instrument";
    }
    track.name = newName;
}

juce::Result applyProgramSelection (MusicInstrument& instrument, int program, int bankMsb, int bankLsb,
                                    juce::AudioProcessor* processor)
{
    if (program >= 128)
        return juce::Result::fail ("Invalid MIDI program");

    if (instrument.kind == "builtin_synth")
    {
        instrument.gmProgram = program;
        if (bankMsb >= 0)
            instrument.gmBankMsb = bankMsb;
        if (bankLsb >= 0)
            instrument.gmBankLsb = bankLsb;
        instrument.preset = gmProgramName (program);
        return juce::Result::ok();
    }

    if (instrument.kind == "vst3" && processor != nullptr && program >= 0 && program < processor->getNumPrograms())
    {
        int selected = -1;
        juce::MemoryBlock state;
        if (! callPluginUnderSehGuard ([&] { processor->setCurrentProgram (program); selected = processor->getCurrentProgram(); }))
            return juce::Result::fail ("Plugin crashed while changing its program");
        if (selected < 0 || selected >= processor->getNumPrograms())
            return juce::Result::fail ("Plugin did not report a valid program");
        if (! callPluginUnderSehGuard ([&] { processor->getStateInformation (state); }))
            return juce::Result::fail ("Plugin crashed while writing its settings");
        instrument.pluginProgramIndex = selected;
        instrument.pluginProgramName = processor->getProgramName (selected);
        instrument.clearPluginState();
        instrument.state = std::move (state);
        instrument.statePluginId = instrument.pluginId;
        return juce::Result::ok();
    }

    return juce::Result::fail ("Program is unavailable");
}

void replaceMidiOnlyInstruments (MusicProject& project)
{
    for (size_t i = 0; i < project.tracks.size(); ++i)
    {
        const auto& current = std::as_const (project.tracks)[i].instrument;
        if (current.kind != "vst3" || ! current.pluginId.containsIgnoreCase ("InstaComposer"))
            continue;

        auto& instrument = project.tracks[i].instrument;
        instrument.kind = "builtin_synth";
        instrument.pluginId = {};
        instrument.pluginProgramName = {};
        instrument.pluginProgramIndex = -1;
        instrument.clearPluginState();
        instrument.preset = "Built-in Synth";
        juce::Logger::writeToLog ("AI compose: replaced MIDI-only InstaComposer 2 with built-in sound.");
    }
}
