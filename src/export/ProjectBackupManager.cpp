#include "export/ProjectBackupManager.h"

#include "model/MusicProject.h"

void ProjectBackupManager::setProject (const juce::File& file, const juce::String& name)
{
    projectFile = file;
    displayName = name.trim();
    if (displayName.isEmpty())
        displayName = file != juce::File() ? file.getFileNameWithoutExtension() : juce::String ("Untitled");
}

void ProjectBackupManager::resetBaseline (const MusicProject& project)
{
    baseline = project.changeCounter;
    baselineSet = true;
}

void ProjectBackupManager::ensureBaseline (const MusicProject& project)
{
    if (! baselineSet)
        resetBaseline (project);
}

bool ProjectBackupManager::hasChangesSinceBackup (const MusicProject& project) const
{
    return baselineSet && project.changeCounter != baseline;
}
