#pragma once

#include <juce_core/juce_core.h>

// Copies the data of earlier releases into the application-data folder at every normal start of
// the window application (before the log exists, so it logs nothing). Nothing present is ever
// overwritten and the legacy folders are left untouched; failed copies are skipped silently.
//
// Legacy folders are looked up where the earlier releases' roaming application data maps to on
// this system: the children of the folder that holds the default application-data folder
// (JUCE's user application-data folder, ~/.config), plus ~/.quenfield for old backups.
//
// Message thread, during start-up. With VELMORA_APPDATA set it only creates that folder.
void migrateLegacyAppData();

// Copies legacyFile to targetFile unless the target exists as a file or the legacy file does not.
// The copy appears under its name only when complete, and never replaces a file created meanwhile.
void migrateFileIfMissing (const juce::File& legacyFile, const juce::File& targetFile);

// Copies each direct child of legacyFolder (file or whole folder) whose name is not yet present
// in targetFolder. Existing items are not touched and existing folders are not merged.
void copyFolderContentsIfMissing (const juce::File& legacyFolder, const juce::File& targetFolder);

// The folder whose children are the legacy application-data folders on this system.
juce::File legacyAppDataRoot();
