#include "audio/AudioTakeRecorder.h"
#include "platform/RegularFileOpen.h"

#include "model/AtomicFile.h"
#include "model/MusicProject.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
constexpr int takeChannels = 2;
constexpr int takeBits = 24;
constexpr float loudThreshold = 0.01f;
constexpr int scanBlockFrames = 32768;

juce::String keptNote (const juce::File& file)
{
    return "\nThe recording was kept:\n" + file.getFullPathName();
}

// First frame in which any channel exceeds the threshold, or -1.
juce::int64 findFirstLoudFrame (juce::AudioFormatReader& reader, juce::int64 frames)
{
    juce::AudioBuffer<float> scan ((int) juce::jmax (1u, reader.numChannels), scanBlockFrames);
    for (juce::int64 start = 0; start < frames; start += scanBlockFrames)
    {
        const auto count = (int) juce::jmin ((juce::int64) scanBlockFrames, frames - start);
        scan.clear();
        if (! reader.read (&scan, 0, count, start, true, true))
            return -1;

        for (int s = 0; s < count; ++s)
            for (int ch = 0; ch < scan.getNumChannels(); ++ch)
                if (std::abs (scan.getSample (ch, s)) > loudThreshold)
                    return start + s;
    }
    return -1;
}

} // namespace

AudioTakeRecorder::AudioTakeRecorder()
{
    writerThread.startThread();
}

AudioTakeRecorder::~AudioTakeRecorder()
{
    stopWriting();
    writerThread.stopThread (2000);
}

void AudioTakeRecorder::resetTakeState()
{
    active = false;
    targetTrack = -1;
    takeFile = juce::File();
    latencySamples = 0;
    started.store (false);
    startTick = 0;
    samplesWritten.store (0);
    overflowed = false;
}

void AudioTakeRecorder::stopWriting()
{
    {
        const juce::ScopedLock lock (writerLock);
        liveWriter = nullptr;
    }
    // Flushes what is left in the FIFO and closes the file.
    writer.reset();
}

bool AudioTakeRecorder::startTake (int newTargetTrack, int newStartTick, const juce::File& file, double rate,
                                   int latency, juce::String* error)
{
    if (error != nullptr)
        error->clear();

    // A take still open is closed and kept: it holds a performance nobody chose to discard. One
    // that captured nothing is only an empty file and goes.
    const auto wasActive = active;
    const auto previousFile = takeFile;
    stopWriting();
    if (wasActive && previousFile.existsAsFile())
    {
        if (samplesWritten.load() > 0)
            keptTakeFile = previousFile;
        else
            previousFile.deleteFile();
    }
    resetTakeState();

    const auto fail = [error] (const juce::String& text)
    {
        if (error != nullptr)
            *error = text;
        return false;
    };

    if (! (rate > 1000.0))
        return fail ("Audio device is not running.");

    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory() && ! folder.createDirectory())
        return fail ("Could not create recording folder:\n" + folder.getFullPathName());

    if (file.exists() && ! file.deleteFile())
        return fail ("Could not replace existing recording file:\n" + file.getFullPathName());

    auto stream = std::make_unique<juce::FileOutputStream> (file, (size_t) 16384);
    if (stream->failedToOpen())
        return fail ("Could not open recording file for writing:\n" + file.getFullPathName());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> wavWriter (
        wav.createWriterFor (stream.get(), rate, (unsigned int) takeChannels, takeBits, {}, 0));
    if (wavWriter == nullptr)
    {
        stream.reset();
        file.deleteFile();
        return fail ("Could not create WAV writer for audio recording.");
    }
    stream.release(); // owned by wavWriter

    writer = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (wavWriter.release(), writerThread,
                                                                        (int) std::llrint (2.0 * rate));

    active = true;
    targetTrack = newTargetTrack;
    takeFile = file;
    sampleRate = rate;
    latencySamples = juce::jmax (0, latency);
    started.store (false);
    startTick = juce::jmax (0, newStartTick);
    samplesWritten.store (0);
    overflowed = false;

    const juce::ScopedLock lock (writerLock);
    liveWriter = writer.get();
    return true;
}

void AudioTakeRecorder::writeInput (const float* const* inputs, int numInputs, int numSamples, bool recordingAndPlaying,
                                    int positionTicks) noexcept
{
    if (! recordingAndPlaying || numSamples <= 0 || numInputs <= 0 || inputs == nullptr)
        return;

    // Only tried: the message thread holds the lock just to store or clear the pointer, at the
    // start or end of a take, when a skipped block holds nothing of the take.
    const juce::ScopedTryLock lock (writerLock);
    if (! lock.isLocked() || liveWriter == nullptr)
        return;

    const float* left = inputs[0];
    const float* right = numInputs >= 2 ? inputs[1] : nullptr;
    if (left == nullptr)
        left = right;
    if (right == nullptr)
        right = left;
    if (left == nullptr)
        return;

    if (! started.exchange (true))
        startTick = juce::jmax (0, positionTicks);

    const float* pair[2] = { left, right };
    if (liveWriter->write (pair, numSamples))
        samplesWritten.fetch_add (numSamples);
    else
        overflowed = true;
}

