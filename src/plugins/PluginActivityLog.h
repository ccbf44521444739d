#pragma once

#include <juce_core/juce_core.h>

// Appends one line to plugin-activity.log in the application-data folder ("HH:MM:SS.mmm text"),
// so that after a hard crash the last "create begin: " without its "create end: " names the
// plug-in that took the process down. Writes only while the window application's session is
// active (sessionMarkerActive); a file above 262,144 bytes is first cut to its last 200 lines.
// Any thread except the audio thread (file I/O under a process-wide lock).
void appendPluginActivityLog (const juce::String& text);
