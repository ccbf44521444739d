#include "ai/tools/ToolCallPolicy.h"

#include "ai/tools/DawToolTable.h"

namespace
{
bool isPolicyToolName (const juce::String& name, std::initializer_list<const char*> names)
{
    for (auto* candidate : names)
        if (name == candidate)
            return true;
    return false;
}
} // namespace

bool isReadOnlyAgentTool (const juce::String& toolName)
{
    return isPolicyToolName (toolName, { "get_daw_state", "get_vst_parameters", "get_vst_sounds", "recommend_vst", "get_plugin_status" });
}

juce::String normalizeApplySafetyMode (const juce::String& text)
{
    const auto mode = text.trim().toLowerCase();
    if (mode == "direct" || mode == "danger" || mode == "danger_fullaccess" || mode == "danger_full_access")
        return "direct";
    return "confirm_destructive";
}

bool isAllowedInInspectModes (const juce::String& toolName, const juce::var& arguments)
{
    if (isReadOnlyAgentTool (toolName))
        return true;
    if (isPolicyToolName (toolName, { "open_vst_editor", "close_vst_editors", "export_midi", "export_audio", "create_score",
                             "show_score", "export_score", "transport" }))
        return true;
    if (toolName == "open_score")
    {
        // Only a view of the score: importing it as MIDI changes the project.
        const auto importAsMidi = arguments.getProperty ("importAsMidi", juce::var());
        return importAsMidi.isVoid() || ! static_cast<bool> (importAsMidi);
    }
    return false;
}

bool isWorkspaceToolName (const juce::String& toolName)
{
    return isPolicyToolName (toolName, { "get_plugin_status", "agent_files", "agent_command", "agent_web", "install_vst3" });
}

bool isDawOperationToolName (const juce::String& toolName)
{
    return DawOperations::isDawOperationTool (toolName);
}
