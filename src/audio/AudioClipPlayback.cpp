// Audio clips: the decoded-file cache (read on a worker ahead of a song's open, else on the message thread), the windowed-sinc resampler and the clip
// renderer of the device callback (audio thread: no allocation, only tried locks).

#include "audio/AudioClipPlayback.h"

#include "audio/AudioFileCheck.h"
#include "audio/StreamingResampler.h"
#include "platform/HeapPages.h"
#include "platform/ProcessMemory.h"
#include "platform/QuitSignals.h"
#include "audio/TransportState.h"

#include "model/MusicProject.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <limits>
#include <cmath>
#include <future>
#include <mutex>
#include <system_error>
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

// Memory booked by clip buffers being filled, beside what the system already counts: a buffer's
// address space counts from the moment it is mapped, its pages only as they are touched. Without
// the booking, decodes running side by side would each see the same free memory.
std::mutex bookingLock;
juce::int64 bookedUnmapped = 0, bookedUntouched = 0;

// What the rest of the program may still need beside a large clip (windows, plug-ins, the model);
// a small clip keeps its own size free beside it instead.
constexpr juce::int64 programReserveBytes = 64ll << 20;
} // namespace

juce::int64 decodeThreadAddressSpace()
{
    // Its stack (the stack limit, the C library's default size for a new thread) and the malloc
    // arena the C library gives a new thread (64 MB reserved on a 64-bit system).
    rlimit stack {};
    const auto stackBytes = ::getrlimit (RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY ? (juce::int64) stack.rlim_cur
                                                                                                         : (juce::int64) 8 << 20;
    return stackBytes + ((juce::int64) 64 << 20);
}

ClipDecodeRound::ClipDecodeRound (juce::int64 freeAddressSpace, int threads)
    : addressSpaceBytes (freeAddressSpace == Platform::MemoryHeadroom::unlimited
                             ? freeAddressSpace
                             : freeAddressSpace - threads * decodeThreadAddressSpace())
{
}

juce::int64 decodeWorkingBytes (int channels)
{
    // Its block of decoded samples and the block converted from it (65,536 frames of each channel
    // at most), and the decoder's own state and reads: 1 MB is more than any of the readers holds.
    return (juce::int64) std::max (1, channels) * (1 << 16) * (juce::int64) sizeof (float) * 2 + (1 << 20);
}

ClipMemoryBooking::~ClipMemoryBooking()
{
    const std::lock_guard<std::mutex> lock (bookingLock);
    bookedUnmapped -= unmapped;
    bookedUntouched -= untouched;
}

bool ClipMemoryBooking::book (juce::int64 bytes, ClipDecodeRound* round)
{
    const std::lock_guard<std::mutex> lock (bookingLock);
    const auto headroom = Platform::memoryHeadroom();
    const auto fits = [] (juce::int64 free, juce::int64 booked, juce::int64 wanted)
    {
        return free == Platform::MemoryHeadroom::unlimited || wanted + booked + std::min (wanted, programReserveBytes) <= free;
    };
    const auto addressSpace = round != nullptr ? round->addressSpaceBytes : headroom.addressSpaceBytes;
    const auto addressSpaceBooked = round != nullptr ? round->booked + bookedUnmapped : bookedUnmapped;
    if (! fits (headroom.residentBytes, bookedUntouched, bytes) || ! fits (addressSpace, addressSpaceBooked, bytes))
        return false;
    // The round's bookings stay in the round: its free address space was taken before any of them mapped.
    if (round != nullptr)
    {
        round->booked += bytes;
    }
    else
    {
        unmapped += bytes;
        bookedUnmapped += bytes;
    }
    untouched += bytes;
    bookedUntouched += bytes;
    return true;
}

void ClipMemoryBooking::mapped()
{
    const std::lock_guard<std::mutex> lock (bookingLock);
    bookedUnmapped -= unmapped;
    unmapped = 0;
}

void ClipMemoryBooking::filled (juce::int64 bytes)
{
    const std::lock_guard<std::mutex> lock (bookingLock);
    bytes = std::min (bytes, untouched);
    bookedUntouched -= bytes;
    untouched -= bytes;
}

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

    const auto channels = source.getNumChannels();
    const auto length = (int) StreamingResampler::outputLength (source.getNumSamples(), sourceRate, targetRate);
    juce::AudioBuffer<float> result (channels, juce::jmax (0, length));
    if (channels == 0 || source.getNumSamples() == 0)
        return result;

    StreamingResampler resampler (channels, sourceRate, targetRate);
    int written = 0;
    const auto sink = [&] (const float* const* out, int n)
    {
        n = juce::jmin (n, length - written);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::copy (result.getWritePointer (ch, written), out[ch], n);
        written += n;
    };
    constexpr int block = 8192;
    std::vector<const float*> in ((size_t) channels);
    for (int from = 0; from < source.getNumSamples(); from += block)
    {
        if (stop != nullptr && stop->load())
            return result;
        for (int ch = 0; ch < channels; ++ch)
            in[(size_t) ch] = source.getReadPointer (ch, from);
        resampler.push (in.data(), juce::jmin (block, source.getNumSamples() - from), sink);
    }
    resampler.finish (sink);
    return result;
}

