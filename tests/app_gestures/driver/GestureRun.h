// A seeded run of random gestures (clicks, wheel notches, drags and key presses sent through the X
// server) over the real program's windows, with the checks that end it: the program ended, its
// message thread stopped answering, the song file changed without a save the run asked for, a road
// opened another window than its own (or another dialog inside the main window, as the program
// names the one it draws), or SIGTERM did not end it with status 0 within 2 s. Each start runs in
// a folder of its own with core files allowed, so that an end by a signal leaves its core there;
// the failure then shows the crashing thread's back-trace from it (when gdb is installed).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace velmora::gestures
{
struct RunOptions
{
    std::uint64_t seed = 1;
    double seconds = 60.0;
    // Every window of the table once, in order, the time shared between them (CI); otherwise
    // windows picked by the seed until the time is up.
    bool everyWindowOnce = false;
    // Only the windows whose names are listed (all when empty).
    std::vector<std::string> windows;
    std::string executable;
    std::string song;       // copied into the work folder; the program opens the copy
    std::string workFolder; // emptied and used for the copy, app data, home and the probe socket
    // The interface language set in the program's settings (a column of the translation table),
    // and the table the windows' titles in it are read from.
    std::string language = "English";
    std::string textTable = VELMORA_UI_TEXTS;
    // Further settings the user has stored before each start (name and value).
    std::vector<std::pair<std::string, std::string>> settings;
    std::function<void (const std::string&)> print;
    // Where a failed run copies what the failing start of the program left (its output, log,
    // crash records and core file), for a work folder that does not outlive the run; none when empty.
    std::string evidenceFolder;
};

struct RunResult
{
    bool passed = false;
    std::string failure;                   // with the seed and the last gestures
    std::map<std::string, int> gestures;   // count per kind
    std::map<std::string, int> windows;    // gestures per window of the table
    std::vector<std::string> windowsNotOpened;
    int saves = 0;                          // song writes, each following a save the run asked for
    int savesAsked = 0;                     // save gestures sent: Ctrl+S, Ctrl+Shift+S, menu items, the question's Save
    int starts = 0;
    int slowestAnswerMs = 0;               // the longest wait for a posted callback's answer
    double seconds = 0.0;
};

// The table's window names, in order.
std::vector<std::string> windowNames();

RunResult run (const RunOptions& options);

// One start of the program on the song: the chords typed one by one into the main window, with the
// run's checks after each (a song write without a save asked for fails), then, when none of them
// asked for a save, the song's bytes compared with the given song's and, to show the keys arrive,
// the save chord (Ctrl+S unless the user bound Save to another key), which must write the song.
RunResult typeKeys (const RunOptions& options, const std::vector<std::string>& chords, const std::string& saveChord = "ctrl+s");

// The counts of a run: gestures per kind and per window, saves seen, starts of the program.
std::string summary (const RunResult& result);
} // namespace velmora::gestures
