#pragma once

// The real program on a song, with a home, temporary folder and update feed of a scratch folder's
// own, under a window-manager stand-in: its main window, its log, its shown windows by title.

#include "ProgramRuns.h"
#include "TopLevelWindows.h"

#include "model/MusicProject.h"

#include <juce_core/juce_core.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace velmora::test
{
// A song of one track and one tab: a bar of four quarter notes from C4 up, played by the instrument.
inline MusicProject oneBarSong (const juce::String& trackName, const MusicInstrument& instrument)
{
    MusicProject song;
    song.tracks.clear();
    song.tabs.clear();
    Track track;
    track.name = trackName;
    track.instrument = instrument;
    MidiClip clip;
    clip.lengthTick = 1920;
    for (int n = 0; n < 4; ++n)
    {
        Note note;
        note.pitch = 60 + n;
        note.startTick = n * 480;
        note.durationTick = 460;
        note.velocity = 90;
        clip.notes.push_back (note);
    }
    track.clips.push_back (clip);
    song.tracks.push_back (track);
    return song;
}

class ScratchHomeEditor
{
public:
    ScratchHomeEditor (const std::vector<std::string>& arguments, const juce::File& appData, const juce::File& home, const juce::File& tmp,
                       const juce::File& feed)
        : log (appData.getChildFile ("velmora.log"))
    {
        if (! windows.isConnected())
            return;
        const auto homeText = home.getFullPathName().toStdString();
        const auto tmpText = tmp.getFullPathName().toStdString();
        const auto feedText = feed.getFullPathName().toStdString();
        pid = startVelmora (arguments, appData,
                            { { "HOME", homeText.c_str() }, { "TMPDIR", tmpText.c_str() }, { "XDG_CONFIG_HOME", nullptr },
                              { "VELMORA_UPDATE_FEED", feedText.c_str() }, { "VELMORA_NO_JACK", "1" } });
    }

    ~ScratchHomeEditor() { end(); }

    // The 1400-pixel main window shown and the song opened, each within 60 s, then a moment to settle.
    bool opened()
    {
        if (pid <= 0)
            return false;
        if (! waitFor ([this] { return (window = windows.findShownWindowOf (pid)).id != 0 && window.width == 1400; }, 60000)
            || ! waitFor ([this] { return log.loadFileAsString().contains ("Project load total ms"); }, 60000))
            return false;
        juce::Thread::sleep (1500);
        return true;
    }

    // Ends the program and says why, with the end of its log.
    std::string stop (const std::string& why)
    {
        end();
        return why + "\nlog:\n" + log.loadFileAsString().getLastCharacters (3000).toStdString();
    }

    // SIGTERM, then the exit status within timeoutMs (-1 when it had not ended: it is killed).
    int quit (int timeoutMs)
    {
        if (pid <= 0)
            return -1;
        ::kill (pid, SIGTERM);
        const int status = exitStatusWithin (pid, timeoutMs);
        pid = -1;
        return status;
    }

    // The shown windows of the title (a regular expression), other than the main window.
    juce::StringArray shownOf (const juce::String& title) const
    {
        auto ids = juce::StringArray::fromLines (commandOutput ("xdotool search --onlyvisible --pid " + juce::String (pid) + " --name '^" + title + "$'"));
        ids.removeEmptyStrings();
        ids.removeString (juce::String (window.id));
        return ids;
    }

    WindowManagerStandIn windows;
    pid_t pid = -1;
    TopLevelWindow window;
    const juce::File log;

private:
    void end()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGKILL);
        ::waitpid (pid, nullptr, 0);
        pid = -1;
    }
};
} // namespace velmora::test
