// Memory after many track changes: a song of 16 built-in tracks and a 10-minute audio clip, opened
// by the editor in this process (under xvfb-run), takes Add Track / Delete Track pairs and then
// Ctrl+Z / Ctrl+Y steps of a track delete, each followed by its processor rebuild, while the loop
// plays and again while the transport is stopped. Resident memory (/proc/self/statm) and the
// allocator's bytes in use (mallinfo2) are reported after 1, 10, 100 and 400 changes as ratios to
// the figures after the first, and resident memory 10 s after the last change. Goal: 1.05 or less
// at 400. Then a song of 6 tracks on the fixture synth plug-in (4 with the fixture gain as their
// insert) takes Ctrl+Z / Ctrl+Y steps of a delete of its first track, and of a change of its first
// track's instrument to the fixture tone instrument, playing in a loop and stopped, reported as
// ratios to the figures after the 10th change (goal: within 1.05 plus 20 MB at 200, at 1,000 for
// the instrument change while playing, and 10 s after the last). `bench_rebuild_memory [changes]`
// runs fewer changes per series.

#include "BenchSupport.h"
#include "audio/AudioEngine.h"
#include "audio/TransportState.h"
#include "core/SettingsFile.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"
#include "platform/HeapPages.h"
#include "plugins/PluginScanWorker.h"

#include <JuceHeader.h>

#include <cmath>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>

namespace
{
constexpr int clipSeconds = 600, builtInTracks = 16, pluginTracks = 6, pluginTracksWithInsert = 4;

juce::File workFolder()
{
    static const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("velmora-rebuild-memory-" + juce::String (::getpid()));
    return folder;
}

// Ten minutes of a stereo 48 kHz tone with a slow sweep, as 16-bit WAV.
bool writeClip (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    juce::AudioBuffer<float> block (2, 48000);
    double phase = 0.0;
    for (int second = 0; second < clipSeconds; ++second)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            phase += juce::MathConstants<double>::twoPi * (220.0 + 50.0 * std::sin ((second + i / 48000.0) / 7.0)) / 48000.0;
            block.setSample (0, i, 0.3f * (float) std::sin (phase));
            block.setSample (1, i, 0.3f * (float) std::sin (phase * 1.5));
        }
        if (! writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples()))
            return false;
    }
    return true;
}

// A four-bar clip of 32 eighth notes, the pitch of each given by its index.
template <typename PitchOf>
MidiClip loopClip (PitchOf pitchOf)
{
    MidiClip clip;
    clip.id = createProjectId();
    clip.startTick = 0;
    clip.lengthTick = 4 * 1920;
    auto& notes = clip.notes.edit();
    for (int n = 0; n < 32; ++n)
    {
        Note note;
        note.id = createProjectId();
        note.pitch = pitchOf (n);
        note.startTick = n * 240;
        note.durationTick = 200;
        notes.push_back (note);
    }
    return clip;
}

// Writes the song looping over its four bars.
bool writeLooping (const juce::File& song, MusicProject& project)
{
    project.loopEnabled = true;
    project.loopStartTick = 0;
    project.loopEndTick = 4 * 1920;
    project.normaliseTabs();
    return song.replaceWithText (project.toJsonText());
}

bool writeSong (const juce::File& song, const juce::File& clipFile)
{
    MusicProject project;
    project.tracks.clear();
    Track audio;
    audio.id = createProjectId();
    audio.name = "Recording";
    audio.role = "audio";
    audio.instrument.kind = "audio";
    audio.instrument.preset = "Audio";
    AudioClip audioClip;
    audioClip.id = createProjectId();
    audioClip.name = audio.name;
    audioClip.filePath = clipFile.getFullPathName();
    audioClip.startTick = 0;
    audioClip.lengthTick = (int) (clipSeconds * project.tempoBpm / 60.0 * project.ppq);
    audio.audioClips.push_back (audioClip);
    // First, so that the changes, which take the last track, never take the clip.
    project.tracks.push_back (std::move (audio));
    for (int t = 0; t < builtInTracks; ++t)
    {
        Track track;
        track.id = createProjectId();
        track.name = "Track " + juce::String (t + 1);
        track.instrument = MusicInstrument::builtinSynth (t * 5 % 128);
        track.clips.edit().push_back (loopClip ([t] (int n) { return 48 + (n * 5 + t) % 30; }));
        project.tracks.push_back (std::move (track));
    }
    return writeLooping (song, project);
}

