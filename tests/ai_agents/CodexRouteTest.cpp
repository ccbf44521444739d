#include "AgentFixture.h"

#include "ai/service/AIComposeService.h"
#include "ai/service/agents/CodexRoute.h"
#include "LogCapture.h"

using namespace velmora::test::agents;

namespace
{
// A python3 stand-in for Codex: "app-server" speaks JSON-RPC on its standard streams, "exec"
// prints exec events. mode: "stream" (deltas Hel, lo, then the turn completes), "exec-only"
// (app-server fails at once), "kill-node" (kills its parent after one delta), "hang" (never
// completes the turn).
juce::String fakeCodex (const juce::File& logs, const char* mode)
{
    return juce::String (R"(#!/usr/bin/python3
import json, os, sys, time
LOG = ")") + logs.getChildFile ("codex").getFullPathName() + R"("
MODE = ")" + mode + R"("
args = sys.argv[1:]
node = open("/proc/%d/cmdline" % os.getppid(), "rb").read().split(b"\0")
modes = [oct(os.stat(p).st_mode & 0o777) for p in node[1:3]]
with open(LOG + ".argv", "a") as f:
    f.write(json.dumps({"args": args, "cwd": os.getcwd(), "modes": modes}) + "\n")
def send(o):
    sys.stdout.write(json.dumps(o) + "\n")
    sys.stdout.flush()
if args[0] == "app-server":
    if MODE == "exec-only":
        sys.stderr.write("error: unrecognized subcommand 'app-server'\n")
        sys.exit(2)
    for line in sys.stdin:
        m = json.loads(line)
        if "id" not in m:
            continue
        method = m.get("method")
        if method == "initialize":
            send({"jsonrpc": "2.0", "id": m["id"], "result": {}})
            send({"jsonrpc": "2.0", "id": 99, "method": "applyPatchApproval", "params": {}})
        elif method == "thread/start":
            with open(LOG + ".thread", "w") as f:
                f.write(json.dumps(m["params"]))
            send({"jsonrpc": "2.0", "id": m["id"], "result": {"thread": {"id": "t1"}}})
        elif method == "turn/start":
            with open(LOG + ".turn", "w") as f:
                f.write(json.dumps(m["params"]))
            send({"jsonrpc": "2.0", "id": m["id"], "result": {}})
            send({"method": "item/started", "params": {"item": {"type": "agentMessage"}}})
            send({"method": "item/agentMessage/delta", "params": {"delta": "Hel"}})
            if MODE == "hang":
                time.sleep(30)  # never completes the turn
            if MODE == "kill-node":
                time.sleep(0.3)  # node prints the delta first
                os.kill(os.getppid(), 9)
                sys.exit(0)
            send({"method": "item/agentMessage/delta", "params": {"delta": "lo"}})
            send({"method": "turn/completed", "params": {"turn": {"status": "completed", "items": [{"type": "agentMessage", "text": "Hello"}]}}})
        elif "method" not in m:
            with open(LOG + ".reply", "w") as f:
                f.write(json.dumps(m))
elif args[0] == "exec":
    prompt = sys.stdin.read()
    send({"type": "thread.started", "thread_id": "x1"})
    send({"type": "item.completed", "item": {"type": "agent_message", "text": "  From exec  "}})
    sys.exit(0)
)";
}

class CodexRouteTest : public AgentTest
{
protected:
    juce::File logs() const { return root.getChildFile ("logs"); }
};
} // namespace

