#pragma once

#include <juce_core/juce_core.h>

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

// Writes or refreshes the registration for `executable` unless another existing program holds it.
// Returns true when it wrote. Failures are silent.
bool registerOrRefresh (const juce::File& executable);

// Desktop-entry text for an executable (exposed for tests).
juce::String desktopEntryText (const juce::File& executable);
} // namespace UrlSchemeRegistration
