// The real program through its window: a song brought in by the AI card's Apply or by a MIDI import
// into a new tab is the user's unsaved work, and so is a mute made before an Apply into a new tab. New Project (Ctrl+N), Open (Ctrl+O and a file of the
// chooser) and the window's close each ask about it, and Escape (the question's Cancel) keeps the
// song; the scheduled autosave and the crash-recovery copy hold it; one Ctrl+Z takes it back; after
// SIGTERM the recovery copy holds it and the next start brings it back.
#include "FourNoteMidi.h"
#include "ProgramRuns.h"
#include "TestAppData.h"
#include "TopLevelWindows.h"

#include "core/AppData.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <ostream>
#include <sys/wait.h>
#include <thread>

namespace unsaved_apply
{
using velmora::test::waitFor;
const auto run = velmora::test::commandOutput;

// A place in the main window (from its top-left corner) and a size.
struct Box
{
    int x, y, width, height;
};
// The first track's lane from bar 1 to bar 4: a clip starting at tick 0 fills it.
constexpr Box firstLane { 450, 205, 180, 40 };
// The left of the unsaved-changes question's "Save" button (beside its text), over the main window's centre.
constexpr Box questionSave { 806, 555, 24, 10 };
// The first track header's mute button ("M").
constexpr Box firstMute { 270, 230, 14, 14 };

std::vector<unsigned long> grab (const velmora::test::TopLevelWindow& window, Box box)
{
    return velmora::test::screenPixels (window.x + box.x, window.y + box.y, box.width, box.height);
}

// The share of pixels of a that differ from b by more than a little in some channel.
double differing (const std::vector<unsigned long>& a, const std::vector<unsigned long>& b)
{
    if (a.empty() || a.size() != b.size())
        return 1.0;
    int count = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift : { 0, 8, 16 })
            if (std::abs ((int) ((a[i] >> shift) & 0xff) - (int) ((b[i] >> shift) & 0xff)) > 24)
            {
                ++count;
                break;
            }
    return (double) count / (double) a.size();
}

// The question's Save button is the theme's amber: red well above blue.
bool looksAmber (const std::vector<unsigned long>& pixels)
{
    if (pixels.empty())
        return false;
    double r = 0, b = 0;
    for (auto p : pixels)
    {
        r += (double) ((p >> 16) & 0xff);
        b += (double) (p & 0xff);
    }
    r /= (double) pixels.size();
    b /= (double) pixels.size();
    return r > 170.0 && r - b > 60.0;
}

juce::Array<juce::File> autosaveBackups (const juce::File& appData)
{
    return appData.getChildFile ("backups").findChildFiles (juce::File::findFiles, true, "*-autosave-*.vlmx");
}

bool anyHolds (const juce::Array<juce::File>& files, const juce::String& text)
{
    for (const auto& file : files)
        if (file.loadFileAsString().contains (text))
            return true;
    return false;
}

// muteThenApply: the song's only track muted, then the card's Apply, which goes into a new tab
// beside the track's.
enum class Road { aiApply, midiIntoNewTab, muteThenApply };

struct RoadCase
{
    Road road;
    const char* name;
    const char* trackName; // a track the road brings in, as the song's files name it
    const char* kept;      // what else the song's files must hold afterwards (empty: nothing)
};

void PrintTo (const RoadCase& c, std::ostream* out) { *out << c.name; }

class UnsavedApply : public ::testing::TestWithParam<RoadCase>
{
};

