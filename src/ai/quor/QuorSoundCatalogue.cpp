#include "ai/quor/QuorSoundCatalogue.h"

#include "model/RecentInstrumentStore.h"
#include "model/VstCollectionStore.h"
#include "plugins/PluginLookup.h"
#include "plugins/PluginSounds.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace QuorCommands
{
namespace
{
// VST2 instruments are never offered; stored instruments spell that kind "vst" or "vst2".
bool isVst2 (const MusicInstrument& instrument)
{
    return instrument.kind == "vst" || instrument.kind == "vst2";
}

juce::String sourceOf (const MusicInstrument& instrument)
{
    return instrument.kind == "builtin_synth" ? juce::String ("builtin-gm") : instrument.pluginId;
}

juce::var objectWith (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        object->setProperty (name, value);
    return juce::var (object);
}

SoundChoice makeChoice (juce::String label, juce::String tool, juce::var args, juce::String group,
                        const MusicInstrument& instrument)
{
    SoundChoice choice;
    choice.label = std::move (label);
    choice.tool = std::move (tool);
    choice.args = std::move (args);
    choice.sourceKey = sourceOf (instrument);
    choice.group = std::move (group);
    choice.instrument = instrument;
    return choice;
}

// Tool and args text; a newline cannot occur in a tool name, so the pair is unambiguous.
juce::String identityOf (const SoundChoice& choice)
{
    return choice.tool + "\n" + juce::JSON::toString (choice.args, false, 15);
}
} // namespace

SoundChoiceAppender::SoundChoiceAppender (std::vector<SoundChoice>& target) : choices (target)
{
    for (const auto& existing : choices)
        seen.insert (identityOf (existing));
}

void SoundChoiceAppender::append (SoundChoice choice)
{
    if (seen.insert (identityOf (choice)).second)
        choices.push_back (std::move (choice));
}

void appendFavouriteSoundChoices (SoundChoiceAppender& choices)
{
    RecentInstrumentStore store;
    if (! store.load())
        return;
    for (const auto& favourite : store.getFavorites())
    {
        const auto& instrument = favourite.instrument;
        if (isVst2 (instrument))
            continue;
        const auto name = instrumentDisplayName (instrument);
        choices.append (makeChoice ("Favorite: " + name, "set_instrument",
                                                      objectWith ({ { "favoriteLabel", name } }), instrument.preset, instrument));
    }
}

void appendSavedPatchSoundChoices (SoundChoiceAppender& choices)
{
    VstCollectionStore store;
    if (! store.load())
        return;
    for (const auto& collection : store.collections)
        for (const auto& entry : collection.entries)
        {
            if (isVst2 (entry.instrument))
                continue;
            choices.append (makeChoice ("Saved patch: " + entry.label + " / " + entry.instrument.preset,
                                                          "set_instrument", objectWith ({ { "collectionLabel", entry.label } }),
                                                          entry.instrument.preset, entry.instrument));
        }
}

void appendPluginSoundChoices (SoundChoiceAppender& choices, const PluginHost& pluginHost, const LiveSoundNames& liveSounds)
{
    for (const auto& description : getInstrumentDescriptions (pluginHost))
    {
        if (! description.isInstrument || ! description.pluginFormatName.equalsIgnoreCase ("VST3"))
            continue;

        const auto identifier = description.createIdentifierString();
        MusicInstrument instrument;
        instrument.kind = "vst3";
        instrument.preset = description.name;
        instrument.pluginId = identifier;
        instrument.pluginProgramIndex = -1;
        instrument.midiChannel = 1;
        instrument.gmProgram = instrument.gmBankMsb = instrument.gmBankLsb = -1;

        choices.append (makeChoice (description.name + " / current or default patch (internal sound unverified)",
                                                      "change_vst", objectWith ({ { "pluginName", identifier } }),
                                                      description.name, instrument));

        // Cached names, then live ones; the first of equal names (case-sensitive) is kept.
        juce::StringArray soundNames;
        for (const auto& name : findCachedSounds (pluginHost, identifier).names)
            soundNames.addIfNotAlreadyThere (name);
        if (liveSounds)
            for (const auto& name : liveSounds (identifier))
                soundNames.addIfNotAlreadyThere (name);

        for (const auto& soundName : soundNames)
        {
            if (soundName.trim().isEmpty())
                continue;
            auto sound = instrument;
            sound.pluginProgramName = soundName;
            sound.pluginProgramIndex = -1;
            choices.append (makeChoice (description.name + " / " + soundName, "change_vst",
                                                          objectWith ({ { "pluginName", identifier }, { "soundName", soundName } }),
                                                          description.name, sound));
        }
    }
}

void appendGeneralMidiSoundChoices (SoundChoiceAppender& choices)
{
    const juce::String group ("Built-in GM (use when requested or no suitable VST exists)");
    for (int program = 0; program <= 128; ++program)
    {
        const bool drums = program == 128;
        const auto instrument = drums ? MusicInstrument::gmDrums() : MusicInstrument::builtinSynth (program);
        const juce::String preset = drums ? juce::String ("GM Drums") : juce::String (juce::MidiMessage::getGMInstrumentName (program));
        choices.append (makeChoice ("Built-in: " + preset, "set_instrument",
                                                      objectWith ({ { "gmProgram", drums ? -1 : program },
                                                                    { "instrumentPreset", preset } }),
                                                      group, instrument));
    }
}

} // namespace QuorCommands

void addSoundChoice (std::vector<SoundChoice>& choices, const juce::String& label, const juce::String& tool,
                     const juce::var& args, const MusicInstrument& instrument, const juce::String& group)
{
    QuorCommands::SoundChoiceAppender (choices).append (QuorCommands::makeChoice (label, tool, args, group, instrument));
}

namespace QuorCommands
{
std::vector<SoundChoice> collectSoundAssignmentControls (const PluginHost* pluginHost)
{
    std::vector<SoundChoice> list;
    SoundChoiceAppender choices (list);
    appendFavouriteSoundChoices (choices);
    appendSavedPatchSoundChoices (choices);
    if (pluginHost != nullptr)
        appendPluginSoundChoices (choices, *pluginHost);
    appendGeneralMidiSoundChoices (choices);
    return list;
}
} // namespace QuorCommands
