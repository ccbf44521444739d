#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The program's self-updater: free operations, one record type and one process-wide relaunch
// state. A check reads the release feed; an installation downloads, verifies (SHA-256 and an
// Ed25519 signature against the public key built into the program), extracts and stages a
// release, ending with the apply script that replaces the installation after the program has
// exited. Checks and installations run on threads of their own; every callback runs on the
// message thread.
namespace UpdateManager
{
// One release entry of the feed.
struct UpdateInfo
{
    juce::String version;  // digits and dots, for example 1.2.0
    juce::String url;      // the release archive (a zip file)
    juce::String notes;
    juce::String sha256;   // 64 hexadecimal digits, either case
    bool fromOverrideFeed = false; // only then may url be a file: URL
    juce::String signature;        // Base64 Ed25519 signature of signedUpdateMessage (version, archive)
    juce::int64 size = 0;          // the archive's length in bytes (maxPackageBytes when the feed states none); the download stops beyond it

    bool hasValidVersion() const;
    bool isValid() const;
};

// The largest archive an entry may state; the download is bounded by the stated size.
constexpr juce::int64 maxPackageBytes = juce::int64 (4) << 30;
// A release feed is a few hundred bytes; anything larger is refused unread.
constexpr juce::int64 maxFeedBytes = juce::int64 (1) << 20;

using CheckCallback = std::function<void (bool ok, bool available, UpdateInfo info)>;
using ProgressCallback = std::function<void (double progress, juce::String status)>;
using CompletionCallback = std::function<void (bool ok, juce::String message)>;

// ---- Feed and check

// The feed override ("--update-feed=" argument first, then VELMORA_UPDATE_FEED), trimmed and
// unquoted; empty when there is none.
juce::String getFeedUrls();

// -1, 0 or 1 as a is lower than, equal to or higher than b (components compared as integers).
int compareVersions (const juce::String& a, const juce::String& b);

// The running application's version ("1.0.0" when it names none).
juce::String runningVersion();

// 0: not newer, 1: newer and valid, 2: rejected. The running version is cut at its first "-".
int classifyFeedEntry (const UpdateInfo& info, const juce::String& currentVersionText);

// Starts a thread that runs checkForUpdates and returns at once.
void checkForUpdatesAsync (CheckCallback callback);

// The check itself; posts the callback to the message thread exactly once.
void checkForUpdates (CheckCallback callback);

// ---- Apply script and relaunch

struct RelaunchState
{
    juce::CriticalSection lock;
    juce::String stagedScriptPath; // guarded by lock
    bool relaunchArmed = false;    // guarded by lock
};

RelaunchState& relaunchState();

// Writes the apply script (POSIX sh) that waits for this process to end, backs up the
// installation, copies `source` over it (restoring the backup when that fails) and starts
// `executable`. Its log and backup are the siblings "apply-update.log" and "previous-version".
bool writeApplyScript (const juce::File& source, const juce::File& installation, const juce::File& executable,
                       const juce::File& scriptFile, juce::String& error);

// Arms the relaunch, then asks the running application to quit (the user may still cancel).
void armRelaunchAndQuit();

// Called by the application's shutdown: when armed, starts the staged script detached.
void launchStagedUpdateOnExit();

// ---- Download, verification and staging

void installUpdateAsync (UpdateInfo info, ProgressCallback onProgress, CompletionCallback onComplete);
void installUpdate (UpdateInfo info, ProgressCallback onProgress, CompletionCallback onComplete);
bool verifyAndStageUpdate (const UpdateInfo& info, juce::String& scriptPath, const ProgressCallback& onProgress,
                           juce::String& error);
// Streams url (http, https or a local file) into target, at most maxBytes: a longer body is
// refused as "too large" and nothing of it is kept.
bool downloadToTempFile (const juce::String& url, const juce::File& target, juce::int64 maxBytes,
                         const ProgressCallback& onProgress, juce::String& error);
bool verifyChecksum (const juce::File& file, const juce::String& expectedSha256, juce::String& error);

// What a release signature covers: the version, a line feed and the archive's SHA-256 in lower-
// case hexadecimal, so a signed archive cannot be offered under another version.
juce::String signedUpdateMessage (const juce::String& version, const juce::String& archiveSha256);

// Detached Ed25519 check of signedUpdateMessage (version, SHA-256 of file) against the built-in
// public key; false without a key.
bool isValidlySigned (const juce::String& version, const juce::File& file, const juce::String& signatureBase64);

// A new per-attempt folder name: <base>/VelmoraUpdate/<32 hex digits>, the base being this
// user's $XDG_RUNTIME_DIR (an absolute folder) or else the application-data folder, never a
// folder shared with other users. Not created here.
juce::File getTempFolder();

void postProgress (const ProgressCallback& callback, double progress, const juce::String& status);
void postCompletion (const CompletionCallback& callback, bool ok, const juce::String& message);
} // namespace UpdateManager
