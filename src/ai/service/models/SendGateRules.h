#pragma once

#include "ai/service/models/CredentialRoutes.h"

// Window-free rules of the AI panel's send gate: which credentials can carry a request, which
// local agent a model id runs on, and the first status text a request shows. Any thread.

// False for kind 0; true with a non-blank key; otherwise only a keyless personal-key route whose
// base URL is a valid loopback chat-completions URL (a local OpenAI-compatible server).
bool hasUsableCredentials (const AiCredentials& credentials);

// "codex", "claude" or "cursor" for a local agent model id, else empty.
juce::String localCliNameForModel (const juce::String& modelId);

// "Codex", "Claude Code" or "Cursor" for a name of localCliNameForModel, else empty.
juce::String localCliDisplayName (const juce::String& cliName);

// The error shown when the local agent of the model id is not installed; empty for other ids.
juce::String cliNotInstalledMessage (const juce::String& modelId);

// The first status of a request: the local agent's run, else the connection by credential route.
juce::String firstRequestStatusText (const juce::String& modelId, const AiCredentials& credentials);

// The interface language is Japanese (ui.language, read on first use).
bool isJapaneseUiLanguage();
