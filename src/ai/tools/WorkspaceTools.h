#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace AgentToolCatalog
{
class ToolTable;
}

// The workspace tools offered to models in Full access: local files, commands, the web and VST3
// installation, plus get_plugin_status, which the AI panel answers itself. Five definitions in a
// fixed order, built once on first use (thread-safe) and never changed; any thread.
namespace WorkspaceTools
{
const AgentToolCatalog::ToolTable& toolTable();
// Whether the table holds the name (get_plugin_status included; exact, case-sensitive).
bool isWorkspaceTool (const juce::String& name);
// Deep copies: all five definitions in table order, or only get_plugin_status.
juce::Array<juce::var> getToolDefinitions (bool includeAll);

// Returns true once the user has stopped the request; may be called at any time from the worker.
using CancelCheck = std::function<bool()>;

// The arguments against the tool's schema: an object, known fields, strings up to 1,048,576
// characters (multi-line), other values through the general validator, enum members, required
// fields present and not blank.
juce::Result validateArguments (const juce::String& tool, const juce::var& arguments);

// Runs a workspace tool off the message thread. On valid arguments the result becomes a new object
// with tool and workspace plus the handler's keys. Never touches the project or the UI. Every path
// the handlers use is kept inside the workspace by the kernel (platform/ConfinedPath.h).
juce::Result execute (const juce::String& tool, const juce::var& arguments, const juce::File& workspace,
                      const CancelCheck& cancelled, juce::var& result);

// The path text against the workspace, lexically: a leading "/" is absolute, anything else is
// joined to the workspace; "." and ".." segments are applied. The result may lie outside; the
// handlers refuse such paths with outsideWorkspaceText.
juce::File resolvePath (const juce::File& workspace, const juce::String& path);

// Creates the agent workspace, or narrows an existing one, so that it and its folders below the
// application-data folder are private (0700). Every road that makes the workspace uses this.
juce::Result makeAgentWorkspace (const juce::File& workspace);

inline constexpr const char* outsideWorkspaceText = "Path is outside the agent workspace.";

// The path's position below the workspace ("" for the workspace itself), or false when the
// lexically resolved file is not inside it.
bool relativeInsideWorkspace (const juce::File& workspace, const juce::File& file, std::string& relative);

// The handlers (validated arguments, result holding tool and workspace).
juce::Result fileOperation (const juce::var& arguments, const juce::File& workspace, juce::var& result);
juce::Result runCommand (const juce::var& arguments, const juce::File& workspace, const CancelCheck& cancelled,
                         juce::var& result);
juce::Result webOperation (const juce::var& arguments, const juce::File& workspace, const CancelCheck& cancelled,
                           juce::var& result);
juce::Result installVst3 (const juce::var& arguments, const juce::File& workspace, juce::var& result);

inline constexpr const char* pluginCopyFailedText = "Plugin copy failed; source preserved.";
inline constexpr const char* bundleTooDeepText = "Plugin bundle nests folders more than 64 levels deep; nothing was installed and the source is preserved.";

// Whether an installed plug-in (a file, or a bundle whose every link resolves physically, by the
// kernel, to something that exists beneath the bundle) can be scanned as it was checked.
bool installedLinksStayInside (const juce::File& installed);

// Lower-case hexadecimal SHA-256 of the plug-in library as it lies in the installed copy (opened
// beneath the bundle, never through a link out of it); empty when it cannot be read so.
juce::String sha256InsideInstall (const juce::File& installed, const juce::File& binary);

// The search query for the search address: trimmed UTF-8, each byte as "%XX" except ASCII
// letters, digits and _ - . ~ ( ).
juce::String encodeSearchQuery (const juce::String& query);

// Tests only: the search address (empty: the real one), the download limit (0: 512 MiB), the
// time limit of a search or fetch (0: 60 s) and of a download without a byte (0: 60 s).
void setWebHooksForTests (const juce::String& searchAddress, int64_t downloadLimit, int fetchTimeLimitMs,
                          int downloadIdleSeconds);

// File bytes as text: UTF-16 (either order) after its byte-order mark, else lenient UTF-8 with a
// UTF-8 byte-order mark skipped; malformed input becomes U+FFFD.
juce::String decodeFileText (const char* data, size_t size);
} // namespace WorkspaceTools
