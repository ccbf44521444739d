#pragma once

#include "ai/service/ConversationRecords.h"

#include <vector>

// Turns the user's attached files into a request's attachments: text and MIDI files as text,
// images and audio as bytes with a MIME type, under the per-file and per-request limits. Reads on
// the caller's thread (the message thread at send time).
struct AttachmentIntake
{
    std::vector<ChatAttachment> attachments; // in the order of the files
    juce::StringArray warnings;              // one per refused file, naming it
};

// Missing files and folders are dropped without a warning. Only regular files are read (a FIFO
// or a device is refused), and never more than the limit plus one byte of any file.
AttachmentIntake intakeAttachments (const std::vector<juce::File>& files, const juce::String& modelId);

// The MIME type of a media file by its extension, ignoring case; empty for text files.
juce::String attachmentMimeType (const juce::File& file);

constexpr juce::int64 maxTextAttachmentBytes = 524288;
constexpr juce::int64 maxImageAttachmentBytes = 12582912;
constexpr juce::int64 maxAudioAttachmentBytes = 20971520;
constexpr juce::int64 maxMediaBytesPerRequest = 26214400;
