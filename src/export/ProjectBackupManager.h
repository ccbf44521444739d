#pragma once

#include <juce_core/juce_core.h>

class MusicProject;

// One listed backup file.
struct BackupListItem
{
    juce::File file;
    juce::Time modified;
    juce::String kind;      // lower case, from the file name
    juce::String reason;    // words separated by spaces; never empty
};

// What describeBackup read from one backup file.
struct BackupEntry
{
    bool valid = false;
    juce::String error;
    juce::String timeText;
    juce::String kind;
    juce::String summary;
    float tempoBpm = 0.0f;
    int ppq = 480;
    int trackCount = 0;
    int clipCount = 0;
    int noteCount = 0;
    int songEndTick = 0;
    juce::String details;
};

struct AutosaveResult
{
    bool projectSaved = false;
    bool backupWritten = false;
};

// Timestamped copies of the open project in <app data>/backups/<project folder>/, named
// "{date}-{time}-{ms}-{kind}-{reason}.vlmx", each folder pruned to the newest
// maxBackupsPerProject files; also the unsaved-changes baseline of the editor. A small copyable
// value: the scheduled save copies it into its background task. Message thread otherwise.
class ProjectBackupManager
{
public:
    void setProject (const juce::File& file, const juce::String& displayName);
    void resetBaseline (const MusicProject& project);
    void ensureBaseline (const MusicProject& project);
    bool hasChangesSinceBackup (const MusicProject& project) const;

    AutosaveResult writeAutosaveBackup (const MusicProject& project, const juce::File& targetFile) const;
    juce::File writeAiBackup (const MusicProject& project, const juce::String& summary) const;
    // failureReason (when not null) gets the system's reason when no backup was written.
    bool writeManualBackup (const MusicProject& project, const juce::String& reason, juce::String* failureReason = nullptr) const;
    // jsonText null: the project is serialised here.
    juce::File writeBackup (const MusicProject& project, const juce::String& kind, const juce::String& reason,
                            const juce::String* jsonText, juce::String* failureReason = nullptr) const;

    juce::Array<BackupListItem> listBackups() const;
    static BackupEntry describeBackup (const juce::File& file);
    static bool loadBackupFile (const juce::File& file, MusicProject& target, juce::String* error);

    juce::File backupFolder() const;
    juce::String backupFolderName() const;

    void setMaxBackupsPerProject (int count);
    int getMaxBackupsPerProject() const noexcept { return maxBackupsPerProject; }

    juce::File getProjectFile() const { return projectFile; }
    juce::String getProjectName() const { return projectName; }

    static constexpr int minBackups = 5;
    static constexpr int maxBackups = 500;
    static constexpr int defaultBackups = 50;

private:
    void prune (const juce::File& folder) const;

    juce::File projectFile;
    juce::String projectName { "Untitled" };
    bool hasBaseline = false;
    int baselineChangeCounter = 0;
    int maxBackupsPerProject = defaultBackups;
};

// Token of a backup file name: sanitised, lower case, spaces as "-", no "--" ("" stays "").
juce::String normaliseBackupToken (const juce::String& text);
// Kind and reason read back from a backup file's name.
BackupListItem readBackupListItem (const juce::File& file);
juce::String backupKindLabel (const juce::String& kind);
juce::String formatBackupListRow (const BackupListItem& item);
