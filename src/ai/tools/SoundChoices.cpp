#include "ai/tools/SoundChoices.h"

#include "ai/quor/QuorSoundCatalogue.h"
#include "audio/AudioEngine.h"
#include "model/MusicProject.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSounds.h"

juce::StringArray collectLiveSoundNames (const MusicProject& project, AudioEngine& engine, const juce::String& pluginId)
{
    juce::StringArray names;
    for (int trackIndex = 0; trackIndex < (int) project.tracks.size(); ++trackIndex)
    {
        if (project.tracks[(size_t) trackIndex].instrument.pluginId != pluginId)
            continue;
        // Not loaded: the engine refuses and the track adds nothing.
        engine.withLoadedPlugin (project, trackIndex, -1, [&names] (HostedPlugin& plugin)
        {
            plugin.call ([&names] (auto& instance)
            {
                names.addArray (listSounds (instance).names);
                int currentIndex = -1;
                juce::String currentName;
                PluginHost::getCurrentSound (instance, currentIndex, currentName);
                if (currentName.isNotEmpty())
                    names.addIfNotAlreadyThere (currentName);
            });
            return juce::Result::ok();
        });
    }
    return names;
}

std::vector<SoundChoice> collectSoundChoices (PluginHost& host, const MusicProject& project, AudioEngine* engine)
{
    if (host.knownPlugins.getNumTypes() == 0)
        host.loadPluginList();

    std::vector<SoundChoice> list;
    QuorCommands::SoundChoiceAppender choices (list);
    QuorCommands::appendFavouriteSoundChoices (choices);
    QuorCommands::appendSavedPatchSoundChoices (choices);
    QuorCommands::LiveSoundNames liveSounds;
    if (engine != nullptr)
        liveSounds = [&project, engine] (const juce::String& id) { return collectLiveSoundNames (project, *engine, id); };
    QuorCommands::appendPluginSoundChoices (choices, host, liveSounds);
    QuorCommands::appendGeneralMidiSoundChoices (choices);
    return list;
}
