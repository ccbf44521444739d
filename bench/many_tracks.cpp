// Opening songs of many tracks in the real program: generated projects of 50 (the baseline),
// 500, 2,000 and 20,000 tracks (one short MIDI clip of 8 notes per track, General MIDI sounds) are
// opened by a fresh editor each, and the time the editor reports from the open to the end of its
// rebuild ("Project load total ms") is printed with its ratio to the 50-track open of the same run.
// Goals: 2,000 tracks <= 5 s; 20,000 tracks <= 60 s (a run past 60 s is stopped and reported).
// Then a 20,000-track open is interrupted by SIGTERM after 3 s: the editor must end within 2 s.
// Run under a display (xvfb-run): Velmora is looked up beside this program (../bin/Velmora) or
// taken from VELMORA_BINARY.

#include "model/MusicProject.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

// The test-data generator: a valid project of trackCount tracks.
juce::String makeProjectText (int trackCount)
{
    MusicProject song;
    song.clear();
    song.tracks.reserve ((size_t) trackCount);
    for (int t = 0; t < trackCount; ++t)
    {
        Track track;
        track.id = createProjectId();
        track.name = "Track " + juce::String (t + 1);
        MidiClip clip;
        clip.id = createProjectId();
        clip.startTick = (t % 16) * 480;
        clip.lengthTick = 1920;
        auto& notes = clip.notes.edit();
        for (int n = 0; n < 8; ++n)
        {
            Note note;
            note.id = createProjectId();
            note.pitch = 48 + (t + n * 3) % 36;
            note.startTick = n * 240;
            note.durationTick = 200;
            note.velocity = 90;
            notes.push_back (note);
        }
        track.clips.push_back (std::move (clip));
        song.tracks.push_back (std::move (track));
    }
    song.normaliseTabs();
    return song.toJsonText();
}

juce::File velmoraBinary (const char* argv0)
{
    if (const char* given = std::getenv ("VELMORA_BINARY"); given != nullptr && *given != 0)
        return juce::File (given);
    return juce::File::getCurrentWorkingDirectory().getChildFile (argv0).getParentDirectory().getSiblingFile ("bin").getChildFile ("Velmora");
}

pid_t startEditor (const juce::File& binary, const juce::File& appData, const juce::File& project)
{
    std::fflush (stdout); // the child must not print this program's buffered lines again
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::setenv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8(), 1);
        const auto path = binary.getFullPathName().toStdString();
        const auto song = project.getFullPathName().toStdString();
        std::freopen ("/dev/null", "w", stdout);
        std::freopen ("/dev/null", "w", stderr);
        ::execl (path.c_str(), path.c_str(), song.c_str(), (char*) nullptr);
        ::_exit (127);
    }
    return pid;
}

// A fresh editor with its own empty application data, opening the generated song of trackCount
// tracks (written once per run).
pid_t startEditorOn (const juce::File& binary, const juce::File& folder, const juce::File& appData, int trackCount)
{
    appData.deleteRecursively();
    appData.createDirectory();
    const auto project = folder.getChildFile ("tracks-" + juce::String (trackCount) + ".vlmx");
    if (! project.existsAsFile())
        project.replaceWithText (makeProjectText (trackCount));
    return startEditor (binary, appData, project);
}

// Milliseconds from the log's "Project load total ms: " line, or -1 when the limit passed first.
double openAndMeasure (const juce::File& binary, const juce::File& folder, int trackCount, double limitSeconds)
{
    const auto appData = folder.getChildFile ("appdata-" + juce::String (trackCount));
    const pid_t editor = startEditorOn (binary, folder, appData, trackCount);
    const auto log = appData.getChildFile ("velmora.log");
    const auto started = Clock::now();
    double ms = -1.0;
    while (std::chrono::duration<double> (Clock::now() - started).count() < limitSeconds)
    {
        const auto text = log.loadFileAsString();
        if (text.contains ("Project load total ms: "))
        {
            ms = text.fromFirstOccurrenceOf ("Project load total ms: ", false, false).getDoubleValue();
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    ::kill (editor, SIGKILL);
    ::waitpid (editor, nullptr, 0);
    return ms;
}

// Seconds from SIGTERM to the editor's end, SIGTERM sent secondsIn after the start.
double quitDuringLoad (const juce::File& binary, const juce::File& folder, int trackCount, double secondsIn)
{
    const pid_t editor = startEditorOn (binary, folder, folder.getChildFile ("appdata-quit"), trackCount);
    std::this_thread::sleep_for (std::chrono::duration<double> (secondsIn));
    ::kill (editor, SIGTERM);
    const auto sent = Clock::now();
    for (;;)
    {
        if (::waitpid (editor, nullptr, WNOHANG) == editor)
            return std::chrono::duration<double> (Clock::now() - sent).count();
        if (std::chrono::duration<double> (Clock::now() - sent).count() > 30.0)
        {
            ::kill (editor, SIGKILL);
            ::waitpid (editor, nullptr, 0);
            return 30.0;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
}
} // namespace

int main (int, char** argv)
{
    const auto binary = velmoraBinary (argv[0]);
    if (! binary.existsAsFile())
    {
        std::fprintf (stderr, "Velmora not found at %s (set VELMORA_BINARY)\n", binary.getFullPathName().toRawUTF8());
        return 2;
    }
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-bench-many-tracks");
    folder.createDirectory();

    const double baseline = openAndMeasure (binary, folder, 50, 60.0);
    std::printf ("%-26s %10.1f ms\n", "open 50 tracks (baseline)", baseline);
    bool ok = baseline > 0.0;
    for (const auto& [tracks, goalSeconds] : { std::pair { 500, 5.0 }, std::pair { 2000, 5.0 }, std::pair { 20000, 60.0 } })
    {
        const double ms = openAndMeasure (binary, folder, tracks, goalSeconds + 30.0);
        const bool met = ms > 0.0 && ms <= goalSeconds * 1000.0;
        ok = ok && met;
        if (ms > 0.0)
            std::printf ("open %5d tracks %19.1f ms  %6.1f x baseline  (goal <= %.0f s: %s)\n", tracks, ms, ms / baseline, goalSeconds,
                         met ? "met" : "MISSED");
        else
            std::printf ("open %5d tracks         not done in %.0f s  (goal <= %.0f s: MISSED)\n", tracks, goalSeconds + 30.0, goalSeconds);
    }

    const double quit = quitDuringLoad (binary, folder, 20000, 3.0);
    const bool quitMet = quit <= 2.0;
    ok = ok && quitMet;
    std::printf ("SIGTERM during a 20000-track open: ended after %.2f s (goal <= 2 s: %s)\n", quit, quitMet ? "met" : "MISSED");

    folder.deleteRecursively();
    return ok ? 0 : 1;
}
