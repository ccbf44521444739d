// Peak memory of the audio export's worker process against the length of the song. Songs of 5, 21
// and 42 minutes (two built-in-synth tracks, a note per beat, delay and reverb on) are exported to
// 24-bit WAV at 48 kHz through runIsolatedAudioExport, whose worker is this program started again
// with "--isolated-audio-export <job>": it runs the worker's own function and then reads VmHWM
// from its /proc/self/status. The anchor, measured in the same rounds, is the same process that
// reads VmHWM without exporting anything. Rounds alternate the order of the songs. Goal: the 42-min
// export <= 300 MiB, and its peak about that of the 5-min one.

#include "export/AudioExportSettings.h"
#include "export/IsolatedAudioExport.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr const char* hwmFileVariable = "VELMORA_BENCH_HWM_FILE";
constexpr int minutes[] { 5, 21, 42 };
constexpr int numSongs = (int) std::size (minutes);
constexpr int rounds = 2;

double vmHwmMiB()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::atof (line.c_str() + 6) / 1024.0; // kB
    return -1.0;
}

void writeHwm()
{
    if (const char* path = std::getenv (hwmFileVariable))
        juce::File (path).replaceWithText (juce::String (vmHwmMiB(), 2));
}

MusicProject makeSong (int lengthMinutes)
{
    MusicProject song;
    song.clear();
    song.tracks.clear();
    song.tempoBpm = 120.0f;
    const int beats = lengthMinutes * 120;
    for (int t = 0; t < 2; ++t)
    {
        Track track;
        track.id = "track-" + juce::String (t);
        track.name = "Track " + juce::String (t + 1);
        track.instrument.gmProgram = t == 0 ? 0 : 33;
        track.delay.enabled = true;
        track.reverb.enabled = true;
        MidiClip clip;
        clip.id = "clip-" + juce::String (t);
        clip.lengthTick = beats * 480;
        auto& notes = clip.notes.edit();
        for (int b = 0; b < beats; ++b)
        {
            Note note;
            note.pitch = (t == 0 ? 60 : 36) + (b * 5) % 12;
            note.startTick = b * 480;
            note.durationTick = 240;
            note.velocity = 90;
            notes.push_back (note);
        }
        track.clips.push_back (std::move (clip));
        song.tracks.push_back (std::move (track));
    }
    song.tabs.clear();
    song.normaliseTabs();
    return song;
}

struct Figures
{
    std::vector<double> values;
    double at (double q) const
    {
        auto sorted = values;
        std::sort (sorted.begin(), sorted.end());
        return sorted.empty() ? 0.0 : sorted[(size_t) (q * (double) (sorted.size() - 1) + 0.5)];
    }
};

double readHwm (const juce::File& file)
{
    const auto text = file.loadFileAsString().trim();
    return text.isEmpty() ? -1.0 : text.getDoubleValue();
}
} // namespace

int main (int argc, char** argv)
{
    // The worker: as the program's own role does, then its peak.
    if (argc == 3 && std::string (argv[1]) == "--isolated-audio-export")
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const auto code = runAudioExportWorker (juce::File (juce::String::fromUTF8 (argv[2])));
        writeHwm();
        return code;
    }
    if (argc == 2 && std::string (argv[1]) == "--anchor")
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        writeHwm();
        return 0;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    setExportWorkerExecutable (self);

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-bench-export-memory");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto hwmFile = folder.getChildFile ("hwm.txt");
    setenv (hwmFileVariable, hwmFile.getFullPathName().toRawUTF8(), 1);

    AudioExportSettings settings;
    settings.sampleRate = 48000.0;
    settings.bitDepth = 24;

    Figures anchor, peak[numSongs], seconds[numSongs], fileMiB[numSongs];
    for (int round = 0; round < rounds; ++round)
    {
        hwmFile.deleteFile();
        juce::ChildProcess floor;
        if (floor.start (juce::StringArray { self.getFullPathName(), "--anchor" }))
            floor.waitForProcessToFinish (60000);
        anchor.values.push_back (readHwm (hwmFile));

        for (int k = 0; k < numSongs; ++k)
        {
            const auto s = round % 2 == 0 ? k : numSongs - 1 - k;
            const auto song = makeSong (minutes[s]);
            const auto output = folder.getChildFile ("song-" + juce::String (minutes[s]) + ".wav");
            hwmFile.deleteFile();
            juce::String message;
            const auto start = std::chrono::steady_clock::now();
            const auto ok = runIsolatedAudioExport (song, output, settings, {}, {}, message);
            seconds[s].values.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
            if (! ok)
                std::printf ("export of %d min failed: %s\n", minutes[s], message.toRawUTF8());
            peak[s].values.push_back (readHwm (hwmFile));
            fileMiB[s].values.push_back ((double) output.getSize() / (1024.0 * 1024.0));
            output.deleteFile();
        }
    }

    std::printf ("Export worker peak memory (VmHWM), 24-bit WAV at 48 kHz, %d rounds (min / median / max)\n", rounds);
    std::printf ("  anchor: the worker process without an export: %.1f / %.1f / %.1f MiB\n", anchor.at (0), anchor.at (0.5),
                 anchor.at (1));
    for (int s = 0; s < numSongs; ++s)
    {
        std::printf ("  %2d min (%6.1f MiB file): %7.1f / %7.1f / %7.1f MiB = %.2f x anchor, %.2f x the 5-min export; %.1f s\n",
                     minutes[s], fileMiB[s].at (0.5), peak[s].at (0), peak[s].at (0.5), peak[s].at (1),
                     peak[s].at (0.5) / std::max (anchor.at (0.5), 1e-9), peak[s].at (0.5) / std::max (peak[0].at (0.5), 1e-9),
                     seconds[s].at (0.5));
    }
    const auto longest = peak[numSongs - 1].at (1);
    std::printf ("  42-min export peak %.1f MiB (goal <= 300: %s)\n", longest, longest > 0.0 && longest <= 300.0 ? "met" : "NOT MET");
    folder.deleteRecursively();
    return 0;
}
