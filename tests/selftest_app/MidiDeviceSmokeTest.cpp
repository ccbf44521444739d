// The MIDI device recovery self-test against a fake device layer: what it prints and its verdict
// for inputs that behave, refuse to open or refuse to come back, and no inputs at all; and what the
// engine asked of the devices once everything was closed.
#include "../audio_midi/FakeMidiDevices.h"
#include "LogCapture.h"

#include "selftest/MidiDeviceSmoke.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using velmora::test::FakeMidiDevices;

namespace
{
// The enable requests after the first moment every input was off again (the close of all inputs).
juce::StringArray enablesAfterClose (const juce::StringArray& log)
{
    std::set<juce::String> on;
    bool closed = false;
    juce::StringArray after;
    for (const auto& entry : log)
    {
        const auto id = entry.substring (1);
        if (closed)
        {
            if (entry.startsWith ("+"))
                after.add (id);
            continue;
        }
        if (entry.startsWith ("+"))
            on.insert (id);
        else
            on.erase (id);
        closed = on.empty();
    }
    return after;
}

TEST (MidiDeviceSmoke, FakeLayerTable)
{
    struct Row
    {
        const char* what;
        int inputs;                                // named "Keys 1" ... with identifiers "in-1" ...
        std::function<void (FakeMidiDevices&)> setUp;
        const char* expected;                      // the whole standard output
        bool passed;
        std::function<void (const FakeMidiDevices&)> alsoCheck;
    };
    const Row rows[] = {
        { "three inputs that behave", 3, {},
          "PASS opened Keys 1\nPASS recovered Keys 1\nPASS opened Keys 2\nPASS recovered Keys 2\n"
          "PASS opened Keys 3\nPASS recovered Keys 3\nMIDI device recovery smoke: PASS\n",
          true, {} },
        { "the second input refuses to come back", 3, [] (auto& d) { d.enableOnce.add ("in-2"); },
          "PASS opened Keys 1\nPASS recovered Keys 1\nPASS opened Keys 2\nFAIL recovery Keys 2\n"
          "PASS opened Keys 3\nPASS recovered Keys 3\nMIDI device recovery smoke: FAIL\n",
          false, {} },
        { "the first input refuses to open", 3, [] (auto& d) { d.refuseEnable.add ("in-1"); },
          "FAIL open Keys 1\nPASS opened Keys 2\nPASS recovered Keys 2\n"
          "PASS opened Keys 3\nPASS recovered Keys 3\nMIDI device recovery smoke: FAIL\n",
          false, {} },
        { "no inputs", 0, {}, "MIDI device recovery smoke: FAIL\n", false, {} },
        { "a reconnect after closing every input", 3, {},
          nullptr, true,
          // After the close only the single input's open and its recovery ask for an input: a
          // reconnect that enabled anything again would add requests.
          [] (const FakeMidiDevices& d) { EXPECT_EQ (enablesAfterClose (d.enableLog).size(), 2) << d.enableLog.joinIntoString (" "); } },
        { "a single input with three devices", 3, {},
          nullptr, true,
          // The recovery pass reopens the selected input and no other device.
          [] (const FakeMidiDevices& d)
          {
              for (const auto& id : enablesAfterClose (d.enableLog))
                  EXPECT_EQ (id, "in-1") << d.enableLog.joinIntoString (" ");
          } },
    };

    juce::ScopedJuceInitialiser_GUI gui;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        velmora::test::LogCapture log;
        FakeMidiDevices devices;
        for (int i = 1; i <= row.inputs; ++i)
            devices.inputs.add ({ "Keys " + juce::String (i), "in-" + juce::String (i) });
        if (row.setUp)
            row.setUp (devices);

        testing::internal::CaptureStdout();
        const bool passed = runMidiDeviceSmoke (&devices);
        const auto output = testing::internal::GetCapturedStdout();

        EXPECT_EQ (passed, row.passed) << output;
        if (row.expected != nullptr)
            EXPECT_EQ (output, row.expected);
        if (row.alsoCheck)
            row.alsoCheck (devices);
        for (const auto& input : devices.inputs)
            EXPECT_FALSE (devices.isInputEnabled (input.identifier)) << "left enabled: " << input.name;
    }
}
} // namespace