//==============================================================================
std::shared_ptr<AudioEngine::CachedAudioFile> readAudioFileAtRate (const juce::File& file, double rate, const std::atomic<bool>& stop,
                                                                   ClipDecodeRound* round)
{
    auto entry = std::make_shared<AudioEngine::CachedAudioFile>();
    entry->modificationTime = file.getLastModificationTime();
    auto& out = entry->resampled;
    std::unique_ptr<StreamingResampler> resampler;
    int channels = 0;
    juce::int64 stated = 0, capacity = 0, written = 0;
    const auto append = [&] (const float* const* data, int n)
    {
        n = (int) std::min<juce::int64> (n, capacity - written);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::copy (out.getWritePointer (ch, (int) written), data[ch], n);
        written += n;
    };

    ClipMemoryBooking booking;
    bool ok = false;
    try
    {
        ok = AudioFileCheck::readBlocks (
            file, 2,
            [&] (int c, double fileRate, juce::int64 frames)
            {
                channels = c;
                stated = frames;
                entry->sampleRate = fileRate;
                entry->resampledRate = rate > 0.0 ? rate : fileRate;
                if (entry->resampledRate != fileRate)
                {
                    juce::Logger::writeToLog ("[Audio] Resampling audio file " + file.getFileName() + " to "
                                              + juce::String (entry->resampledRate) + " Hz");
                    resampler = std::make_unique<StreamingResampler> (c, fileRate, entry->resampledRate);
                }
                capacity = StreamingResampler::outputLength (frames, fileRate, entry->resampledRate);
                if (capacity > std::numeric_limits<int>::max()
                    || ! booking.book ((juce::int64) c * capacity * (juce::int64) sizeof (float) + decodeWorkingBytes (c), round))
                    throw std::bad_alloc();
                out.setSize (c, (int) capacity, false, false, false);
                booking.mapped();
                // Filled once from start to end: a page fault per 2 MiB rather than per 4 KiB.
                if (capacity > 0)
                    Platform::adviseHugePages (out.getReadPointer (0), (size_t) c * (size_t) capacity * sizeof (float));
            },
            [&] (const float* const* data, int, int n)
            {
                entry->sourceLength += n;
                const auto before = written;
                if (resampler != nullptr)
                    resampler->push (data, n, append);
                else
                    append (data, n);
                booking.filled ((written - before) * channels * (juce::int64) sizeof (float));
            },
            entry->error, &stop);
        if (ok && resampler != nullptr)
            resampler->finish (append);
    }
    catch (const std::bad_alloc&)
    {
        entry->error = AudioFileCheck::memoryFailureText (file, channels, capacity > 0 ? capacity : stated);
        ok = false;
    }

    if (! ok)
    {
        if (stop.load())
            return nullptr;
        out.setSize (0, 0);
        entry->sourceLength = 0;
        return entry;
    }
    // A compressed stream that ended early keeps its allocation (its untouched pages cost nothing)
    // unless most of it is unused.
    out.setSize (channels, (int) written, true, false, written >= capacity - capacity / 4);
    return entry;
}

AudioEngine::DecodedAudioFiles AudioEngine::decodeAudioClipFiles (const MusicProject& project, double rate, const std::atomic<bool>& stop)
{
    std::vector<juce::String> paths;
    for (const auto& track : project.tracks)
        for (const auto& clip : track.audioClips)
            if (clip.filePath.isNotEmpty() && juce::File::isAbsolutePath (clip.filePath)
                && std::find (paths.begin(), paths.end(), clip.filePath) == paths.end() && juce::File (clip.filePath).existsAsFile())
                paths.push_back (clip.filePath);

    // A few files at a time, each on a thread of its own: a file is read in one pass, and the
    // memory it takes is its buffer at the rate whichever file runs beside it. Under an
    // address-space limit, only as many threads as leave half of what is free to the clips; with
    // none, one file at a time on this thread.
    const auto width = (size_t) juce::jlimit (1, 4, juce::SystemStats::getNumCpus() / 2);
    DecodedAudioFiles decoded;
    for (size_t first = 0, count = 0; first < paths.size() && ! stop.load(); first += count)
    {
        const auto free = Platform::memoryHeadroom().addressSpaceBytes;
        const auto left = paths.size() - first;
        const auto threads = std::min (left, free == Platform::MemoryHeadroom::unlimited
                                                 ? width
                                                 : std::min (width, (size_t) std::max<juce::int64> (0, free / 2 / decodeThreadAddressSpace())));
        count = std::max<size_t> (threads, 1);
        ClipDecodeRound round (free, (int) threads);
        std::vector<std::future<std::shared_ptr<CachedAudioFile>>> running;
        for (size_t i = first; i < first + count; ++i)
        {
            const juce::File file (paths[i]);
            juce::Logger::writeToLog ("[Audio] Decoding audio file " + file.getFileName());
            const auto read = [file, rate, &stop, &round] { return readAudioFileAtRate (file, rate, stop, &round); };
            const auto policy = threads > 0 ? std::launch::async : std::launch::deferred;
            try
            {
                running.push_back (std::async (policy, read));
            }
            catch (const std::system_error&)
            {
                // No thread could be started: read here when its turn comes.
                running.push_back (std::async (std::launch::deferred, read));
            }
        }
        for (size_t i = 0; i < running.size(); ++i)
            if (auto entry = running[i].get())
            {
                if (entry->error.isNotEmpty())
                    juce::Logger::writeToLog ("[Audio] " + entry->error);
                decoded[paths[first + i]] = std::move (entry);
            }
    }
    return decoded;
}

