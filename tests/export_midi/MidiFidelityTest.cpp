#include "MidoReader.h"
#include "ExternalTools.h"
#include "TestAppData.h"

#include "export/MidiFidelityCheck.h"

using namespace velmora::test;

namespace
{
juce::MidiFile asFile (const juce::MidiMessageSequence& track)
{
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    return file;
}

// The source with one event replaced (or dropped when the replacement is empty).
juce::MidiMessageSequence edited (const std::function<bool (juce::MidiMessage&)>& edit)
{
    juce::MidiMessageSequence out;
    for (const auto* holder : makeMidiFidelitySource())
    {
        auto message = holder->message;
        if (edit (message))
            out.addEvent (message);
    }
    out.sort();
    return out;
}

juce::Array<juce::var> channelMessages (const juce::var& json)
{
    juce::Array<juce::var> found;
    for (const auto& track : *json["tracks"].getArray())
        for (const auto& m : *track.getArray())
            if (m.hasProperty ("channel"))
                found.add (m);
    return found;
}
} // namespace

using MidiFidelity = AppDataTest;

TEST_F (MidiFidelity, CheckPassesAndMidoSeesTheSameChannelMessages)
{
    const auto folder = appData().getChildFile ("fidelity");
    ASSERT_TRUE (checkMidiExportFidelity (folder));
    ASSERT_TRUE (runMidiFidelityCheck (folder)); // files are overwritten

    const juce::File python3 ("/usr/bin/python3");
    if (! python3.existsAsFile() || runTool (python3, { "-c", "import mido" }).exitCode != 0)
        GTEST_SKIP() << "python3 with the mido module is not installed";

    const auto source = channelMessages (readMidiFileWithMido (folder.getChildFile ("fidelity-source.mid"), python3));
    const auto roundTrip = channelMessages (readMidiFileWithMido (folder.getChildFile ("fidelity-roundtrip.mid"), python3));
    ASSERT_EQ (source.size(), 13);
    ASSERT_EQ (roundTrip.size(), 13);
    for (int i = 0; i < source.size(); ++i)
        EXPECT_EQ (juce::JSON::toString (source[i], true), juce::JSON::toString (roundTrip[i], true)) << i;
}

TEST_F (MidiFidelity, ComparisonCatchesChangedChannelEventsOnly)
{
    const auto source = makeMidiFidelitySource();
    EXPECT_TRUE (midiChannelEventsMatch (source, asFile (source)));

    const struct
    {
        const char* what;
        std::function<bool (juce::MidiMessage&)> edit;
        bool matches;
    } cases[] = {
        { "sustain-off one tick later", [] (juce::MidiMessage& m)
          {
              if (m.isSustainPedalOff())
                  m.setTimeStamp (m.getTimeStamp() + 1);
              return true;
          }, false },
        { "poly aftertouch dropped", [] (juce::MidiMessage& m) { return ! m.isAftertouch(); }, false },
        { "pitch bend changed", [] (juce::MidiMessage& m)
          {
              if (m.isPitchWheel())
                  m = juce::MidiMessage::pitchWheel (m.getChannel(), 9001).withTimeStamp (m.getTimeStamp());
              return true;
          }, false },
        { "channel moved", [] (juce::MidiMessage& m)
          {
              if (m.isProgramChange())
                  m.setChannel (4);
              return true;
          }, false },
        { "unchanged", [] (juce::MidiMessage&) { return true; }, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (midiChannelEventsMatch (source, asFile (edited (c.edit))), c.matches) << c.what;

    // Meta events count on neither side.
    auto withName = source;
    withName.addEvent (juce::MidiMessage::textMetaEvent (3, "Fidelity").withTimeStamp (0));
    withName.updateMatchedPairs();
    EXPECT_TRUE (midiChannelEventsMatch (source, asFile (withName)));
}
