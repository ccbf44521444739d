// Audio clips: the decoded-file cache (message thread), the windowed-sinc resampler and the clip
// renderer of the device callback (audio thread: no allocation, only tried locks).

#include "audio/AudioClipPlayback.h"

#include "audio/AudioFileCheck.h"
#include "platform/QuitSignals.h"
#include "audio/TransportState.h"

#include "model/MusicProject.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace
{
constexpr int tableStepsPerZero = 1024;
constexpr int tableZeroCrossings = 48;
constexpr int tableLength = tableStepsPerZero * tableZeroCrossings; // 49,152 (+2 zero guards)

const std::vector<float>& sincTable()
{
    static const std::vector<float> table = []
    {
        std::vector<float> t ((size_t) tableLength + 2, 0.0f);
        for (int i = 0; i < tableLength; ++i)
        {
            const auto x = (double) i / tableStepsPerZero;
            const auto a = juce::MathConstants<double>::pi * x;
            const auto window = 0.42 + 0.5 * std::cos (a / tableZeroCrossings) + 0.08 * std::cos (2.0 * a / tableZeroCrossings);
            const auto sinc = i == 0 ? 1.0 : std::sin (a) / a;
            t[(size_t) i] = (float) (sinc * window);
        }
        return t;
    }();
    return table;
}

// Null when a quit signal stopped the resampling.
std::shared_ptr<AudioEngine::CachedAudioFile> withResampled (const AudioEngine::CachedAudioFile& entry, double rate)
{
    const auto& quit = QuitSignals::quitRequested();
    auto copy = std::make_shared<AudioEngine::CachedAudioFile>();
    copy->source = entry.source;
    copy->sampleRate = entry.sampleRate;
    copy->modificationTime = entry.modificationTime;
    copy->resampled = resampleAudioBuffer (entry.source, entry.sampleRate, rate, &quit);
    copy->resampledRate = rate;
    if (quit.load())
        return nullptr;
    return copy;
}
} // namespace

void prepareSincTable()
{
    (void) sincTable();
}

float sincInterpolate (const float* data, int n, double position, double ratio) noexcept
{
    if (n < 1 || data == nullptr || ! (position >= 0.0) || position >= n)
        return 0.0f;

    if (ratio <= 1.0)
    {
        const auto nearest = std::floor (position + 0.5);
        if (std::abs (position - nearest) <= 0.0000001)
            return data[juce::jlimit (0, n - 1, (int) nearest)];
    }

    const auto& table = sincTable();
    const auto cutoff = ratio <= 1.0 ? 1.0 : 0.94 / ratio;
    const auto halfWidth = (int) std::ceil (tableZeroCrossings / cutoff);
    const auto base = (int) std::floor (position);

    double total = 0.0, sum = 0.0;
    for (int k = base - halfWidth + 1; k <= base + halfWidth; ++k)
    {
        const auto t = std::abs ((k - position) * cutoff) * tableStepsPerZero;
        if (t >= tableLength)
            continue;
        const auto j = (int) t;
        const auto weight = (double) table[(size_t) j] + ((double) table[(size_t) j + 1] - table[(size_t) j]) * (t - j);
        total += (double) data[juce::jlimit (0, n - 1, k)] * weight;
        sum += weight;
    }

    return sum != 0.0 ? (float) (total / sum) : 0.0f;
}

juce::AudioBuffer<float> resampleAudioBuffer (const juce::AudioBuffer<float>& source, double sourceRate, double targetRate,
                                              const std::atomic<bool>* stop)
{
    if (sourceRate == targetRate || sourceRate <= 0.0 || targetRate <= 0.0)
        return source;

    const auto ratio = sourceRate / targetRate;
    const auto n = source.getNumSamples();
    const auto length = (int) std::ceil (n / ratio - 1.0e-9);
    juce::AudioBuffer<float> result (source.getNumChannels(), juce::jmax (0, length));
    for (int ch = 0; ch < source.getNumChannels(); ++ch)
    {
        const auto* in = source.getReadPointer (ch);
        auto* out = result.getWritePointer (ch);
        constexpr int block = 8192;
        for (int from = 0; from < length; from += block)
        {
            if (stop != nullptr && stop->load())
                return result;
            for (int j = from, end = std::min (length, from + block); j < end; ++j)
                out[j] = sincInterpolate (in, n, j * ratio, ratio);
        }
    }
    return result;
}

