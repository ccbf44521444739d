#include "export/MidiFidelityCheck.h"
#include "platform/RegularFileOpen.h"

#include "export/MidiFileExport.h"
#include "model/MidiFileImport.h"
#include "model/MusicProject.h"

namespace
{
juce::MidiMessage withTick (juce::MidiMessage message, double tick)
{
    message.setTimeStamp (tick);
    return message;
}

std::vector<const juce::MidiMessage*> channelEvents (const juce::MidiMessageSequence& sequence)
{
    std::vector<const juce::MidiMessage*> events;
    for (const auto* holder : sequence)
        if (! holder->message.isMetaEvent())
            events.push_back (&holder->message);
    return events;
}

bool runFidelityCheck (const juce::File& folder)
{
    const auto source = makeMidiFidelitySource();
    const auto sourceFile = folder.getChildFile ("fidelity-source.mid");
    const auto roundTripFile = folder.getChildFile ("fidelity-roundtrip.mid");

    {
        juce::MidiFile file;
        file.setTicksPerQuarterNote (480);
        file.addTrack (source);
        if (! folder.createDirectory().wasOk())
            return false;
        juce::FileOutputStream out (sourceFile, 16384);
        if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk())
            return false;
        if (! file.writeTo (out, 1))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    MusicProject song;
    {
        if (! sourceFile.existsAsFile())
            return false; // "File not found."
        juce::String refusal;
        auto stream = velmora::platform::openRegularFileStream (sourceFile, refusal);
        if (stream == nullptr)
            return false; // "Could not open MIDI file."
        juce::String summary, error;
        if (! convertMidiFileToProject (*stream, song, summary, error) || song.tracks.size() != 1)
            return false;
    }

    song = song.cloneNormalised();
    if (song.tracks.size() != 1)
        return false;
    const auto& track = song.tracks[0];
    if (track.volume != 1.0f || track.pan != 0.0f || song.masterVolume != 1.0f || track.instrument.midiChannel != 3
        || track.clips.size() != 1 || ! track.clips[0].sourceMidi || track.clips[0].midiEvents.size() != 11)
        return false;

    if (! exportProjectMidiFile (song, roundTripFile, nullptr))
        return false;

    juce::MidiFile exported;
    {
        juce::String refusal;
        auto stream = velmora::platform::openRegularFileStream (roundTripFile, refusal);
        if (stream == nullptr || ! exported.readFrom (*stream))
            return false;
    }
    return midiChannelEventsMatch (source, exported);
}
} // namespace

juce::MidiMessageSequence makeMidiFidelitySource()
{
    constexpr int channel = 3;
    juce::MidiMessageSequence s;
    s.addEvent (withTick (juce::MidiMessage::tempoMetaEvent (500000), 0));
    s.addEvent (withTick (juce::MidiMessage::controllerEvent (channel, 0, 1), 0));
    s.addEvent (withTick (juce::MidiMessage::programChange (channel, 7), 0));
    s.addEvent (withTick (juce::MidiMessage::controllerEvent (channel, 64, 127), 10));
    s.addEvent (withTick (juce::MidiMessage::noteOn (channel, 60, (juce::uint8) 98), 20));
    s.addEvent (withTick (juce::MidiMessage::controllerEvent (channel, 74, 82), 20));
    s.addEvent (withTick (juce::MidiMessage::controllerEvent (channel, 1, 87), 30));
    s.addEvent (withTick (juce::MidiMessage::pitchWheel (channel, 9000), 40));
    s.addEvent (withTick (juce::MidiMessage::aftertouchChange (channel, 60, 43), 50));
    s.addEvent (withTick (juce::MidiMessage::channelPressureChange (channel, 77), 60));
    s.addEvent (withTick (juce::MidiMessage::controllerEvent (channel, 11, 45), 70));
    s.addEvent (withTick (juce::MidiMessage::noteOff (channel, 60, (juce::uint8) 53), 100));
    s.addEvent (withTick (juce::MidiMessage::controllerEvent (channel, 64, 0), 110));
    s.addEvent (withTick (juce::MidiMessage::controllerEvent (channel, 11, 0), 120));
    return s;
}

bool midiChannelEventsMatch (const juce::MidiMessageSequence& source, const juce::MidiFile& exported)
{
    const auto expected = channelEvents (source);
    std::vector<const juce::MidiMessage*> actual;
    for (int t = 0; t < exported.getNumTracks(); ++t)
        for (const auto* message : channelEvents (*exported.getTrack (t)))
            actual.push_back (message);

    if (expected.size() != actual.size())
        return false;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& a = *expected[i];
        const auto& b = *actual[i];
        if (a.getTimeStamp() != b.getTimeStamp() || a.getRawDataSize() != b.getRawDataSize()
            || std::memcmp (a.getRawData(), b.getRawData(), (size_t) a.getRawDataSize()) != 0)
            return false;
    }
    return true;
}

bool checkMidiExportFidelity (const juce::File& folder)
{
    try
    {
        return runFidelityCheck (folder);
    }
    catch (...)
    {
        return false;
    }
}
