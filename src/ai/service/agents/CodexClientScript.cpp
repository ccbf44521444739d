#include "ai/service/agents/CodexClientScript.h"

// The text of the Node.js client that the Codex route writes for each run (an ES module).
const char* codexClientScriptText()
{
    return R"velmora(// Velmora's Codex client: drives "codex app-server" over JSON-RPC (one JSON object per line) and
// falls back to "codex exec --json". Prints one JSON object per line: {"delta"}, {"reasoningDelta"},
// {"statusJson"} and a final {"assistantContent"} or {"error", "assistantContent"} line.
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const requestPath = process.argv[2];
const request = JSON.parse(fs.readFileSync(requestPath, "utf8"));
const workspacePath = String(request.workspacePath || process.cwd());
const codexModel = request.codexModel || process.env.QUENFIELD_CODEX_MODEL || "";
const fullAccess = request.agentAccess === "full";
const timeoutMs = Number(request.timeoutMs) > 0 ? Number(request.timeoutMs) : 240000;
const effort = ["minimal", "low", "medium", "high", "xhigh", "max"].includes(request.reasoningEffort) ? request.reasoningEffort : "";
const lastMessageFile = requestPath + ".last-message.txt";
const imagePaths = Array.isArray(request.imagePaths) ? request.imagePaths.map(String) : [];
const toolCall = request.requestKind === "tool_call";

function print(object) { process.stdout.write(JSON.stringify(object) + "\n"); }
function status(object) { print({ statusJson: JSON.stringify(object) }); }
function tail(text, n) { text = String(text || ""); return text.length > n ? text.slice(text.length - n) : text; }

const promptLines = [
  toolCall ? "This is a conversation with a DAW assistant that can request DAW actions." : "This is a request for a DAW assistant.",
  fullAccess ? "Full access is explicitly granted. Use native file, command and web tools to finish and verify the user's coding/installation work. Use the declared host tools for live DAW changes."
    : imagePaths.length > 0 ? "Images are attached to this prompt - look at them when they are relevant. Do not run commands, edit files, or explain your process."
    : "Do not run commands, inspect files, edit files, or explain your process.",
  toolCall ? "Answer conversational requests in natural language. Return compact tool-call JSON only when a DAW action is needed."
    : "Follow the SYSTEM PROMPT output format: natural language for conversation, or the exact requested music format for composition.",
  "", "SYSTEM PROMPT", String(request.systemPrompt || ""), "", "USER PROMPT", String(request.userPrompt || ""),
];
const prompt = promptLines.join("\n");

const env = { ...process.env };
if (request.codexPath) {
  const key = Object.keys(env).find((k) => k.toUpperCase() === "PATH") || "PATH";
  const separator = process.platform === "win32" ? ";" : ":";
  env[key] = path.dirname(String(request.codexPath)) + (env[key] ? separator + env[key] : "");
}

const isolation = [];
for (const feature of ["plugins", "apps", "hooks", "browser_use", "computer_use", "image_generation"]) isolation.push("--disable", feature);
isolation.push("--enable", "skip_host_skill_discovery", "-c", "mcp_servers={}");

const notFoundText = (text, code) => (process.platform === "win32" && code === 9009)
  || /not recognized as an internal or external command|is not recognized|command not found|ENOENT|内部コマンドまたは外部コマンド/i.test(text);
const notFoundMessage = "Codex CLI (codex) was not found. Install it or choose another model.";

function loginHint(text, exec) {
  const t = String(text || "");
  if (exec && /mcp|rmcp|oauth-protected-resource|AuthRequired/i.test(t)) return "";
  const please = /please[^\n]*?(run[^\n]*?[`']?codex login|log in|login)/i.test(t);
  const token = exec ? /authentication token (is )?(expired|missing)/i.test(t) || /refresh_token_expired/i.test(t)
                     : /authentication token/i.test(t);
  return /not logged in/i.test(t) || please || token ? " Codex login may be required; run `codex login` in a terminal." : "";
}

let current = null;
let completed = false;
let execAnswer = "";
let streamedText = "";

function finish(line, code) {
  if (completed) return;
  completed = true;
  clearTimeout(timer);
  if (current) {
    try { current.stdin.end(); } catch {}
    try { current.kill("SIGKILL"); } catch {}
  }
  print(line);
  process.exitCode = code;
  setImmediate(() => process.exit(code));
}

const timer = setTimeout(() => finish({ error: "Codex timed out", assistantContent: execAnswer }, 2), timeoutMs);

function startCodex(args) {
  const child = spawn("codex", args, { cwd: workspacePath, env, stdio: ["pipe", "pipe", "pipe"] });
  current = child;
  child.stdin.on("error", () => {});
  return child;
}

function lineReader(onLine) {
  let buffer = "";
  return (data) => {
    buffer += data;
    let i;
    while ((i = buffer.indexOf("\n")) >= 0) {
      const line = buffer.slice(0, i).trim();
      buffer = buffer.slice(i + 1);
      if (line) onLine(line);
    }
  };
}

function runAppServer() {
  return new Promise((resolve) => {
    let settled = false;
    const settle = (outcome) => { if (!settled) { settled = true; resolve(outcome); } };
    let turnStarted = false, turnError = "", finalText = "", stderr = "", nextId = 1;
    const pending = new Map();
    let child;
    try { child = startCodex(["app-server", ...isolation]); }
    catch (e) { settle({ ok: false, fatal: false, error: "Failed to start codex: " + (e && e.message || e) }); return; }

    const send = (message) => { try { child.stdin.write(JSON.stringify(message) + "\n"); } catch {} };
    const call = (method, params) => new Promise((res, rej) => {
      const id = nextId++;
      pending.set(id, { res, rej });
      send({ jsonrpc: "2.0", id, method, params });
    });

    child.on("error", (e) => settle({ ok: false, fatal: false, error: "Failed to start codex: " + (e && e.message || e) }));
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (d) => { stderr += d; });
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", lineReader((line) => {
      let message;
      try { message = JSON.parse(line); } catch { return; }
      if (!message || typeof message !== "object") return;
      if (message.id !== undefined && message.method) {
        send({ jsonrpc: "2.0", id: message.id, error: { code: -32601, message: "Not supported by Velmora" } });
        return;
      }
      if (message.id !== undefined) {
        const waiting = pending.get(message.id);
        if (!waiting) return;
        pending.delete(message.id);
        if (message.error) waiting.rej(new Error(message.error.message || "app-server request failed"));
        else waiting.res(message.result);
        return;
      }
      const params = message.params || {};
      switch (message.method) {
        case "item/agentMessage/delta":
          if (typeof params.delta === "string" && params.delta) { streamedText += params.delta; print({ delta: params.delta }); }
          break;
        case "item/reasoning/summaryTextDelta":
          if (typeof params.delta === "string" && params.delta) print({ reasoningDelta: params.delta });
          break;
        case "item/started":
          status({ type: "item.started", item: (params.item && params.item.type) || "item" });
          break;
        case "item/completed":
          if (params.item && params.item.type === "agentMessage" && typeof params.item.text === "string") finalText = params.item.text;
          break;
        case "error":
          if (!params.willRetry) turnError = (params.error && params.error.message) || params.message || turnError;
          break;
        case "turn/completed": {
          const turn = params.turn || {};
          if (Array.isArray(turn.items))
            for (const item of turn.items) if (item && item.type === "agentMessage" && typeof item.text === "string") finalText = item.text;
          if (turn.status === "failed" || turn.error)
            settle({ ok: false, fatal: true, error: (turn.error && turn.error.message) || turnError || "Codex turn failed" });
          else
            settle({ ok: true, text: (finalText || streamedText).trim() });
          break;
        }
        default: break;
      }
    }));
    child.on("close", (code) => {
      if (notFoundText(stderr, code)) settle({ ok: false, fatal: true, notFound: true, error: notFoundMessage });
      else settle({ ok: false, fatal: turnStarted, error: tail(turnError || stderr.trim() || `codex app-server exited (${code})`, 1200) });
    });

    (async () => {
      try {
        await call("initialize", { clientInfo: { name: "velmora", version: "1.0" } });
        send({ jsonrpc: "2.0", method: "initialized" });
        status({ type: "codex.exec.started" });
        const threadParams = { ephemeral: true, sandbox: fullAccess ? "danger-full-access" : "read-only", approvalPolicy: "never", cwd: workspacePath };
        if (codexModel) threadParams.model = codexModel;
        const thread = await call("thread/start", threadParams);
        const threadId = (thread && thread.thread && thread.thread.id) || (thread && thread.threadId) || (thread && thread.id);
        const turnParams = { threadId, input: [{ type: "text", text: prompt }, ...imagePaths.map((p) => ({ type: "localImage", path: p }))] };
        if (effort) turnParams.effort = effort;
        await call("turn/start", turnParams);
        turnStarted = true;
      } catch (e) {
        settle({ ok: false, fatal: turnStarted, error: (e && e.message) || "app-server request failed" });
      }
    })();
  });
}

function runExec() {
  return new Promise((resolve) => {
    status({ type: "codex.exec.started" });
    const args = ["exec"];
    if (!fullAccess) args.push("--ignore-user-config");
    args.push(...isolation, "--skip-git-repo-check");
    if (!fullAccess) args.push("--ignore-rules");
    args.push("--ephemeral", "--sandbox", fullAccess ? "danger-full-access" : "read-only", "-c", "approval_policy=never");
    if (codexModel) args.push("--model", codexModel);
    args.push("--json", "--output-last-message", lastMessageFile);
    if (effort) args.push("-c", "model_reasoning_effort=" + effort);
    for (const p of imagePaths) args.push("-i", p);
    args.push("-");

    let stdout = "", stderr = "", turnError = "", done = false;
    const end = (outcome) => { if (!done) { done = true; resolve(outcome); } };
    let child;
    try { child = startCodex(args); }
    catch (e) { end({ ok: false, error: notFoundText(String(e && e.message)) ? notFoundMessage : "Failed to start codex: " + (e && e.message || e) }); return; }
    child.on("error", (e) => end({ ok: false, error: notFoundText(String(e && e.message)) ? notFoundMessage : "Failed to start codex: " + (e && e.message || e) }));
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (d) => { stderr += d; });
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (d) => { stdout += d; });
    child.stdout.on("data", lineReader((line) => {
      let event;
      try { event = JSON.parse(line); } catch { return; }
      if (!event || typeof event !== "object") return;
      if (event.type === "turn.failed" || event.type === "error") {
        turnError = (event.error && event.error.message) || event.message || turnError;
      } else if (event.item && event.item.type === "agent_message") {
        execAnswer = String(event.item.text || event.item.content || "").trim();
      } else {
        status({ type: event.type || "codex.event", thread_id: event.thread_id, item: event.item && event.item.type });
      }
    }));
    child.on("close", (code) => {
      if (notFoundText(stderr + stdout, code)) { end({ ok: false, error: notFoundMessage }); return; }
      try {
        if (fs.existsSync(lastMessageFile)) {
          const text = fs.readFileSync(lastMessageFile, "utf8").trim();
          fs.unlinkSync(lastMessageFile);
          if (text) execAnswer = text;
        }
      } catch {}
      if (code !== 0) {
        const detail = turnError || stderr.trim() || stdout.trim();
        end({ ok: false, error: `Codex exec failed (${code}).` + loginHint(detail, true) + " " + tail(detail, 1200) });
      } else if (!execAnswer) {
        end({ ok: false, error: "Codex exec completed without an assistant message" });
      } else {
        end({ ok: true, text: execAnswer });
      }
    });
    child.stdin.end(prompt);
  });
}

(async () => {
  try {
    const streaming = await runAppServer();
    if (streaming.ok) { finish({ assistantContent: streaming.text, streamed: true }, 0); return; }
    if (streaming.fatal || streaming.notFound) {
      finish({ error: streaming.error + loginHint(streaming.error, false), assistantContent: streamedText }, 1);
      return;
    }
    if (current) { try { current.kill("SIGKILL"); } catch {} }
    status({ type: "codex.fallback_exec" });
    const fallback = await runExec();
    if (fallback.ok) finish({ assistantContent: fallback.text }, 0);
    else finish({ error: fallback.error, assistantContent: execAnswer }, 1);
  } catch (e) {
    finish({ error: String((e && e.message) || e), assistantContent: "" }, 1);
  }
})();
)velmora";
}
