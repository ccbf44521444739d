#include "WorkspaceToolTestSupport.h"

using namespace velmora::test;

namespace
{
struct ArgumentCase
{
    const char* tool;
    juce::var arguments;
    const char* expected;  // nullptr: valid
};
} // namespace

TEST (WorkspaceArgs, ValidatesFieldsTypesEnumsAndRequiredValues)
{
    juce::String script;
    for (int line = 0; line < 300; ++line)
        script << "echo line " << line << "\n";
    auto* longCommand = new juce::DynamicObject();
    longCommand->setProperty ("command", script);
    auto* oversized = new juce::DynamicObject();
    oversized->setProperty ("command", juce::String::repeatedString ("x", 1048577));
    auto* atLimit = new juce::DynamicObject();
    atLimit->setProperty ("command", juce::String::repeatedString ("x", 1048576));

    const std::vector<ArgumentCase> cases {
        { "agent_files", workspaceArgs (R"({"action":"delete","path":"a"})"), "Unsupported action." },
        { "agent_files", workspaceArgs (R"({"action":"read","path":"a","mode":1})"), "Unknown field: mode" },
        { "agent_files", workspaceArgs (R"({"action":"read","path":"   "})"), "Missing field: path" },
        { "agent_files", workspaceArgs (R"({"action":"read","path":"a","path2":1})"), "Unknown field: path2" },
        { "agent_files", workspaceArgs (R"({"action":"read","path":7})"), "Invalid/oversized string: path" },
        { "agent_files", workspaceArgs (R"({"action":"list","path":"a","offset":3,"limit":128})"), nullptr },
        { "agent_web", workspaceArgs (R"({"url":"https://example.com/"})"), "Missing field: action" },
        { "agent_web", workspaceArgs (R"({"action":"search","query":"a b"})"), nullptr },
        { "install_vst3", workspaceArgs (R"({"sourcePath":"x.vst3"})"), nullptr },
        { "get_plugin_status", workspaceArgs (R"({})"), nullptr },
        { "agent_command", juce::var (longCommand), nullptr },
        { "agent_command", juce::var (atLimit), nullptr },
        { "agent_command", juce::var (oversized), "Invalid/oversized string: command" },
        { "agent_command", juce::var (juce::Array<juce::var> {}), "Arguments must be an object." },
        { "agent_command", juce::var ("echo"), "Arguments must be an object." },
        { "rm_rf", workspaceArgs (R"({})"), "Unknown agent tool." },
    };
    for (const auto& c : cases)
    {
        const auto outcome = WorkspaceTools::validateArguments (c.tool, c.arguments);
        if (c.expected == nullptr)
            EXPECT_TRUE (outcome.wasOk()) << c.tool << ": " << outcome.getErrorMessage();
        else
            EXPECT_EQ (outcome.getErrorMessage(), juce::String (c.expected)) << c.tool;
    }

    // Non-string values go through the general validator, whose text is kept.
    const auto zeroLimit = WorkspaceTools::validateArguments ("agent_files", workspaceArgs (R"({"action":"list","path":"a","limit":0})"));
    EXPECT_TRUE (zeroLimit.failed());
    EXPECT_TRUE (zeroLimit.getErrorMessage().startsWith ("limit")) << zeroLimit.getErrorMessage();
    EXPECT_TRUE (WorkspaceTools::validateArguments ("agent_command", workspaceArgs (R"({"command":"x","timeoutSeconds":1801})")).failed());
}

TEST (WorkspaceArgs, ResolvesPathsLexicallyAgainstTheWorkspace)
{
    const juce::File workspace ("/data/ws/full");
    const std::vector<std::pair<const char*, const char*>> cases {
        { "a.txt", "/data/ws/full/a.txt" },
        { "./sub/../ok.txt", "/data/ws/full/ok.txt" },
        { "../x", "/data/ws/x" },
        { "../../../../etc", "/etc" },
        { "/etc/passwd", "/etc/passwd" },
        { "/data/ws/full//b/./c", "/data/ws/full/b/c" },
        { "", "/data/ws/full" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (WorkspaceTools::resolvePath (workspace, text).getFullPathName(), juce::String (expected)) << text;

    std::string relative;
    EXPECT_TRUE (WorkspaceTools::relativeInsideWorkspace (workspace, juce::File ("/data/ws/full/b/c"), relative));
    EXPECT_EQ (relative, "b/c");
    EXPECT_FALSE (WorkspaceTools::relativeInsideWorkspace (workspace, juce::File ("/data/ws/fullness"), relative));
    EXPECT_FALSE (WorkspaceTools::relativeInsideWorkspace (workspace, juce::File ("/data/ws"), relative));
}

class WorkspaceArgsExecute : public WorkspaceToolTest
{
};

TEST_F (WorkspaceArgsExecute, StopBeforeTheHandlerAndInvalidArgumentsLeaveNoTrace)
{
    juce::var previous = workspaceArgs (R"({"kept":true})");
    result = previous;
    const auto invalid = WorkspaceTools::execute ("agent_files", workspaceArgs (R"({"action":"delete","path":"a"})"), workspace, {}, result);
    EXPECT_EQ (invalid.getErrorMessage(), "Unsupported action.");
    EXPECT_TRUE (static_cast<bool> (result["kept"]));

    const auto stopped = run ("agent_files", workspaceArgs (R"({"action":"write","path":"a.txt","content":"x"})"), [] { return true; });
    EXPECT_EQ (stopped.getErrorMessage(), "Cancelled before execution.");
    ASSERT_NE (result.getDynamicObject(), nullptr);
    EXPECT_EQ (result.getDynamicObject()->getProperties().size(), 2);
    EXPECT_EQ (result["tool"].toString(), "agent_files");
    EXPECT_EQ (result["workspace"].toString(), workspace.getFullPathName());
    EXPECT_FALSE (workspace.getChildFile ("a.txt").exists());

    EXPECT_EQ (run ("get_plugin_status", workspaceArgs ("{}")).getErrorMessage(), "Host-side status tool cannot run in a worker.");
}
