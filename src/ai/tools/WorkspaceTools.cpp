#include "ai/tools/WorkspaceTools.h"

#include "ai/tools/AgentToolCatalog.h"
#include "ai/tools/ToolArgumentValidator.h"
#include "core/AppData.h"
#include "platform/PrivateTempFolder.h"

#include <sys/stat.h>

namespace WorkspaceTools
{
namespace
{
using namespace AgentToolCatalog;

constexpr double maxOffset = 2147483647.0;

juce::Array<juce::var> buildWorkspaceToolSchemas()
{
    juce::Array<juce::var> tools;

    addFunctionTool (tools, "get_plugin_status",
                     "Read installed instruments/effects and background scan status, paged by offset/limit (default 64, max 128). "
                     "Use after install/rescan; scan requested does not mean plugin ready.",
                     objectSchema ({ { "offset", numberProperty (0, maxOffset, true) },
                                     { "limit", numberProperty (1, 128, true) } }));

    addFunctionTool (tools, "agent_files",
                     "Full access: inspect or edit local files. Paths may be absolute or relative to the agent workspace. No "
                     "silent overwrite: write requires overwrite=true for an existing file. list is paged. Content limit 1 MiB. "
                     "Use for scripts/configuration and preparing downloads; do not edit a live song file instead of DAW tools.",
                     objectSchema ({ { "action", enumProperty ({ "list", "read", "write", "mkdir", "stat" }) },
                                     { "path", stringProperty ({}) },
                                     { "content", stringProperty ({}) },
                                     { "overwrite", booleanProperty() },
                                     { "offset", numberProperty (0, maxOffset, true) },
                                     { "limit", numberProperty (1, 128, true) } },
                                   { "action", "path" }));

    addFunctionTool (tools, "agent_command",
                     "Full access: execute a PowerShell script (Windows) or shell script (other platforms), including dependency "
                     "installation, archive extraction and coding. Runs in a hidden worker with workingDirectory and a "
                     "cancellable timeout. Returns actual exit code/output; nonzero is failure. Work only on the user's "
                     "requested task. Never claim an installation succeeded without checking installed files and plugin "
                     "scan/load results. Output capped 64 KiB.",
                     objectSchema ({ { "command", stringProperty ({}) },
                                     { "workingDirectory", stringProperty ({}) },
                                     { "timeoutSeconds", numberProperty (1, 1800, true) } },
                                   { "command" }));

    addFunctionTool (tools, "agent_web",
                     "Full access: search public web (Bing RSS), fetch a page as text, or download a public HTTP(S) file. "
                     "Returns status/requested URL/path and actual byte count. Download limit 512 MiB; larger downloads can use "
                     "agent_command. Prefer vendor sources, verify licensing/architecture and never send secrets to a URL. "
                     "Downloaded installers require a separate agent_command to run; downloading alone does not install a plugin.",
                     objectSchema ({ { "action", enumProperty ({ "search", "fetch", "download" }) },
                                     { "url", stringProperty ({}) },
                                     { "query", stringProperty ({}) },
                                     { "path", stringProperty ({}) },
                                     { "overwrite", booleanProperty() } },
                                   { "action" }));

    addFunctionTool (tools, "install_vst3",
                     "Full access: copy an existing .vst3 file or bundle into the app-managed VST3 folder, register its search "
                     "folder and scan it. Does not overwrite an existing plugin. Extract ZIPs or run vendor installers with "
                     "agent_command first. Reports scan pending; call get_plugin_status, then change_vst/manage_vst_fx and "
                     "inspect parameters to verify load.",
                     objectSchema ({ { "sourcePath", stringProperty ({}) } }, { "sourcePath" }));

    return tools;
}
} // namespace

const AgentToolCatalog::ToolTable& toolTable()
{
    static const AgentToolCatalog::ToolTable table (buildWorkspaceToolSchemas());
    return table;
}

bool isWorkspaceTool (const juce::String& name)
{
    return toolTable().contains (name);
}

juce::Array<juce::var> getToolDefinitions (bool includeAll)
{
    juce::Array<juce::var> copy;
    for (const auto& definition : toolTable().getDefinitions())
        if (includeAll || definition["function"]["name"].toString() == "get_plugin_status")
            copy.add (definition.clone());
    return copy;
}

juce::Result validateArguments (const juce::String& tool, const juce::var& arguments)
{
    auto* object = arguments.getDynamicObject();
    if (object == nullptr || arguments.isArray())
        return juce::Result::fail ("Arguments must be an object.");
    if (! isWorkspaceTool (tool))
        return juce::Result::fail ("Unknown agent tool.");

    const auto& parameters = toolTable().findParameters (tool);
    const auto properties = parameters["properties"];
    for (const auto& field : object->getProperties())
    {
        const auto name = field.name.toString();
        auto* schemaObject = properties.getDynamicObject();
        if (schemaObject == nullptr || ! schemaObject->hasProperty (field.name))
            return juce::Result::fail ("Unknown field: " + name);
        const auto schema = schemaObject->getProperty (field.name);
        if (schema["type"].toString() == "string")
        {
            if (! field.value.isString() || field.value.toString().length() > 1048576)
                return juce::Result::fail ("Invalid/oversized string: " + name);
        }
        else if (auto checked = validateToolArguments (field.value, schema, name); checked.failed())
        {
            return checked;
        }
        if (const auto* entries = schema["enum"].getArray())
            if (! entries->contains (field.value))
                return juce::Result::fail ("Unsupported action.");
    }

    if (const auto* required = parameters["required"].getArray())
        for (const auto& entry : *required)
        {
            const juce::Identifier name (entry.toString());
            if (! object->hasProperty (name) || object->getProperty (name).toString().trim().isEmpty())
                return juce::Result::fail ("Missing field: " + entry.toString());
        }
    return juce::Result::ok();
}

juce::File resolvePath (const juce::File& workspace, const juce::String& path)
{
    juce::StringArray segments;
    juce::String text = path;
    if (! text.startsWithChar ('/'))
        segments.addTokens (workspace.getFullPathName(), "/", {});
    segments.addTokens (text, "/", {});

    juce::StringArray kept;
    for (const auto& segment : segments)
    {
        if (segment.isEmpty() || segment == ".")
            continue;
        if (segment == "..")
        {
            if (! kept.isEmpty())
                kept.remove (kept.size() - 1);
            continue;
        }
        kept.add (segment);
    }
    return juce::File ("/" + kept.joinIntoString ("/"));
}

bool relativeInsideWorkspace (const juce::File& workspace, const juce::File& file, std::string& relative)
{
    const auto root = resolvePath (workspace, {}).getFullPathName();
    const auto full = file.getFullPathName();
    if (full == root)
    {
        relative.clear();
        return true;
    }
    const auto prefix = root == "/" ? root : root + "/";
    if (! full.startsWith (prefix))
        return false;
    relative = full.substring (prefix.length()).toStdString();
    return true;
}

juce::Result makeAgentWorkspace (const juce::File& workspace)
{
    const auto appData = appDataDirectory();
    const auto base = workspace.isAChildOf (appData) ? appData : workspace.getParentDirectory();
    juce::String error;
    if (! base.isDirectory() && ! base.createDirectory())
        return juce::Result::fail ("Cannot create the agent workspace.");
    if (! velmora::platform::makePrivateFolders (base, workspace, error))
        return juce::Result::fail ("Cannot create the agent workspace: " + error);
    return juce::Result::ok();
}

juce::Result execute (const juce::String& tool, const juce::var& arguments, const juce::File& workspace,
                      const CancelCheck& cancelled, juce::var& result)
{
    if (auto valid = validateArguments (tool, arguments); valid.failed())
        return valid;

    auto* object = new juce::DynamicObject();
    object->setProperty ("tool", tool);
    object->setProperty ("workspace", workspace.getFullPathName());
    result = juce::var (object);

    if (cancelled && cancelled())
        return juce::Result::fail ("Cancelled before execution.");

    if (const auto made = makeAgentWorkspace (workspace); made.failed())
        return made;

    if (tool == "agent_files")
        return fileOperation (arguments, workspace, result);
    if (tool == "agent_command")
        return runCommand (arguments, workspace, cancelled, result);
    if (tool == "agent_web")
        return webOperation (arguments, workspace, cancelled, result);
    if (tool == "install_vst3")
        return installVst3 (arguments, workspace, result);
    return juce::Result::fail ("Host-side status tool cannot run in a worker.");
}
} // namespace WorkspaceTools
