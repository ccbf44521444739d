#include "selftest/InstalledInstrumentSmoke.h"

#include "audio/AudioEngine.h"
#include "audio/TrackProcessor.h"
#include "editor/MainComponent.h"
#include "editor/MainWindowUtilities.h"
#include "editors/ArrangementComponent.h"
#include "editors/TimelineComponent.h"
#include "export/AudioExportSettings.h"
#include "export/IsolatedAudioExport.h"
#include "export/ProjectBackupManager.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"
#include "panels/InspectorComponent.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginLookup.h"
#include "selftest/InspectorPicture.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/SelfTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <chrono>
#include <cmath>
#include <future>
#include <iostream>
#include <memory>

namespace
{
constexpr float savedExpression = 0.37f, savedReverb = 0.62f;
constexpr int benchmarkBlock = 512;
constexpr int sustainStart = 24000, sustainEnd = 72000;
// The instrument track's colour: a blue that is none of the automatic colours, so it is drawn as stored.
constexpr juce::uint32 stringsColour = 0xff3060e0;

void pumpInstrumentRun (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

juce::File stateFileIn (const juce::File& folder)
{
    return folder.getChildFile ("installed-instrument-state.vlmx");
}

// A parameter value with at most three decimals and no trailing zeros ("0.37", "0.374", "1").
juce::String valueText (double value)
{
    auto text = juce::String (value, 3);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text;
}

juce::AudioProcessorParameter* findParameterNamed (juce::AudioProcessor& plugin, const juce::String& name)
{
    for (auto* parameter : plugin.getParameters())
        if (parameter->getName (128) == name)
            return parameter;
    return nullptr;
}

// The value of the plug-in's parameter with this name, read under its owner's guard; -1 when it
// has none (or faulted).
double parameterValue (HostedPlugin& plugin, const juce::String& name)
{
    double value = -1.0;
    plugin.call ([&] (auto& instance)
    {
        if (auto* parameter = findParameterNamed (instance, name))
            value = parameter->getValue();
    });
    return value;
}

// Sets the named parameters as the host's automation would, under the owner's guard.
void setParametersNamed (HostedPlugin& plugin, float expression, float reverb)
{
    plugin.call ([&] (auto& instance)
    {
        if (auto* parameter = findParameterNamed (instance, "Expression"))
            parameter->setValueNotifyingHost (expression);
        if (auto* parameter = findParameterNamed (instance, "Reverb"))
            parameter->setValueNotifyingHost (reverb);
    });
}

// Track 0's instrument in its owner; null when there is none or it faulted.
HostedPlugin* trackZeroInstrument (MainComponent& editor)
{
    auto* processor = editor.getAudioEngine().getTrackProcessor (0);
    auto* plugin = processor != nullptr ? processor->getInstrumentPlugin() : nullptr;
    return plugin != nullptr && ! plugin->isFaulted() ? plugin : nullptr;
}

// A clip from tick 0 holding middle C for its whole length.
MidiClip heldMiddleC (int length)
{
    Note note;
    note.pitch = 60;
    note.startTick = 0;
    note.durationTick = length;
    note.velocity = 100;
    MidiClip clip;
    clip.startTick = 0;
    clip.lengthTick = length;
    clip.notes.push_back (note);
    return clip;
}

// The AI keeps what it asked for: an unknown plug-in stays a VST3 track, a found one keeps its id.
void checkAiTracks (const juce::PluginDescription& description, bool& verdict)
{
    MusicProject project;
    project.clear();
    project.tracks.clear();

    Track existing;
    existing.name = "Existing VST track";
    existing.role = "pad";
    existing.instrument.kind = "vst3";
    existing.instrument.pluginId = description.createIdentifierString();
    existing.instrument.preset = description.name;

    Track generated;
    generated.name = "Generated bass";
    generated.role = "bass";
    generated.instrument.kind = "vst3";
    generated.instrument.pluginId = "VST3-ArbitraryCandidate";
    generated.instrument.preset = "Arbitrary Candidate";

    project.tracks.push_back (existing);
    project.tracks.push_back (generated);
    fallBackToBuiltinSynth (project, 1);

    const auto& tracks = std::as_const (project).tracks;
    printSmokeCheck ("AI generated track preserves requested VST instead of silently using GM",
                     tracks[1].instrument.kind == "vst3" && tracks[1].instrument.pluginId == "VST3-ArbitraryCandidate", verdict);
    printSmokeCheck ("AI MIDI generation preserves existing VST track",
                     tracks[0].instrument.pluginId == description.createIdentifierString(), verdict);
}

// The song of the first process: one track playing the instrument named as given.
void loadInstrumentTrack (MainComponent& editor, const juce::String& pluginName)
{
    auto& song = editor.getProject();
    song.tracks.clear();
    song.tabs.clear();
    Track track;
    track.id = "installed-instrument";
    track.name = "Strings";
    track.instrument.kind = "vst3";
    track.instrument.pluginId = pluginName;
    track.instrument.preset = "Strings";
    track.colour = stringsColour;
    track.clips = std::vector<MidiClip> { heldMiddleC (4 * song.ppq) };
    song.tracks.push_back (track);
    song.normaliseTabs();
    editor.enablePluginHostingForProjectPlugins();
    editor.projectChanged (false);
}

// Saves the song with Expression 0.37 and Reverb 0.62, moves both away and reopens the file.
void saveMoveAndReopen (MainComponent& editor, HostedPlugin& plugin, const juce::File& stateFile, bool& verdict)
{
    auto& song = editor.getProject();
    setParametersNamed (plugin, savedExpression, savedReverb);
    processSilentBlock (plugin);
    editor.capturePluginStatesIntoProject();
    printSmokeCheck ("real plugin state captured", std::as_const (song).tracks[0].instrument.hasStateForCurrentPlugin(), verdict);
    // Written means the file opens as a song whose track 0 carries the captured state byte for byte.
    const auto captured = std::as_const (song).tracks[0].instrument.state.get();
    MusicProject written;
    ProjectManager reader;
    // Saved by the editor's Save As, the file chooser answered with the file.
    printSmokeCheck ("real plugin project written",
                     saveAsThroughEditor (editor, stateFile) && captured.getSize() > 0
                         && reader.openProjectFile (written, stateFile, true) && written.tracks.size() == 1
                         && std::as_const (written).tracks[0].instrument.state.get() == captured,
                     verdict);

    // A reopen that kept the live state instead of the file's would now show these values.
    if (auto* live = trackZeroInstrument (editor))
    {
        setParametersNamed (*live, 0.9f, 0.1f);
        processSilentBlock (*live);
    }
    editor.capturePluginStatesIntoProject();
    editor.getBackupManager().resetBaseline (song);
    printSmokeCheck ("real project reopens", editor.loadProjectAsync (stateFile, 0), verdict);
    pumpInstrumentRun (30);
    // The reopened song's instrument may be a new instance: read the values only once it is there.
    waitForLoadAndRebuild (editor);
}

// The timeline picture read back (scale 2) against the song: track 0 holds a one-bar clip from tick
// 0 in stringsColour and is selected. Inside the clip (tick 1.5 beats, mid-row) the blue leads red
// by 60 and green by 30 or more; beside it (tick 4.5 beats, clear of the grid's beat lines) the
// selected lane's grey 0xff1e1f23 shows; the timeline's own column right of the clip area (x =
// width - 12, left of the scroll bar) shows its background 0xff18181a.
juce::String describeTimelineMismatch (TimelineComponent& timeline, const juce::File& png, int ppq)
{
    auto& lanes = timeline.getArrangement();
    const int row = lanes.rowTop (timeline.rowOfTrack (0)) + timelineTrackHeight / 2;
    const auto at = [&] (int tick) { return timeline.getLocalPoint (&lanes, juce::Point<int> ((int) lanes.xOfTick (tick), row)) * 2; };
    const auto inside = at (ppq * 3 / 2), beside = at (ppq * 9 / 2);
    const juce::Point<int> own ((timeline.getWidth() - 12) * 2, inside.y);
    const auto mismatch = describePictureMismatch (png, timeline.getWidth() * 2, timeline.getHeight() * 2,
                                                   { { beside.x, beside.y, 0xff1e1f23, 3 }, { own.x, own.y, 0xff18181a, 2 } });
    if (mismatch.isNotEmpty())
        return mismatch;
    const auto seen = juce::ImageFileFormat::loadFrom (png).getPixelAt (inside.x, inside.y);
    if (seen.getAlpha() != 255 || seen.getBlue() - seen.getRed() < 60 || seen.getBlue() - seen.getGreen() < 30)
        return "clip pixel " + juce::String (inside.x) + "," + juce::String (inside.y) + " is " + seen.toDisplayString (true)
               + ", expected the track's blue";
    return {};
}

// Expression and Reverb as restored, the product name on the track, and the two pictures.
void checkRestoredInstrument (MainComponent& editor, const juce::PluginDescription& description, const juce::File& folder,
                              bool& verdict)
{
    auto* plugin = trackZeroInstrument (editor);
    const double restoredExpression = plugin != nullptr ? parameterValue (*plugin, "Expression") : -1.0;
    const double restoredReverb = plugin != nullptr ? parameterValue (*plugin, "Reverb") : -1.0;
    std::cout << "Restored expression=" << valueText (restoredExpression) << " reverb=" << valueText (restoredReverb) << std::endl;
    printSmokeCheck ("real VST restores expression", isRestoredValue (restoredExpression, savedExpression), verdict);
    printSmokeCheck ("real VST restores reverb", isRestoredValue (restoredReverb, savedReverb), verdict);

    const auto& song = std::as_const (editor.getProject());
    const bool named = ! song.tracks.empty() && song.tracks[0].instrument.preset == description.name
                       && instrumentDisplayName (song.tracks[0].instrument).contains (description.name);
    printSmokeCheck ("AI role label resolves to actual BBC product", named, verdict);

    // A song saved before the track had its clip and colour gets them, as a user would add them.
    auto& track = editor.getProject().tracks[0];
    if (std::as_const (track).clips.empty() || track.colour != stringsColour)
    {
        track.colour = stringsColour;
        track.clips = std::vector<MidiClip> { heldMiddleC (4 * song.ppq) };
    }

    editor.selectTrack (0);
    auto* inspector = editor.getInspector();
    auto* timeline = editor.getTimeline();
    inspector->refreshFromSelection();
    timeline->refreshFromProject();
    const auto inspectorPicture = folder.getChildFile ("bbc-inspector.png");
    const bool inspectorWritten = saveComponentSnapshotPng (*inspector, inspectorPicture);
    auto inspectorMismatch = describeInspectorPictureMismatch (inspectorPicture, inspector->getWidth(), inspector->getHeight());
    if (inspectorWritten && inspectorMismatch.isEmpty())
        inspectorMismatch = describeInspectorPicture (inspectorPicture, *inspector);
    if (inspectorWritten && inspectorMismatch.isNotEmpty())
        std::cout << "inspector picture: " << inspectorMismatch << std::endl;
    printSmokeCheck ("actual BBC inspector renders", inspectorWritten && inspectorMismatch.isEmpty(), verdict);
    const auto timelinePicture = folder.getChildFile ("bbc-timeline.png");
    const bool timelineWritten = saveComponentSnapshotPng (*timeline, timelinePicture);
    const auto timelineMismatch = describeTimelineMismatch (*timeline, timelinePicture, song.ppq);
    if (timelineWritten && timelineMismatch.isNotEmpty())
        std::cout << "timeline picture: " << timelineMismatch << std::endl;
    printSmokeCheck ("actual BBC timeline renders", timelineWritten && timelineMismatch.isEmpty(), verdict);
}

// An instrument without both parameters: the rebuild after a change must keep its instance.
void checkSamplerReuse (MainComponent& editor, HostedPlugin& plugin, bool& verdict)
{
    processSilentBlock (plugin);
    editor.capturePluginStatesIntoProject();
    printSmokeCheck ("sampler state captured",
                     std::as_const (editor.getProject()).tracks[0].instrument.hasStateForCurrentPlugin(), verdict);
    const auto before = plugin.identity();
    editor.projectChanged (false);
    printSmokeCheck ("sampler reuse rebuild completes", waitForLoadAndRebuild (editor), verdict);
    const auto* after = trackZeroInstrument (editor);
    printSmokeCheck ("sampler instance survives rebuild", after != nullptr && after->identity() == before, verdict);
}

// The benchmark song: count copies of the saved track, each a quiet held middle C of two seconds.
MusicProject makeBenchmarkSong (const MusicProject& saved, int count)
{
    MusicProject copy (saved);
    Track held = std::as_const (copy).tracks[0];
    held.volume = 0.2f;
    held.muted = false;
    held.solo = false;
    held.audioClips.edit().clear();
    held.clips = std::vector<MidiClip> { heldMiddleC (4 * copy.ppq) };

    copy.tracks.clear();
    copy.tabs.clear();
    copy.masterFxChain.clear();
    copy.tempoBpm = 120.0f;
    for (int n = 0; n < count; ++n)
    {
        auto track = held;
        track.id = "export-benchmark-" + juce::String (n);
        copy.tracks.push_back (track);
    }
    copy.normaliseTabs();
    return copy;
}

bool readWholeFile (const juce::File& file, juce::AudioBuffer<float>& audio)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max())
        return false;
    audio.setSize (2, (int) reader->lengthInSamples);
    audio.clear();
    return reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
}

