#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Per-user registration of the "velmora" URL scheme as an XDG desktop entry
// (MimeType=x-scheme-handler/velmora) plus the default-handler line in mimeapps.list.
namespace UrlSchemeRegistration
{
// $XDG_DATA_HOME/applications/velmora-url-handler.desktop (default ~/.local/share/applications).
juce::File desktopEntryFile();

// $XDG_CONFIG_HOME/mimeapps.list (default ~/.config/mimeapps.list).
juce::File mimeAppsFile();

// The program named by an existing registration (first quoted word of its Exec line), or empty.
juce::String registeredProgram();

// Replaces a file's text as a whole; false when the file was not replaced.
using TextWriter = std::function<bool (const juce::File&, const juce::String&)>;

// Writes or refreshes the registration for `executable` unless another existing program holds it,
// through `writeText` (the caller's checked replacement of a user's file). Returns true when it
// wrote. Failures are silent.
bool registerOrRefresh (const juce::File& executable, const TextWriter& writeText);

// Desktop-entry text for an executable (exposed for tests).
juce::String desktopEntryText (const juce::File& executable);
} // namespace UrlSchemeRegistration
