#include "export/AudioExport.h"

#include "core/Localisation.h"
#include "export/AudioExportSettings.h"
#include "export/AudioFileWriters.h"
#include "export/OfflineRenderer.h"
#include "model/MusicProject.h"

#include <algorithm>
#include <vector>

namespace
{
juce::String renderFailedText()
{
    return uiText ("Audio render failed. Check that the project contains unmuted playable content.",
                   "オーディオのレンダリングに失敗しました。ミュートされていない再生可能な内容があるか確認してください。");
}

void setMessage (juce::String* message, const juce::String& text)
{
    if (message != nullptr)
        *message = text;
}

void appendMessage (juce::String* messages, const juce::String& text)
{
    if (messages == nullptr || text.isEmpty())
        return;
    if (messages->isNotEmpty())
        *messages << "\n";
    *messages << text;
}

// Maps 0..1 onto from..to of an inner progress function; silent without one.
std::function<void (double)> progressRange (const std::function<void (double)>& inner, double from, double to)
{
    if (! inner)
        return {};
    return [inner, from, to] (double p) { inner (std::clamp (from + (to - from) * p, 0.0, 1.0)); };
}

// The frames of a render that an export keeps (its range) handed on to the file's writer, with
// the samples the writer clips counted.
class RangeToWriter final : public OfflineRenderSink
{
public:
    RangeToWriter (const MusicProject& p, const AudioExportSettings& s, const AudioBlockWrite& w)
        : project (p), settings (s), writer (w)
    {
    }

    void begin (int length) override { range = exportRangeOf (project, settings, length); }

    bool write (const float* const* channels, int numFrames) override
    {
        const auto from = std::max<juce::int64> (range.first, position);
        const auto to = std::min<juce::int64> ((juce::int64) range.first + range.available, position + numFrames);
        const auto at = position;
        position += numFrames;
        if (from >= to)
            return true;

        const float* kept[2] { channels[0] + (from - at), channels[1] + (from - at) };
        clipped += countSamplesClippedByExport (kept, 2, (int) (to - from), settings);
        return writer (kept, (int) (to - from));
    }

    // The silence after the render that a range reaching past its end holds.
    bool finish()
    {
        std::vector<float> silence ((size_t) std::min (std::max (range.frames - range.available, 0), 8192), 0.0f);
        const float* channels[2] { silence.data(), silence.data() };
        for (int left = range.frames - range.available; left > 0;)
        {
            const auto n = std::min (left, (int) silence.size());
            if (! writer (channels, n))
                return false;
            left -= n;
        }
        return true;
    }

    juce::int64 clipped = 0;

private:
    const MusicProject& project;
    const AudioExportSettings& settings;
    const AudioBlockWrite& writer;
    ExportRange range;
    juce::int64 position = 0;
};

enum class FileExport { written, renderFailed, writeFailed };

// Renders (progress 0 .. 0.85) straight into the file as the render goes, cut to the export range;
// then 1. renderText gets the renderer's texts, writeText the writer's failure.
FileExport renderIntoFile (const MusicProject& project, const juce::File& file, const AudioExportSettings& settings,
                           PluginHost* host, int trackIndex, bool respectMuteSolo, const std::function<void (double)>& progress,
                           juce::String& renderText, juce::String& writeText, juce::int64& clipped)
{
    bool renderFailed = false;
    const auto written = writeAudioStreamAtomically (file, settings, [&] (const AudioBlockWrite& write)
    {
        RangeToWriter sink (project, settings, write);
        const auto ok = renderProjectOffline (project, sink, settings, host, trackIndex, respectMuteSolo, progress, 0.0, 0.85,
                                              &renderText)
                        && sink.finish();
        clipped = sink.clipped;
        return ok;
    }, &writeText, &renderFailed);

    if (renderFailed)
        return FileExport::renderFailed;
    if (! written)
        return FileExport::writeFailed;
    if (progress)
        progress (1.0);
    return FileExport::written;
}

juce::String stemFileName (const Track& track, int index, const juce::String& extension)
{
    auto name = track.name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_ ").trim();
    if (name.isEmpty())
        name = uiText ("Track_", "トラック_") + juce::String (index + 1);
    name = name.replaceCharacter (' ', '_');
    return juce::String (index + 1).paddedLeft ('0', 2) + "_" + name + "." + extension;
}
} // namespace

bool renderProjectToAudioFile (const MusicProject& project, const juce::File& output, const AudioExportSettings& settings,
                               PluginHost* host, std::function<void (double)> progress, juce::String* message)
{
    const auto copy = project.cloneNormalised();

    if (const auto text = validateAudioExport (copy, output, settings); text.isNotEmpty())
    {
        setMessage (message, text);
        return false;
    }

    juce::String renderText, writeText;
    juce::int64 clipped = 0;
    const auto result = renderIntoFile (copy, output, settings, host, -1, true, progress, renderText, writeText, clipped);
    if (result == FileExport::renderFailed)
    {
        setMessage (message, renderText.isNotEmpty() ? renderText : renderFailedText());
        return false;
    }

    if (result == FileExport::writeFailed)
    {
        setMessage (message, writeText.isNotEmpty() ? writeText : uiText ("Audio file could not be written.",
                                                                          "オーディオファイルを書き込めませんでした。"));
        return false;
    }

    setMessage (message, renderText);
    // Clipping is a warning: the file is complete and the export succeeds.
    if (clipped > 0)
        appendMessage (message, clippedSamplesWarning (clipped));
    return true;
}

bool renderProjectStems (const MusicProject& project, const juce::File& stemsFolder, const AudioExportSettings& settings,
                         PluginHost* host, std::function<void (double)> progress, juce::String* messages)
{
    const auto copy = project.cloneNormalised();
    const auto extension = audioFormatExtension (settings.format);

    // The folder is checked as the parent of a placeholder file; no such file is written.
    if (const auto text = validateAudioExport (copy, stemsFolder.getChildFile ("validation." + extension), settings);
        text.isNotEmpty())
    {
        setMessage (messages, text);
        return false;
    }

    if (! stemsFolder.exists())
        stemsFolder.createDirectory();
    if (! stemsFolder.isDirectory())
    {
        setMessage (messages, uiText ("Could not create/open stems output directory.",
                                      "ステムの出力フォルダーを作成または開くことができませんでした。"));
        return false;
    }

    const auto count = (int) copy.tracks.size();
    const auto parts = (double) std::max (count, 1);
    auto result = true;
    if (progress)
        progress (0.0);

    for (int i = 0; i < count; ++i)
    {
        const auto mapped = progressRange (progress, i / parts, (i + 1) / parts);

        juce::String renderText, writeText;
        juce::int64 clipped = 0;
        const auto file = stemsFolder.getChildFile (stemFileName (copy.tracks[(size_t) i], i, extension));
        const auto written = renderIntoFile (copy, file, settings, host, i, false, mapped, renderText, writeText, clipped);
        if (written == FileExport::renderFailed)
        {
            result = false;
            appendMessage (messages, renderText.isNotEmpty() ? renderText : renderFailedText());
            continue;
        }

        appendMessage (messages, renderText);
        if (written == FileExport::writeFailed)
        {
            result = false;
            appendMessage (messages, writeText);
        }
        else if (clipped > 0)
        {
            appendMessage (messages, file.getFileName() + ": " + clippedSamplesWarning (clipped));
        }
    }

    if (progress)
        progress (1.0);
    return result;
}
