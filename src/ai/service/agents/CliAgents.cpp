#include "ai/service/agents/CliAgents.h"
#include "platform/RegularFileOpen.h"

#include "ai/service/AIComposeService.h"
#include "ai/service/ChatCompletionHttp.h"
#include "ai/service/CodexModels.h"
#include "ai/service/agents/CliAgentRoutes.h"
#include "ai/service/agents/StreamingProcess.h"
#include "core/AppData.h"
#include "core/JsonReader.h"
#include "core/Localisation.h"
#include "model/AtomicFile.h"
#include "platform/ChildProcess.h"
#include "platform/DetachedProcess.h"

#include <juce_events/juce_events.h>

#include <mutex>
#include <unistd.h>

using velmora::platform::ChildProcess;

namespace
{
std::mutex cliAvailabilityMutex;
CliAvailability cliAvailabilityRecord;
std::atomic<int> cliStatusLimitOverrideMs { 0 };

bool isCliExecutableFile (const juce::File& file)
{
    return file.existsAsFile() && ::access (file.getFullPathName().toRawUTF8(), X_OK) == 0;
}

juce::File cliHomeFolder()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File cliConfigFolder()
{
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    if (xdg.startsWithChar ('/'))
        return juce::File (xdg);
    return cliHomeFolder().getChildFile (".config");
}

// The folders npm installs global commands into: the configured prefix, else the user prefix
// that the npm documentation recommends for installs without root.
juce::Array<juce::File> cliNpmGlobalBinFolders()
{
    juce::Array<juce::File> folders;
    for (const auto* variable : { "NPM_CONFIG_PREFIX", "npm_config_prefix" })
    {
        const auto prefix = juce::SystemStats::getEnvironmentVariable (variable, {});
        if (prefix.startsWithChar ('/'))
            folders.addIfNotAlreadyThere (juce::File (prefix).getChildFile ("bin"));
    }
    folders.addIfNotAlreadyThere (cliHomeFolder().getChildFile (".npm-global/bin"));
    return folders;
}

juce::String cliQuotedWhenSpaced (const juce::String& text)
{
    return text.containsChar (' ') ? text.quoted() : text;
}

enum class CliAgentKind { none, codex, claude, cursor };

CliAgentKind cliAgentOf (const juce::String& modelId)
{
    if (isCodexAppServerModelId (modelId)) return CliAgentKind::codex;
    if (isClaudeCliModelId (modelId))      return CliAgentKind::claude;
    if (isCursorCliModelId (modelId))      return CliAgentKind::cursor;
    return CliAgentKind::none;
}

juce::String cliSearchAndStore (CliAgentKind agent)
{
    const auto path = findCliExecutable (agent == CliAgentKind::claude ? "claude" : "cursor-agent");
    const std::lock_guard lock (cliAvailabilityMutex);
    if (agent == CliAgentKind::claude)
    {
        cliAvailabilityRecord.claudePath = path;
        cliAvailabilityRecord.claudeFound = path.isNotEmpty();
        cliAvailabilityRecord.claudeChecked = true;
    }
    else
    {
        cliAvailabilityRecord.cursorPath = path;
        cliAvailabilityRecord.cursorFound = path.isNotEmpty();
        cliAvailabilityRecord.cursorChecked = true;
    }
    return path;
}

bool isCliAgentInstalled (CliAgentKind agent, bool recheck)
{
    if (! recheck)
    {
        const std::lock_guard lock (cliAvailabilityMutex);
        if (agent == CliAgentKind::claude && cliAvailabilityRecord.claudeChecked) return cliAvailabilityRecord.claudeFound;
        if (agent == CliAgentKind::cursor && cliAvailabilityRecord.cursorChecked) return cliAvailabilityRecord.cursorFound;
    }
    return cliSearchAndStore (agent).isNotEmpty();
}

juce::String cliTextWithCrLf (const juce::String& text)
{
    return text.replace ("\r\n", "\n").replace ("\n", "\r\n");
}

juce::String cursorCacheTimestamp (juce::Time time)
{
    auto text = juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%02d.%03d", time.getYear(), time.getMonth() + 1,
                                         time.getDayOfMonth(), time.getHours(), time.getMinutes(), time.getSeconds(),
                                         time.getMilliseconds());
    const int offsetSeconds = time.getUTCOffsetSeconds();
    if (offsetSeconds == 0)
        return text + "Z";
    const int minutes = std::abs (offsetSeconds) / 60;
    return text + (offsetSeconds < 0 ? "-" : "+") + juce::String (minutes / 60).paddedLeft ('0', 2) + ":"
         + juce::String (minutes % 60).paddedLeft ('0', 2);
}
} // namespace

