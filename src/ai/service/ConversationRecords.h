#pragma once

#include <juce_core/juce_core.h>

#include "model/MidiFileImport.h" // maxMidiFileBytes, the bound of every MIDI file read

// One earlier turn of a conversation; only the roles "user" and "assistant" are sent.
struct ConversationTurn
{
    juce::String role;
    juce::String text;
};

// One attached file: a text attachment when mimeType is empty (text used), else a media
// attachment (data used).
struct ChatAttachment
{
    juce::String fileName;
    juce::String text;
    juce::String mimeType;
    juce::MemoryBlock data;
};

// name, or name with _1, _2 ... before its extension, that is neither in usedNames nor a file
// in folder.
juce::String makeUniqueAttachmentFileName (const juce::File& folder, const juce::String& name,
                                           const juce::StringArray& usedNames);

// The "format" of an audio content part for a MIME type (audio/mpeg gives mp3).
juce::String audioFormatForMimeType (const juce::String& mimeType);

// A text summary of a standard MIDI file (header, then one line per track and one per note);
// empty when the file cannot be read (no regular file, more than maxMidiFileBytes) or has no tracks.
juce::String summarizeMidiFile (const juce::File& file);
// The same of a file's bytes already read, headed by its name.
juce::String summarizeMidiData (const juce::String& fileName, const void* data, size_t size);