// One isolated export of the benchmark song, timed with the message loop turning; then its signal.
bool exportAndCheck (const MusicProject& song, int count, const juce::File& folder, const PluginDescriptionList& plugins)
{
    const auto file = folder.getChildFile ("bbc-offline-" + juce::String (count) + "-tracks.wav");
    AudioExportSettings settings;
    settings.format = (int) AudioExportFormat::Wav;
    settings.sampleRate = 48000.0;
    settings.blockSize = 512;
    settings.bitDepth = 24;
    settings.bitrateKbps = 192;
    settings.maxSeconds = 5.0;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto worker = std::async (std::launch::async, [&song, &file, &settings, &plugins]
    {
        juce::String error;
        const bool written = runIsolatedAudioExport (song, file, settings, plugins, {}, error);
        if (error.isNotEmpty())
            std::cout << "Export benchmark diagnostic: " << error << std::endl;
        return written;
    });
    while (worker.wait_for (std::chrono::milliseconds (0)) != std::future_status::ready)
        pumpInstrumentRun (10);
    const bool exported = worker.get();
    const auto elapsed = juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start);
    std::cout << (exported ? "PASS " : "FAIL ") << "BBC offline export " << count << " tracks: " << elapsed << " ms" << std::endl;

    juce::AudioBuffer<float> audio;
    if (! readWholeFile (file, audio))
        return false;
    const auto signal = checkBenchmarkSignal (audio);
    std::cout << (signal.passed ? "PASS " : "FAIL ") << "BBC WAV peak=" << signal.peak << " silent sustain blocks="
              << signal.silentBlocks << std::endl;
    return exported && signal.passed;
}
} // namespace

