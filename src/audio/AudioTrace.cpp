#include "audio/AudioTrace.h"
#include "model/AtomicFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
constexpr const char* traceVariable = "VELMORA_AUDIO_TRACE_DIR";
constexpr int traceSeconds = 15;

juce::File folderFromEnvironment()
{
    const auto value = juce::SystemStats::getEnvironmentVariable (traceVariable, {}).trim();
    if (value.isEmpty() || ! juce::File::isAbsolutePath (value))
        return {};
    return juce::File (value);
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, int firstChannel, int frames, double rate)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file, (size_t) 32768);
    if (stream->failedToOpen())
        return;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    if (writer == nullptr)
        return;
    stream.release();

    const float* channels[2] = { buffer.getReadPointer (firstChannel), buffer.getReadPointer (firstChannel + 1) };
    writer->writeFromFloatArrays (channels, 2, frames);
}

void writeCsv (const juce::File& file, const juce::StringArray& lines)
{
    const auto text = lines.joinIntoString ("\r\n") + "\r\n";
    juce::String reason;
    writeBytesFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), reason);
}

juce::String fixed (double value)
{
    return juce::String (value, 6);
}
} // namespace

AudioTraceRecorder::AudioTraceRecorder() : traceFolder (folderFromEnvironment()) {}

AudioTraceRecorder::AudioTraceRecorder (const juce::File& folder) : traceFolder (folder) {}

AudioTraceRecorder::~AudioTraceRecorder()
{
    cancelPendingUpdate();
}

void AudioTraceRecorder::prepare (double rate, int blockSize)
{
    if (traceFolder == juce::File() || finished)
        return;

    // The device restarted during a trace: what was captured is written and tracing ends.
    if (capturedSamples > 0)
    {
        finish();
        return;
    }

    sampleRate = rate;
    capacitySamples = (int) (rate * traceSeconds);
    captureBuffer.setSize (4, juce::jmax (1, capacitySamples));
    captureBuffer.clear();
    instrumentScratch.setSize (2, juce::jmax (8192, blockSize));
    instrumentScratch.clear();
    timingRows.assign ((size_t) timingRowCapacity, TraceTimingRow {});
    midiRows.assign ((size_t) midiRowCapacity, TraceMidiRow {});
    timingRowCount = midiRowCount = 0;
    enabled = true;
}

void AudioTraceRecorder::finish() noexcept
{
    finished = true;
    capturingBlock = false;
    triggerAsyncUpdate();
}

bool AudioTraceRecorder::beginBlock (int numSamples, bool transportPlaying, bool midiInputReceived,
                                     int liveInputTrack) noexcept
{
    capturingBlock = false;
    if (! enabled || finished || (capturedSamples == 0 && ! transportPlaying && ! midiInputReceived))
        return false;

    // A device block longer than the scratch ends the trace (the scratch is never grown here).
    if (instrumentScratch.getNumSamples() < numSamples)
    {
        finish();
        return false;
    }

    capturingBlock = true;
    scratchWritten = false;
    blockStartMs = juce::Time::getMillisecondCounterHiRes();
    for (auto& stage : stageMs)
        stage = 0.0;
    tracedTrack = liveInputTrack;
    return true;
}

