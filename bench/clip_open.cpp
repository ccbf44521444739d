// Opening a song with long audio clips in the editor: one 10-minute MP3 and one 10-minute 44.1 kHz
// WAV (stereo, made by ffmpeg at the start). Each open runs in a child process of its own, through
// the editor's own open (MainComponent::openProjectFile, windowless), with a 10 ms timer on the
// message thread whose largest gap says how long the thread went without answering. Baseline,
// measured in the same run: ffmpeg decoding and resampling the same two files to 48 kHz float
// (`ffmpeg -i f -ar 48000 -f f32le -`). Goals: largest gap under 250 ms; load time at most 1.5x
// the baseline; peak memory of the open (VmHWM less the child's VmHWM before it) at most 1.3x the
// decoded samples at the device rate. Run under a display (xvfb-run); needs ffmpeg on the PATH.

#include "BenchSupport.h"
#include "audio/AudioEngine.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"

#include <JuceHeader.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using velmora::bench::meanSecondsOf;

namespace
{
constexpr int clipSeconds = 600;
constexpr int rounds = 3;

juce::File workFolder()
{
    static const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                   .getChildFile ("velmora-clip-open-" + juce::String (::getpid()));
    return folder;
}

juce::File mp3File() { return workFolder().getChildFile ("ten-minutes.mp3"); }
juce::File wavFile() { return workFolder().getChildFile ("ten-minutes.wav"); }
juce::File songFile() { return workFolder().getChildFile ("long-clips.vlmx"); }

bool run (const juce::String& command)
{
    return std::system (command.toRawUTF8()) == 0;
}

// A tone with a slow sweep and some noise on each channel, so that neither file compresses to nothing.
bool makeInputs()
{
    workFolder().createDirectory();
    const juce::String source = "-f lavfi -i \"aevalsrc=0.3*sin(2*PI*(220+50*sin(t/7))*t)+0.05*(random(0)-0.5)|"
                                "0.3*sin(2*PI*330*t)+0.05*(random(1)-0.5):s=44100:d="
                                + juce::String (clipSeconds) + "\"";
    return run ("ffmpeg -v error -y " + source + " -c:a libmp3lame -b:a 192k " + mp3File().getFullPathName().quoted())
           && run ("ffmpeg -v error -y " + source + " -c:a pcm_s16le " + wavFile().getFullPathName().quoted());
}

bool writeSong()
{
    MusicProject project;
    project.tracks.clear();
    for (const auto& file : { mp3File(), wavFile() })
    {
        Track track;
        track.id = createProjectId();
        track.name = file.getFileNameWithoutExtension();
        track.role = "audio";
        track.instrument.kind = "audio";
        track.instrument.preset = "Audio";
        AudioClip clip;
        clip.id = createProjectId();
        clip.name = track.name;
        clip.filePath = file.getFullPathName();
        clip.startTick = 0;
        clip.lengthTick = (int) (clipSeconds * project.tempoBpm / 60.0 * project.ppq);
        track.audioClips.push_back (clip);
        project.tracks.push_back (std::move (track));
    }
    project.normaliseTabs();
    return songFile().replaceWithText (project.toJsonText());
}

juce::int64 vmHwmBytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::atoll (line.c_str() + 6) * 1024;
    return 0;
}

struct OpenResult
{
    double seconds = -1.0, largestGapMs = -1.0, peakBytes = -1.0, deviceRate = 0.0;
    bool applied = false;
};

// The child's side: an editor opens the song; the figures go to fd.
[[noreturn]] void openInChild (int fd)
{
    OpenResult result;
    {
        const auto appData = workFolder().getChildFile ("appdata-" + juce::String (::getpid()));
        appData.deleteRecursively();
        appData.createDirectory();
        ::setenv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8(), 1);
        juce::ScopedJuceInitialiser_GUI gui;
        auto editor = std::make_unique<MainComponent> (false);
        juce::String alerts;
        editor->showAlert = [&alerts] (const juce::String& title, const juce::String& message) { alerts << title << ": " << message; };
        auto* loop = juce::MessageManager::getInstance();
        while (editor->isRebuildPending())
            loop->runDispatchLoopUntil (5);
        loop->runDispatchLoopUntil (100);
        result.deviceRate = editor->getAudioEngine().getSampleRate();

        struct Probe final : juce::Timer
        {
            void timerCallback() override
            {
                const auto now = juce::Time::getMillisecondCounterHiRes();
                largest = juce::jmax (largest, now - last);
                last = now;
            }
            double last = juce::Time::getMillisecondCounterHiRes(), largest = 0.0;
        } probe;

        const auto before = vmHwmBytes();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        probe.last = start;
        probe.startTimer (10);
        if (editor->openProjectFile (songFile(), false))
        {
            const auto limit = start + 600000.0;
            while ((editor->isProjectLoadInProgress() || editor->isRebuildPending()) && juce::Time::getMillisecondCounterHiRes() < limit)
                loop->runDispatchLoopUntil (2);
            result.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            // The gap up to the end counts too.
            probe.timerCallback();
        }
        probe.stopTimer();
        result.largestGapMs = probe.largest;
        result.peakBytes = (double) (vmHwmBytes() - before);
        result.applied = alerts.isEmpty() && editor->getProject().tracks.size() == 2
                         && editor->getAudioEngine().getCachedAudioFile (mp3File().getFullPathName()) != nullptr
                         && editor->getAudioEngine().getCachedAudioFile (wavFile().getFullPathName()) != nullptr;
        if (! alerts.isEmpty())
            std::fprintf (stderr, "%s\n", alerts.toRawUTF8());
        (void) ::write (fd, &result, sizeof (result));
        std::fflush (nullptr);
    }
    ::_exit (0); // the editor's threads and the process's statics are left to the exit
}

