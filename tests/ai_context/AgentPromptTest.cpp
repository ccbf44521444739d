#include "ContextTestSupport.h"

#include "ai/service/context/AgentSystemPrompt.h"
#include "ai/service/context/PromptDataSections.h"
#include "ai/service/prompts/ComposePrompts.h"
#include "core/AppData.h"

#include <gtest/gtest.h>

using namespace velmora::test::context;

namespace
{
void addTwoTracks (MusicProject& project)
{
    auto lead = makeTrack ("t1", "Lead");
    lead.clips.push_back (makeClip ("c1", 0, 1920, { 90, 100 }));
    setTracks (project, { lead, makeTrack ("t2", "Bass") });
}

const char* const restrictedParagraph = "No shell, file modifications, web downloads or plugin installation are "
                                        "authorized. Use host DAW tools only. Inspection access forbids every mutation. "
                                        "If the request needs full access, state the missing permission accurately.\n";
} // namespace

TEST (AgentSystemPrompt, GoldenPerModeAndAccess)
{
    ContextFixture f;
    addTwoTracks (f.project);

    struct Case
    {
        const char* golden;
        int mode, requestMode, access;
        const char* safety;
    };
    const Case cases[] = {
        { "agent-compose-project.txt", 1, 1, 1, "confirm_destructive" },
        { "agent-analyze-readonly.txt", 2, 2, 0, "confirm_destructive" },
        { "agent-auto-full.txt", 3, 3, 2, "direct" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.golden);
        auto context = f.makeContext ("make the bass warmer");
        context.mode = c.mode;
        context.requestMode = c.requestMode;
        context.agentAccess = c.access;
        context.applySafetyMode = c.safety;
        const auto prompt = buildAgentSystemPrompt (context);
        // The workspace path depends on the fixture's app-data folder.
        const auto workspace = appDataDirectory().getChildFile ("ai-cli-workspace/full").getFullPathName();
        expectMatchesGolden (prompt.replace (workspace, "<appdata>/ai-cli-workspace/full"), c.golden);
    }
}

TEST (AgentSystemPrompt, ItemsFollowModeAccessAndProject)
{
    ContextFixture f;
    addTwoTracks (f.project);
    const auto build = [&f] (int mode, int requestMode, int access)
    {
        auto context = f.makeContext ("fix the melody");
        context.mode = mode;
        context.requestMode = requestMode;
        context.agentAccess = access;
        return buildAgentSystemPrompt (context);
    };

    const auto analyze = build (2, 2, 0);
    EXPECT_TRUE (analyze.startsWith (instrumentSelectionPriorityBlock()
                                     + "You are a practical music production copilot with tool-calling capabilities.\n"));
    EXPECT_TRUE (analyze.contains ("MODE OVERRIDE - ANALYZE"));
    EXPECT_TRUE (analyze.contains ("\n## AGENT ACCESS\nCurrent access: read_only.\n"));
    EXPECT_TRUE (analyze.contains (restrictedParagraph));
    EXPECT_TRUE (analyze.contains ("ARRANGEMENT EDIT POLICY"));

    const auto project = build (1, 1, 1);
    EXPECT_TRUE (project.contains ("Current access: project.\n"));
    EXPECT_TRUE (project.contains (restrictedParagraph));
    EXPECT_FALSE (project.contains ("Agent workspace: "));
    EXPECT_FALSE (project.contains ("MODE OVERRIDE"));

    const auto full = build (1, 1, 2);
    EXPECT_FALSE (full.contains (restrictedParagraph));
    EXPECT_TRUE (full.contains ("Agent workspace: "
                                + appDataDirectory().getChildFile ("ai-cli-workspace").getChildFile ("full").getFullPathName()
                                + "\n"));

    // requestMode 0 falls back to the mode box for the override, but the IMPORTANT line tests the
    // stored request mode.
    EXPECT_TRUE (build (4, 0, 1).contains ("MODE OVERRIDE - ARRANGE: the user locked ARRANGE mode."));
    EXPECT_FALSE (build (3, 0, 1).contains ("IMPORTANT: the project ALREADY CONTAINS music."));
    EXPECT_TRUE (build (3, 3, 1).contains ("IMPORTANT: the project ALREADY CONTAINS music."));
    EXPECT_TRUE (build (5, 5, 0).contains ("MODE OVERRIDE - CHAT: the user locked CHAT mode. Answer in text only."));

    const auto withSections = build (3, 3, 1);
    EXPECT_TRUE (withSections.contains ("\n\n### Project Snapshot\n"));
    EXPECT_TRUE (withSections.endsWith ("Use existing presets or Built-in Synth.\n"));

    // An empty project: no policy, no IMPORTANT line even in Auto.
    f.project.clear();
    const auto empty = build (3, 3, 1);
    EXPECT_FALSE (empty.contains ("ARRANGEMENT EDIT POLICY"));
    EXPECT_FALSE (empty.contains ("IMPORTANT: the project ALREADY CONTAINS music."));
    EXPECT_TRUE (empty.contains ("- no tracks available in the active tab\n"));
}

TEST (AgentSystemPrompt, UserInstructions)
{
    struct Case { const char* language; const char* custom; const char* expected; };
    const Case cases[] = {
        { "auto", "", "" },
        { "", "", "" },
        { " AUTO ", "  be brief ", "be brief" },
        { " Japanese ", "",
          "Use Japanese for natural-language responses, planning text, and explanations. Keep required action names, "
          "IDs, Markdown field keys, and note tables exactly as specified." },
        { "French", "Keep it short.\n",
          "Use French for natural-language responses, planning text, and explanations. Keep required action names, "
          "IDs, Markdown field keys, and note tables exactly as specified.\nKeep it short." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (buildUserInstructions (c.language, c.custom), juce::String (c.expected)) << c.language;
}

TEST (AgentSystemPrompt, ToolDefinitionLines)
{
    juce::Array<juce::var> list;
    for (const char* name : { "get_daw_state", "select_clip" })
    {
        auto* function = new juce::DynamicObject();
        function->setProperty ("name", name);
        function->setProperty ("description", juce::String ("Does ") + name + ".");
        auto* tool = new juce::DynamicObject();
        tool->setProperty ("type", "function");
        tool->setProperty ("function", juce::var (function));
        list.add (juce::var (tool));
    }
    EXPECT_EQ (toolDefinitionLines (list), "- get_daw_state: Does get_daw_state.\n- select_clip: Does select_clip.\n");
    EXPECT_EQ (toolDefinitionLines ({}), "");
}