void AudioTakeRecorder::abortTake()
{
    const auto wasActive = active;
    const auto file = takeFile;
    stopWriting();
    if (wasActive && file.existsAsFile())
        file.deleteFile();
    resetTakeState();
}

bool AudioTakeRecorder::finishTake (MusicProject& project, float tempoBpm, int ppq, juce::String* error)
{
    if (error != nullptr)
        error->clear();

    const auto fail = [error] (const juce::String& text)
    {
        if (error != nullptr)
            *error = text;
        return false;
    };

    if (! active)
        return fail ("No active audio recording take.");

    stopWriting();
    active = false;

    const auto target = targetTrack;
    const auto firstTick = startTick;
    const auto rate = sampleRate;
    auto frames = juce::jmin (samplesWritten.load(), (juce::int64) INT_MAX);
    auto file = takeFile;
    const auto latency = latencySamples;
    const auto overflow = overflowed;
    resetTakeState();

    if (frames <= 0)
    {
        file.deleteFile();
        return fail ("No audio input was captured.");
    }

    if (target < 0 || target >= (int) project.tracks.size())
        return fail ("Audio recording target track no longer exists." + keptNote (file));

    if (! (tempoBpm > 0.0f) || ppq <= 0 || ! (rate > 1000.0))
        return fail ("Invalid project timing while saving audio recording." + keptNote (file));

    const auto ticksPerSecond = (double) tempoBpm / 60.0 * ppq;
    auto clipStart = juce::jmax ((juce::int64) 0, (juce::int64) firstTick - std::llrint (latency / rate * ticksPerSecond));

    // Leading silence is cut, keeping 10 ms of the quiet start.
    {
        juce::WavAudioFormat wav;
        juce::String refusal;
        auto opened = velmora::platform::openRegularFileStream (file, refusal);
        std::unique_ptr<juce::AudioFormatReader> reader (opened != nullptr ? wav.createReaderFor (opened.release(), true) : nullptr);
        if (reader != nullptr)
        {
            const auto n = juce::jmin (frames, reader->lengthInSamples);
            const auto loud = findFirstLoudFrame (*reader, n);
            const auto cut = loud > 0 ? loud - (juce::int64) (rate * 0.01) : 0;

            if (loud > 0 && cut > 0 && n - cut > 0)
            {
                const auto keep = (int) (n - cut);
                juce::AudioBuffer<float> rest (takeChannels, keep);
                rest.clear();
                const auto readOk = reader->read (&rest, 0, keep, cut, true, true);
                reader.reset();

                // The whole take stays when the trimmed one cannot be written completely.
                juce::String reason;
                const auto written = readOk && writeStreamFileAtomically (file, [&] (juce::OutputStream& out, juce::String&)
                {
                    juce::WavAudioFormat wav;
                    auto view = nonOwningStreamView (out);
                    std::unique_ptr<juce::AudioFormatWriter> writer (
                        wav.createWriterFor (view.get(), rate, (unsigned int) takeChannels, takeBits, {}, 0));
                    if (writer == nullptr)
                        return false;
                    view.release(); // owned by the writer now
                    return writer->writeFromAudioSampleBuffer (rest, 0, keep);
                }, reason);

                if (written)
                {
                    frames = keep;
                    clipStart += std::llrint ((double) cut / rate * ticksPerSecond);
                }
            }
        }
    }

    AudioClip clip;
    clip.id = juce::Uuid().toString();
    clip.name = file.getFileNameWithoutExtension();
    clip.filePath = file.getFullPathName();
    clip.startTick = (int) juce::jmin ((juce::int64) 536870911, clipStart);
    clip.lengthTick = (int) juce::jlimit ((juce::int64) 1, (juce::int64) INT_MAX,
                                          (juce::int64) std::llrint ((double) frames / rate * ticksPerSecond));
    clip.sourceSampleRate = rate;
    clip.sourceNumChannels = takeChannels;
    clip.sourceLengthSamples = (int) frames;

    auto& clips = project.tracks[(size_t) target].audioClips;
    clips.push_back (clip);
    std::stable_sort (clips.begin(), clips.end(), [] (const AudioClip& a, const AudioClip& b)
                      { return a.startTick != b.startTick ? a.startTick < b.startTick : a.id < b.id; });

    if (overflow && error != nullptr)
        *error = "The disk could not keep up: part of this take was dropped and the clip is shorter than the performance.";
    return true;
}
