#include "AudioIoSupport.h"

#include "audio/AudioTrace.h"
#include "audio/MidiEngine.h"

#include <regex>

using namespace velmora::test;

namespace
{
class AudioTraceTest : public AppDataTest
{
protected:
    juce::Array<juce::File> traceFiles() const { return folder.findChildFiles (juce::File::findFiles, false, "*"); }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder = appData().getChildFile ("traces");
};
} // namespace

TEST_F (AudioTraceTest, SixteenSecondsOfPlayWriteOneSetOfFourFiles)
{
    const ScopedEnv env ("VELMORA_AUDIO_TRACE_DIR", folder.getFullPathName().toRawUTF8());
    LogCapture log;
    MidiEngine midi;
    PulledEngine pulled (48000.0, 480);
    pulled.engine->midiEngine = &midi;
    MusicProject project; // the default song: tracks with notes
    pulled.load (project);
    pulled.engine->setMidiInputTarget (0, 1);
    pulled.start();

    pulled.render (10); // stopped, no input: nothing is traced yet
    EXPECT_EQ (pulled.engine->getTraceRecorder().getCapturedSamples(), 0);

    pulled.transport.play();
    int source = 0;
    midi.handleIncoming (&source, juce::MidiMessage::programChange (1, 5)); // a two-byte message
    pulled.render (1600);
    pulled.engine->getTraceRecorder().handleUpdateNowIfNeeded();
    pulled.engine->midiEngine = nullptr;

    const auto files = traceFiles();
    ASSERT_EQ (files.size(), 4);
    const auto wav = folder.findChildFiles (juce::File::findFiles, false, "*-vst.wav");
    ASSERT_EQ (wav.size(), 1);
    const auto base = wav[0].getFileName().dropLastCharacters (8);
    EXPECT_TRUE (std::regex_match (base.toStdString(), std::regex ("audio-trace-[0-9]{8}-[0-9]{6}")));

    for (const auto* suffix : { "-vst.wav", "-master.wav" })
    {
        double rate = 0.0;
        int bits = 0;
        const auto audio = readWavFile (folder.getChildFile (base + suffix), &rate, &bits);
        EXPECT_EQ (audio.getNumSamples(), 48000 * 15) << suffix;
        EXPECT_EQ (audio.getNumChannels(), 2);
        EXPECT_EQ (bits, 32);
        EXPECT_EQ (rate, 48000.0);
        EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.001f) << suffix;
    }

    const auto timing = folder.getChildFile (base + "-timing.csv").loadFileAsString();
    EXPECT_TRUE (timing.startsWith ("sample,count,track,start_ms,processing_ms,interval_ms,graph_unavailable,midi_ms,"
                                    "routing_ms,instrument_ms,tracks_ms,master_ms\r\n"));
    EXPECT_TRUE (timing.endsWith ("\r\n"));
    juce::StringArray rows;
    rows.addLines (timing.trimEnd());
    ASSERT_EQ (rows.size(), 1 + 1500);
    const auto first = juce::StringArray::fromTokens (rows[1], ",", {});
    ASSERT_EQ (first.size(), 12);
    EXPECT_EQ (first[0], "0");
    EXPECT_EQ (first[1], "480");
    EXPECT_EQ (first[2], "0");
    EXPECT_EQ (first[5], "0.000000");
    EXPECT_EQ (first[6], "0");
    EXPECT_EQ (juce::StringArray::fromTokens (rows[1500], ",", {})[0], "719520");

    // Stage times are marks within the block, in the order the block runs: MIDI, routing, the
    // instrument of the last audible track, all tracks, master.
    int rowsOutOfOrder = 0, rowsWithoutInstrument = 0;
    for (int r = 1; r < rows.size(); ++r)
    {
        const auto cells = juce::StringArray::fromTokens (rows[r], ",", {});
        const double midiMs = cells[7].getDoubleValue(), routingMs = cells[8].getDoubleValue(),
                     instrumentMs = cells[9].getDoubleValue(), tracksMs = cells[10].getDoubleValue(),
                     masterMs = cells[11].getDoubleValue();
        rowsOutOfOrder += (midiMs <= routingMs && routingMs <= instrumentMs && instrumentMs <= tracksMs && tracksMs <= masterMs) ? 0 : 1;
        rowsWithoutInstrument += instrumentMs > 0.0 ? 0 : 1;
    }
    EXPECT_EQ (rowsOutOfOrder, 0);
    EXPECT_EQ (rowsWithoutInstrument, 0);

    const auto midiCsv = folder.getChildFile (base + "-midi.csv").loadFileAsString();
    EXPECT_TRUE (midiCsv.startsWith ("sample,status,data1,data2\r\n"));
    EXPECT_TRUE (midiCsv.contains ("\r\n0,192,5,0\r\n") || midiCsv.contains (",192,5,0\r\n"));

    EXPECT_EQ (log.countStarting ("Audio trace saved: " + folder.getFullPathName()), 1);

    // One trace per process: more play writes nothing more.
    pulled.render (100);
    pulled.engine->getTraceRecorder().handleUpdateNowIfNeeded();
    EXPECT_EQ (traceFiles().size(), 4);
}

