#include "export/AudioExport.h"

#include "core/Localisation.h"
#include "export/AudioExportSettings.h"
#include "export/AudioFileWriters.h"
#include "export/OfflineRenderer.h"
#include "model/MusicProject.h"

#include <algorithm>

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

    juce::AudioBuffer<float> buffer;
    juce::String renderText;
    if (! renderProjectOffline (copy, buffer, settings, host, -1, true, progress, 0.0, 0.85, &renderText))
    {
        setMessage (message, renderText.isNotEmpty() ? renderText : renderFailedText());
        return false;
    }

    cropRenderToRange (buffer, copy, settings);

    juce::String writeText;
    if (! writeAudioFileAtomically (buffer, output, settings, progress, 0.85, 1.0, &writeText))
    {
        setMessage (message, writeText.isNotEmpty() ? writeText : uiText ("Audio file could not be written.",
                                                                          "オーディオファイルを書き込めませんでした。"));
        return false;
    }

    setMessage (message, renderText);
    // Clipping is a warning: the file is complete and the export succeeds.
    if (const auto clipped = countSamplesClippedByExport (buffer, settings); clipped > 0)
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

        juce::AudioBuffer<float> buffer;
        juce::String renderText;
        if (! renderProjectOffline (copy, buffer, settings, host, i, false, mapped, 0.0, 0.85, &renderText))
        {
            result = false;
            appendMessage (messages, renderText.isNotEmpty() ? renderText : renderFailedText());
            continue;
        }

        cropRenderToRange (buffer, copy, settings);
        appendMessage (messages, renderText);

        juce::String writeText;
        const auto file = stemsFolder.getChildFile (stemFileName (copy.tracks[(size_t) i], i, extension));
        if (! writeAudioFileAtomically (buffer, file, settings, mapped, 0.85, 1.0, &writeText))
        {
            result = false;
            appendMessage (messages, writeText);
        }
        else if (const auto clipped = countSamplesClippedByExport (buffer, settings); clipped > 0)
        {
            appendMessage (messages, file.getFileName() + ": " + clippedSamplesWarning (clipped));
        }
    }

    if (progress)
        progress (1.0);
    return result;
}
