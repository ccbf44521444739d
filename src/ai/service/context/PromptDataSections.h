#pragma once

#include "ai/service/context/AgentPromptContext.h"

// The two data sections at the end of the agent system prompt. Pure: they read the context's
// objects and write nothing (the plug-in list is loaded from its file when it is still empty).
// Message thread.

// "### Project Snapshot": tempo, meter, tabs, loop, selection and per track of the active tab its
// clips, note counts, tick range, velocities, controller lanes and insert effects.
juce::String buildProjectSnapshot (const AgentPromptContext& context);

// "### Instrument availability and track control": configured instruments, plug-in instruments,
// sounds inside plug-ins already in use, templates, saved presets and, when asked for, free ones.
juce::String buildInstrumentAvailabilitySection (const AgentPromptContext& context);

// Whether a prompt asks about downloading, installing or recommended free instruments.
bool promptAsksForFreeInstruments (const juce::String& prompt);

// The " | pluginId=" value of a plug-in description's identifier: its last path component.
juce::String pluginIdForPrompt (const juce::String& identifier);