CliAvailability cliAvailabilityCache()
{
    const std::lock_guard lock (cliAvailabilityMutex);
    return cliAvailabilityRecord;
}

void resetCliAvailabilityCacheForTesting()
{
    const std::lock_guard lock (cliAvailabilityMutex);
    cliAvailabilityRecord = {};
}

void setCliStatusLimitForTesting (int limitMs)
{
    cliStatusLimitOverrideMs.store (juce::jmax (0, limitMs));
}

juce::String locateKnownCliExecutable (const juce::String& name)
{
    if (name == "claude")
    {
        juce::Array<juce::File> versions;
        for (const auto& entry : juce::RangedDirectoryIterator (cliConfigFolder().getChildFile ("Claude/claude-code"), false, "*",
                                                                juce::File::findDirectories))
            versions.add (entry.getFile());
        std::sort (versions.begin(), versions.end(), [] (const juce::File& a, const juce::File& b)
                   { return a.getFileName().compareNatural (b.getFileName(), false) > 0; });
        for (const auto& folder : versions)
            if (const auto candidate = folder.getChildFile ("claude"); isCliExecutableFile (candidate))
                return candidate.getFullPathName();
    }

    if (const auto local = cliHomeFolder().getChildFile (".local/bin").getChildFile (name); isCliExecutableFile (local))
        return local.getFullPathName();
    for (const auto& folder : cliNpmGlobalBinFolders())
        if (const auto candidate = folder.getChildFile (name); isCliExecutableFile (candidate))
            return candidate.getFullPathName();
    return {};
}

juce::String findCliExecutable (const juce::String& name)
{
    if (name.isEmpty() || name.containsChar ('/'))
        return {};
    if (auto known = locateKnownCliExecutable (name); known.isNotEmpty())
        return known;
    // Found on PATH: the bare name, looked up again when it is started.
    return ChildProcess::findOnSearchPath (name).existsAsFile() ? name : juce::String();
}

bool isClaudeCliInstalled (bool recheck)   { return isCliAgentInstalled (CliAgentKind::claude, recheck); }
bool isCursorAgentInstalled (bool recheck) { return isCliAgentInstalled (CliAgentKind::cursor, recheck); }

juce::String cliExecutableForModel (const juce::String& modelId)
{
    switch (cliAgentOf (modelId))
    {
        case CliAgentKind::codex:  return findCliExecutable ("codex");
        case CliAgentKind::claude: return cliSearchAndStore (CliAgentKind::claude);
        case CliAgentKind::cursor: return cliSearchAndStore (CliAgentKind::cursor);
        case CliAgentKind::none:   break;
    }
    return {};
}

