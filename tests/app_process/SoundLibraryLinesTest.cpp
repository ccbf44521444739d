// The real program started on a machine without a sound card or a JACK server: the sound libraries'
// own failure lines (ALSA's sequencer open, libjack's server and shared-memory lines) go to the log,
// not to the terminal, which shows one line of the program's own instead.
#include "ProgramRuns.h"
#include "TestAppData.h"

#include <gtest/gtest.h>

#include <csignal>

namespace
{
constexpr const char* ownLine = "Velmora: no sound device could be opened; playing through the headless output (no sound).";

TEST (SoundLibraryLines, StartWithoutASoundDevicePrintsOneLineOfItsOwn)
{
    velmora::test::ScopedAppData scoped;
    const auto appData = scoped.folder();
    const auto home = appData.getChildFile ("home");
    const auto output = appData.getChildFile ("terminal.txt");
    ASSERT_TRUE (home.createDirectory());
    const auto homeText = home.getFullPathName().toStdString();

    // With JACK among the device types, as a user's start has it.
    const pid_t pid = velmora::test::startVelmora ({}, appData, { { "VELMORA_NO_JACK", nullptr }, { "HOME", homeText.c_str() } }, {}, output);
    ASSERT_GT (pid, 0);
    const auto log = appData.getChildFile ("velmora.log");
    const bool started = velmora::test::waitFor ([&] { return log.loadFileAsString().contains ("Audio device bring-up"); }, 60000);
    ::kill (pid, SIGTERM);
    EXPECT_NE (velmora::test::exitStatusWithin (pid, 30000), -1) << "the program did not end on SIGTERM";
    ASSERT_TRUE (started) << log.loadFileAsString();

    const auto logText = log.loadFileAsString();
    if (! logText.contains ("Headless / Headless output"))
        GTEST_SKIP() << "this machine has a sound device the program opened";
    // The libraries spoke, wherever their lines went: so their silence on the terminal says something.
    const auto terminal = juce::StringArray::fromLines (output.loadFileAsString().trimEnd());
    const auto everything = logText + "\n" + terminal.joinIntoString ("\n");
    if (! everything.contains ("snd_seq_hw_open") && ! everything.contains ("JackShmReadWritePtr")
        && ! everything.contains ("server is not running"))
        GTEST_SKIP() << "neither sound library printed a failure on this machine";

    for (const auto* libraryWords : { "ALSA lib", "snd_seq_hw_open", "Cannot connect to server", "server is not running",
                                      "JackShmReadWritePtr" })
        EXPECT_FALSE (terminal.joinIntoString ("\n").contains (libraryWords)) << terminal.joinIntoString ("\n");
    int own = 0;
    for (const auto& line : terminal)
        own += line == ownLine ? 1 : 0;
    EXPECT_EQ (own, 1) << terminal.joinIntoString ("\n");
}
} // namespace
