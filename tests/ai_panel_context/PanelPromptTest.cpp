#include "ContextPanelTestSupport.h"

#include "ai/service/prompts/ComposePrompts.h"
#include "core/AppData.h"
#include "plugins/PluginHost.h"

#include <gtest/gtest.h>

using namespace velmora::test;

namespace
{
const char* const importantLine = "IMPORTANT: the project ALREADY CONTAINS music.";
} // namespace

class PanelPromptTest : public ContextPanelTest
{
protected:
    // The panel's prompt with the app-data folder written as <appdata>.
    juce::String prompt() const
    {
        return panel->buildAgentSystemPrompt().replace (appDataDirectory().getFullPathName(), "<appdata>");
    }

    void setRequest (int requestMode, int modeBoxId, int access)
    {
        panel->requestMode = requestMode;
        panel->modeBox.setSelectedId (modeBoxId, juce::dontSendNotification);
        panel->requestAgentAccess = access;
    }
};

// The panel fills the context from its request state, the main window's selection and its
// settings; one golden per access kind shows every field in place.
TEST_F (PanelPromptTest, GoldenPromptsFromPanelState)
{
    editor->selectTrack (0);
    editor->selectClip (0);
    panel->lastSubmittedPrompt = "where can I download a free piano";

    panel->applySafetyMode = "direct";
    setRequest (2, 3, 1);
    context::expectMatchesGolden (prompt(), "panel-agent-analyze.txt");

    panel->applySafetyMode = "confirm_destructive";
    setRequest (3, 3, 2);
    context::expectMatchesGolden (prompt(), "panel-agent-auto-full.txt");
}

TEST_F (PanelPromptTest, ModeAccessAndImportantLineFollowThePanel)
{
    struct Case
    {
        int requestMode, modeBoxId, access;
        std::vector<const char*> present, absent;
    };
    const Case cases[] = {
        { 2, 3, 1, { "MODE OVERRIDE - ANALYZE", "\nCurrent access: read_only.\n" }, { importantLine } },
        // The override falls back to the mode box; the IMPORTANT line reads the stored mode.
        { 0, 4, 1, { "MODE OVERRIDE - ARRANGE: the user locked ARRANGE mode.", "Current access: project." }, { importantLine } },
        { 0, 3, 1, { "Current access: project." }, { importantLine, "MODE OVERRIDE" } },
        { 0, 2, 2, { "MODE OVERRIDE - ANALYZE", "Current access: read_only." }, { "Agent workspace: " } },
        { 3, 3, 1, { importantLine, "No shell, file modifications, web downloads or plugin installation are authorized." },
          { "MODE OVERRIDE", "Agent workspace: " } },
        { 3, 3, 2, { importantLine, "Current access: full.\n", "Agent workspace: <appdata>/ai-cli-workspace/full\n" },
          { "No shell, file modifications" } },
        { 5, 3, 2, { "MODE OVERRIDE - CHAT", "Current access: read_only." }, { importantLine, "Agent workspace: " } },
        { 1, 5, 1, { "Current access: project." }, { "MODE OVERRIDE" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.requestMode) + "/" + juce::String (c.modeBoxId) + "/" + juce::String (c.access));
        setRequest (c.requestMode, c.modeBoxId, c.access);
        const auto text = prompt();
        EXPECT_TRUE (text.startsWith (instrumentSelectionPriorityBlock()));
        for (const auto* s : c.present)
            EXPECT_TRUE (text.contains (juce::String::fromUTF8 (s))) << s;
        for (const auto* s : c.absent)
            EXPECT_FALSE (text.contains (juce::String::fromUTF8 (s))) << s;
    }
}

TEST_F (PanelPromptTest, ActiveTabAndSelectionReachTheSections)
{
    setRequest (3, 3, 1);
    editor->selectTrack (-1);
    EXPECT_TRUE (prompt().contains ("- selected track index (0-based): -1; selected MIDI clip index (0-based): -1\n"));
    editor->selectTrack (1);
    auto text = prompt();
    EXPECT_TRUE (text.contains ("- selected track index (0-based): 1; selected MIDI clip index (0-based): -1\n"));
    EXPECT_TRUE (text.contains ("- id=t0 name=Lead ") && text.contains ("- id=t1 name=Bass "));
    EXPECT_FALSE (text.contains ("name=Hidden"));
    EXPECT_FALSE (text.contains ("Free VST instruments"));

    // A tab without tracks: the snapshot says so and Auto gets no IMPORTANT line, while the
    // song's tracks still bring the edit policy.
    auto& project = editor->getProject();
    project.tabs.push_back (ProjectTab { "gamma", "Gamma", {}, {} });
    project.activeTabIndex = 2;
    text = prompt();
    EXPECT_TRUE (text.contains ("- no tracks available in the active tab\n"));
    EXPECT_TRUE (text.contains ("Configured tracks in active tab: none."));
    EXPECT_FALSE (text.contains (importantLine));
    EXPECT_TRUE (text.contains ("ARRANGEMENT EDIT POLICY"));
    project.activeTabIndex = 0;
}

TEST_F (PanelPromptTest, UserInstructionsFromPanelSettings)
{
    struct Case { const char* language; const char* custom; const char* expected; };
    const Case cases[] = {
        { "auto", "", "" },
        { "", "", "" },
        { "Auto", "  be brief  ", "be brief" },
        { "Japanese", "Keep it short.",
          "Use Japanese for natural-language responses, planning text, and explanations. Keep required action names, "
          "IDs, Markdown field keys, and note tables exactly as specified.\nKeep it short." },
    };
    for (const auto& c : cases)
    {
        panel->responseLanguage = c.language;
        panel->customPrompt = c.custom;
        EXPECT_EQ (panel->buildUserInstructions(), juce::String (c.expected)) << c.language << "|" << c.custom;
    }
}

// The main window read the list file at start; a list emptied since is read again before the
// instrument section lists the plug-ins.
TEST_F (PanelPromptTest, EmptyPluginListIsLoadedFirst)
{
    juce::PluginDescription synth;
    synth.name = synth.descriptiveName = "Velmora Test Synth";
    synth.pluginFormatName = "VST3";
    synth.manufacturerName = "Velmora";
    synth.fileOrIdentifier = juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Synth.vst3").getFullPathName();
    synth.isInstrument = true;
    synth.uniqueId = synth.deprecatedUid = 4242;
    juce::KnownPluginList stored;
    stored.addType (synth);
    ASSERT_TRUE (stored.createXml()->writeTo (PluginHost::getPluginListFile()));

    auto& host = editor->getPluginHost();
    host.knownPlugins.clear();
    setRequest (3, 3, 1);
    const auto text = prompt();
    EXPECT_EQ (host.knownPlugins.getNumTypes(), 1);
    EXPECT_TRUE (text.contains ("- name=Velmora Test Synth | vendor=Velmora | format=VST3 | pluginId=Velmora Test Synth.vst3\n"))
        << text.fromFirstOccurrenceOf ("### Instrument availability", true, false);
}
