// The DAW-control self-test on a windowless editor: the whole run passes with every label in order
// on standard output and in its report, and each broken condition it is handed shows as the FAIL
// line of its check and a false verdict.
#include "../editor/EditorTestSupport.h"

#include "ai/panel/AIPanelComponent.h"
#include "audio/TransportState.h"
#include "model/MusicProject.h"
#include "selftest/DawControlSmoke.h"
#include "selftest/DawControlWorkspace.h"
#include "ai/tools/WorkspaceTools.h"
#include "selftest/fixtures/TestInstruments.h"

#include <gtest/gtest.h>

namespace velmora::test
{
namespace
{
const juce::StringArray projectEditLabels {
    "AI handler creates active-tab track",
    "AI handlers create MIDI clip and actual notes",
    "failed multi-note edit is atomic",
    "transpose changes notes and preserves clip identity",
    "AI edit undo restores notes",
    "AI edit redo restores changed notes",
    "AI built-in delay and reverb reach project",
    "AI controls every built-in master processor",
    "partial settings preserve existing parameters",
    "invalid nested value rejects whole edit",
    "AI loop reaches actual transport",
    "AI creates current-tab markers",
    "AI writes interpolated mixer automation",
    "automation merge updates matching tick",
    "AI MIDI and automation config reaches track",
    "AI selection range snap step and edit tool reach editor",
    "AI note discovery returns stable ID and pagination",
    "AI drum pattern generates playable notes without replacing existing music",
    "invalid drum step is atomic",
    "AI duplicate regenerates track clip note IDs",
    "AI reorder changes tab order without moving global tracks",
    "AI new tab is active and empty",
    "empty tab never falls back to another song",
    "AI tab switch updates request target",
    "AI tab duplicate copies separate music",
    "DAW edits survive save/reload",
};

const juce::StringArray schemaAndParameterLabels {
    "schema rejects numeric strings",
    "schema rejects unknown fields",
    "schema rejects fractional ticks",
    "model schemas have unique tool names",
    "internal model prompt discovers direct controls",
    "real AI VST handler applies and saves target state",
    "real AI VST handler undo restores live value",
    "state-less VST accepts public controls and persists fallback",
    "state-less VST undo restores public controls",
    "mixer automation changes actual rendered gain",
    "disabling automation restores base rendered gain",
};

const juce::StringArray workspaceLabels {
    "full-access tools only offered after access grant",
    "agent writes real multiline files",
    "agent refuses silent file overwrite",
    "agent rejects omitted content without emptying an existing file",
    "agent shell runs with actual output and exit code",
    "agent command preserves Japanese script text paths and output",
    "failed shell returns exit code and useful output",
    "agent cancellation stops the process tree",
    "web tool rejects non-HTTP transfer",
    "web fetch returns actual HTTP status and content",
    "web HTTP failure is not success",
    "incomplete download is rejected without a partial target file",
    "headless media import uses decoded source metadata and preserves old tracks",
    "actual AI worker returns verified command results and finishes request",
};

// Group 4 without a local agent.
const juce::StringArray accessLabels {
    "explicit full access switches a blocking conversation mode to Auto",
    "full access leaves the data-only compose route for tool-capable Auto",
    "access setting cannot escalate the running request",
    "real AI settings control shared permissions and native profiles",
    "real agent dispatcher enforces inspection access",
    "input access is a compact library icon with an accessible full-access label",
    "partial tool JSON is hidden while labelled reasoning remains visible",
    "reasoning and answer render as separate multiline sections",
    "wrapped activity reserves enough space before the thinking block",
    "reasoning remains labelled after completion and is excluded from model history",
    "Claude runtime auth rejection shows a usable sign-in action and invalidates cached login",
    "authentication failure restores the unsent prompt for retry",
    "Cursor runtime auth rejection offers Cursor login even after cached status success",
    "authentication recovery preserves a newer user draft",
    "unrelated errors do not dismiss the pending login action",
    "successful retry dismisses login notice and updates the provider cache",
    "chat system prompt prefers available VST3 over built-in MIDI",
};

// Group 5 without a test plug-in.
const juce::StringArray batchLabels {
    "real composition result stages a playable candidate",
    "edit candidate applies through the production commit path",
    "edit candidate can be applied again without accumulating notes or tracks",
    "real multi-tool batch survives processor rebuild and preserves repeated ordered instructions",
    "natural sustain plan writes real CC64 press/release events without changing MIDI notes or instrument",
    "half-pedal correction reaches depth 64 while retaining all existing event positions",
    "observed DAW controls expose sustain editing instead of only VST knobs",
    "failed Quor planning is retained for the next natural-language correction",
    "Quor alpha suffix is part of the ordinary model name",
    "model and Auto use the same font size, weight and resolved typeface",
    "355px panel keeps the Quor name readable with ordinary label spacing",
    "access icon preserves its current permission label and popup action",
    "access icon preserves its current permission label and popup action",
    "access icon preserves its current permission label and popup action",
    "ordinary Quor model label fits its full alpha suffix when space is available",
};

// Every check line of a passing run, in order.
juce::StringArray passingLines()
{
    juce::StringArray lines { "PASS initial processor lifecycle completed" };
    for (const auto* labels : { &projectEditLabels, &schemaAndParameterLabels, &workspaceLabels, &accessLabels, &batchLabels })
        for (const auto& label : *labels)
            lines.add ("PASS " + label);
    return lines;
}

juce::StringArray checkLinesOf (const juce::StringArray& lines)
{
    juce::StringArray checks;
    for (const auto& line : lines)
        if (line.startsWith ("PASS ") || line.startsWith ("FAIL "))
            checks.add (line);
    return checks;
}

class DawControlSmoke : public UiTest
{
protected:
    DawControlSmoke()
    {
        setLanguage (UiLanguage::English);
        pointAccountAtClosedPort();
        editor = std::make_unique<MainComponent> (false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }

    ~DawControlSmoke() override { editor.reset(); }

    // Runs the test into the output folder and returns what it printed, line by line.
    juce::StringArray run (bool& passed, const DawControlSmokeHooks& hooks = {})
    {
        testing::internal::CaptureStdout();
        passed = AIPanelComponent::runDAWControlSmoke (*editor, output, hooks);
        juce::StringArray lines;
        lines.addLines (juce::String (testing::internal::GetCapturedStdout()).trimEnd());
        return lines;
    }

    juce::File report() const { return output.getChildFile ("daw-control-report.txt"); }
    // The report's check lines; each line must end in "\r\n" on disk. A report that got as far as
    // the font row holds the one information line right after it.
    juce::StringArray reportLines() const
    {
        const auto text = report().loadFileAsString();
        EXPECT_TRUE (text.endsWith ("\r\n"));
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));
        juce::StringArray lines;
        lines.addLines (text.trimEnd());
        const int fonts = lines.indexOf ("PASS model and Auto use the same font size, weight and resolved typeface");
        int information = 0;
        for (int i = lines.size(); --i >= 0;)
            if (lines[i].startsWith ("INFO "))
            {
                ++information;
                EXPECT_EQ (i, fonts + 1) << lines[i];
                EXPECT_TRUE (lines[i].startsWith ("INFO input fonts: language=English Auto=")) << lines[i];
                lines.remove (i);
            }
        EXPECT_EQ (information, fonts >= 0 ? 1 : 0);
        return lines;
    }

