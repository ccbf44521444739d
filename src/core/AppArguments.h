#pragma once

#include <optional>

#include <juce_core/juce_core.h>

// Version text reported by the application: "1.1.1-alpha".
juce::String appVersionString();

// Splits a command line at blanks, tabs, CR and LF; double-quoted stretches stay whole (quotes kept).
juce::StringArray tokeniseCommandLine (const juce::String& commandLine);

// True when some token equals `token` exactly (case-sensitive).
bool hasToken (const juce::String& commandLine, const juce::String& token);

// Trims, then drops one pair of surrounding double or single quotes and trims again.
juce::String unquoteArgument (const juce::String& text);

// The settings window's page for a page word or number: -1 (General) for "general", else 0..4;
// anything unrecognised gives 0.
int parseSettingsTab (const juce::String& text);

// ---- readers of the window application's command line (each token is unquoted first)
juce::String commandLineAuthToken (const juce::String& argument);
juce::String extractDesktopLoginToken (const juce::String& text);
juce::File projectFileFromArgument (const juce::String& argument);
juce::File findProjectFileArgument (const juce::String& commandLine);
// Arguments naming an existing file that is not a project (.vlmx), as given (unquoted).
juce::StringArray nonProjectFileArguments (const juce::String& commandLine);
std::optional<int> settingsDialogArgument (const juce::String& commandLine); // a page of parseSettingsTab, none when absent
std::pair<int, int> uiSizeArgument (const juce::String& commandLine); // (0, 0) when absent or refused
juce::String inspectPluginArgument (const juce::String& commandLine);
juce::String inspectPluginUiArgument (const juce::String& commandLine);
juce::String vstSwitchSmokeArgument (const juce::String& commandLine);
bool hasExportSmokeFlag (const juce::String& commandLine);
bool hasProjectSmokeFlag (const juce::String& commandLine);
juce::File exportSmokeOutputArgument (const juce::String& commandLine);

// False as soon as a token contains "velmora://" (a sign-in callback is never headless); otherwise
// true when some token equals "--cli" or starts with "--cli=" (ignoring case).
bool isCliInvocation (const juce::String& commandLine);
