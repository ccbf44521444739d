#pragma once

#include "ai/service/AIComposeResult.h"

#include <functional>
#include <vector>

// The local command-line agents (Codex `codex`, Claude Code `claude`, Cursor Agent `cursor-agent`):
// finding them, sign-in, model ids and display names, the work folder's permission file and the
// texts for failed runs. Any thread unless noted.

// Where `claude` and `cursor-agent` were found. Process-wide; every read-modify-write is locked.
struct CliAvailability
{
    bool claudeChecked = false, cursorChecked = false;
    bool claudeFound = false, cursorFound = false;
    juce::String claudePath, cursorPath;
};
CliAvailability cliAvailabilityCache();  // a copy
void resetCliAvailabilityCacheForTesting();

// 0 signed in, 1 not signed in, 2 executable not found, 3 unknown.
enum CliLoginStatus : int { cliSignedIn = 0, cliNotSignedIn = 1, cliNotFound = 2, cliStatusUnknown = 3 };

// A full path of an existing file, the bare name when it is found on PATH, or empty.
juce::String findCliExecutable (const juce::String& name);
// The known install locations only (no PATH search).
juce::String locateKnownCliExecutable (const juce::String& name);

bool isClaudeCliInstalled (bool recheck);
bool isCursorAgentInstalled (bool recheck);
// A fresh search for the agent of a local model id (stored in the cache for Claude and Cursor).
juce::String cliExecutableForModel (const juce::String& modelId);
inline juce::String findLocalCliExecutable (const juce::String& modelId) { return cliExecutableForModel (modelId); }

// Opens a terminal window that runs the agent's sign-in command and stays open. message is set for
// every local agent id: what to do in the window, or, when false is returned because nothing was
// started, why (the agent is not installed, no terminal program, the terminal did not start) and
// what to do instead.
bool launchCliLogin (const juce::String& modelId, juce::String& message);

// Blocks up to 5 s.
int readCliLoginStatus (const juce::String& modelId);

juce::String migrateLegacyModelId (const juce::String& modelId);
juce::String cursorCliModelFromId (const juce::String& modelId);
juce::String localCliModelDisplayName (const juce::String& modelId);

// Writes workFolder/.cursor/cli.json (CR LF) when its text differs from what is there.
void writeCursorCliPermissions (const juce::File& workFolder, bool fullAccess);

// A message for a failed run whose output matches a known cause, else empty.
juce::String describeCliFailure (const juce::String& label, const juce::String& text);

// Starts the background Cursor Agent model listing unless VELMORA_APPDATA is set; onDone(saved)
// is posted to the message thread when it ends.
void startCursorModelRefresh (std::function<void (bool)> onDone);
inline void refreshCursorModelListAsync (std::function<void (bool)> onDone) { startCursorModelRefresh (std::move (onDone)); }

// The Cursor Agent model list (blocks up to about 20 s); see startCursorModelRefresh.
void refreshCursorModelList (std::function<void (bool)> onDone);
std::vector<LocalCliModel> parseCursorModelList (const juce::String& text);
bool saveCursorModelCache (const juce::File& folder, const std::vector<LocalCliModel>& models);

// Test hook: the sign-in status limit (0: 5000 ms).
void setCliStatusLimitForTesting (int limitMs);
