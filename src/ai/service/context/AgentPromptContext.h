#pragma once

#include <juce_core/juce_core.h>

class MusicProject;
class PluginHost;
class InstrumentTemplateStore;
class VstCollectionStore;

// What the agent system prompt and its data sections read. The references are non-owning and must
// outlive the build; everything is read on the message thread, where every edit of them runs.
struct AgentPromptContext
{
    const MusicProject& project;
    PluginHost& pluginHost;
    const InstrumentTemplateStore& instrumentTemplates;
    const VstCollectionStore& vstCollections;
    int selectedTrackIndex = -1;       // 0-based, negative when none
    int selectedClipIndex = -1;        // 0-based, negative when none
    juce::String prompt;               // the prompt of the current request
    int mode = 0;                      // requestMode, or the mode box's id when that is 0
    int requestMode = 0;               // as stored; 0 when the request sets none
    int agentAccess = 0;               // 0 read_only, 1 project, 2 full
    juce::String applySafetyMode { "confirm_destructive" };
};
