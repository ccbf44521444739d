#pragma once

#include <juce_core/juce_core.h>

// Turns what the user pasted into files that can be attached: every existing file of a file list on
// the clipboard (folders are left out), or, only when that gives nothing, a PNG image saved
// unchanged as a new file in imageFolder ("pasted-image.png", then "pasted-image2.png", ...; the
// folder is created when missing). Returns an empty list when the clipboard cannot be read, holds
// neither, or the image cannot be written; reports nothing. Message thread (a key handler); the
// clipboard is held only for the call.
juce::Array<juce::File> ClipboardImport (const juce::File& imageFolder);

// The folder the AI assistant passes: "pasted-attachments" in the application-data folder.
juce::File pastedAttachmentsFolder();
