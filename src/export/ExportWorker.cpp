#include "export/ExportWorker.h"

#include "core/Localisation.h"
#include "export/IsolatedAudioExport.h"
#include "export/MidiFileExport.h"
#include "model/ExportFolders.h"

namespace
{
// Share of the whole progress that the mix takes when stems follow it.
constexpr double mixShareWithStems = 0.7;
constexpr int stopWaitMs = 10000;
} // namespace

ExportWorker::ExportWorker (bool midi, MusicProject&& song, const juce::File& output, const AudioExportSettings& request,
                            PluginDescriptionList&& knownPlugins)
    : juce::Thread ("ExportWorker"),
      isMidi (midi),
      project (std::move (song)),
      outputFile (output),
      settings (request),
      plugins (std::move (knownPlugins))
{
}

ExportWorker::~ExportWorker()
{
    cancelRequested = true;
    stopThread (stopWaitMs);
}

void ExportWorker::run()
{
    settings.cancelFlag = &cancelRequested;
    progress = 0.0;
    juce::String message;
    bool ok = false;

    try
    {
        if (isMidi)
        {
            // Written here through a temporary file of this process: a start after a kill takes it away.
            ExportFolders::remember (outputFile.getParentDirectory());
            ok = exportProjectMidiFile (project, outputFile, &message);
            if (! ok && message.isEmpty())
                message = uiText ("Failed to export MIDI file.", "MIDI ファイルの書き出しに失敗しました。");
        }
        else
        {
            const bool withStems = settings.stems;
            auto mix = settings;
            mix.stems = false;
            ok = runIsolatedAudioExport (project, outputFile, mix, plugins,
                                         [this, withStems] (double p) { progress = withStems ? mixShareWithStems * p : p; },
                                         message);

            if (ok && withStems)
            {
                const auto folder = outputFile.getSiblingFile (outputFile.getFileNameWithoutExtension() + "_stems");
                auto stems = settings;
                stems.stems = true;
                juce::String stemsMessage;
                ok = runIsolatedAudioExport (project, folder, stems, plugins,
                                             [this] (double p) { progress = mixShareWithStems + (1.0 - mixShareWithStems) * p; },
                                             stemsMessage);
                if (! ok && stemsMessage.isNotEmpty())
                    message = stemsMessage;
            }
        }
    }
    catch (...)
    {
        ok = false;
    }

    progress = 1.0;

    const juce::ScopedLock lock (resultLock);
    succeeded = ok;
    if (! ok && message.isEmpty())
        message = uiText ("The export could not be completed.", "書き出しを完了できませんでした。");
    resultMessage = message;
    finished = true;
}
