#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

class MusicProject;

// Records the device input while the transport plays and records, into a 24-bit stereo WAV file,
// and turns the finished take into an audio clip on the target track (leading silence trimmed,
// start moved earlier by the device's input plus output latency).
//
// Recorded audio is never deleted behind the user's back: a take whose target track is gone or
// whose timing is invalid stays on disk and its path is part of the error text; a take that is
// still open when the next one starts is closed and kept (keptTakeFile).
//
// Threads: writeInput runs on the audio thread; everything else on the message thread. The audio
// thread only tries writerLock, which the message thread holds only to store or clear a pointer;
// the message thread waits for a block being written before it clears the pointer.
class AudioTakeRecorder final
{
public:
    AudioTakeRecorder();
    ~AudioTakeRecorder();

    bool startTake (int targetTrack, int startTick, const juce::File& file, double sampleRate, int latencySamples,
                    juce::String* error);

    // Audio thread, once per device block.
    void writeInput (const float* const* inputs, int numInputs, int numSamples, bool recordingAndPlaying,
                     int positionTicks) noexcept;

    // True when a clip was added to project (error then holds the overflow warning, if any).
    bool finishTake (MusicProject& project, float tempoBpm, int ppq, juce::String* error);
    // Discards the open take and deletes its file.
    void abortTake();

    bool isActive() const noexcept { return active; }
    int getTargetTrack() const noexcept { return targetTrack; }
    juce::File getTakeFile() const { return takeFile; }
    juce::int64 getSamplesWritten() const noexcept { return samplesWritten.load(); }

    // The file of the last take that was still open when a new take started: closed and kept on disk.
    juce::File getKeptTakeFile() const { return keptTakeFile; }

private:
    void stopWriting();
    void resetTakeState();

    juce::TimeSliceThread writerThread { "Velmora Audio Recorder" };
    juce::CriticalSection writerLock;
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer;
    juce::AudioFormatWriter::ThreadedWriter* liveWriter = nullptr;
    bool active = false;
    int targetTrack = -1;
    juce::File takeFile;
    double sampleRate = 44100.0;
    int latencySamples = 0;
    std::atomic<bool> started { false };
    int startTick = 0;
    std::atomic<juce::int64> samplesWritten { 0 };
    bool overflowed = false;
    juce::File keptTakeFile;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioTakeRecorder)
};
