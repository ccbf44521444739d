#include "export/AudioFileWriters.h"

#include "core/Localisation.h"
#include "export/AudioExportSettings.h"
#include "model/AtomicFile.h"
#include "model/MusicProject.h"
#include "platform/media/CompressedAudioWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
constexpr int writerChunkFrames = 8192;

bool isCompressedByPlatform (int format) noexcept
{
    return format == (int) AudioExportFormat::Mp3 || format == (int) AudioExportFormat::M4a;
}

bool hasExportableContent (const MusicProject& project)
{
    for (const auto& track : project.tracks)
    {
        if (! track.audioClips.empty() || track.hasDrumPattern)
            return true;
        for (const auto& clip : track.clips)
            if (! clip.notes.empty())
                return true;
    }
    return false;
}

void setErrorIfEmpty (juce::String* error, const juce::String& text)
{
    if (error != nullptr && error->isEmpty())
        *error = text;
}

// The buffer as the JUCE writers need it: two channels and at least one frame (a mono buffer
// feeds both channels, missing frames are silent). Null when the buffer already is that.
std::unique_ptr<juce::AudioBuffer<float>> stereoSourceFor (const juce::AudioBuffer<float>& buffer)
{
    if (buffer.getNumChannels() >= 2 && buffer.getNumSamples() >= 1)
        return nullptr;

    auto stereo = std::make_unique<juce::AudioBuffer<float>> (2, std::max (buffer.getNumSamples(), 1));
    stereo->clear();
    if (buffer.getNumChannels() == 1)
        for (int ch = 0; ch < 2; ++ch)
            stereo->copyFrom (ch, 0, buffer, 0, 0, buffer.getNumSamples());
    return stereo;
}

juce::String sampleDataFailure()
{
    return uiText ("Audio writer failed while writing sample data.", "サンプルデータの書き込み中にオーディオライターが失敗しました。");
}

} // namespace

juce::String audioFormatExtension (int format)
{
    switch (format)
    {
        case (int) AudioExportFormat::Flac: return "flac";
        case (int) AudioExportFormat::Mp3:  return "mp3";
        case (int) AudioExportFormat::Aiff: return "aiff";
        case (int) AudioExportFormat::Ogg:  return "ogg";
        case (int) AudioExportFormat::M4a:  return "m4a";
        default:                            return "wav";
    }
}

juce::String validateAudioExport (const MusicProject& project, const juce::File& output, const AudioExportSettings& settings)
{
    if (! hasExportableContent (project))
        return uiText ("There is no audio or MIDI content to export.", "書き出すオーディオまたは MIDI の内容がありません。");

    if (! (settings.sampleRate >= 8000.0 && settings.sampleRate <= 192000.0))
        return uiText ("Invalid sample rate for export.", "書き出しのサンプルレートが無効です。");

    if (isCompressedByPlatform (settings.format) && settings.sampleRate != 44100.0 && settings.sampleRate != 48000.0)
        return uiText ("MP3/AAC export supports 44.1 kHz or 48 kHz sample rates.",
                       "MP3/AAC の書き出しは 44.1 kHz または 48 kHz のサンプルレートのみ対応しています。");

    if (isCompressedByPlatform (settings.format) || settings.format == (int) AudioExportFormat::Ogg)
    {
        if (settings.bitrateKbps < 64 || settings.bitrateKbps > 320)
            return uiText ("Invalid compressed-audio bitrate for export.", "圧縮オーディオのビットレートが無効です。");
    }
    else if (settings.bitDepth != 16 && settings.bitDepth != 24 && settings.bitDepth != 32)
    {
        return uiText ("Invalid bit depth for export.", "書き出しのビット深度が無効です。");
    }

    if (output == juce::File())
        return uiText ("Choose an output file before exporting.", "書き出す前に出力ファイルを選択してください。");

    const auto folder = output.getParentDirectory();
    if (folder == juce::File())
        return uiText ("The selected output file has no parent folder.", "選択した出力ファイルには親フォルダーがありません。");

    if (! folder.exists() && ! folder.createDirectory())
        return uiText ("Could not create the export folder:", "書き出し先フォルダーを作成できませんでした:") + "\n" + folder.getFullPathName();

    if (! folder.isDirectory())
        return uiText ("The export destination folder is not available:", "書き出し先フォルダーを利用できません:") + "\n" + folder.getFullPathName();

    return {};
}