//==============================================================================
void AudioEngine::loadAudioClipFiles (const MusicProject& project)
{
    bool anyClips = false;
    for (const auto& track : project.tracks)
        anyClips = anyClips || ! track.audioClips.empty();

    std::map<juce::String, std::shared_ptr<CachedAudioFile>> fresh;
    if (anyClips)
    {
        const auto normalised = project.cloneNormalised();
        // Looked up in a copy, so that the lock is held only for the copy and the final swap.
        std::map<juce::String, std::shared_ptr<CachedAudioFile>> previous;
        {
            const juce::ScopedLock lock (audioFileCacheLock);
            previous = audioFileCache;
        }
        const auto deviceRate = sampleRate;

        for (const auto& track : normalised.tracks)
        {
            for (const auto& clip : track.audioClips)
            {
                if (clip.filePath.isEmpty() || ! juce::File::isAbsolutePath (clip.filePath))
                    continue;
                const juce::File file (clip.filePath);
                if (! file.existsAsFile())
                    continue;

                const auto modified = file.getLastModificationTime();
                std::shared_ptr<CachedAudioFile> entry;
                const auto found = previous.find (clip.filePath);
                if (found != previous.end() && found->second != nullptr && found->second->modificationTime == modified)
                    entry = found->second;

                if (entry == nullptr)
                {
                    // The message loop waits for this: a quit signal stops the decode, and the
                    // files are left unread for the quit to run.
                    const auto& quit = QuitSignals::quitRequested();
                    if (quit.load())
                        break;
                    juce::Logger::writeToLog ("[Audio] Decoding audio file " + file.getFileName());
                    // A failed file is kept as an entry with its message, so that it is neither
                    // read nor reported again until it changes.
                    auto decoded = std::make_shared<CachedAudioFile>();
                    decoded->modificationTime = modified;
                    if (! AudioFileCheck::decode (file, 2, decoded->source, decoded->sampleRate, decoded->error, &quit))
                    {
                        if (quit.load())
                            break;
                        juce::Logger::writeToLog ("[Audio] " + decoded->error);
                    }
                    entry = decoded;
                }

                if (entry->error.isNotEmpty())
                {
                    fresh[clip.filePath] = entry;
                    continue;
                }

                if (entry->resampledRate != deviceRate)
                {
                    juce::Logger::writeToLog ("[Audio] Resampling audio file " + file.getFileName() + " to "
                                              + juce::String (deviceRate) + " Hz");
                    entry = withResampled (*entry, deviceRate);
                    if (entry == nullptr)
                        break; // a quit signal: left for the quit to run, as a stopped decode is
                }

                fresh[clip.filePath] = entry;
            }
        }
    }

    {
        const juce::ScopedLock lock (audioFileCacheLock);
        std::swap (audioFileCache, fresh);
    }
    // The old map dies here, outside the lock.
}

void AudioEngine::resampleCachedAudioFiles()
{
    const juce::ScopedLock lock (audioFileCacheLock);
    for (auto& [path, entry] : audioFileCache)
        if (entry != nullptr && entry->error.isEmpty() && entry->resampledRate != sampleRate)
        {
            // On a quit signal the rest keep their old rate: the callback converts those as it plays.
            auto resampled = withResampled (*entry, sampleRate);
            if (resampled == nullptr)
                break;
            entry = resampled;
        }
}

std::shared_ptr<AudioEngine::CachedAudioFile> AudioEngine::getCachedAudioFile (const juce::String& path)
{
    const juce::ScopedLock lock (audioFileCacheLock);
    const auto found = audioFileCache.find (path);
    return found != audioFileCache.end() ? found->second : nullptr;
}

