#pragma once

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace velmora::test
{
// Every message of a Standard MIDI File as python3-mido reads it, with its absolute tick:
// {"ticks_per_beat", "type", "tracks": [[{"type", "tick", "channel", "note", ...}, ...], ...]}.
// A failure to start or to read is a test failure; the result is then void.
inline juce::var readMidiFileWithMido (const juce::File& midiFile, const juce::File& python3 = juce::File ("/usr/bin/python3"))
{
    static const char* const script = R"PY(
import json, sys, mido
f = mido.MidiFile(sys.argv[1])
tracks = []
for track in f.tracks:
    t = 0
    out = []
    for m in track:
        t += m.time
        d = {"type": m.type, "tick": t}
        for k in ("channel", "note", "velocity", "control", "value", "tempo", "program", "name", "numerator", "denominator", "key"):
            if hasattr(m, k):
                d[k] = getattr(m, k)
        out.append(d)
    tracks.append(out)
print(json.dumps({"ticks_per_beat": f.ticks_per_beat, "type": f.type, "tracks": tracks}))
)PY";

    juce::ChildProcess python;
    if (! python.start (juce::StringArray { python3.getFullPathName(), "-c", script, midiFile.getFullPathName() }))
    {
        ADD_FAILURE() << "python3 does not start";
        return {};
    }
    const auto output = python.readAllProcessOutput();
    python.waitForProcessToFinish (60000);
    EXPECT_EQ (python.getExitCode(), 0u) << output;
    auto json = juce::JSON::parse (output);
    EXPECT_TRUE (json.isObject()) << output;
    return json;
}
} // namespace velmora::test