bool writeAudioStreamAtomically (const juce::File& target, const AudioExportSettings& settings, const AudioBlockProducer& produce,
                                 juce::String* error, bool* producerGaveUp)
{
    const auto compressed = isCompressedByPlatform (settings.format);
    const auto targetExisted = target.exists();
    juce::String writerError;
    juce::String reason;
    auto step = AtomicWriteStep::none;
    bool gaveUp = false;
    const auto written = writeStreamFileAtomically (target, [&] (juce::OutputStream& out, juce::String&)
    {
        std::unique_ptr<juce::AudioFormatWriter> writer;
        CompressedAudioStream encoder;
        if (compressed ? ! encoder.open (out, settings, &writerError)
                       : (writer = createExportWriter (nonOwningStreamView (out), settings, &writerError)) == nullptr)
            return false;

        // The frames go to the writer in chunks of writerChunkFrames counted from the first.
        juce::AudioBuffer<float> chunk (2, writerChunkFrames);
        int filled = 0;
        juce::int64 frames = 0;
        bool writerFailed = false;
        const auto flush = [&]
        {
            const auto n = std::exchange (filled, 0);
            if (n == 0)
                return true;
            if (compressed ? encoder.write (chunk.getArrayOfReadPointers(), n, &writerError)
                           : writer->writeFromAudioSampleBuffer (chunk, 0, n))
                return true;
            if (! compressed)
                writerError = sampleDataFailure();
            writerFailed = true;
            return false;
        };
        const AudioBlockWrite write = [&] (const float* const* channels, int numFrames)
        {
            for (int done = 0; done < numFrames;)
            {
                const auto n = std::min (numFrames - done, writerChunkFrames - filled);
                for (int ch = 0; ch < 2; ++ch)
                    chunk.copyFrom (ch, filled, channels[ch] + done, n);
                filled += n;
                done += n;
                frames += n;
                if (filled == writerChunkFrames && ! flush())
                    return false;
            }
            return true;
        };

        if (! produce (write))
        {
            gaveUp = ! writerFailed;
            return false;
        }

        if (frames == 0)
        {
            chunk.clear();
            filled = 1;
        }
        if (! flush())
            return false;

        // Finishing writes the last block, the format's tail and the final header; a failure of a
        // JUCE writer there is found by the atomic writer's flush and size check.
        if (compressed)
            return encoder.finish (&writerError);
        writer.reset();
        return true;
    }, reason, &step);
    if (written)
        return true;

    if (gaveUp)
    {
        if (producerGaveUp != nullptr)
            *producerGaveUp = true;
        return false;
    }

    if (error != nullptr)
    {
        if (step == AtomicWriteStep::content)
            *error = writerError.isNotEmpty() ? writerError : sampleDataFailure();
        else if (targetExisted || target.exists())
            *error = uiText ("Could not replace existing output file.", "既存の出力ファイルを置き換えられませんでした。");
        else if (step == AtomicWriteStep::open)
            *error = uiText ("Could not open output file for writing.", "出力ファイルを書き込み用に開けませんでした。");
        else
            *error = uiText ("Could not move completed export into place.", "完成したエクスポートを所定の場所へ移動できませんでした。");
    }
    return false;
}

bool writeAudioFileAtomically (const juce::AudioBuffer<float>& buffer, const juce::File& target,
                               const AudioExportSettings& settings, std::function<void (double)> progress,
                               double progressFrom, double progressTo, juce::String* error)
{
    const auto converted = stereoSourceFor (buffer);
    const auto& source = converted != nullptr ? *converted : buffer;
    const auto count = source.getNumSamples();

    return writeAudioStreamAtomically (target, settings, [&] (const AudioBlockWrite& write)
    {
        if (progress)
            progress (std::clamp (progressFrom, 0.0, 1.0));

        for (int start = 0; start < count; start += writerChunkFrames)
        {
            const auto n = std::min (count - start, writerChunkFrames);
            const float* channels[2] { source.getReadPointer (0, start), source.getReadPointer (1, start) };
            if (! write (channels, n))
                return false;
            if (progress)
                progress (std::clamp (progressFrom + (progressTo - progressFrom) * (double) (start + n) / (double) count, 0.0, 1.0));
        }
        return true;
    }, error, nullptr);
}