void AudioTraceRecorder::captureInstrument (const juce::AudioBuffer<float>& output, int numSamples) noexcept
{
    if (! capturingBlock)
        return;

    numSamples = juce::jmin (numSamples, instrumentScratch.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        instrumentScratch.copyFrom (ch, 0, output, juce::jmin (ch, output.getNumChannels() - 1), 0, numSamples);
    scratchWritten = true;
}

void AudioTraceRecorder::addMidi (const juce::MidiBuffer& liveInput) noexcept
{
    if (! capturingBlock)
        return;

    for (const auto metadata : liveInput)
    {
        if (midiRowCount >= midiRowCapacity)
            return;
        const auto* bytes = metadata.data;
        auto& row = midiRows[(size_t) midiRowCount++];
        row.sample = capturedSamples + metadata.samplePosition;
        row.status = metadata.numBytes > 0 ? bytes[0] : 0;
        row.data1 = metadata.numBytes > 1 ? bytes[1] : 0;
        row.data2 = metadata.numBytes > 2 ? bytes[2] : 0;
    }
}

void AudioTraceRecorder::markStage (Stage stage) noexcept
{
    if (capturingBlock)
        stageMs[(int) stage] = juce::Time::getMillisecondCounterHiRes() - blockStartMs;
}

void AudioTraceRecorder::captureBlock (const float* const* outputs, int numOutputs, int numSamples,
                                       bool graphUnavailable) noexcept
{
    if (! capturingBlock)
        return;

    const auto n = juce::jmin (capacitySamples - capturedSamples, numSamples);
    if (n > 0)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            if (scratchWritten)
                captureBuffer.copyFrom (ch, capturedSamples, instrumentScratch, ch, 0, n);
            else
                captureBuffer.clear (ch, capturedSamples, n);
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            if (outputs != nullptr && ch < numOutputs && outputs[ch] != nullptr)
                captureBuffer.copyFrom (2 + ch, capturedSamples, outputs[ch], n);
            else
                captureBuffer.clear (2 + ch, capturedSamples, n);
        }
    }

    if (timingRowCount < timingRowCapacity)
    {
        auto& row = timingRows[(size_t) timingRowCount++];
        row.sample = capturedSamples;
        row.count = numSamples;
        row.track = tracedTrack;
        row.startMs = blockStartMs;
        row.processingMs = juce::Time::getMillisecondCounterHiRes() - blockStartMs;
        row.graphUnavailable = graphUnavailable;
        row.midiMs = stageMs[0];
        row.routingMs = stageMs[1];
        row.instrumentMs = stageMs[2];
        row.tracksMs = stageMs[3];
        row.masterMs = stageMs[4];
    }

    capturingBlock = false;
    capturedSamples += juce::jmax (0, n);

    if (capturedSamples >= capacitySamples || timingRowCount >= timingRowCapacity)
        finish();
}

void AudioTraceRecorder::handleAsyncUpdate()
{
    if (! finished || capturedSamples <= 0 || written)
        return;
    written = true;

    if (! traceFolder.isDirectory() && ! traceFolder.createDirectory())
        return;

    const auto base = "audio-trace-" + juce::Time::getCurrentTime().formatted ("%Y%m%d-%H%M%S");

    writeWav (traceFolder.getChildFile (base + "-vst.wav"), captureBuffer, 0, capturedSamples, sampleRate);
    writeWav (traceFolder.getChildFile (base + "-master.wav"), captureBuffer, 2, capturedSamples, sampleRate);

    juce::StringArray timing;
    timing.add ("sample,count,track,start_ms,processing_ms,interval_ms,graph_unavailable,midi_ms,routing_ms,"
                "instrument_ms,tracks_ms,master_ms");
    for (int i = 0; i < timingRowCount; ++i)
    {
        const auto& row = timingRows[(size_t) i];
        const auto interval = i == 0 ? 0.0 : row.startMs - timingRows[(size_t) i - 1].startMs;
        timing.add (juce::String (row.sample) + "," + juce::String (row.count) + "," + juce::String (row.track) + ","
                    + fixed (row.startMs) + "," + fixed (row.processingMs) + "," + fixed (interval) + ","
                    + (row.graphUnavailable ? "1" : "0") + "," + fixed (row.midiMs) + "," + fixed (row.routingMs) + ","
                    + fixed (row.instrumentMs) + "," + fixed (row.tracksMs) + "," + fixed (row.masterMs));
    }
    writeCsv (traceFolder.getChildFile (base + "-timing.csv"), timing);

    juce::StringArray midi;
    midi.add ("sample,status,data1,data2");
    for (int i = 0; i < midiRowCount; ++i)
    {
        const auto& row = midiRows[(size_t) i];
        midi.add (juce::String (row.sample) + "," + juce::String (row.status) + "," + juce::String (row.data1) + ","
                  + juce::String (row.data2));
    }
    writeCsv (traceFolder.getChildFile (base + "-midi.csv"), midi);

    juce::Logger::writeToLog ("Audio trace saved: " + traceFolder.getFullPathName());
}