void AudioEngine::adoptDecodedAudioFiles (DecodedAudioFiles files)
{
    std::swap (adoptedAudioFiles, files);
    // Files not taken before are let go here.
}

void AudioEngine::loadAudioClipFiles (const MusicProject& project)
{
    bool anyClips = false;
    for (const auto& track : project.tracks)
        anyClips = anyClips || ! track.audioClips.empty();

    std::map<juce::String, std::shared_ptr<CachedAudioFile>> fresh;
    bool adoptedAtOtherRate = false;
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
        const auto reusable = [&] (const DecodedAudioFiles& from, const juce::String& path, juce::Time modified)
        {
            const auto found = from.find (path);
            if (found == from.end() || found->second == nullptr || found->second->modificationTime != modified)
                return std::shared_ptr<CachedAudioFile>();
            // An entry at another rate plays converted as it goes until the owner's worker converts
            // it; without such an owner it is read again here at the device rate.
            if (found->second->error.isEmpty() && found->second->resampledRate != deviceRate && onAudioFilesNeedConversion == nullptr)
                return std::shared_ptr<CachedAudioFile>();
            return found->second;
        };

        for (const auto& track : normalised.tracks)
        {
            for (const auto& clip : track.audioClips)
            {
                if (clip.filePath.isEmpty() || ! juce::File::isAbsolutePath (clip.filePath) || fresh.count (clip.filePath) != 0)
                    continue;
                const juce::File file (clip.filePath);
                if (! file.existsAsFile())
                    continue;

                const auto modified = file.getLastModificationTime();
                auto entry = reusable (adoptedAudioFiles, clip.filePath, modified);
                // Read by a worker at the rate of its start: the device may have changed since.
                adoptedAtOtherRate = adoptedAtOtherRate || (entry != nullptr && entry->error.isEmpty() && entry->resampledRate != deviceRate);
                if (entry == nullptr)
                    entry = reusable (previous, clip.filePath, modified);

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
                    entry = readAudioFileAtRate (file, deviceRate, quit);
                    if (entry == nullptr)
                        break;
                    if (entry->error.isNotEmpty())
                        juce::Logger::writeToLog ("[Audio] " + entry->error);
                }
                fresh[clip.filePath] = entry;
            }
        }
    }
    adoptedAudioFiles.clear();

    {
        const juce::ScopedLock lock (audioFileCacheLock);
        std::swap (audioFileCache, fresh);
    }
    // The old map dies here, outside the lock. Entries kept from it are converted (or were refused)
    // by the round their device start began.
    fresh.clear();
    if (adoptedAtOtherRate)
        requestAudioFileConversion();
}

std::vector<AudioEngine::CachedAudioFileRef> AudioEngine::getAudioFilesAtOtherRates()
{
    std::vector<CachedAudioFileRef> stale;
    const juce::ScopedLock lock (audioFileCacheLock);
    for (const auto& [path, entry] : audioFileCache)
        if (entry != nullptr && entry->error.isEmpty() && entry->resampled.getNumSamples() > 0 && entry->resampledRate != sampleRate)
            stale.emplace_back (path, entry);
    return stale;
}

void AudioEngine::requestAudioFileConversion()
{
    bool anyStale = false;
    {
        const juce::ScopedLock lock (audioFileCacheLock);
        for (const auto& [path, entry] : audioFileCache)
            anyStale = anyStale || (entry != nullptr && entry->error.isEmpty() && entry->resampledRate != sampleRate);
    }
    if (! anyStale)
        return;
    if (onAudioFilesNeedConversion == nullptr)
        return resampleCachedAudioFiles();
    try
    {
        std::weak_ptr<int> alive = lifetimeToken;
        juce::MessageManager::callAsync ([this, alive]
        {
            if (alive.lock() != nullptr && onAudioFilesNeedConversion != nullptr)
                onAudioFilesNeedConversion();
        });
    }
    catch (...)
    {
        // Unconverted entries still play: the callback converts them as it goes.
    }
}

