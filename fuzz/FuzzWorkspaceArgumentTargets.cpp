#include "FuzzWorkspaceArgumentTargets.h"
#include "FuzzSupport.h"

#include "ai/tools/WorkspaceTools.h"
#include "core/JsonReader.h"

#include <juce_core/juce_core.h>

namespace velmora::fuzz
{
namespace
{
struct FuzzWorkspaceFolders
{
    juce::File top, workspace, sentinel;

    FuzzWorkspaceFolders()
    {
        top = scratchFolder().getChildFile ("workspace");
        workspace = top.getChildFile ("ai-cli-workspace").getChildFile ("full");
        sentinel = top.getChildFile ("sentinel");
        workspace.createDirectory();
        sentinel.createDirectory();
        workspace.getChildFile ("sub").createDirectory();
        workspace.getChildFile ("sub/file.txt").replaceWithText ("text");
        juce::File ("/").createSymbolicLink (workspace.getChildFile ("root-link"), true);
        sentinel.createSymbolicLink (workspace.getChildFile ("sentinel-link"), true);
    }
};

const FuzzWorkspaceFolders& fuzzFolders()
{
    static const FuzzWorkspaceFolders folders;
    return folders;
}

bool insideFuzzWorkspace (const juce::File& workspace, const juce::String& path)
{
    const auto root = workspace.getFullPathName();
    return path == root || path.startsWith (root + "/");
}
} // namespace

std::string workspaceArgumentsOneInput (const uint8_t* data, size_t size)
{
    const auto& folders = fuzzFolders();
    const auto read = JsonReader::parse (data, size);
    if (! read.ok())
        return {};
    const auto parsed = read.value;

    juce::String tool = "agent_files";
    juce::var arguments = parsed;
    if (parsed.getDynamicObject() != nullptr && parsed.getDynamicObject()->hasProperty ("tool"))
    {
        tool = parsed["tool"].toString();
        arguments = parsed["arguments"];
    }

    for (const auto* name : { "get_plugin_status", "agent_files", "agent_command", "agent_web", "install_vst3" })
        WorkspaceTools::validateArguments (name, arguments);
    WorkspaceTools::validateArguments (tool, arguments);

    const auto resolved = WorkspaceTools::resolvePath (folders.workspace, arguments["path"].toString());
    std::string relative;
    if (WorkspaceTools::relativeInsideWorkspace (folders.workspace, resolved, relative)
        != insideFuzzWorkspace (folders.workspace, resolved.getFullPathName()))
        return "relativeInsideWorkspace disagrees for " + resolved.getFullPathName().toStdString();

    if (tool != "agent_files")
        return {};
    juce::var result;
    const auto outcome = WorkspaceTools::execute (tool, arguments, folders.workspace, {}, result);
    if (outcome.wasOk() && ! insideFuzzWorkspace (folders.workspace, result["path"].toString()))
        return "succeeded outside the workspace: " + result["path"].toString().toStdString();
    if (folders.sentinel.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles) != 0
        || folders.sentinel.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*") != 0)
        return "created something in the sentinel folder beside the workspace";
    if (folders.top.getNumberOfChildFiles (juce::File::findFilesAndDirectories) != 2
        || folders.top.getChildFile ("ai-cli-workspace").getNumberOfChildFiles (juce::File::findFilesAndDirectories) != 1)
        return "created something beside the workspace";
    return {};
}
} // namespace velmora::fuzz
