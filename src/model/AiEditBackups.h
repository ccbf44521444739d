#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class MusicProject;
class ProjectUndoManager;

// Backups of a project taken just before an AI edit: every undo transaction whose name contains
// "ai" (any letter case) leaves the pre-edit project as an ordinary .vlmx file in
// <app data>/backups/<project folder name>/, named "%Y%m%d-%H%M%S-<ms>-<transaction>.vlmx".
// The backup browser lists and prunes that folder; nothing here ever deletes a file.

// Makes every MusicProject of the process write these backups (installs the writer of
// ProjectUndoManager). Idempotent, any thread; call once at start-up before the first edit.
void installAiEditBackupWriter();

// The writer itself: message thread (it runs inside MusicProject::beginUndoableEdit). Writes
// nothing for names without "ai"; a folder or file that cannot be written is silently skipped,
// so the edit always goes on. Never replaces an existing file: a name already taken in the same
// millisecond gets " (2)", " (3)", ... before the extension.
void writeAiEditBackup (const ProjectUndoManager& manager, const MusicProject& project,
                        const juce::String& transactionName);

// Test hook: replaces the "%Y%m%d-%H%M%S-<ms>" stamp of new backup names (empty: the clock).
void setAiEditBackupStampForTesting (std::function<juce::String()> stamp);

// Trims, replaces \ / : * ? " < > | CR LF TAB by "_", collapses runs of spaces, trims again.
juce::String sanitiseFileName (const juce::String& name);

// sanitiseFileName, then every ".." becomes "_" (left to right: "..." gives "_."), trimmed again.
// The rule for backup folder names and backup file-name tokens.
juce::String sanitiseBackupName (const juce::String& name);

// "%Y%m%d-%H%M%S-<ms>" of a new backup file name, where <ms> is the system millisecond counter
// modulo 1000 in three digits (or the test stamp when one is set).
juce::String backupTimeStamp();

// <app data>/backups: the parent of every project's backup folder.
juce::File backupsRootFolder();

// Name of a project's backup folder: the project name trimmed, else (when that is empty and the
// file exists) the file's name without extension, through sanitiseBackupName; "Untitled" when that
// leaves nothing but dots or nothing at all, so the folder is always a direct child of
// backupsRootFolder(). Every writer of backups (AI edits, the backup manager) uses this one rule.
juce::String backupFolderName (const juce::String& projectName, const juce::File& projectFile);

// The project's backup folder (not created).
juce::File getBackupFolder (const ProjectUndoManager& manager);