void processSilentBlock (HostedPlugin& plugin)
{
    plugin.call ([] (auto& instance)
    {
        const int channels = juce::jmax (2, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        const juce::ScopedLock lock (instance.getCallbackLock());
        instance.processBlock (buffer, midi);
    });
}

bool isRestoredValue (double value, double saved)
{
    return std::abs (value - saved) < 0.005;
}

BenchmarkSignal checkBenchmarkSignal (const juce::AudioBuffer<float>& audio)
{
    BenchmarkSignal signal;
    const int length = audio.getNumSamples();
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const float* samples = audio.getReadPointer (ch);
        for (int i = 0; i < length; ++i)
        {
            if (! std::isfinite (samples[i]))
                signal.allFinite = false;
            else
                signal.peak = std::max (signal.peak, std::abs (samples[i]));
        }
    }

    const int end = std::min (length, sustainEnd);
    for (int start = sustainStart; start + benchmarkBlock < end; start += benchmarkBlock)
    {
        float blockPeak = 0.0f;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            blockPeak = std::max (blockPeak, audio.getMagnitude (ch, start, benchmarkBlock));
        if (blockPeak == 0.0f)
            ++signal.silentBlocks;
    }
    signal.passed = signal.allFinite && signal.silentBlocks == 0 && length >= sustainEnd && signal.peak > 0.00001f;
    return signal;
}

