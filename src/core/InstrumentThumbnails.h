#pragma once

#include <juce_core/juce_core.h>

// <app data>/instrument-thumbnails: one PNG per plug-in instrument, written by the plug-in scan and
// read by the instrument browser. Nobody stores the file name: both sides derive it here.
juce::File instrumentThumbnailsFolder();

// <folder>/<display name without illegal characters, first 80 characters>[-<hash of key>].png,
// the hash being 64-bit (h = h * 101 + code point, wrapping) in lower-case hex. Neither creates the
// folder nor checks that the file exists. Any thread.
juce::File instrumentThumbnailFile (const juce::String& displayName, const juce::String& identityKey);
