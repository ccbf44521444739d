#pragma once

#include <juce_core/juce_core.h>

// The folders exports have written into, kept in the application data ("export-folders.txt", one
// absolute path a line, newest first, at most 32), so that a start can take away the temporary
// files that an export killed with its program left there. Any thread.
namespace ExportFolders
{
// Adds the folder (as its real path) before an export writes into it.
void remember (const juce::File& folder);

// The remembered folders, newest first.
juce::Array<juce::File> remembered();

// Removes, from every remembered folder, the temporary files of the atomic writer whose process no
// longer runs (see removeTemporaryFilesOfEndedProcesses); a folder whose path now leads through a
// link elsewhere is left alone. Returns how many files went.
int removeLeftovers();
} // namespace ExportFolders
