#include "ai/service/AIComposeService.h"
#include "ai/service/ChatCompletionHttp.h"
#include "ai/service/agents/CliAgentRoutes.h"
#include "ai/service/agents/CliAgents.h"
#include "ai/service/agents/CodexClientScript.h"
#include "ai/service/agents/CodexRoute.h"
#include "ai/service/agents/StreamingProcess.h"
#include "ai/tools/WorkspaceTools.h"
#include "core/AppData.h"
#include "core/JsonReader.h"
#include "core/Localisation.h"
#include "model/AtomicFile.h"

#include <memory>

namespace
{
constexpr int codexRunLimitMs = 599999;

juce::String codexNotFoundText()
{
    return uiText ("Codex CLI (codex) was not found. Install it (npm install -g @openai/codex) or choose another model.",
                   "Codex CLI (codex) が見つかりません。インストールする（npm install -g @openai/codex）か、別のモデルを選んでください。");
}

bool writeCodexRunFile (const juce::File& file, const juce::String& text)
{
    // Inside the app-data folder the atomic writer creates files 0600.
    return writeBytesFileAtomically (file, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::String jsonText (const juce::var& value)
{
    return juce::JSON::toString (value, false, 15).replace ("\r\n", "\n");
}
} // namespace

void CodexEventReader::feed (const juce::String& text)
{
    wholeOutput << text;
    lineBuffer << text;
    for (auto lineFeed = lineBuffer.indexOfChar ('\n'); lineFeed >= 0; lineFeed = lineBuffer.indexOfChar ('\n'))
    {
        const auto line = lineBuffer.substring (0, lineFeed).trim();
        lineBuffer = lineBuffer.substring (lineFeed + 1);
        if (line.isEmpty())
            continue;
        const auto event = JsonReader::parse (line).value;
        const auto* object = event.getDynamicObject();
        if (object == nullptr)
            continue;

        if (object->hasProperty ("delta"))
        {
            const auto delta = object->getProperty ("delta").toString();
            if (delta.isNotEmpty())
            {
                if (callbacks.onAnswerDelta)
                    callbacks.onAnswerDelta (delta);
                anyDelta = true;
            }
            ++deltaCount;
            if (deltaCount == 1)
                firstDeltaMs = juce::Time::getMillisecondCounterHiRes() - startMs;
        }
        else if (object->hasProperty ("reasoningDelta"))
        {
            if (callbacks.onReasoningDelta)
                callbacks.onReasoningDelta (object->getProperty ("reasoningDelta").toString());
        }
        else if (callbacks.onStatus)
        {
            for (const auto* key : { "status", "statusJson" })
                if (const auto value = object->getProperty (key).toString().trim(); value.isNotEmpty())
                    callbacks.onStatus (value);
        }
    }
}

juce::var findLastJsonObject (const juce::String& text)
{
    auto lines = juce::StringArray::fromLines (text);
    for (int i = lines.size(); --i >= 0;)
    {
        const auto line = lines[i].trim();
        if (line.startsWithChar ('{') && line.endsWithChar ('}'))
            if (auto parsed = JsonReader::parse (line).value; parsed.isObject())
                return parsed;
    }

    const int close = text.lastIndexOfChar ('}');
    if (close < 0)
        return {};
    const auto head = text.substring (0, close + 1);
    // Each earlier "{", nearest first. Bounded: a pathological output is not searched forever.
    int tried = 0;
    for (int open = head.lastIndexOfChar ('{'); open >= 0 && tried < 10000; open = head.substring (0, open).lastIndexOfChar ('{'), ++tried)
        if (auto parsed = JsonReader::parse (head.substring (open)).value; parsed.isObject())
            return parsed;
    return {};
}

ChatCompletionResult AIComposeService::runCodexAppServer (const juce::String& modelId, const juce::String& systemPrompt,
                                                          const juce::String& userPrompt, AiRequestCallbacks callbacks,
                                                          const juce::String& requestKind) const
{
    ChatCompletionResult result;
    const auto report = [&callbacks] (const juce::String& text) { if (callbacks.onStatus) callbacks.onStatus (text); };
    report ("{\"type\":\"codex.launching\"}");

    const auto runFolder = appDataDirectory().getChildFile ("ai-cli-workspace/codex-run");
    const auto hourAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
    for (const auto& old : runFolder.findChildFiles (juce::File::findFiles, false))
        if (old.getLastModificationTime() < hourAgo)
            old.deleteFile();
    if (WorkspaceTools::makeAgentWorkspace (runFolder).failed())
    {
        result.errorText = "Failed to create temporary directory for Codex composer request.";
        return result;
    }

    const auto scriptFile = runFolder.getNonexistentChildFile ("codex-app-server-client", ".mjs", false);
    if (! writeCodexRunFile (scriptFile, codexClientScriptText()))
    {
        result.errorText = "Failed to write Codex composer client script.";
        return result;
    }

    const bool fullAccess = callbacks.agentAccess == 2;
    const auto workFolder = cliWorkFolder (callbacks.agentAccess);
    WorkspaceTools::makeAgentWorkspace (workFolder);
    writeCursorCliPermissions (workFolder, fullAccess);
    const auto imagePaths = writeCliImageAttachments (workFolder);

    const auto executable = cliExecutableForModel (modelId);
    if (executable.isEmpty())
    {
        scriptFile.deleteFile();
        result.errorText = codexNotFoundText();
        return result;
    }

    auto* requestObject = new juce::DynamicObject();
    const juce::var requestVar (requestObject);
    requestObject->setProperty ("workspacePath", workFolder.getFullPathName());
    requestObject->setProperty ("agentAccess", fullAccess ? "full" : callbacks.agentAccess == 0 ? "read_only" : "project");
    if (juce::File::isAbsolutePath (executable))
        requestObject->setProperty ("codexPath", executable);
    requestObject->setProperty ("model", modelId);
    // The model reaches Codex as an argument: only a name of the accepted characters.
    if (const auto codexModel = codexAppServerModelFromId (modelId); isSafeCliModelArgument (codexModel))
        requestObject->setProperty ("codexModel", codexModel);
    requestObject->setProperty ("systemPrompt", systemPrompt);
    const auto prefix = buildCliConversationPrompt ({});
    requestObject->setProperty ("userPrompt", prefix.isNotEmpty() ? prefix + userPrompt : userPrompt);
    requestObject->setProperty ("timeoutMs", 600000);
    if (requestKind.isNotEmpty())
        requestObject->setProperty ("requestKind", requestKind);
    if (reasoningEffort.isNotEmpty())
        requestObject->setProperty ("reasoningEffort", reasoningEffort);
    if (! imagePaths.isEmpty())
    {
        juce::Array<juce::var> images;
        for (const auto& p : imagePaths)
            images.add (p);
        requestObject->setProperty ("imagePaths", images);
    }

    const auto requestFile = runFolder.getNonexistentChildFile ("codex-app-server-request", ".json", false);
    if (! writeCodexRunFile (requestFile, jsonText (requestVar)))
    {
        scriptFile.deleteFile();
        result.errorText = "Failed to write Codex composer request file.";
        return result;
    }
    const auto deleteRunFiles = [&] { scriptFile.deleteFile(); requestFile.deleteFile(); };

    // node, the script and the request as separate arguments: no shell reads the paths.
    auto process = std::make_unique<StreamingProcess>();
    StreamingProcess::Launch launch;
    launch.arguments = { "node", scriptFile.getFullPathName(), requestFile.getFullPathName() };
    launch.mergeStandardError = true;
    launch.environment = cliAgentEnvironment (cliAgentLoginVariables ("codex"));
    if (! process->start (launch))
    {
        deleteRunFiles();
        result.errorText = uiText ("Failed to start Node.js for Codex. Install Node.js and make sure `node` is on PATH.",
                                   "Codex 用の Node.js を起動できませんでした。Node.js をインストールし、`node` が PATH にあることを確認してください。");
        return result;
    }

    report ("{\"type\":\"codex.waiting_for_events\"}");
    CodexEventReader reader { callbacks };
    reader.startMs = juce::Time::getMillisecondCounterHiRes();
    const auto startTick = juce::Time::getMillisecondCounter();
    const auto runLimitMs = scaledLocalAgentLimitMs (codexRunLimitMs);
    auto lastWorking = startTick;
    juce::MemoryBlock carry;
    bool cancelledRun = false, timedOut = false;

    for (;;)
    {
        if (const auto bytes = process->takeOutput(); bytes.getSize() > 0)
            reader.feed (takeCompleteUtf8Prefix (carry, bytes));
        if (process->isFinished())
        {
            reader.feed (takeCompleteUtf8Prefix (carry, process->takeOutput()));
            break;
        }
        if (callbacks.isCancelled && callbacks.isCancelled())
        {
            cancelledRun = true;
            break;
        }
        const auto now = juce::Time::getMillisecondCounter();
        if (now - startTick > (juce::uint32) runLimitMs)
        {
            timedOut = true;
            break;
        }
        if (callbacks.onStatus && now - lastWorking >= 5000)
        {
            lastWorking = now;
            callbacks.onStatus ("{\"type\":\"codex.working\",\"elapsedMs\":" + juce::String ((juce::int64) (now - startTick)) + "}");
        }
        juce::Thread::sleep (30);
    }

    if (cancelledRun || timedOut)
    {
        process->terminate();
        process->waitForExit (3000);
        deleteRunFiles();
        result.errorText = cancelledRun ? uiText ("Generation was stopped.", "生成を停止しました。")
                                        : uiText ("Codex did not finish within 10 minutes, so the request was stopped.",
                                                  "Codex が10分以内に終わらなかったため、要求を停止しました。");
        return result;
    }

    result.rawResponse = reader.wholeOutput;
    const auto final = findLastJsonObject (reader.wholeOutput);
    const auto* finalObject = final.getDynamicObject();
    if (finalObject == nullptr || finalObject->hasProperty ("delta") || finalObject->hasProperty ("statusJson"))
    {
        const auto trimmed = reader.wholeOutput.trim();
        const auto last = trimmed.substring (juce::jmax (0, trimmed.length() - 1200));
        result.rawResponse = last;
        const auto lower = last.toLowerCase();
        if (lower.contains ("not found") || lower.contains ("no such file") || lower.contains ("not recognized"))
            result.errorText = uiText ("Codex CLI could not be started. Install or enable Codex, then retry here.",
                                       "Codex CLI を起動できませんでした。Codex をインストールまたは有効にしてから、もう一度お試しください。");
        else if (last.isNotEmpty())
            result.errorText = "Codex could not start correctly: " + last;
        else
            result.errorText = uiText ("Codex produced no response. Check the Codex CLI diagnostics, then retry here.",
                                       "Codex から応答がありませんでした。Codex CLI の診断を確認してから、もう一度お試しください。");
        deleteRunFiles();
        return result;
    }

    if (auto error = finalObject->getProperty ("error").toString().trim(); error.isNotEmpty())
    {
        if (error.containsIgnoreCase ("was not found"))
            error = codexNotFoundText();
        result.errorText = "Codex composer: " + error;
        result.answer = finalObject->getProperty ("assistantContent").toString();
        deleteRunFiles();
        return result;
    }

    result.answer = finalObject->getProperty ("assistantContent").toString().trim();
    if (result.answer.isNotEmpty())
        result.rawResponse = result.answer;
    else
        result.errorText = "Codex composer returned an empty composition.";

    const auto nowMs = juce::Time::getMillisecondCounterHiRes();
    juce::Logger::writeToLog ("[AI] codex stream: deltas=" + juce::String (reader.deltaCount)
                              + " firstDeltaMs=" + juce::String ((juce::int64) (reader.deltaCount > 0 ? reader.firstDeltaMs : -1.0))
                              + " totalMs=" + juce::String ((juce::int64) (nowMs - reader.startMs)));
    if (! reader.anyDelta && callbacks.onAnswerDelta && result.answer.isNotEmpty())
        callbacks.onAnswerDelta (result.answer);

    deleteRunFiles();
    return result;
}
