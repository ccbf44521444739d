#pragma once

#include <juce_core/juce_core.h>

// "--ai-connection-smoke": checks of the AI assistant against the local agents and services in
// effect. Unlike the other self-tests they reach whatever the settings and PATH name, use the
// application-data folder in effect and leave its chat sessions behind, as a user's request would;
// tests put fake agents first on PATH with a temporary HOME and application-data folder.
// Message thread; each windowed runner makes and deletes its own windowless editor.

// Which check a command line asks for: the first row that applies (see chooseAiConnectionSmoke).
struct AiConnectionSmokeChoice
{
    enum class Check { promoCapture, attachStrip, parallelSessions, panelConnection, localAgents };

    Check check = Check::localAgents;
    juce::String model; // parallel and panel checks; empty for the panel check keeps the settings' model
    juce::String path;  // image file or folder, relative to the working folder
    bool english = false; // the promotional stills' language

    // The windowed checks draw: they run under a JapaneseLookAndFeel as the default.
    bool draws() const noexcept { return check != Check::localAgents; }
};

// The value of the first argument starting with "--panel=" (the text after the first "="), empty
// when there is none.
juce::String aiConnectionPanelValue (const juce::String& commandLine);

// The dispatch, first row that applies: the promotional stills ("--promo-capture", in English into
// "build/promo/en" with "--promo-en", else in Japanese into "build/promo/ja"), "--attach-strip", "--parallel" (the "--panel=" value or the Codex model), a non-empty "--panel="
// value ("current" keeps the settings' model), else the agent check.
AiConnectionSmokeChoice chooseAiConnectionSmoke (const juce::String& commandLine);

// The agent check's line for one model: "PASS " or "FAIL ", the model, the seconds with one
// decimal and "s ", then the detail cut to 400 characters with each "\r\n" as two blanks.
juce::String agentConnectionLine (bool passed, const juce::String& model, double seconds, const juce::String& detail);

// A connection request to each local agent model (Codex app server, Claude Code, Cursor Agent)
// through the compose service, synchronously; one line each. True when all three answered
// without an error and with text.
bool runLocalAgentConnectionSmoke();

// The connection prompt through the real AI panel; prints "model=", the waiting outcome and
// "TRANSCRIPT<<...>>" and writes the panel's pictures beside the image. True when the request
// ended with an assistant reply and no error message.
bool runAiPanelConnectionSmoke (const juce::String& model, const juce::File& image);

// Two chat sessions running at once in two panels, their replies, the background session's
// finished state and reopening it; eight check lines, pictures and "FIRST<<...>>" in the folder.
bool runParallelAiSessionsSmoke (const juce::String& model, const juce::File& folder);

// The attachment strip above the prompt: shown with the file's name, the prompt editor's bounds
// unchanged, hidden again when cleared; three check lines and the panel's picture in the image.
bool runAttachStripSmoke (const juce::File& image);

// The chosen check with paths below the working folder; true on PASS.
bool runAiConnectionSmoke (const AiConnectionSmokeChoice& choice);