OpenResult openOnce()
{
    int fds[2];
    if (::pipe (fds) != 0)
        return {};
    std::fflush (nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::close (fds[0]);
        openInChild (fds[1]);
    }
    ::close (fds[1]);
    OpenResult result;
    if (::read (fds[0], &result, sizeof (result)) != (ssize_t) sizeof (result))
        result = {};
    ::close (fds[0]);
    ::waitpid (pid, nullptr, 0);
    return result;
}

std::vector<OpenResult> opens;
std::vector<double> ffmpegSeconds;

void bm_ffmpegDecodeAndResample (benchmark::State& state)
{
    const auto toNull = [] (const juce::File& file)
    {
        return run ("ffmpeg -v error -i " + file.getFullPathName().quoted() + " -ar 48000 -f f32le - > /dev/null");
    };
    meanSecondsOf (state, [&]
    {
        const auto seconds = velmora::bench::secondsOf ([&]
        {
            if (! toNull (mp3File()) || ! toNull (wavFile()))
                state.SkipWithError ("ffmpeg failed");
        });
        ffmpegSeconds.push_back (seconds);
        return seconds;
    });
}

void bm_editorOpen (benchmark::State& state)
{
    meanSecondsOf (state, [&]
    {
        const auto result = openOnce();
        if (! result.applied)
            state.SkipWithError ("the song did not open with both clips");
        opens.push_back (result);
        return juce::jmax (result.seconds, 0.0);
    });
}

double bestOf (const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::min_element (values.begin(), values.end());
}
} // namespace

BENCHMARK (bm_ffmpegDecodeAndResample)->Iterations (rounds)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (bm_editorOpen)->Iterations (rounds)->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    if (! makeInputs() || ! writeSong())
    {
        std::fprintf (stderr, "could not make the input files with ffmpeg\n");
        workFolder().deleteRecursively();
        return 1;
    }

    if (! velmora::bench::runRegisteredBenchmarks (argc, argv))
    {
        workFolder().deleteRecursively();
        return 1;
    }

    std::vector<double> loads, gaps, peaks;
    double rate = 0.0;
    for (const auto& r : opens)
        if (r.applied)
        {
            loads.push_back (r.seconds);
            gaps.push_back (r.largestGapMs);
            peaks.push_back (r.peakBytes);
            rate = r.deviceRate;
        }
    workFolder().deleteRecursively();
    if (loads.empty())
    {
        std::printf ("\nNo open of the song succeeded\n");
        return 1;
    }

    const auto decodedBytes = 2.0 * 2.0 * sizeof (float) * std::ceil (clipSeconds * rate);
    const auto baseline = bestOf (ffmpegSeconds);
    const auto load = bestOf (loads);
    const auto gap = *std::max_element (gaps.begin(), gaps.end());
    const auto peak = *std::max_element (peaks.begin(), peaks.end());
    std::printf ("\nSong with a 10-minute MP3 clip and a 10-minute 44.1 kHz WAV clip, device rate %.0f Hz, %d opens\n", rate,
                 (int) loads.size());
    std::printf ("  ffmpeg decode + resample to 48 kHz (best) %8.3f s\n", baseline);
    std::printf ("  editor open (best)                        %8.3f s   ratio %.3f (goal <= 1.5)\n", load, load / baseline);
    std::printf ("  largest message-thread gap (worst)        %8.1f ms  (goal < 250)\n", gap);
    std::printf ("  peak memory of the open (worst)           %8.1f MB  ratio %.3f to the %.1f MB of decoded samples (goal <= 1.3)\n",
                 peak / 1048576.0, peak / decodedBytes, decodedBytes / 1048576.0);
    return 0;
}