    ScopedAppData appData;
    std::unique_ptr<MainComponent> editor;
    juce::File output { appData.folder().getChildFile ("ai-control-verification") };
};

TEST_F (DawControlSmoke, PassesWholeWithEveryLabelPrintedAndReported)
{
    // A longer report of an earlier run is replaced, not appended to.
    ASSERT_TRUE (output.createDirectory());
    ASSERT_TRUE (report().replaceWithText (juce::String::repeatedString ("FAIL earlier run\n", 60)));

    bool passed = false;
    const auto printed = run (passed);
    const auto text = printed.joinIntoString ("\n");
    const auto expected = passingLines();

    EXPECT_TRUE (passed) << text;
    EXPECT_FALSE (text.contains ("FAIL")) << text;
    // Each line as its check ends, then all of them once more at the end of the run.
    const auto checks = checkLinesOf (printed);
    ASSERT_EQ (checks.size(), 2 * expected.size()) << text;
    for (int i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (checks[i], expected[i]) << "line " << i;
        EXPECT_EQ (checks[expected.size() + i], expected[i]) << "summary line " << i;
    }
    EXPECT_EQ (reportLines(), expected);
    // The information line is not printed when made, only with every report line at the end.
    int information = -1;
    for (int i = 0; i < printed.size(); ++i)
        if (printed[i].startsWith ("INFO "))
        {
            EXPECT_LT (information, 0) << printed[i];
            information = i;
        }
    EXPECT_GT (information, printed.indexOf (expected[0], false, 1));

    // The four refusals of group 1 are printed as the panel's error lines, each before its check.
    for (const auto& [tool, check] : { std::pair { "[error] edit_notes: ", "PASS failed multi-note edit is atomic" },
                                       std::pair { "[error] set_master_effects: ", "PASS invalid nested value rejects whole edit" },
                                       std::pair { "[error] edit_drums: ", "PASS invalid drum step is atomic" },
                                       std::pair { "[error] configure_track: ", "PASS empty tab never falls back to another song" } })
    {
        int error = -1;
        for (int i = 0; i < printed.size() && error < 0; ++i)
            if (printed[i].startsWith (tool))
                error = i;
        EXPECT_GE (error, 0) << tool;
        EXPECT_EQ (error + 1, printed.indexOf (check)) << tool;
    }
}

TEST_F (DawControlSmoke, ReportHoldsEveryEarlierLineWhenAnOperationEnds)
{
    // The report is read between each row's operation and its check: it holds the lines so far.
    // Every check has an operation before it except group 2's first five.
    const auto expected = passingLines();
    int rows = 0;
    DawControlSmokeHooks hooks;
    hooks.afterOperation = [&] (MainComponent&, int group, int row)
    {
        const int before = 1 + rows + (group >= 2 ? 5 : 0);
        ++rows;
        EXPECT_EQ (reportLines(), juce::StringArray (expected.begin(), before)) << "group " << group << " row " << row;
    };

    bool passed = false;
    run (passed, hooks);
    EXPECT_TRUE (passed);
    EXPECT_EQ (rows, expected.size() - 1 - 5);
}

TEST_F (DawControlSmoke, BrokenConditionsFailTheirCheckAndTheRun)
{
    struct Case
    {
        const char* name;
        DawControlSmokeHooks hooks;
        juce::StringArray failures;
    };
    DawControlSmokeHooks loopOff;
    loopOff.afterOperation = [] (MainComponent& main, int group, int row)
    {
        if (group == 1 && row == 11)
            main.getTransport().loopEnabled = false;
    };
    DawControlSmokeHooks stateful;
    stateful.makeStatelessInstrument = [] { return HostedPlugin (std::make_unique<PluginParameterSmoke::Instrument>()); };
    // Without the test's allowance the shipped tool refuses the loopback fixture.
    DawControlSmokeHooks publicOnly;
    publicOnly.withholdLoopbackAllowance = true;

    // The loopback refusal also fails the 404 row; the short download is refused all the same.
    for (const auto& test : { Case { "loop turned off", loopOff, { "AI loop reaches actual transport" } },
                              Case { "instrument with a state block", stateful,
                                     { "state-less VST accepts public controls and persists fallback" } },
                              Case { "no loopback allowance", publicOnly,
                                     { "web fetch returns actual HTTP status and content", "web HTTP failure is not success" } } })
    {
        SCOPED_TRACE (test.name);
        bool passed = true;
        const auto checks = checkLinesOf (run (passed, test.hooks));
        auto expected = passingLines();
        for (const auto& failure : test.failures)
        {
            const int index = expected.indexOf ("PASS " + failure);
            ASSERT_GE (index, 0) << failure;
            expected.set (index, "FAIL " + failure);
        }

        EXPECT_FALSE (passed);
        // The run goes on after the failure: every other check still passes.
        ASSERT_EQ (checks.size(), 2 * expected.size()) << checks.joinIntoString ("\n");
        EXPECT_EQ (juce::StringArray (checks.begin(), expected.size()), expected);
        EXPECT_EQ (reportLines(), expected);
    }
}

TEST_F (DawControlSmoke, NoTrackAfterTheFirstToolEndsTheRunAtOnce)
{
    DawControlSmokeHooks hooks;
    hooks.afterOperation = [] (MainComponent& main, int group, int row)
    {
        if (group == 1 && row == 1)
            main.getProject().clear();
        else
            ADD_FAILURE() << "row " << row << " of group " << group << " ran";
    };

    bool passed = true;
    const auto printed = run (passed, hooks);
    const juce::StringArray expected { "PASS initial processor lifecycle completed", "FAIL AI handler creates active-tab track" };

    EXPECT_FALSE (passed);
    EXPECT_EQ (printed, expected);
    EXPECT_EQ (reportLines(), expected);
}
// The shell scripts of the workspace rows, run by the real command tool in a scratch workspace.
TEST (DawWorkspaceCommands, EachScriptDoesWhatItsRowChecks)
{
    ScopedAppData appData;
    const auto workspace = appData.folder().getChildFile ("workspace");
    const auto& commands = dawWorkspaceCommands();
    const auto japanese = juce::String (juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"));
    // A folder whose name holds a quote and a blank: the evidence path must reach the shell whole.
    const auto evidence = workspace.getChildFile ("it's here").getChildFile ("async-evidence.txt");
    ASSERT_TRUE (evidence.getParentDirectory().createDirectory());

    struct Case
    {
        juce::String script;
        bool succeeds;
        int exitCode;
        juce::String output;
        juce::File file;
        juce::String fileText;
    };
    for (const auto& row : { Case { commands.writesFile, true, 0, "COMMAND_OK", workspace.getChildFile ("command-output.txt"), "agent executed" },
                             Case { commands.writesJapanese, true, 0, japanese + "OK", workspace.getChildFile (japanese + ".txt"), japanese + "OK" },
                             Case { commands.fails, false, 7, "failure evidence", {}, {} },
                             Case { commands.writesAsyncEvidence (evidence), true, 0, "ASYNC_OK", evidence, "ASYNC_OK" } })
    {
        SCOPED_TRACE (row.script);
        auto* object = new juce::DynamicObject();
        object->setProperty ("command", row.script);
        juce::var details;
        const auto done = WorkspaceTools::execute ("agent_command", juce::var (object), workspace, [] { return false; }, details);

        EXPECT_EQ (done.wasOk(), row.succeeds) << done.getErrorMessage();
        EXPECT_EQ ((int) details["exitCode"], row.exitCode);
        EXPECT_TRUE (details["output"].toString().contains (row.output)) << details["output"].toString();
        if (row.file != juce::File())
            EXPECT_EQ (row.file.loadFileAsString(), row.fileText);
    }
}
} // namespace
} // namespace velmora::test