TEST_F (AudioTraceTest, RelativeOrUnsetFolderTracesNothing)
{
    for (const char* value : std::initializer_list<const char*> { "relative/traces", nullptr })
    {
        const ScopedEnv env ("VELMORA_AUDIO_TRACE_DIR", value);
        PulledEngine pulled (48000.0, 480);
        pulled.start();
        pulled.transport.play();
        pulled.render (50);
        EXPECT_FALSE (pulled.engine->getTraceRecorder().isEnabled());
        EXPECT_EQ (pulled.engine->getTraceRecorder().getCapturedSamples(), 0);
    }
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("relative").exists());
}

TEST_F (AudioTraceTest, DeviceRestartWritesWhatWasCapturedAndEndsTracing)
{
    AudioTraceRecorder recorder (folder);
    recorder.prepare (48000.0, 480);
    juce::AudioBuffer<float> out (2, 480);
    out.clear();
    for (int b = 0; b < 300; ++b) // 3 s
    {
        ASSERT_TRUE (recorder.beginBlock (480, true, false, -1));
        recorder.markStage (AudioTraceRecorder::Stage::master);
        recorder.captureBlock (out.getArrayOfReadPointers(), 2, 480, b == 5);
    }

    recorder.prepare (48000.0, 480);
    EXPECT_TRUE (recorder.isFinished());
    EXPECT_FALSE (recorder.beginBlock (480, true, false, -1));
    recorder.handleUpdateNowIfNeeded();

    const auto wavs = folder.findChildFiles (juce::File::findFiles, false, "*-master.wav");
    ASSERT_EQ (wavs.size(), 1);
    EXPECT_EQ (readWavFile (wavs[0]).getNumSamples(), 144000);

    const auto timing = folder.findChildFiles (juce::File::findFiles, false, "*-timing.csv")[0].loadFileAsString();
    juce::StringArray rows;
    rows.addLines (timing.trimEnd());
    ASSERT_EQ (rows.size(), 301);
    EXPECT_EQ (juce::StringArray::fromTokens (rows[6], ",", {})[6], "1");
    EXPECT_EQ (juce::StringArray::fromTokens (rows[6], ",", {})[2], "-1");
}

TEST_F (AudioTraceTest, BlockLongerThanTheScratchEndsTheTrace)
{
    AudioTraceRecorder recorder (folder);
    recorder.prepare (48000.0, 480);
    juce::AudioBuffer<float> out (2, 480);
    out.clear();
    ASSERT_TRUE (recorder.beginBlock (480, true, false, 0));
    recorder.captureBlock (out.getArrayOfReadPointers(), 2, 480, false);
    EXPECT_FALSE (recorder.beginBlock (9000, true, false, 0));
    EXPECT_TRUE (recorder.isFinished());
}