bool launchCliLogin (const juce::String& modelId, juce::String& message)
{
    const auto agent = cliAgentOf (modelId);
    if (agent == CliAgentKind::none)
        return false;

    juce::StringArray loginArguments;
    juce::String title;
    if (agent == CliAgentKind::codex)
    {
        loginArguments = { "login" };
        title = "Codex login";
        message = uiText ("A terminal opened with \"codex login\". Sign in with your ChatGPT account in the browser, then send your message again.",
                          "\"codex login\" を実行するターミナルを開きました。ブラウザで ChatGPT アカウントにログインしたら、もう一度送信してください。");
    }
    else if (agent == CliAgentKind::claude)
    {
        loginArguments = { "auth", "login" };
        title = "Claude Code login";
        message = uiText ("A terminal opened with \"claude auth login\". Sign in in the browser, then send your message again.",
                          "\"claude auth login\" を実行するターミナルを開きました。ブラウザでログインしたら、もう一度送信してください。");
    }
    else
    {
        loginArguments = { "login" };
        title = "Cursor login";
        message = uiText ("A terminal opened with \"cursor-agent login\". Sign in in the browser, then press Test connection.",
                          "\"cursor-agent login\" を実行するターミナルを開きました。ブラウザでログインしたら、接続テストを押してください。");
    }

    const auto executable = cliExecutableForModel (modelId);
    if (executable.isEmpty())
    {
        message = uiText ("This CLI is not installed on this PC, so there is nothing to sign in to yet.",
                          "この CLI はこの PC に入っていないため、ログインできません。");
        return false;
    }

    // What the user can type instead when no window can be opened for it.
    auto command = executable.containsChar (' ') ? executable.quoted() : executable;
    for (const auto& argument : loginArguments)
        command << " " << argument;

    auto terminal = ChildProcess::findOnSearchPath ("x-terminal-emulator");
    if (! terminal.existsAsFile())
        terminal = ChildProcess::findOnSearchPath ("xterm");
    if (! terminal.existsAsFile())
    {
        message = uiText ("No terminal program (x-terminal-emulator or xterm) was found to open the sign-in in. "
                          "Install one, for example xterm, or run \"%1\" in a terminal yourself, then try again.",
                          "ログインを開くターミナル（x-terminal-emulator または xterm）が見つかりません。"
                          "xterm などをインストールするか、ターミナルで \"%1\" を実行してから、もう一度お試しください。")
                      .replace ("%1", command);
        return false;
    }

    // The executable and its arguments stay arguments of sh ("$@"); the shell started afterwards
    // keeps the window open.
    juce::StringArray arguments { terminal.getFullPathName(), "-T", "Velmora - " + title, "-e",
                                  "sh", "-c", "\"$@\"; exec \"${SHELL:-/bin/sh}\"", "sh", executable };
    arguments.addArray (loginArguments);
    juce::String error;
    if (velmora::platform::startDetachedProcess (arguments, error))
        return true;
    message = uiText ("The terminal %1 could not be started. Run \"%2\" in a terminal yourself, then try again.",
                      "ターミナル %1 を起動できませんでした。ターミナルで \"%2\" を実行してから、もう一度お試しください。")
                  .replace ("%1", terminal.getFileName())
                  .replace ("%2", command);
    return false;
}

int readCliLoginStatus (const juce::String& modelId)
{
    const auto agent = cliAgentOf (modelId);
    if (agent == CliAgentKind::none)
        return cliStatusUnknown;

    const auto executable = cliExecutableForModel (modelId);
    if (executable.isEmpty())
        return cliNotFound;

    juce::StringArray arguments { executable };
    if (agent == CliAgentKind::codex)       arguments.addArray ({ "login", "status" });
    else if (agent == CliAgentKind::claude) arguments.addArray ({ "auth", "status" });
    else                             arguments.add ("status");

    StreamingProcess process;
    StreamingProcess::Launch launch;
    launch.arguments = arguments;
    launch.mergeStandardError = true;
    launch.environment = cliAgentEnvironment (cliAgentLoginVariables (agent == CliAgentKind::codex    ? "codex"
                                                                      : agent == CliAgentKind::claude ? "claude"
                                                                                                      : "cursor-agent"));
    if (! process.start (launch))
        return cliStatusUnknown;

    const int limitMs = cliStatusLimitOverrideMs.load() > 0 ? cliStatusLimitOverrideMs.load() : 5000;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    while (! process.isFinished())
    {
        if (juce::Time::getMillisecondCounterHiRes() - started > limitMs)
        {
            process.terminate();
            return cliStatusUnknown;
        }
        juce::Thread::sleep (20);
    }
    const auto rest = process.takeOutput();
    // A command that a signal ended has said nothing reliable.
    if (process.endedBySignal())
        return cliStatusUnknown;

    const auto output = decodeReplyUtf8 (static_cast<const char*> (rest.getData()), rest.getSize());
    if (isCliLoginRequiredText (output))
        return cliNotSignedIn;

    if (agent == CliAgentKind::claude)
    {
        const auto parsed = JsonReader::parse (output.trim()).value;
        if (auto* object = parsed.getDynamicObject(); object != nullptr && object->hasProperty ("loggedIn"))
        {
            const auto loggedIn = object->getProperty ("loggedIn");
            return loggedIn.isBool() && (bool) loggedIn ? cliSignedIn : cliNotSignedIn;
        }
    }
    else if (agent == CliAgentKind::cursor)
    {
        return cliStatusUnknown;
    }
    return process.getExitCode() == 0 ? cliSignedIn : cliNotSignedIn;
}