void AudioEngine::resampleCachedAudioFiles()
{
    // On a quit signal the rest keep their old rate: the callback converts those as it plays.
    const auto& quit = QuitSignals::quitRequested();
    try
    {
        for (auto& [path, entry] : getAudioFilesAtOtherRates())
        {
            std::weak_ptr<CachedAudioFile> expected = entry;
            auto converted = convertAudioFile (path, *entry, sampleRate, quit);
            entry.reset();
            if (quit.load())
                break;
            if (converted != nullptr)
                replaceCachedAudioFile (path, expected, std::move (converted)); // the old one dies here
        }
    }
    catch (...)
    {
        // As above: what is not converted plays converted on the fly.
    }
}

std::shared_ptr<AudioEngine::CachedAudioFile> AudioEngine::convertAudioFile (const juce::String& path, const CachedAudioFile& entry,
                                                                              double rate, const std::atomic<bool>& stop)
{
    try
    {
        // From the file's own samples where they are not what is kept.
        const juce::File file (path);
        if (entry.resampledRate != entry.sampleRate && file.getLastModificationTime() == entry.modificationTime)
        {
            auto converted = readAudioFileAtRate (file, rate, stop);
            if (converted == nullptr || converted->error.isEmpty())
                return converted;
        }
        if (stop.load())
            return nullptr;

        const auto channels = entry.resampled.getNumChannels();
        const auto frames = StreamingResampler::outputLength (entry.resampled.getNumSamples(), entry.resampledRate, rate);
        ClipMemoryBooking booking;
        if (frames > std::numeric_limits<int>::max()
            || ! booking.book ((juce::int64) channels * frames * (juce::int64) sizeof (float) + decodeWorkingBytes (channels)))
        {
            juce::Logger::writeToLog ("[Audio] " + AudioFileCheck::memoryFailureText (file, channels, frames)
                                      + "; it plays converted as it goes");
            return nullptr;
        }
        juce::Logger::writeToLog ("[Audio] Resampling audio file " + file.getFileName() + " to " + juce::String (rate) + " Hz");
        auto converted = std::make_shared<CachedAudioFile>();
        converted->sampleRate = entry.sampleRate;
        converted->sourceLength = entry.sourceLength;
        converted->modificationTime = entry.modificationTime;
        converted->resampled = resampleAudioBuffer (entry.resampled, entry.resampledRate, rate, &stop);
        converted->resampledRate = rate;
        return stop.load() ? nullptr : converted;
    }
    catch (...)
    {
        return nullptr;
    }
}

std::shared_ptr<AudioEngine::CachedAudioFile> AudioEngine::replaceCachedAudioFile (const juce::String& path,
                                                                                    const std::weak_ptr<CachedAudioFile>& expected,
                                                                                    std::shared_ptr<CachedAudioFile> converted)
{
    auto wanted = expected.lock();
    if (wanted == nullptr || converted == nullptr)
        return nullptr;
    const juce::ScopedLock lock (audioFileCacheLock);
    const auto found = audioFileCache.find (path);
    if (found == audioFileCache.end() || found->second != wanted)
        return nullptr;
    std::swap (found->second, converted);
    return wanted;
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
        if (found == audioFileCache.end() || found->second == nullptr || found->second->resampled.getNumSamples() == 0)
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

        const auto& data = entry->resampled;
        const auto step = entry->resampledRate == rate ? 1.0 : entry->resampledRate / rate;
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
    // Read through const access: only a track whose clip gains its source details is copied.
    for (size_t t = 0; t < project.tracks.size(); ++t)
    {
        const auto& clips = std::as_const (project.tracks)[t].audioClips;
        for (size_t i = 0; i < clips.size(); ++i)
        {
            const auto& clip = clips[i];
            if (clip.sourceSampleRate > 1000.0 && clip.sourceLengthSamples > 0)
                continue;
            const auto cached = getCachedAudioFile (clip.filePath);
            if (cached == nullptr || cached->sourceLength <= 0)
                continue;
            auto& editable = project.tracks[t].audioClips.edit()[i];
            if (editable.sourceSampleRate <= 1000.0 && cached->sampleRate > 1000.0)
                editable.sourceSampleRate = cached->sampleRate;
            if (editable.sourceLengthSamples <= 0)
                editable.sourceLengthSamples = (int) std::min<juce::int64> (cached->sourceLength, std::numeric_limits<int>::max());
        }
    }
}
