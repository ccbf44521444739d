// Opening songs of many tracks in the real program: generated projects of 50 (the baseline),
// 500, 2,000 and 20,000 tracks (one short MIDI clip of 8 notes per track, General MIDI sounds) are
// opened by a fresh editor each, and the time the editor reports from the open to the end of its
// rebuild ("Project load total ms") is printed with its ratio to the 50-track open of the same run.
// Goals: 2,000 tracks <= 5 s; 20,000 tracks, above the editor's track limit, refused with its
// reason within 60 s (a run past the goal by 30 s is stopped and reported).
// Then a 20,000-track open and a 2,000-track open are each interrupted by SIGTERM after 3 s: the
// editor must end within 2 s.
// Last, the open's peak memory per track: the editor's peak resident memory when it reports the
// open of 125, 500 and 2,000 tracks, less that of a one-track open, per added track and beyond the
// notes' own bytes; goal <= 0.3 MB a track.
// Run under a display (xvfb-run); "--write <tracks> <file>" only writes a generated song.

#include "EditorRun.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"

namespace
{
using namespace velmora::bench;
using Clock = std::chrono::steady_clock;

constexpr int notesPerTrack = 8;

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
        for (int n = 0; n < notesPerTrack; ++n)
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

// The generated song of trackCount tracks, written once per run.
juce::File songOf (const juce::File& folder, int trackCount)
{
    const auto song = folder.getChildFile ("tracks-" + juce::String (trackCount) + ".vlmx");
    if (! song.existsAsFile())
        song.replaceWithText (makeProjectText (trackCount));
    return song;
}

EditorOpen openAndMeasure (const juce::File& binary, const juce::File& folder, int trackCount, double limitSeconds)
{
    return openInEditor (binary, folder.getChildFile ("appdata-" + juce::String (trackCount)), songOf (folder, trackCount), limitSeconds);
}

// Seconds from SIGTERM to the editor's end, SIGTERM sent secondsIn after the start.
double quitDuringLoad (const juce::File& binary, const juce::File& folder, int trackCount, double secondsIn)
{
    const pid_t editor = startEditor (binary, folder.getChildFile ("appdata-quit"), songOf (folder, trackCount));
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

int main (int argc, char** argv)
{
    // "--write <tracks> <file>" only writes a generated song, for profiling an open by hand.
    if (argc == 4 && juce::String (argv[1]) == "--write")
        return juce::File (juce::String (argv[3])).replaceWithText (makeProjectText (juce::String (argv[2]).getIntValue())) ? 0 : 1;

    const auto binary = velmoraBinary (argv[0]);
    if (! binary.existsAsFile())
    {
        std::fprintf (stderr, "Velmora not found at %s (set VELMORA_BINARY)\n", binary.getFullPathName().toRawUTF8());
        return 2;
    }
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-bench-many-tracks");
    folder.createDirectory();

    std::printf ("load average %s\n", juce::File ("/proc/loadavg").loadFileAsString().trim().toRawUTF8());
    const auto baseline = openAndMeasure (binary, folder, 50, 60.0);
    std::printf ("%-26s %10.1f ms\n", "open 50 tracks (baseline)", baseline.ms);
    bool ok = baseline.applied;
    for (const auto& [tracks, goalSeconds] : { std::pair { 500, 5.0 }, std::pair { 2000, 5.0 }, std::pair { 20000, 60.0 } })
    {
        const auto open = openAndMeasure (binary, folder, tracks, goalSeconds + 30.0);
        // Past the editor's track limit the goal is a refusal with its reason, within the time.
        const bool refusable = tracks > ProjectManager::maxTracks;
        const bool refused = ! open.applied && open.outcome.contains ("Velmora opens songs of up to");
        const bool met = open.ms > 0.0 && open.ms <= goalSeconds * 1000.0 && (refusable ? refused : open.applied);
        ok = ok && met;
        if (open.ms > 0.0)
            std::printf ("open %5d tracks %19.1f ms  %6.1f x baseline  %s  (goal <= %.0f s%s: %s)\n", tracks, open.ms, open.ms / baseline.ms,
                         open.outcome.toRawUTF8(), goalSeconds, refusable ? ", refused" : "", met ? "met" : "MISSED");
        else
            std::printf ("open %5d tracks         not done in %.0f s  (goal <= %.0f s: MISSED)\n", tracks, goalSeconds + 30.0, goalSeconds);
    }

    // During the read and parse of a song past the limit, and during the rebuild of a 2,000-track one.
    for (const auto& [tracks, secondsIn] : { std::pair { 20000, 3.0 }, std::pair { 2000, 3.0 } })
    {
        const double quit = quitDuringLoad (binary, folder, tracks, secondsIn);
        const bool quitMet = quit <= 2.0;
        ok = ok && quitMet;
        std::printf ("SIGTERM %.0f s into a %d-track open: ended after %.2f s (goal <= 2 s: %s)\n", secondsIn, tracks, quit,
                     quitMet ? "met" : "MISSED");
    }
    // The open's peak memory per track beyond a one-track open.
    const auto one = openAndMeasure (binary, folder, 1, 60.0);
    const double notesMb = notesPerTrack * (double) sizeof (Note) / 1048576.0;
    ok = ok && one.peakBytes > 0.0;
    std::printf ("open     1 track peak memory %10.1f MB (baseline)\n", one.peakBytes / 1048576.0);
    // Beside each figure, the cost of each track added since the size before (fixed costs of a
    // long open, such as the loading overlay's picture of the window, fall out of it).
    auto previous = one;
    int previousTracks = 1;
    for (const int tracks : { 125, 500, 2000 })
    {
        const auto open = openAndMeasure (binary, folder, tracks, 60.0);
        const bool read = open.applied && open.peakBytes > 0.0 && one.peakBytes > 0.0;
        const double perTrackMb = read ? (open.peakBytes - one.peakBytes) / 1048576.0 / (tracks - 1) - notesMb : -1.0;
        const double addedMb = read && previous.peakBytes > 0.0
                                   ? (open.peakBytes - previous.peakBytes) / 1048576.0 / (tracks - previousTracks) - notesMb
                                   : -1.0;
        const bool met = read && perTrackMb <= 0.3;
        ok = ok && met;
        std::printf ("open %5d tracks peak memory %10.1f MB  %.3f MB a track beyond the notes' %.4f MB  %5.2f x goal (goal <= 0.3 MB: %s);"
                     "  %.3f MB a track added since %d\n",
                     tracks, open.peakBytes / 1048576.0, perTrackMb, notesMb, perTrackMb / 0.3, met ? "met" : "MISSED", addedMb, previousTracks);
        previous = open;
        previousTracks = tracks;
    }
    std::printf ("load average after: %s\n", juce::File ("/proc/loadavg").loadFileAsString().trim().toRawUTF8());
    folder.deleteRecursively();
    return ok ? 0 : 1;
}