juce::String migrateLegacyModelId (const juce::String& modelId)
{
    const auto id = modelId.trim();
    if (id == "local/cursor-cli/grok" || id == "local/cursor-cli/grok-4.5"
        || id.startsWith ("local/cursor-cli/cursor-grok-4.5") || id.startsWith ("local/cursor-cli/gpt-5.3-codex"))
        return "local/cursor-cli";
    if (id == "local/codex-app-server/gpt-5.4")
        return "local/codex-app-server/gpt-5.5";
    return id;
}

juce::String cursorCliModelFromId (const juce::String& modelId)
{
    const auto id = modelId.trim().toLowerCase();
    return id.startsWith ("local/cursor-cli/") ? id.substring (17).trim() : juce::String();
}

juce::String localCliModelDisplayName (const juce::String& modelId)
{
    if (isCodexAppServerModelId (modelId))
        return "Codex App: " + codexModelDisplayName (modelId, "Default");

    if (isClaudeCliModelId (modelId))
    {
        const auto m = claudeCliModelFromId (modelId);
        if (m.isEmpty())
            return "Claude Code";
        const auto at = m.lastIndexOf ("claude-");
        const auto s = at >= 0 ? m.substring (at + 7) : m;
        juce::String label;
        if (s.containsAnyOf ("-._"))
            label = s;
        else if (s.isNotEmpty())
            label = s.substring (0, 1).toUpperCase() + s.substring (1).toLowerCase();
        return "Claude " + label;
    }

    if (isCursorCliModelId (modelId))
    {
        const auto m = cursorCliModelFromId (modelId);
        if (m.isEmpty())
            return "Cursor Agent";
        const auto at = m.lastIndexOf ("cursor-");
        return "Cursor " + (at >= 0 ? m.substring (at + 7) : m);
    }
    return {};
}

void writeCursorCliPermissions (const juce::File& workFolder, bool fullAccess)
{
    const auto folder = workFolder.getChildFile (".cursor");
    if (! folder.createDirectory())
        return;

    const auto texts = [] (std::initializer_list<const char*> items)
    {
        juce::Array<juce::var> array;
        for (const auto* item : items)
            array.add (juce::String (item));
        return juce::var (array);
    };
    auto* permissions = new juce::DynamicObject();
    permissions->setProperty ("allow", fullAccess ? texts ({ "Shell(*)", "Read(**)", "Write(**)", "WebFetch(*)" })
                                                  : juce::var (juce::Array<juce::var>()));
    permissions->setProperty ("deny", fullAccess ? texts ({ "Mcp(*)" })
                                                 : texts ({ "Shell(*)", "Write(**)", "WebFetch(*)", "Mcp(*)" }));
    auto* root = new juce::DynamicObject();
    root->setProperty ("permissions", juce::var (permissions));

    const auto text = cliTextWithCrLf (juce::JSON::toString (juce::var (root), false, 15));
    const auto file = folder.getChildFile ("cli.json");
    juce::MemoryBlock bytes;
    size_t size = 0;
    const auto current = velmora::platform::readRegularFile (file, bytes, size, 1 << 20).isEmpty()
                             ? juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) size)
                             : juce::String();
    if (current != text)
        writeBytesFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String describeCliFailure (const juce::String& label, const juce::String& text)
{
    const auto lower = text.toLowerCase();
    const auto containsAny = [&lower] (std::initializer_list<const char*> phrases)
    {
        for (const auto* phrase : phrases)
            if (lower.contains (phrase))
                return true;
        return false;
    };

    if (containsAny ({ "--trust", "trust the current workspace", "trust this workspace" }))
        return label + ": the workspace is not trusted. This build passes --trust automatically; if it still fails, run the CLI once in that folder and accept the prompt.";

    if (isCliLoginRequiredText (text))
    {
        const auto cache = cliAvailabilityCache();
        if (label.startsWithIgnoreCase ("Claude"))
            return label + uiText (": not signed in. Use Settings > AI Assist > Sign in (or start  ",
                                   ": ログインしていません。設定 > AIアシスト の [ログイン] から（または  ")
                 + cliQuotedWhenSpaced (cache.claudePath) + " auth login"
                 + uiText ("), then send the request again.", "  を実行）ログインしてから、もう一度送信してください。");
        return label + uiText (": not signed in. Use Settings > AI Assist > Sign in (or run  ",
                               ": ログインしていません。設定 > AIアシスト の [ログイン] から（または  ")
             + cliQuotedWhenSpaced (cache.cursorPath) + " login"
             + uiText ("), then send the request again.", "  を実行）ログインしてから、もう一度送信してください。");
    }

    if (containsAny ({ "permission", "not allowed", "denied", "approve" }))
        return label + ": the CLI stopped for a permission prompt it cannot show here. Run it once in a terminal, allow what it asks for, then send the request again.";
    if (containsAny ({ "rate limit", "quota", "too many requests" }))
        return label + ": rate limited or out of quota. Wait, or switch model.";
    if (containsAny ({ "unknown model", "invalid model", "model not found" }))
        return label + ": the selected model id is not one this CLI accepts. Pick another model in AI settings.";
    return {};
}