// Each road through the window, with the checks named at the top of the file.
TEST_P (UnsavedApply, TheBroughtInSongIsAskedAboutAutosavedAndRecovered)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (std::system ("command -v xdotool > /dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    const auto& param = GetParam();

    velmora::test::ScopedAppData scratch;
    const auto home = scratch.folder().getChildFile ("home");
    const auto documents = home.getChildFile ("Documents");
    const auto projects = documents.getChildFile ("Velmora").getChildFile ("Projects");
    const auto tmp = scratch.folder().getChildFile ("tmp");
    const auto appData = scratch.folder().getChildFile ("appdata");
    for (const auto& folder : { projects, tmp, appData })
        ASSERT_TRUE (folder.createDirectory());
    // The song File > Open offers first: an empty one, so that an open without the question shows an empty lane.
    {
        MusicProject empty;
        empty.tracks.clear();
        empty.tabs.clear();
        ASSERT_TRUE (projects.getChildFile ("aaa empty.vlmx").replaceWithText (empty.toJsonText()));
    }

    // A song file with one track and no clip (the import's start); a one-track MIDI file of 16 notes.
    const auto songFile = scratch.folder().getChildFile ("song.vlmx");
    {
        MusicProject song;
        song.tracks.resize (1);
        song.tracks[0].name = "Solo";
        song.tracks[0].clips.clear();
        song.tabs.clear();
        ASSERT_TRUE (songFile.replaceWithText (song.toJsonText()));
        ASSERT_TRUE (velmora::test::writeQuarterNotesMidi (documents.getChildFile ("tune.mid"), 16, 460, 90));
    }
    // The scheduled autosave every minute.
    {
        const auto appDataText = appData.getFullPathName().toStdString();
        velmora::test::ScopedEnv target ("VELMORA_APPDATA", appDataText.c_str());
        juce::PropertiesFile settings (createSettingsFileOptions());
        settings.setValue ("project.unifiedAutosave", true);
        settings.setValue ("project.autosaveMinutes", 1);
        ASSERT_TRUE (settings.saveIfNeeded());
    }

    const auto homeText = home.getFullPathName().toStdString();
    const auto tmpText = tmp.getFullPathName().toStdString();
    const auto feedText = scratch.folder().getChildFile ("no-feed.json").getFullPathName().toStdString();
    const std::vector<std::pair<std::string, const char*>> environment { { "HOME", homeText.c_str() }, { "TMPDIR", tmpText.c_str() },
                                                                         { "XDG_CONFIG_HOME", nullptr },
                                                                         { "VELMORA_UPDATE_FEED", feedText.c_str() },
                                                                         { "VELMORA_NO_JACK", "1" } };
    const velmora::test::WindowManagerStandIn windows;
    ASSERT_TRUE (windows.isConnected());
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> arguments;
    if (param.road != Road::midiIntoNewTab)
        arguments.push_back ("--ai-card-demo");
    if (param.road != Road::aiApply)
        arguments.push_back (songFile.getFullPathName().toStdString());
    pid_t editor = velmora::test::startVelmora (arguments, appData, environment);
    ASSERT_GT (editor, 0);
    const auto log = appData.getChildFile ("velmora.log");
    const auto stop = [&editor, &log] (const std::string& why)
    {
        ::kill (editor, SIGKILL);
        ::waitpid (editor, nullptr, 0);
        return why + "\nlog:\n" + log.loadFileAsString().getLastCharacters (2000).toStdString();
    };

    velmora::test::TopLevelWindow window;
    if (! waitFor ([&] { return (window = windows.findShownWindowOf (editor)).id != 0 && window.width == 1400; }, 60000))
        FAIL() << stop ("no main window of 1400 x 900");
    if (param.road != Road::aiApply && ! waitFor ([&] { return log.loadFileAsString().contains ("Project load total ms"); }, 60000))
        FAIL() << stop ("the song did not open");
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    const auto id = juce::String (window.id);
    const auto key = [&] (const juce::String& keys) { run ("xdotool windowfocus --sync " + id + " key " + keys); };
    if (param.road == Road::muteThenApply)
    {
        // The track's "M", lit once the mute is taken (a click that went by unseen is made again).
        const auto unmuted = grab (window, firstMute);
        for (int attempt = 0; attempt < 3 && differing (grab (window, firstMute), unmuted) < 0.2; ++attempt)
        {
            run ("xdotool mousemove " + juce::String (window.x + firstMute.x + 7) + " " + juce::String (window.y + firstMute.y + 7) + " click 1");
            waitFor ([&] { return differing (grab (window, firstMute), unmuted) >= 0.2; }, 2000);
        }
        ASSERT_GE (differing (grab (window, firstMute), unmuted), 0.2) << stop ("the track's mute button does not light");
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
    }
    const auto emptyLane = grab (window, firstLane);
    // The lane as the road leaves it (a clip over most of it), once it has been taken.
    std::vector<unsigned long> clipLane;
    const auto laneShowsClip = [&] { return clipLane.empty() ? differing (grab (window, firstLane), emptyLane) > 0.3
                                                             : differing (grab (window, firstLane), clipLane) < 0.1; };
    const auto laneIsEmpty = [&] { return differing (grab (window, firstLane), emptyLane) < 0.05; };
    const auto questionShown = [&] { return looksAmber (grab (window, questionSave)); };
    ASSERT_FALSE (questionShown()) << stop ("the question's place is amber before any question");

    // The road.
    if (param.road != Road::midiIntoNewTab)
    {
        // The card's Apply, at the right of the AI panel.
        run ("xdotool mousemove " + juce::String (window.x + 1297) + " " + juce::String (window.y + 485) + " click 1");
    }
    else
    {
        key ("ctrl+i");
        // A shown window of that title other than the main window.
        const auto search = [&] (const char* title)
        {
            for (auto line : juce::StringArray::fromLines (
                     run ("xdotool search --onlyvisible --pid " + juce::String (editor) + " --name '^" + title + "$'")))
                if ((line = line.trim()).isNotEmpty() && line != id)
                    return line;
            return juce::String();
        };
        if (! waitFor ([&] { return search ("Import MIDI File").isNotEmpty(); }, 10000))
            FAIL() << stop ("no MIDI file chooser");
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        // The chooser opens on Documents, whose only file is its first row.
        run ("xdotool mousemove " + juce::String (window.x + 480) + " " + juce::String (window.y + 294) + " click --repeat 2 --delay 80 1");
        juce::String question;
        if (! waitFor ([&] { return (question = search ("Import MIDI")).isNotEmpty(); }, 10000))
            FAIL() << stop ("no import question");
        // "Add to New Tab", the middle one of the question's three buttons; a click that went by
        // unseen on a busy machine (the question still up) is made again.
        for (int attempt = 0; attempt < 3 && search ("Import MIDI").isNotEmpty(); ++attempt)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (500));
            const auto at = velmora::test::screenBoundsOf (question.toStdString());
            run ("xdotool mousemove " + juce::String (at.getX() + 226) + " " + juce::String (at.getY() + 174) + " click 1");
            waitFor ([&] { return search ("Import MIDI").isEmpty(); }, 2000);
        }
        juce::String done;
        if (! waitFor ([&] { return (done = search ("MIDI Imported")).isNotEmpty(); }, 10000))
            FAIL() << stop ("the import was not reported");
        run ("xdotool windowfocus --sync " + done + " key Return");
        waitFor ([&] { return search ("MIDI Imported").isEmpty(); }, 5000);
    }
    if (! waitFor (laneShowsClip, 10000))
        velmora::test::saveScreen (juce::String ("unsaved-") + param.name + "-no-clip.png");
    if (! laneShowsClip())
        FAIL() << stop ("the lane shows no clip after the " + std::string (param.name));
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    clipLane = grab (window, firstLane);
    ASSERT_GT (differing (clipLane, emptyLane), 0.3);

    // New Project, then Open: each asks; Escape keeps the song.
    key ("ctrl+n");
    EXPECT_TRUE (waitFor (questionShown, 5000)) << "New Project did not ask about the " << param.name;
    velmora::test::saveScreen (juce::String ("unsaved-") + param.name + "-new.png");
    key ("Escape");
    EXPECT_TRUE (waitFor ([&] { return ! questionShown(); }, 3000));
    EXPECT_TRUE (waitFor (laneShowsClip, 3000)) << "the song is gone after New Project";

    key ("ctrl+o");
    const auto chooser = [&]
    {
        for (auto line : juce::StringArray::fromLines (run ("xdotool search --onlyvisible --pid " + juce::String (editor) + " --name '^Open Project$'")))
            if ((line = line.trim()).isNotEmpty() && line != id)
                return line;
        return juce::String();
    };
    if (! waitFor ([&] { return chooser().isNotEmpty(); }, 10000))
        FAIL() << stop ("no Open chooser");
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    {
        // The empty song's full path typed into the name field (the chooser's first folder is not
        // always Projects: after an Apply it is the folder of the Apply's backup), and Return.
        const auto empty = projects.getChildFile ("aaa empty.vlmx").getFullPathName();
        for (int attempt = 0; attempt < 3 && ! questionShown() && chooser().isNotEmpty(); ++attempt)
        {
            run ("xdotool windowfocus --sync " + chooser() + " key ctrl+a BackSpace");
            run ("xdotool type --delay 30 '" + empty + "'");
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            run ("xdotool key Return");
            waitFor (questionShown, 3000);
        }
    }
    EXPECT_TRUE (waitFor (questionShown, 5000)) << "Open did not ask about the " << param.name;
    velmora::test::saveScreen (juce::String ("unsaved-") + param.name + "-open.png");
    key ("Escape");
    EXPECT_TRUE (waitFor ([&] { return ! questionShown(); }, 3000));
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    EXPECT_TRUE (laneShowsClip()) << "the song is gone after Open";

    // The window's close asks too: the program is still there, and Escape keeps it.
    ASSERT_TRUE (windows.requestClose (window.id));
    EXPECT_TRUE (waitFor (questionShown, 5000)) << "the close did not ask about the " << param.name;
    velmora::test::saveScreen (juce::String ("unsaved-") + param.name + "-close.png");
    if (::waitpid (editor, nullptr, WNOHANG) == editor)
    {
        editor = -1;
        FAIL() << "the close ended the program without asking";
    }
    key ("Escape");
    EXPECT_TRUE (waitFor ([&] { return ! questionShown(); }, 3000));

    // The autosave of the first minute and the recovery copy, written once the song has been left alone for 5 s.
    const auto recovery = appData.getChildFile ("velmora-crash-recovery.vlmx");
    EXPECT_TRUE (waitFor ([&] { return anyHolds (autosaveBackups (appData), param.trackName); },
                          (int) (90000 - std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started).count()),
                          250))
        << "no autosave holds the " << param.name << "'s track " << param.trackName;
    EXPECT_TRUE (waitFor ([&] { return recovery.loadFileAsString().contains (param.trackName); }, 40000, 250))
        << "the recovery copy does not hold the " << param.name << "'s track " << param.trackName;
    if (*param.kept != 0)
    {
        EXPECT_TRUE (anyHolds (autosaveBackups (appData), param.kept)) << "no autosave holds " << param.kept;
        EXPECT_TRUE (recovery.loadFileAsString().contains (param.kept)) << "the recovery copy does not hold " << param.kept;
    }

    // One Ctrl+Z takes the road back; redo brings it again.
    key ("ctrl+z");
    EXPECT_TRUE (waitFor (laneIsEmpty, 5000)) << "one Ctrl+Z did not take the " << param.name << " back";
    key ("ctrl+shift+z");
    EXPECT_TRUE (waitFor (laneShowsClip, 5000)) << "redo did not bring the " << param.name << " back";

    // SIGTERM: the recovery copy holds the song, and the next start brings it back.
    ::kill (editor, SIGTERM);
    EXPECT_EQ (velmora::test::exitStatusWithin (editor, 10000), 0);
    EXPECT_TRUE (recovery.loadFileAsString().contains (param.trackName)) << "SIGTERM left no recovery copy of the " << param.name;
    if (*param.kept != 0)
        EXPECT_TRUE (recovery.loadFileAsString().contains (param.kept)) << "the recovery copy after SIGTERM does not hold " << param.kept;

    editor = velmora::test::startVelmora ({}, appData, environment);
    ASSERT_GT (editor, 0);
    if (! waitFor ([&] { return (window = windows.findShownWindowOf (editor)).id != 0 && window.width == 1400; }, 60000))
        FAIL() << stop ("no main window at the next start");
    EXPECT_TRUE (waitFor (laneShowsClip, 20000)) << "the next start did not bring the " << param.name << " back";
    velmora::test::saveScreen (juce::String ("unsaved-") + param.name + "-next-start.png");
    ::kill (editor, SIGTERM);
    EXPECT_EQ (velmora::test::exitStatusWithin (editor, 10000), 0);
}

INSTANTIATE_TEST_SUITE_P (Roads, UnsavedApply,
                          ::testing::Values (RoadCase { Road::aiApply, "apply", "\"Lead\"", "" },
                                             RoadCase { Road::midiIntoNewTab, "import", "\"tune\"", "" },
                                             RoadCase { Road::muteThenApply, "muteThenApply", "\"Lead\"", "\"muted\": true" }),
                          [] (const ::testing::TestParamInfo<RoadCase>& info) { return std::string (info.param.name); });
} // namespace unsaved_apply
