#include "ToolbarTestSupport.h"

#include "core/SettingsFile.h"
#include "model/MusicProject.h"
#include "panels/ToolbarMenus.h"

namespace velmora::test
{
namespace
{
// "id text [| key hint] [enabled] [ticked]" per item, "-" per separator, "#text" per header, ">text" per submenu.
juce::StringArray describe (const ToolbarMenu& menu)
{
    juce::StringArray lines;
    for (const auto& e : menu)
    {
        switch (e.kind)
        {
            case ToolbarMenuEntry::Kind::separator: lines.add ("-"); break;
            case ToolbarMenuEntry::Kind::header: lines.add ("#" + e.text); break;
            case ToolbarMenuEntry::Kind::submenu: lines.add (">" + e.text); lines.addArray (describe (e.subMenu)); lines.add ("<"); break;
            case ToolbarMenuEntry::Kind::item:
                lines.add (juce::String (e.id) + " " + e.text + (e.shortcut.isEmpty() ? "" : " | " + e.shortcut)
                           + (e.enabled ? "" : " [off]") + (e.ticked ? " [x]" : ""));
                break;
        }
    }
    return lines;
}

// The menu's lines against the expected ones; a failure names each line that differs (and the
// lines one side has beyond the other) rather than the arrays' bytes.
testing::AssertionResult sameLines (const juce::StringArray& shown, const juce::StringArray& expected)
{
    juce::StringArray differences;
    for (int i = 0; i < juce::jmax (shown.size(), expected.size()); ++i)
    {
        if (i < shown.size() && i < expected.size() && shown[i] == expected[i])
            continue;
        differences.add ("  line " + juce::String (i + 1) + ": shown "
                         + (i < shown.size() ? "\"" + shown[i] + "\"" : juce::String ("nothing")) + ", expected "
                         + (i < expected.size() ? "\"" + expected[i] + "\"" : juce::String ("nothing")));
    }
    if (differences.isEmpty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the menu differs from its table:\n" << differences.joinIntoString ("\n");
}

const ToolbarMenuEntry* findItem (const ToolbarMenu& menu, int id)
{
    for (const auto& e : menu)
        if (e.kind == ToolbarMenuEntry::Kind::item && e.id == id)
            return &e;
    return nullptr;
}
} // namespace

TEST_F (ToolbarTest, FileAndHelpMenusMatchTheirTables)
{
    EXPECT_TRUE (sameLines (describe (ToolbarMenus::fileMenu()), juce::StringArray ({
        "16 Projects / Recent", "-", "1 New Project | Ctrl+N", "2 Open... | Ctrl+O", "13 Audio Import...",
        "8 MIDI Import... | Ctrl+I", "14 Video Import...", "18 Open Score (MusicXML)...", "3 Save | Ctrl+S",
        "4 Save As... | Ctrl+Shift+S", "-", "5 Backup History...", "-", "10 MIDI Export...", "11 Audio Export...",
        "12 Quick Export | Ctrl+E", "17 Sheet Music (PDF / MusicXML)...", "-", "6 Audio...", "-", "99 Quit" })));
    EXPECT_TRUE (sameLines (describe (ToolbarMenus::helpMenu()), juce::StringArray ({
        "1 Keyboard Shortcuts | Ctrl+/", "-", "3 Check for Updates...", "4 Changelog", "-", "2 About Velmora" })));
    EXPECT_TRUE (sameLines (describe (ToolbarMenus::recordModeMenu (true)), juce::StringArray ({
        "#Record Mode", "1 Replace (overwrite existing notes)", "2 Overdub (layer on top of existing notes) [x]" })));
    EXPECT_TRUE (sameLines (describe (ToolbarMenus::timeSignatureMenu (6, 8)), juce::StringArray ({
        "#Time Signature", "1 2/4", "2 3/4", "3 4/4", "4 5/4", "5 6/4", "6 7/4", "7 8/4", "-", "8 5/8", "9 6/8 [x]",
        "10 7/8", "11 9/8", "12 12/8" })));
}

TEST_F (ToolbarTest, EditMenuWithoutSelectedTrack)
{
    editor->selectTrack (-1);
    EXPECT_TRUE (sameLines (describe (ToolbarMenus::editMenu (*editor)), juce::StringArray ({
        "1 Undo | Ctrl+Z [off]", "2 Redo | Ctrl+Shift+Z [off]", "-",
        "4 Copy Clip | Ctrl+C [off]", "5 Paste Clip | Ctrl+V [off]", "6 Delete Clip | Del [off]", "-",
        "3 Quantize Selected Clip | Ctrl+Q [off]", "-", "7 Add Track...", "8 Change Instrument [off]",
        "10 Save as Instrument Preset [off]", "9 Delete Track [off]" })));

    editor->selectTrack (0);
    const auto menu = ToolbarMenus::editMenu (*editor);
    EXPECT_TRUE (findItem (menu, 8)->enabled);
    EXPECT_TRUE (findItem (menu, 9)->enabled);
    EXPECT_EQ (findItem (menu, 3)->enabled, editor->getSelectedClip() >= 0);
}

TEST_F (ToolbarTest, ViewMenuTicksWorkspaceAndStoredLanguage)
{
    {
        SettingsFile settings;
        settings.setValue ("ui.language", "");
        settings.saveIfNeeded();
    }
    const auto lines = describe (ToolbarMenus::viewMenu (*editor));
    EXPECT_EQ (lines.joinIntoString ("\n").upToFirstOccurrenceOf (">Language", false, false).trimEnd(),
               juce::StringArray ({ ">Workspace", "11 Timeline [x]", "14 MIDI Editor", "12 Mixer", "13 Effects", "15 AI Assistant", "<",
                                    ">Editor Panel", "31 MIDI Editor", "32 Mixer", "33 Effects", "<",
                                    ">Open in New Window", "21 Mixer Window", "22 Effects Window", "23 MIDI Editor Window",
                                    "24 AI Assistant Window", "<", ">Detach Panel", "25 AI Assistant Panel", "26 Editor Panel",
                                    "<", "-" }).joinIntoString ("\n"));
    EXPECT_TRUE (lines.contains ("100 " + uiLanguageDisplayName (UiLanguage::Auto) + " [x]"));
    EXPECT_EQ (lines.joinIntoString ("\n").fromLastOccurrenceOf ("<\n", false, false),
               "-\n1 Settings...\n4 Sheet Music (Score View)\n3 Vertical Piano Roll");
    int ticked = 0;
    for (const auto& l : lines)
        ticked += l.endsWith ("[x]") ? 1 : 0;
    EXPECT_EQ (ticked, 2); // one workspace, one language

    {
        SettingsFile settings;
        settings.setValue ("ui.language", " Korean ");
        settings.saveIfNeeded();
    }
    EXPECT_EQ (ToolbarMenus::storedLanguageIndex(), 4);
}

// Each workspace item shows its view in the main window and is the one ticked; the AI workspace,
// whose cards are the road to the MIDI reference generator, is among them and ticks nothing.
TEST_F (ToolbarTest, WorkspaceItemsShowTheirViewAndTickIt)
{
    const std::pair<int, int> items[] = { { 15, 4 }, { 12, 1 }, { 13, 2 }, { 14, 3 }, { 11, 0 }, { 15, 4 } };
    for (const auto& [id, view] : items)
    {
        toolbar().handleViewMenuResult (id);
        EXPECT_EQ (editor->getShownWorkspace(), view) << "item " << id;
        const auto menu = ToolbarMenus::viewMenu (*editor);
        ASSERT_EQ (menu.front().kind, ToolbarMenuEntry::Kind::submenu);
        for (const auto& entry : menu.front().subMenu)
            EXPECT_EQ (entry.ticked, entry.id == id && id != 15) << "item " << entry.id << " after " << id;
    }
    EXPECT_TRUE (editor->getAiWorkspace()->isVisible());
    EXPECT_FALSE (editor->getTimeline()->isVisible());
}

TEST_F (ToolbarTest, LanguageItemWritesTheSettingAndTellsToRestart)
{
    toolbar().handleViewMenuResult (102);
    SettingsFile settings;
    EXPECT_EQ (settings.getValue ("ui.language"), "Japanese");
    EXPECT_EQ (messages, juce::StringArray ({ "Language|Language changed. Restart Velmora to apply it to every label." }));
    EXPECT_EQ (currentUiLanguage(), UiLanguage::English); // the running UI keeps its language
}

TEST_F (ToolbarTest, AboutBoxText)
{
    toolbar().handleHelpMenuResult (2);
    EXPECT_EQ (messages, juce::StringArray ({ juce::String::fromUTF8 (
        "About Velmora|Velmora\n1.1.1-alpha\n\nAI-assisted music production. Describe a vibe, get playable MIDI.\n\n"
        "Alpha preview \xe2\x80\x94 not for production use.") }));
}

TEST_F (ToolbarTest, EditMenuClipItemsReachTheArrangement)
{
    editor->selectTrack (0);
    if (song().tracks[0].clips.empty())
        editor->addClipToTrack (0, 0, 1920, "Clip");
    editor->selectClip (0);
    const auto clips = song().tracks[0].clips.size();
    EXPECT_FALSE (findItem (ToolbarMenus::editMenu (*editor), 5)->enabled); // nothing copied yet

    toolbar().handleEditMenuResult (4);
    EXPECT_TRUE (findItem (ToolbarMenus::editMenu (*editor), 5)->enabled);
    toolbar().handleEditMenuResult (5);
    EXPECT_EQ (song().tracks[0].clips.size(), clips + 1);

    editor->selectTrack (-1);
    EXPECT_FALSE (findItem (ToolbarMenus::editMenu (*editor), 5)->enabled); // no track to paste into
}

TEST_F (ToolbarTest, DeleteTrackIsOneEditStep)
{
    const auto count = song().tracks.size();
    ASSERT_GE (count, 2u);
    editor->selectTrack ((int) count - 1);
    toolbar().handleEditMenuResult (9);
    EXPECT_EQ (song().tracks.size(), count - 1);
    EXPECT_EQ (editor->getSelectedTrack(), (int) count - 2);
    EXPECT_EQ (steps(), juce::StringArray ({ "edit" }));

    while (song().tracks.size() > 1)
    {
        editor->selectTrack (0);
        toolbar().handleEditMenuResult (9);
    }
    editor->selectTrack (0);
    toolbar().handleEditMenuResult (9);
    EXPECT_TRUE (song().tracks.empty());
    EXPECT_EQ (editor->getSelectedTrack(), -1);

    const auto before = steps().size();
    toolbar().handleEditMenuResult (9); // no track any more
    EXPECT_EQ (steps().size(), before);
}

TEST_F (ToolbarTest, SettingsCommandsAskForTheirPages)
{
    toolbar().handleFileMenuResult (6);
    EXPECT_EQ (toolbar().settingsPageRequested, 0);
    toolbar().getButton ("Settings").triggerClick();
    pump (20);
    EXPECT_EQ (toolbar().settingsPageRequested, -1);
}

TEST_F (ToolbarTest, MenuClosedAfterToolbarIsGoneDoesNothing)
{
    auto own = std::make_unique<ToolbarComponent> (*editor);
    own->setBounds (0, 0, 1400, 58);
    own->showHelpMenu();
    own->showTimeSignatureMenu();
    pump (50);
    auto deleteTrack = ToolbarComponent::menuCallback (*own, &ToolbarComponent::handleEditMenuResult);
    auto timeSignature = ToolbarComponent::menuCallback (*own, &ToolbarComponent::handleTimeSignatureMenuResult);
    editor->selectTrack (0);
    const auto tracks = song().tracks.size();
    own.reset();
    juce::PopupMenu::dismissAllActiveMenus();
    pump (50);
    deleteTrack (9);
    timeSignature (9);
    EXPECT_EQ (song().tracks.size(), tracks);
    EXPECT_EQ (song().numerator, 4);
    EXPECT_TRUE (steps().isEmpty());

    // While the toolbar lives, the same callback runs the command.
    ToolbarComponent::menuCallback (toolbar(), &ToolbarComponent::handleTimeSignatureMenuResult) (9);
    EXPECT_EQ (song().numerator, 6);
}
} // namespace velmora::test