TEST_F (CodexRouteTest, AppServerStreamsTheAnswerThroughNode)
{
    writeScript ("codex", fakeCodex (logs(), "stream"));
    AIComposeService service;
    service.reasoningEffort = "high";
    CallbackLog log;
    velmora::test::LogCapture appLog;
    const auto result = service.runCodexAppServer ("local/codex-app-server/GPT-5.5", "System", "Hi", log.callbacks (1), {});

    EXPECT_EQ (result.errorText, "");
    EXPECT_EQ (result.answer, "Hello");
    EXPECT_EQ (log.answers, juce::StringArray ({ "Hel", "lo" }));
    ASSERT_GE (log.statuses.size(), 2);
    EXPECT_EQ (log.statuses[0], "{\"type\":\"codex.launching\"}");
    EXPECT_EQ (log.statuses[1], "{\"type\":\"codex.waiting_for_events\"}");
    EXPECT_TRUE (log.statuses.contains ("{\"type\":\"item.started\",\"item\":\"agentMessage\"}"));
    EXPECT_EQ (appLog.countStarting ("[AI] codex stream: deltas=2 firstDeltaMs="), 1);
    EXPECT_EQ (appData().getChildFile ("ai-cli-workspace/codex-run").getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // Script and request are readable by us only.
    const auto run = JsonReader::parse (logs().getChildFile ("codex.argv").loadFileAsString()).value;
    EXPECT_EQ (juce::JSON::toString (run["modes"], true), "[\"0o600\", \"0o600\"]");

    const auto thread = JsonReader::parse (logs().getChildFile ("codex.thread").loadFileAsString()).value;
    EXPECT_EQ (thread["model"].toString(), "gpt-5.5");
    EXPECT_EQ (thread["sandbox"].toString(), "read-only");
    EXPECT_EQ (thread["approvalPolicy"].toString(), "never");
    EXPECT_EQ (thread["cwd"].toString(), appData().getChildFile ("ai-cli-workspace/restricted").getFullPathName());
    const auto turn = JsonReader::parse (logs().getChildFile ("codex.turn").loadFileAsString()).value;
    EXPECT_EQ (turn["effort"].toString(), "high");
    EXPECT_TRUE (turn["input"][0]["text"].toString().endsWith ("USER PROMPT\nHi"));
    // A request of the server is refused, never approved.
    const auto reply = JsonReader::parse (logs().getChildFile ("codex.reply").loadFileAsString()).value;
    EXPECT_EQ ((int) reply["error"]["code"], -32601);
    EXPECT_EQ (reply["error"]["message"].toString(), "Not supported by Velmora");
}

TEST_F (CodexRouteTest, ExecFallbackAnswersWhenTheAppServerFails)
{
    writeScript ("codex", fakeCodex (logs(), "exec-only"));
    AIComposeService service;
    CallbackLog log;
    const auto result = service.runCodexAppServer ("local/codex-app-server/-rm", "System", "Hi", log.callbacks (2), "tool_call");
    EXPECT_EQ (result.errorText, "");
    EXPECT_EQ (result.answer, "From exec");
    EXPECT_EQ (log.answers, juce::StringArray ({ "From exec" })); // no deltas: the answer once
    EXPECT_TRUE (log.statuses.contains ("{\"type\":\"codex.fallback_exec\"}"));

    const auto runs = juce::StringArray::fromLines (logs().getChildFile ("codex.argv").loadFileAsString().trim());
    ASSERT_EQ (runs.size(), 2);
    const auto exec = JsonReader::parse (runs[1]).value;
    juce::StringArray args;
    for (const auto& a : *exec["args"].getArray())
        args.add (a.toString());
    EXPECT_EQ (args[0], "exec");
    EXPECT_FALSE (args.contains ("--ignore-user-config")); // full access
    EXPECT_FALSE (args.contains ("--model"));              // "-rm" is no model name
    EXPECT_TRUE (args.contains ("danger-full-access"));
    EXPECT_EQ (args[args.size() - 1], "-");
    EXPECT_EQ (exec["cwd"].toString(), appData().getChildFile ("ai-cli-workspace/full").getFullPathName());
}

TEST_F (CodexRouteTest, NodeKilledMidRunIsNoSuccess)
{
    writeScript ("codex", fakeCodex (logs(), "kill-node"));
    AIComposeService service;
    const auto result = service.runCodexAppServer ("local/codex-app-server", "", "Hi", {}, {});
    EXPECT_TRUE (result.errorText.startsWith ("Codex could not start correctly: ")) << result.errorText;
    EXPECT_TRUE (result.errorText.contains ("{\"delta\":\"Hel\"}"));
    EXPECT_EQ (result.answer, "");
}

TEST_F (CodexRouteTest, MissingCodexIsReportedBeforeNodeRuns)
{
    AIComposeService service;
    const auto result = service.runCodexAppServer ("local/codex-app-server", "", "Hi", {}, {});
    EXPECT_EQ (result.errorText, "Codex CLI (codex) was not found. Install it (npm install -g @openai/codex) or choose another model.");
    EXPECT_EQ (appData().getChildFile ("ai-cli-workspace/codex-run").getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST (CodexOutput, LastObjectAndEventLines)
{
    EXPECT_EQ (findLastJsonObject ("{\"delta\":\"a\"}\n{\"assistantContent\":\"x\"}\n")["assistantContent"].toString(), "x");
    EXPECT_EQ (findLastJsonObject ("noise {\"error\":\"e\"} trailing")["error"].toString(), "e");
    EXPECT_TRUE (findLastJsonObject ("no objects } here").isVoid());

    AiRequestCallbacks callbacks;
    juce::StringArray statuses, reasoning;
    callbacks.onStatus = [&] (const juce::String& s) { statuses.add (s); };
    callbacks.onReasoningDelta = [&] (const juce::String& s) { reasoning.add (s); };
    CodexEventReader reader { callbacks };
    reader.feed ("{\"status\":\" a \",\"statusJson\":\"b\"}\n{\"reasoningDelta\":\"r\"}\n{\"delta\":\"\"}\nplain\n{\"statusJson\":\"late");
    EXPECT_EQ (statuses, juce::StringArray ({ "a", "b" }));
    EXPECT_EQ (reasoning, juce::StringArray ({ "r" }));
    EXPECT_EQ (reader.deltaCount, 1);
    EXPECT_FALSE (reader.anyDelta);
}

// The 10-minute limit, at a thousandth of the time: 600 ms.
TEST_F (CodexRouteTest, RunThatNeverEndsStopsAtTheTenMinuteLimit)
{
    writeScript ("codex", fakeCodex (logs(), "hang"));
    setLocalAgentTimeScale (0.001);
    AIComposeService service;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto result = service.runCodexAppServer ("local/codex-app-server", "", "Hi", {}, {});
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;
    setLocalAgentTimeScale (1.0);
    EXPECT_EQ (result.errorText, "Codex did not finish within 10 minutes, so the request was stopped.");
    EXPECT_EQ (result.answer, "");
    EXPECT_GE (elapsed, 600.0) << "not before the limit";
    EXPECT_LT (elapsed, 10000.0) << "the run was stopped, not waited for";
    EXPECT_EQ (appData().getChildFile ("ai-cli-workspace/codex-run").getNumberOfChildFiles (juce::File::findFiles), 0);
}
