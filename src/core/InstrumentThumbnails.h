#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

// <app data>/instrument-thumbnails: one PNG per plug-in instrument, written by the plug-in scan and
// read by the instrument browser. Nobody stores the file name: both sides derive it here.
juce::File instrumentThumbnailsFolder();

// <folder>/<display name without illegal characters, first 80 characters>[-<hash of key>].png,
// the hash being 64-bit (h = h * 101 + code point, wrapping) in lower-case hex. Neither creates the
// folder nor checks that the file exists. Any thread.
juce::File instrumentThumbnailFile (const juce::String& displayName, const juce::String& identityKey);

// A thumbnail is a small capture of a plug-in's editor; a larger file is refused unread.
constexpr juce::int64 maxInstrumentThumbnailBytes = 16 << 20;

// The picture in a thumbnail file read through the opener of regular files: invalid when there is
// none, when the file holds no picture, or when it is refused (no regular file, more than
// maxInstrumentThumbnailBytes), the reason then logged once for each version of the file. Any thread.
juce::Image readInstrumentThumbnail (const juce::File& file);
