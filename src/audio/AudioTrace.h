#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <vector>

struct TraceTimingRow
{
    int sample = 0;
    int count = 0;
    int track = -1;
    double startMs = 0.0;
    double processingMs = 0.0;
    bool graphUnavailable = false;
    double midiMs = 0.0, routingMs = 0.0, instrumentMs = 0.0, tracksMs = 0.0, masterMs = 0.0;
};

struct TraceMidiRow
{
    int sample = 0;
    int status = 0, data1 = 0, data2 = 0;
};

// Records 15 s of engine activity from the first played block or MIDI input on, when
// VELMORA_AUDIO_TRACE_DIR holds an absolute folder at construction: the traced instrument's output,
// the master output, one timing row per block and the live MIDI input. At most one trace per
// process; the files are written on the message thread once the capture is finished.
//
// Threads: prepare runs while the device starts (no callback running); the per-block calls run on
// the audio thread and only copy into memory allocated by prepare; handleAsyncUpdate reads the
// buffers only after finished is set.
class AudioTraceRecorder final : public juce::AsyncUpdater
{
public:
    enum class Stage { midi, routing, instrument, tracks, master };

    AudioTraceRecorder();
    // For tests: a recorder writing into folder regardless of the environment.
    explicit AudioTraceRecorder (const juce::File& folder);
    ~AudioTraceRecorder() override;

    void prepare (double sampleRate, int blockSize);

    // Audio thread, at the start of every block. True when this block is traced.
    bool beginBlock (int numSamples, bool transportPlaying, bool midiInputReceived, int liveInputTrack) noexcept;
    bool isCapturingBlock() const noexcept { return capturingBlock; }
    int getTracedTrack() const noexcept { return tracedTrack; }
    void captureInstrument (const juce::AudioBuffer<float>& output, int numSamples) noexcept;
    void addMidi (const juce::MidiBuffer& liveInput) noexcept;
    void markStage (Stage stage) noexcept;
    void captureBlock (const float* const* outputChannels, int numOutputChannels, int numSamples,
                       bool graphUnavailable) noexcept;

    void handleAsyncUpdate() override;

    bool isEnabled() const noexcept { return enabled; }
    bool isFinished() const noexcept { return finished; }
    int getCapturedSamples() const noexcept { return capturedSamples; }
    const juce::File& getTraceFolder() const noexcept { return traceFolder; }

    static constexpr int timingRowCapacity = 32768;
    static constexpr int midiRowCapacity = 8192;

private:
    void finish() noexcept;

    juce::File traceFolder;
    juce::AudioBuffer<float> captureBuffer, instrumentScratch;
    std::vector<TraceTimingRow> timingRows;
    std::vector<TraceMidiRow> midiRows;
    int timingRowCount = 0, midiRowCount = 0;
    double stageMs[5] = {};
    bool finished = false;
    double sampleRate = 0.0, blockStartMs = 0.0;
    int capacitySamples = 0, capturedSamples = 0, tracedTrack = -1;
    bool enabled = false, capturingBlock = false, scratchWritten = false;
    bool written = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioTraceRecorder)
};
