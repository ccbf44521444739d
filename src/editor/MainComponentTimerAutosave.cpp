// MainComponent: the scheduled autosave. The tick decides on the message thread; the writing
// runs on a thread of its own with copies only, and reports back through the message queue.
#include "editor/MainComponentParts.h"

struct MainComponent::UnifiedAutosaveJob
{
    std::shared_ptr<const MusicProject> project;
    juce::File file;
    ProjectBackupManager backups; // the binding and settings as they were when the job started
    juce::WeakReference<MainComponent> owner;
};

void MainComponent::runScheduledAutosave (bool idle)
{
    const auto t = currentTimeMs();
    if (lastAutosaveMs <= 0.0)
        lastAutosaveMs = t; // the first interval starts at the first tick

    if (autosaveMinutes <= 0 || t - lastAutosaveMs < autosaveMinutes * 60000.0 || autosaveInProgress.load() || ! idle
        || projectLoadInProgress || ! (projectMarkedUnsaved || backups->hasChangesSinceBackup (*song)))
        return;

    lastAutosaveMs = t;
    const auto file = projectManager->ensureProjectFile (*song);
    if (file == juce::File())
        return; // no file for the song: skipped for this interval

    if (! pluginHost->isAnyEditorOpen())
        capturePluginStatesIntoProject();

    autosaveInProgress.store (true);
    UnifiedAutosaveJob job { std::make_shared<const MusicProject> (*song), file, *backups, juce::WeakReference<MainComponent> (this) };
    juce::Thread::launch ([job = std::move (job)]() mutable { runUnifiedAutosave (std::move (job)); });
}

void MainComponent::runUnifiedAutosave (UnifiedAutosaveJob job)
{
    AutosaveResult result;
    try
    {
        result = job.backups.writeAutosaveBackup (*job.project, job.file);
    }
    catch (...)
    {
        result = {};
    }

    // The song copy goes with the continuation, which releases it on the message thread.
    juce::MessageManager::callAsync ([result, file = job.file, owner = job.owner, project = std::move (job.project)]() mutable
    {
        project.reset();
        if (auto* self = owner.get())
            self->finishUnifiedAutosave (result.projectSaved, result.backupWritten, file);
    });
}

void MainComponent::finishUnifiedAutosave (bool projectSaved, bool historySaved, const juce::File& file)
{
    autosaveInProgress.exchange (false);

    if (projectSaved && historySaved)
    {
        setStatusMessage (uiText ("Project and history saved: ", "本体と履歴を保存: ") + file.getFileName());
        toolbar->repaint();
    }
    else if (projectSaved)
    {
        setStatusMessage (uiText ("Project saved; history backup failed.", "本体は保存しましたが、履歴の保存に失敗しました。"));
    }
    else if (historySaved)
    {
        setStatusMessage (uiText ("History saved; project autosave failed.", "履歴は保存しましたが、本体の自動保存に失敗しました。"));
    }
    else
    {
        setStatusMessage (uiText ("Automatic save failed for project and history.", "本体と履歴の自動保存に失敗しました。"));
    }
}