bool runOfflineExportBenchmark (const juce::File& folder, const juce::String& pluginName)
{
    PluginHost host (false);
    juce::PluginDescription description;
    if (! findInstrument (host, pluginName, description, "VST3"))
        return false;
    host.knownPlugins.addType (description);
    const auto plugins = copyKnownPluginList (&host);

    MusicProject saved;
    const auto stateFile = stateFileIn (folder);
    if (! stateFile.existsAsFile() || ! saved.loadFromJsonText (stateFile.loadFileAsString()) || saved.tracks.empty())
        return false;
    const auto pluginId = std::as_const (saved).tracks[0].instrument.pluginId;
    if (pluginId != description.createIdentifierString() && pluginId != pluginName)
        return false;

    bool verdict = true;
    for (const int count : { 1, 3 })
        verdict = exportAndCheck (makeBenchmarkSong (saved, count), count, folder, plugins) && verdict;
    return verdict;
}

bool runInstalledVstRestoreSmoke (const juce::File& folder, const juce::String& pluginName, bool restoreOnly)
{
    if (juce::SystemStats::getEnvironmentVariable ("VELMORA_EXPORT_BENCHMARK", {}) == "1")
        return runOfflineExportBenchmark (folder, pluginName);

    folder.createDirectory();
    auto editor = std::make_unique<MainComponent> (false);
    makeEditorUnattended (*editor);
    pumpInstrumentRun (30);

    bool verdict = true;
    auto& host = editor->getPluginHost();
    juce::PluginDescription description;
    const bool resolved = findInstrument (host, pluginName, description, "VST3");
    printSmokeCheck ("installed VST resolves", resolved, verdict);
    if (! resolved)
        return false;
    std::cout << "Installed instrument: " << description.name << std::endl;
    host.knownPlugins.addType (description);

    checkAiTracks (description, verdict);

    const auto stateFile = stateFileIn (folder);
    if (restoreOnly)
    {
        const bool opened = editor->loadProjectAsync (stateFile, 0);
        printSmokeCheck ("saved project opens in fresh process", opened, verdict);
        printSmokeCheck ("saved VST processor rebuild completes", opened && waitForLoadAndRebuild (*editor), verdict);
    }
    else
    {
        loadInstrumentTrack (*editor, pluginName);
        printSmokeCheck ("installed VST processor rebuild completes", waitForLoadAndRebuild (*editor), verdict);
    }

    auto* plugin = trackZeroInstrument (*editor);
    printSmokeCheck ("installed VST actually loaded", plugin != nullptr, verdict);
    if (plugin == nullptr)
        return false;

    bool exposed = false;
    plugin->call ([&exposed] (auto& instance)
    {
        exposed = findParameterNamed (instance, "Expression") != nullptr && findParameterNamed (instance, "Reverb") != nullptr;
    });
    if (exposed)
    {
        std::cout << "PASS BBC expression and reverb exposed" << std::endl;
        if (! restoreOnly)
            saveMoveAndReopen (*editor, *plugin, stateFile, verdict);
        checkRestoredInstrument (*editor, description, folder, verdict);
    }
    else
    {
        checkSamplerReuse (*editor, *plugin, verdict);
    }
    return verdict;
}
