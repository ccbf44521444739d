#pragma once

#include <juce_core/juce_core.h>

// Bounds the AI data folders inside the application-data folder: the newest 300 reply texts of
// "ai-responses" stay; files older than 14 days go from "pasted-attachments" and
// "ai-cli-workspace/attachments" (a folder a full-access agent writes). Symbolic links are neither
// followed nor deleted, and only regular files whose resolved path lies inside the searched folder
// are removed. Folders stay. Returns the number of files deleted.
int cleanUpAiDataFolders();
int cleanUpAiDataFolders (const juce::File& appData, juce::Time now);