std::unique_ptr<juce::AudioFormatWriter> createExportWriter (std::unique_ptr<juce::OutputStream> stream,
                                                             const AudioExportSettings& settings, juce::String* error)
{
    const juce::StringPairArray noMetadata (false);
    const auto rate = settings.sampleRate;
    juce::AudioFormatWriter* writer = nullptr;

    switch (settings.format)
    {
        case (int) AudioExportFormat::Flac:
            writer = juce::FlacAudioFormat().createWriterFor (stream.get(), rate, 2, settings.bitDepth, noMetadata, 0);
            break;
        case (int) AudioExportFormat::Aiff:
            writer = juce::AiffAudioFormat().createWriterFor (stream.get(), rate, 2, settings.bitDepth, noMetadata, 0);
            break;
        case (int) AudioExportFormat::Ogg:
            writer = juce::OggVorbisAudioFormat().createWriterFor (stream.get(), rate, 2, 16, noMetadata,
                                                                   oggQualityOptionForBitrate (settings.bitrateKbps));
            break;
        case (int) AudioExportFormat::Mp3:
        case (int) AudioExportFormat::M4a:
            if (error != nullptr)
                *error = uiText ("Compressed export is handled by the platform media encoder.",
                                 "圧縮形式の書き出しはプラットフォームのメディアエンコーダーで行います。");
            return nullptr;
        default:
            writer = juce::WavAudioFormat().createWriterFor (stream.get(), rate, 2, settings.bitDepth, noMetadata, 0);
            break;
    }

    if (writer == nullptr)
    {
        setErrorIfEmpty (error, uiText ("Failed to create audio writer.", "オーディオライターを作成できませんでした。"));
        return nullptr; // the stream is still ours and closes here
    }

    stream.release(); // now owned by the writer
    return std::unique_ptr<juce::AudioFormatWriter> (writer);
}

bool exportFormatKeepsSamplesBeyondFullScale (const AudioExportSettings& settings)
{
    return audioFormatExtension (settings.format) == "wav" && settings.bitDepth == 32;
}

juce::int64 countSamplesClippedByExport (const juce::AudioBuffer<float>& buffer, const AudioExportSettings& settings)
{
    return countSamplesClippedByExport (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), buffer.getNumSamples(), settings);
}

juce::int64 countSamplesClippedByExport (const float* const* channels, int numChannels, int numFrames,
                                         const AudioExportSettings& settings)
{
    if (exportFormatKeepsSamplesBeyondFullScale (settings))
        return 0;
    juce::int64 count = 0;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const auto* data = channels[ch];
        for (int i = 0; i < numFrames; ++i)
            count += std::abs (data[i]) > 1.0f ? 1 : 0;
    }
    return count;
}

juce::String clippedSamplesWarning (juce::int64 count)
{
    // The render has no limiter stage: the master volume is the one control that prevents clipping.
    return uiText ("%1 samples exceeded full scale and were clipped; lower the master volume",
                   "%1 サンプルがフルスケールを超えてクリップされました。マスター音量を下げてください")
        .replace ("%1", juce::String (count));
}

int oggQualityOptionForBitrate (int bitrateKbps)
{
    const auto options = juce::OggVorbisAudioFormat().getQualityOptions();
    int best = 0;
    auto bestDistance = std::numeric_limits<juce::int64>::max();
    for (int i = 0; i < options.size(); ++i)
    {
        const auto kbps = options[i].retainCharacters ("0123456789").getLargeIntValue();
        if (kbps <= 0)
            continue;
        const auto distance = std::abs (kbps - (juce::int64) bitrateKbps);
        if (distance < bestDistance)
        {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}
