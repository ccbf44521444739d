// The random-gesture run over the real program (tests/app_gestures/driver): X input through the
// server, so each test takes a display of its own.
#include "GestureRun.h"

#include "TestAppData.h"

#include <cstdlib>
#include <iostream>

namespace
{
velmora::gestures::RunOptions optionsIn (const velmora::test::ScopedAppData& scratch)
{
    velmora::gestures::RunOptions options;
    options.executable = VELMORA_EXECUTABLE;
    options.song = VELMORA_GESTURE_SONG;
    options.workFolder = scratch.folder().getChildFile ("run").getFullPathName().toStdString();
    options.print = [] (const std::string& line) { std::cout << "[          ] " << line << std::endl; };
    options.evidenceFolder = VELMORA_TEST_EVIDENCE "/gesture-run";
    return options;
}
} // namespace

// Every window of the table in turn (the home screen, the editor with the song, the tool windows
// and dialogs the menus open), random gestures over each: the program lives, answers posted
// callbacks within 2 s, writes the song file only after a save the run asked for, and ends with
// status 0 within 2 s of SIGTERM. Every road opens its own window, named by its title, or shows
// its own dialog inside the main window (the home screen, the exports, the backup history), on the
// one start of the program: a road that does not is the run's failure, naming it.
TEST (GestureRun, EveryWindowInTurn)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    velmora::test::ScopedAppData scratch;
    auto options = optionsIn (scratch);
    options.seed = 157;
    options.seconds = 28;
    options.everyWindowOnce = true;
    const auto result = velmora::gestures::run (options);
    std::cout << velmora::gestures::summary (result);
    ASSERT_TRUE (result.passed) << result.failure;
    EXPECT_TRUE (result.windowsNotOpened.empty()) << "a road did not open its window";
    EXPECT_EQ (result.windows.size(), velmora::gestures::windowNames().size());
}

// The seeds of runs that found a fault, replayed over the window where it was found.
TEST (GestureRun, SeedsThatFoundFaults)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    struct Case
    {
        std::uint64_t seed;
        const char* window;
        double seconds;
        const char* fault;
    };
    const Case cases[] = {
        { 1, "home screen", 4, "a wheel notch over the home screen: the list and the screen handed it to each other until the stack ran out" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("seed ") + std::to_string (c.seed) + ": " + c.fault);
        velmora::test::ScopedAppData scratch;
        auto options = optionsIn (scratch);
        options.seed = c.seed;
        options.seconds = c.seconds;
        options.everyWindowOnce = true;
        options.windows = { c.window };
        const auto result = velmora::gestures::run (options);
        EXPECT_TRUE (result.passed) << result.failure;
    }
}

// Plain letters and digits typed into the editor never save the song: its bytes stay the file's.
// Ctrl+S after them, sent the same way, does write it (the keys reach the program).
TEST (GestureRun, PlainKeysLeaveTheSongAlone)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    std::vector<std::string> keys;
    for (char c = 'a'; c <= 'z'; ++c)
        keys.emplace_back (1, c);
    for (char c = '0'; c <= '9'; ++c)
        keys.emplace_back (1, c);
    velmora::test::ScopedAppData scratch;
    const auto result = velmora::gestures::typeKeys (optionsIn (scratch), keys);
    std::cout << velmora::gestures::summary (result);
    EXPECT_TRUE (result.passed) << result.failure;
    EXPECT_EQ (result.saves, 1) << "only the Ctrl+S at the end writes the song";
}

// A key the user bound to Save (stored in the settings, as the Shortcuts page stores it: the
// toolkit's key code and the modifier bits) writes the song, and the run counts it as a save it
// asked for; Ctrl+S, Save's key no longer, neither writes nor counts.
TEST (GestureRun, TheUsersOwnSaveKeyCountsAsASave)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    struct Case
    {
        const char* chord;
        const char* keyCode;
        const char* modifiers;
    };
    const Case cases[] = {
        { "u", "85", "0" },
        { "Return", "13", "0" },
        { "Insert", "268435555", "0" }, // the X function keys carry 1 << 28
        { "ctrl+7", "55", "2" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.chord);
        velmora::test::ScopedAppData scratch;
        auto options = optionsIn (scratch);
        options.settings = { { "shortcut.save.keyCode", c.keyCode }, { "shortcut.save.modifiers", c.modifiers } };
        const auto result = velmora::gestures::typeKeys (options, { "s", c.chord, "ctrl+s", "a" }, c.chord);
        std::cout << velmora::gestures::summary (result);
        EXPECT_TRUE (result.passed) << result.failure;
        EXPECT_EQ (result.saves, 2) << "the key among the others and at the end each write the song";
        EXPECT_EQ (result.savesAsked, 2) << "only the bound key counts as a save asked for";
    }
}
