#pragma once

#include <juce_core/juce_core.h>

class MusicProject;

// The backup store of one project: its binding (file and display name) and the change-counter
// baseline that tells whether the song changed since it was last saved or loaded. Writing,
// listing and restoring backups belong to the backup issue; this holds what the editor needs now.
// Message thread only; copyable so that background saves can take their own copy.
class ProjectBackupManager final
{
public:
    static constexpr int defaultMaxBackupsPerProject = 50;

    // Binds the store to a project file and a display name; an empty name becomes the file name
    // without extension, or "Untitled" when there is no file.
    void setProject (const juce::File& file, const juce::String& name);

    // Stores the song's change counter as the baseline.
    void resetBaseline (const MusicProject& project);
    // The same, only while no baseline is set.
    void ensureBaseline (const MusicProject& project);
    // A baseline is set and the song's change counter differs from it.
    bool hasChangesSinceBackup (const MusicProject& project) const;

    const juce::File& getProjectFile() const noexcept { return projectFile; }
    const juce::String& getDisplayName() const noexcept { return displayName; }
    bool hasBaseline() const noexcept { return baselineSet; }
    int getBaseline() const noexcept { return baseline; }

    int maxBackupsPerProject = defaultMaxBackupsPerProject;

private:
    juce::File projectFile;
    juce::String displayName { "Untitled" };
    bool baselineSet = false;
    int baseline = 0;
};