//==============================================================================
void startCursorModelRefresh (std::function<void (bool)> onDone)
{
    if (juce::SystemStats::getEnvironmentVariable ("VELMORA_APPDATA", {}).isNotEmpty())
        return;
    juce::Thread::launch ([onDone = std::move (onDone)] { refreshCursorModelList (onDone); });
}

void refreshCursorModelList (std::function<void (bool)> onDone)
{
    bool saved = false;
    try
    {
        if (isCursorAgentInstalled (false))
        {
            const auto executable = cliAvailabilityCache().cursorPath;
            StreamingProcess process;
            StreamingProcess::Launch launch;
            launch.arguments = { executable, "--list-models" };
            launch.environment = cliAgentEnvironment (cliAgentLoginVariables ("cursor-agent"));
            if (process.start (launch))
            {
                juce::String listing;
                juce::MemoryBlock carry;
                const auto started = juce::Time::getMillisecondCounterHiRes();
                for (;;)
                {
                    // A character split between two reads is decoded whole.
                    const auto chunk = process.takeOutput();
                    if (chunk.getSize() > 0)
                        listing += takeCompleteUtf8Prefix (carry, chunk);
                    else if (process.isFinished())
                        break;
                    else
                        juce::Thread::sleep (50);
                    if (juce::Time::getMillisecondCounterHiRes() - started > 20000)
                        break;
                }
                if (! process.isFinished())
                    process.terminate();

                const auto models = parseCursorModelList (listing);
                if (! models.empty())
                    saved = saveCursorModelCache (appDataDirectory(), models);
            }
        }
    }
    catch (...)
    {
    }

    if (onDone)
        juce::MessageManager::callAsync ([onDone, saved] { onDone (saved); });
}

std::vector<LocalCliModel> parseCursorModelList (const juce::String& text)
{
    static const juce::String accepted ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_:/");
    std::vector<LocalCliModel> models;
    for (const auto& rawLine : juce::StringArray::fromLines (text.replace ("\r\n", "\n").replace ("\r", "\n")))
    {
        const auto line = rawLine.trim();
        const auto split = line.indexOf (" - ");
        if (split <= 0)
            continue;
        const auto id = line.substring (0, split).trim();
        if (! id.containsOnly (accepted))
            continue;
        models.push_back ({ "local/cursor-cli/" + id, line.substring (split + 3).trim(), {} });
    }
    return models;
}

bool saveCursorModelCache (const juce::File& folder, const std::vector<LocalCliModel>& models)
{
    juce::Array<juce::var> list;
    for (const auto& model : models)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", model.id);
        entry->setProperty ("name", model.name);
        list.add (juce::var (entry));
    }
    auto* root = new juce::DynamicObject();
    root->setProperty ("fetchedAt", cursorCacheTimestamp (juce::Time::getCurrentTime()));
    root->setProperty ("models", list);
    const auto text = cliTextWithCrLf (juce::JSON::toString (juce::var (root), false, 15));
    return writeBytesFileAtomically (folder.getChildFile ("cursor-models.json"), text.toRawUTF8(), text.getNumBytesAsUTF8());
}