void AudioEngine::renderAudioClips (juce::AudioBuffer<float>& buffer, int trackIndex, int numSamples, double rate)
{
    // The audio thread only tries the snapshot lock: a busy lock costs this block its clips.
    const juce::ScopedTryLock lock (snapshotLock);
    if (! lock.isLocked() || ! hasSnapshot || snapshots[snapshotIndex] == nullptr || transport == nullptr)
        return;
    if (! (blockRolling || stopFadeRemaining > 0) || transport->scrubbing.load() || numSamples <= 0 || rate <= 1000.0)
        return;

    const auto& project = *snapshots[snapshotIndex];
    if (! juce::isPositiveAndBelow (trackIndex, (int) project.tracks.size()))
        return;
    const auto& track = project.tracks[(size_t) trackIndex];
    if (track.audioClips.empty())
        return;

    const auto secondsPerTick = 60.0 / juce::jmax ((double) transport->currentTempo(), 1.0)
                                / juce::jmax (transport->currentPpq(), 1);
    const auto blockStart = (double) std::llround (blockStartSeconds * rate);
    const auto blockEnd = blockStart + numSamples;
    const auto fading = ! blockRolling && stopFadeRemaining > 0;

    // The cache lock is only tried as well; the message thread holds it just to copy or swap the map.
    const juce::ScopedTryLock cacheLock (audioFileCacheLock);
    if (! cacheLock.isLocked())
        return;

    for (const auto& clip : track.audioClips)
    {
        if (clip.filePath.isEmpty())
            continue;
        const auto found = audioFileCache.find (clip.filePath);
        if (found == audioFileCache.end() || found->second == nullptr || found->second->source.getNumSamples() == 0)
            continue;
        const auto& entry = found->second;

        const auto clipStart = (double) std::llround (clip.startTick * secondsPerTick * rate);
        const auto clipLength = juce::jmax (juce::jmax (clip.lengthTick, 1) * secondsPerTick * rate, 1.0);
        const auto clipEnd = clipStart + clipLength;
        if (blockStart >= clipEnd || clipStart >= blockEnd)
            continue;

        const auto first = juce::jlimit (0, numSamples, (int) std::floor (clipStart - blockStart));
        const auto last = juce::jlimit (0, numSamples, (int) std::ceil (clipEnd - blockStart));
        if (first >= last)
            continue;

        const auto useResampled = entry->resampledRate == rate;
        const auto& data = useResampled ? entry->resampled : entry->source;
        const auto step = useResampled ? 1.0 : entry->sampleRate / rate;
        const auto length = data.getNumSamples();
        if (length == 0 || data.getNumChannels() == 0)
            continue;
        const auto playable = juce::jmin (length / step, clipLength);

        bool startHasSignal = false, endHasSignal = false;
        const auto lastPosition = juce::jmax (std::ceil (playable) - 1.0, 0.0) * step;
        for (int ch = 0; ch < data.getNumChannels(); ++ch)
        {
            const auto* d = data.getReadPointer (ch);
            startHasSignal = startHasSignal || std::abs (sincInterpolate (d, length, 0.0, step)) > 0.000001f;
            endHasSignal = endHasSignal || std::abs (sincInterpolate (d, length, lastPosition, step)) > 0.000001f;
        }

        const auto q = std::ceil (playable) - 1.0;
        const auto ramp = juce::jmin (q * 0.5, rate * 0.005);

        for (int i = first; i < last; ++i)
        {
            const auto produced = i + blockStart - clipStart;
            const auto position = produced * step;
            if (position < 0.0 || position >= length)
                continue;

            const auto g = fading ? (float) juce::jmax (stopFadeRemaining - i, 0) / (float) stopFadeLength : 1.0f;

            float f = 1.0f;
            if (startHasSignal || endHasSignal)
            {
                if (q <= 0.0)
                {
                    f = 0.0f;
                }
                else
                {
                    const auto a = endHasSignal ? q - produced : ramp;
                    const auto b = startHasSignal ? produced : ramp;
                    f = (float) juce::jlimit (0.0, 1.0, juce::jmin (a, b) / ramp);
                }
            }

            const auto gain = f * g;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            {
                const auto* d = data.getReadPointer (juce::jmin (ch, data.getNumChannels() - 1));
                buffer.addSample (ch, i, sincInterpolate (d, length, position, step) * gain);
            }
        }
    }
}

void AudioEngine::fillAudioClipSourceInfo (MusicProject& project)
{
    for (auto& track : project.tracks)
    {
        for (size_t i = 0; i < track.audioClips.size(); ++i)
        {
            const auto& clip = track.audioClips[i];
            if (clip.sourceSampleRate > 1000.0 && clip.sourceLengthSamples > 0)
                continue;
            const auto cached = getCachedAudioFile (clip.filePath);
            if (cached == nullptr || cached->source.getNumSamples() <= 0)
                continue;
            auto& editable = track.audioClips.edit()[i];
            if (editable.sourceSampleRate <= 1000.0 && cached->sampleRate > 1000.0)
                editable.sourceSampleRate = cached->sampleRate;
            if (editable.sourceLengthSamples <= 0)
                editable.sourceLengthSamples = cached->source.getNumSamples();
        }
    }
}