// Six tracks on the fixture synth, the first four with the fixture gain as their insert, looping.
bool writePluginSong (const juce::File& song)
{
    const juce::File fixtures (VELMORA_FIXTURE_VST3_DIR);
    MusicProject project;
    project.tracks.clear();
    for (int t = 0; t < pluginTracks; ++t)
    {
        Track track;
        track.id = createProjectId();
        track.name = "Plug-in " + juce::String (t + 1);
        track.instrument.kind = "vst3";
        track.instrument.pluginId = fixtures.getChildFile ("Velmora Test Synth.vst3").getFullPathName();
        track.instrument.preset = "Fixture";
        if (t < pluginTracksWithInsert)
        {
            FxSlot slot;
            slot.pluginId = fixtures.getChildFile ("Velmora Test Gain.vst3").getFullPathName();
            slot.pluginName = "Velmora Test Gain";
            track.fxChain.push_back (slot);
        }
        track.clips.edit().push_back (loopClip ([t] (int n) { return 48 + (n * 7 + t * 3) % 30; }));
        project.tracks.push_back (std::move (track));
    }
    return writeLooping (song, project);
}

double residentMb()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen ("/proc/self/statm", "re"))
    {
        if (std::fscanf (statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (statm);
    }
    return (double) resident * (double) ::sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

double inUseMb()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

struct Reading
{
    int changes = 0;
    double residentMb = 0.0, inUseMb = 0.0;
    int retired = 0; // the engine's retired entries waiting for destruction
};

struct Series
{
    const char* name = "";
    std::vector<Reading> readings;
    double settledMb = 0.0; // resident 10 s after the last change
};

class Run
{
public:
    // The song of built-in tracks and its clip, or (withPlugins) the song of plug-in tracks with
    // every instrument and insert running.
    bool open (bool withPlugins)
    {
        workFolder().createDirectory();
        const auto clipFile = workFolder().getChildFile ("ten-minutes.wav");
        const auto song = workFolder().getChildFile ("changes.vlmx");
        if (withPlugins ? ! writePluginSong (song) : (! writeClip (clipFile) || ! writeSong (song, clipFile)))
            return false;
        const auto appData = workFolder().getChildFile ("appdata");
        appData.createDirectory();
        ::setenv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8(), 1);
        if (withPlugins)
        {
            SettingsFile settings;
            settings.setValue ("plugins.vstFolders", juce::File (VELMORA_FIXTURE_VST3_DIR).getFullPathName() + ";"
                                                         + juce::File (VELMORA_TONE_FIXTURE_BUNDLE).getParentDirectory().getFullPathName());
            if (! settings.saveIfNeeded())
                return false;
        }
        editor = std::make_unique<MainComponent> (false);
        editor->showAlert = [] (const juce::String& title, const juce::String& message)
        { std::fprintf (stderr, "alert: %s: %s\n", title.toRawUTF8(), message.toRawUTF8()); };
        editor->getAudioEngine().restoreAudioDevice();
        settle();
        if (! editor->openProjectFile (song, false))
            return false;
        settle();
        if (! withPlugins)
            return editor->getAudioEngine().getCachedAudioFile (clipFile.getFullPathName()) != nullptr;

        auto& engine = editor->getAudioEngine();
        for (int t = 0; t < pluginTracks; ++t)
        {
            auto* processor = engine.getTrackProcessor (t);
            if (processor == nullptr || processor->getInstrumentPlugin() == nullptr
                || (t < pluginTracksWithInsert && processor->getInsertEffectPlugin (0) == nullptr))
                return false;
        }
        return true;
    }

    void close()
    {
        editor.reset();
        workFolder().deleteRecursively();
    }

    void wait (double ms)
    {
        const auto until = juce::Time::getMillisecondCounterHiRes() + ms;
        while (juce::Time::getMillisecondCounterHiRes() < until)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    // Until the rebuild the change started is in.
    void settle()
    {
        auto* loop = juce::MessageManager::getInstance();
        loop->runDispatchLoopUntil (2);
        while (editor->isProjectLoadInProgress() || editor->isRebuildPending())
            loop->runDispatchLoopUntil (2);
    }

    void setPlaying (bool play)
    {
        if ((editor->getTransport().playState.load() == 1) != play)
            editor->togglePlayback();
        wait (300);
    }

    void addTrack()
    {
        editor->addTrackWithInstrument (MusicInstrument::builtinSynth (0));
        settle();
    }

    void deleteTrack (int index)
    {
        auto& song = editor->getProject();
        song.beginDefaultUndoableEdit();
        song.removeTrack (index);
        editor->projectChanged (true);
        settle();
    }

    void deleteLastTrack() { deleteTrack ((int) std::as_const (editor->getProject()).tracks.size() - 1); }

    void key (juce::juce_wchar character)
    {
        editor->handleUndoRedoKey (juce::KeyPress (character, juce::ModifierKeys::ctrlModifier, 0));
        settle();
    }

    // The first track's instrument becomes the fixture tone instrument.
    void changeFirstInstrument()
    {
        MusicInstrument tone;
        tone.kind = "vst3";
        tone.pluginId = juce::File (VELMORA_TONE_FIXTURE_BUNDLE).getFullPathName();
        tone.preset = "Velmora Tone Fixture";
        editor->changeTrackInstrument (0, tone);
        settle();
    }

    // changes track changes, read after 1, 10, 100, 200, 400 and 1,000 of them (those within
    // changes). Undo and redo step a delete of the track at deleted (the last when -1), or the
    // step `step` takes when there is one.
    Series measure (const char* name, bool undoRedo, int changes, int deleted = -1, std::function<void()> step = {})
    {
        Series series;
        series.name = name;
        const auto tracks = std::as_const (editor->getProject()).tracks.size();
        const auto before = std::as_const (editor->getProject()).tracks[0].instrument;
        if (undoRedo && step)
            step();
        else if (undoRedo)
            deleted < 0 ? deleteLastTrack() : deleteTrack (deleted); // the step Ctrl+Z and Ctrl+Y take back and forth
        for (int change = 1; change <= changes; ++change)
        {
            if (undoRedo)
                key (change % 2 == 1 ? 'z' : 'y');
            else if (change % 2 == 1)
                addTrack();
            else
                deleteLastTrack();

            if (change == 1 || change == 10 || change == 100 || change == 200 || change == 400 || change == 1000 || change == changes)
                if (series.readings.empty() || series.readings.back().changes != change)
                    series.readings.push_back ({ change, residentMb(), inUseMb(), editor->getAudioEngine().getNumRetiredEntries() });
        }
        wait (10000.0);
        series.settledMb = residentMb();
        if (undoRedo && (std::as_const (editor->getProject()).tracks.size() != tracks
                         || std::as_const (editor->getProject()).tracks[0].instrument.pluginId != before.pluginId))
            key ('z');
        return series;
    }

    std::unique_ptr<MainComponent> editor;
};

// Ratios to the reading after change `base` (the first reading when there is none).
void print (const Series& series, int base = 1)
{
    auto reference = series.readings.front();
    for (const auto& reading : series.readings)
        if (reading.changes == base)
            reference = reading;
    std::printf ("%s\n", series.name);
    for (const auto& reading : series.readings)
        std::printf ("  after %3d changes: resident %8.1f MB (%.3f)   in use %8.1f MB (%.3f)   retired entries %d\n", reading.changes,
                     reading.residentMb, reading.residentMb / reference.residentMb, reading.inUseMb, reading.inUseMb / reference.inUseMb,
                     reading.retired);
    std::printf ("  10 s after the last: resident %8.1f MB (%.3f)\n", series.settledMb, series.settledMb / reference.residentMb);
}
} // namespace

int main (int argc, char** argv)
{
    const int changes = argc > 1 ? juce::jlimit (2, 1000, std::atoi (argv[1])) : 400;
    // The instrument change while playing runs to 1,000 unless fewer are asked for.
    const int instrumentChanges = argc > 1 ? changes : 1000;
    // Line by line: children the program forks would otherwise write the lines still buffered again.
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    // As the program starts.
    Platform::growHeapsInLargeSteps();
    juce::ScopedJuceInitialiser_GUI gui;
    setScanWorkerExecutable (juce::File (VELMORA_EXECUTABLE)); // the program's own scan worker
    std::vector<Series> all, plugins;
    {
        Run run;
        if (! run.open (false))
        {
            std::fprintf (stderr, "the song with its audio clip did not open\n");
            run.close();
            return 1;
        }

        std::printf ("Song of %d built-in tracks and a %d-minute audio clip; resident after the open %.1f MB, in use %.1f MB\n",
                     builtInTracks, clipSeconds / 60, residentMb(), inUseMb());
        run.setPlaying (true);
        all.push_back (run.measure ("Add Track / Delete Track, playing in a loop", false, changes));
        all.push_back (run.measure ("Ctrl+Z / Ctrl+Y of a track delete, playing in a loop", true, changes));
        run.setPlaying (false);
        all.push_back (run.measure ("Add Track / Delete Track, stopped", false, changes));
        all.push_back (run.measure ("Ctrl+Z / Ctrl+Y of a track delete, stopped", true, changes));
        run.close();
    }
    {
        Run run;
        if (! run.open (true))
        {
            std::fprintf (stderr, "the song of plug-in tracks did not open with every plug-in running\n");
            run.close();
            return 1;
        }
        std::printf ("Song of %d fixture synth tracks (%d with the fixture gain); resident after the open %.1f MB\n", pluginTracks,
                     pluginTracksWithInsert, residentMb());
        const auto pluginChanges = juce::jmin (changes, 200);
        const auto changeInstrument = [&run] { run.changeFirstInstrument(); };
        run.setPlaying (true);
        plugins.push_back (run.measure ("Ctrl+Z / Ctrl+Y of a plug-in track delete, playing in a loop", true, pluginChanges, 0));
        plugins.push_back (run.measure ("Ctrl+Z / Ctrl+Y of a plug-in instrument change, playing in a loop", true, instrumentChanges, 0,
                                        changeInstrument));
        run.setPlaying (false);
        plugins.push_back (run.measure ("Ctrl+Z / Ctrl+Y of a plug-in track delete, stopped", true, pluginChanges, 0));
        plugins.push_back (run.measure ("Ctrl+Z / Ctrl+Y of a plug-in instrument change, stopped", true, pluginChanges, 0, changeInstrument));
        run.close();
    }

    std::printf ("\nRatios to the figures after the first change (goal at 400: 1.05 or less)\n");
    for (const auto& series : all)
        print (series);
    std::printf ("\nPlug-in tracks: ratios to the figures after the 10th change (goal at 200, 1,000 and 10 s later: 1.05 or less plus 20 MB)\n");
    for (const auto& series : plugins)
    {
        print (series, 10);
        for (const auto& reading : series.readings)
            if (reading.changes == 10)
                std::printf ("  bound 1.05 x the 10th + 20 MB: %.1f MB\n", 1.05 * reading.residentMb + 20.0);
    }
    return 0;
}
