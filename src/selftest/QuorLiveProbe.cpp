#include "selftest/QuorLiveProbe.h"
#include "core/JsonReader.h"

#include "ai/panel/conversation/AIConversationText.h"
#include "ai/quor/QuorCommandRouter.h"
#include "ai/quor/QuorComposition.h"
#include "ai/quor/QuorDawControls.h"
#include "model/AtomicFile.h"
#include "ai/quor/QuorOrders.h"
#include "ai/quor/QuorSongState.h"
#include "ai/quor/QuorTransport.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginSounds.h"

#include <iostream>

namespace
{
juce::String probeEnv (const char* name)
{
    return juce::SystemStats::getEnvironmentVariable (name, {});
}

// A path from the environment, relative ones under the working folder.
juce::File probeFile (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

void probeLine (const juce::String& text)
{
    std::cout << text.toStdString() << std::endl;
}

juce::String oneLineJson (const juce::var& value)
{
    return juce::JSON::toString (value, true, 15);
}

// The sound choices of the VST3 instrument at path; false when the plug-in does not load.
bool addProbePluginChoices (const juce::String& path, const juce::String& prompt, MusicProject& song,
                            std::vector<SoundChoice>& choices)
{
    PluginHost host (false);
    juce::OwnedArray<juce::PluginDescription> found;
    for (auto* format : host.formatManager.getFormats())
        if (format->getName().equalsIgnoreCase ("VST3"))
            format->findAllTypesForFile (found, path);

    const juce::PluginDescription* chosen = nullptr;
    for (auto* description : found)
        if (description->isInstrument)
        {
            chosen = description;
            break;
        }
    if (chosen == nullptr)
        return true;

    host.knownPlugins.addType (*chosen);
    juce::String error;
    auto plugin = host.loadPlugin (*chosen, 44100.0, 512, error);
    if (plugin == nullptr)
        return false;

    const auto identifier = chosen->createIdentifierString();
    MusicInstrument instrument;
    instrument.kind = "vst3";
    instrument.preset = chosen->name;
    instrument.pluginId = identifier;
    instrument.pluginProgramIndex = -1;

    auto* argsObject = new juce::DynamicObject();
    argsObject->setProperty ("pluginName", identifier);
    const juce::var args (argsObject);
    choices.push_back ({ chosen->name + " (VST3; current/default sound)", "change_vst", args, identifier, chosen->name, instrument });

    std::vector<SoundChoice> group;
    PluginSoundList sounds;
    if (! plugin.call ([&] (auto& instance) { sounds = listSounds (instance); }))
        return false;
    for (int i = 0; i < sounds.names.size(); ++i)
    {
        const auto& name = sounds.names[i];
        if (name.trim().isEmpty())
            continue;
        auto* soundArgs = new juce::DynamicObject();
        soundArgs->setProperty ("pluginName", identifier);
        soundArgs->setProperty ("soundName", name);
        auto soundInstrument = instrument;
        soundInstrument.preset = name;
        soundInstrument.pluginProgramName = name;
        soundInstrument.pluginProgramIndex = i;
        group.push_back ({ chosen->name + " (VST3) / " + name, "change_vst", juce::var (soundArgs), identifier, chosen->name,
                           soundInstrument });
    }
    appendPromptRankedSoundChoices (choices, { group }, prompt);

    if (song.tracks.empty())
    {
        Track piano;
        piano.id = "fixture-piano";
        piano.name = "Piano";
        piano.role = "melody";
        song.tracks.push_back (piano);
    }
    plugin = {};
    return true;
}

void addSyntheticSong (MusicProject& song)
{
    struct SyntheticTrack { const char* name; const char* role; int program; };
    const SyntheticTrack tracks[] = { { "Piano", "melody", 0 }, { "Bass", "bass", 32 }, { "Drums", "drums", -1 }, { "Strings", "pad", 48 } };
    for (const auto& t : tracks)
    {
        Track track;
        track.id = "synthetic-" + juce::String (t.name).toLowerCase();
        track.name = t.name;
        track.role = t.role;
        track.instrument = t.program < 0 ? MusicInstrument::gmDrums() : MusicInstrument::builtinSynth (t.program);
        MidiClip clip;
        clip.id = track.id + "-clip";
        clip.startTick = 0;
        clip.lengthTick = 1920;
        Note note;
        note.id = track.id + "-note";
        note.pitch = (track.role == "bass" || track.role == "drums") ? 36 : 60;
        note.startTick = 0;
        note.durationTick = 480;
        note.velocity = 100;
        clip.notes.push_back (note);
        track.clips.push_back (clip);
        song.tracks.push_back (track);
    }
}
} // namespace

juce::String quorLiveProbePrompt (const juce::String& commandLine)
{
    auto prompt = commandLine.trim().fromFirstOccurrenceOf ("--quor-live-probe", false, false).trim();
    if (prompt.length() >= 2
        && ((prompt.startsWithChar ('"') && prompt.endsWithChar ('"')) || (prompt.startsWithChar ('\'') && prompt.endsWithChar ('\''))))
        prompt = prompt.substring (1, prompt.length() - 1);
    return prompt;
}

bool runQuorLiveProbe (const juce::String& prompt, const juce::String& urlGiven)
{
    const auto url = urlGiven.isNotEmpty() ? urlGiven : QuorCommands::productionUrl();
    const auto key = probeEnv ("ARVALE_API_KEY").trim();

    MusicProject song;
    song.tracks.clear();
    song.tabs.clear();

    bool usedProjectFile = false;
    const auto projectPath = probeEnv ("VELMORA_QUOR_PROBE_PROJECT");
    const auto projectFile = probeFile (projectPath);
    if (projectPath.isNotEmpty() && projectFile.existsAsFile())
    {
        try
        {
            auto parsed = ProjectManager::loadProjectFile (projectFile);
            if (parsed != nullptr && parsed->error.isEmpty())
            {
                song.copyFrom (parsed->project);
                usedProjectFile = true;
            }
        }
        catch (const std::exception&)
        {
        }
    }

    std::vector<SoundChoice> choices;
    const auto pluginPath = probeEnv ("VELMORA_TEST_VST3");
    if (pluginPath.isNotEmpty() && probeFile (pluginPath).exists())
        if (! addProbePluginChoices (probeFile (pluginPath).getFullPathName(), prompt, song, choices))
            return false;

    song.normaliseTabs();
    if (! usedProjectFile && probeEnv ("VELMORA_QUOR_PROBE_SYNTHETIC") == "1")
    {
        song.clear();
        song.tracks.clear();
        addSyntheticSong (song);
        if (probeEnv ("VELMORA_QUOR_PROBE_PEDAL") == "1")
        {
            auto& clip = song.tracks[0].clips[0];
            for (const auto& [tick, value] : { std::pair { 0, 0 }, std::pair { 30, 127 }, std::pair { 480, 0 } })
                clip.midiEvents.push_back (makeControllerEvent (tick, 64, value, 1));
        }
        song.normaliseTabs();
    }

    std::vector<int> indices;
    for (const int t : song.getActiveTabTrackIndices())
        if (t >= 0 && t < (int) song.tracks.size())
            indices.push_back (t);
    const auto currentSong = QuorCommands::encodeCurrentSong (*makeSingleTabProject (song, indices));
    probeLine ("currentSong bytes: " + juce::String (oneLineJson (currentSong).length()));

    auto* stateObject = new juce::DynamicObject();
    const juce::var state (stateObject);
    stateObject->setProperty ("latestPrompt", prompt);
    stateObject->setProperty ("currentSong", currentSong);
    // The conversation as given (an invalid text is no value), an empty one without the variable.
    const auto history = probeEnv ("VELMORA_QUOR_PROBE_HISTORY");
    stateObject->setProperty ("recentConversation", history.isNotEmpty() ? JsonReader::parse (history).value
                                                                          : juce::var (juce::Array<juce::var>()));

    const QuorCommands::CancelCheck noCancel;
    const QuorCommands::RequestTransport sender = [key, url, noCancel] (const juce::var& request, juce::String& error)
    {
        int status = 0;
        auto answers = QuorCommands::sendHttpRequest (key, request, status, error, noCancel, url);
        probeLine ("http " + juce::String (status));
        return answers;
    };
    const QuorCommands::ControlProvider controls = [&song] { return QuorCommands::collectSustainPedalControls (song); };
    const auto plan = QuorCommands::routeCommand (state, choices, sender, noCancel, controls);

    auto command = "command: " + plan.operation;
    if (plan.error.isNotEmpty())
        command << " ERROR: " << plan.error;
    if (plan.reply.isNotEmpty())
        command << " REPLY: " << plan.reply;
    if (plan.note.isNotEmpty())
        command << " NOTE: " << plan.note;
    if (! plan.calls.empty())
        command << " -> " << plan.calls.front().tool << " " << oneLineJson (plan.calls.front().args);
    probeLine (command);
    if (plan.error.isNotEmpty())
        return false;

    for (const auto& call : plan.calls)
        probeLine ("planned tool: " + call.tool + " " + oneLineJson (call.args));
    if (! plan.plannedOperations.isEmpty())
        probeLine ("pending operations: " + plan.plannedOperations.joinIntoString (" -> "));

    if (plan.operation != "compose" && plan.operation != "compose_score")
        return true;

    const QuorCommands::QuestionTransport ask = [key, url, noCancel] (const juce::var& questionState, const juce::var& questions, juce::String& error)
    {
        int status = 0;
        return QuorCommands::sendHttpRequest (key, QuorCommands::makeRequest (questionState, questions), status, error, noCancel, url);
    };
    const auto composition = QuorCommands::planComposition (prompt, currentSong, choices, ask, noCancel,
                                                            [] (const juce::String& status) { probeLine ("status: " + status); },
                                                            state.getProperty ("recentConversation", {}));
    if (composition.error.isNotEmpty())
    {
        probeLine ("QUOR ERROR: " + composition.error);
        return false;
    }
    int bars = 0;
    for (const auto& section : composition.sections)
        bars += section.bars;
    probeLine ("QUOR OK: " + juce::String (composition.tempoBpm) + " BPM, " + composition.scale + ", " + composition.ensemble
               + ", intent " + composition.intent + ", " + juce::String ((int) composition.sections.size()) + " sections, "
               + juce::String (bars) + " bars");

    const auto outputPath = probeEnv ("VELMORA_QUOR_PROBE_OUTPUT");
    if (outputPath.isEmpty())
        return true;
    const auto file = probeFile (outputPath);
    if (! file.getParentDirectory().createDirectory())
        return false;
    const auto text = composition.song.toJsonText().replace ("\r\n", "\n").replace ("\n", "\r\n");
    if (juce::String reason; ! writeBytesFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), reason))
        return false;
    probeLine ("Generated MIDI project: " + file.getFullPathName());
    return true;
}
