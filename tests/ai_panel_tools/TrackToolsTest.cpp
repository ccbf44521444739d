#include "ToolPanelTestSupport.h"

using namespace velmora::test;

namespace
{
juce::var args (const char* json) { return juce::JSON::parse (juce::String::fromUTF8 (json)); }
} // namespace

TEST_F (ToolPanelTest, SetVolumeIsOneBackedUpUndoStep)
{
    const int counter = editor->getProject().changeCounter;
    panel->agentStepActive = true;
    panel->runSetVolumeTool (args ("{\"trackId\": \"t1\", \"mute\": false}"));

    EXPECT_EQ (undoNames(), juce::StringArray ({ "chat-set-volume" }));
    EXPECT_EQ (editor->getProject().changeCounter, counter + 1);
    const auto backups = aiBackups();
    ASSERT_EQ (backups.size(), 1);
    EXPECT_TRUE (backups[0].file.getFileName().contains ("ai-tool-set-volume")) << backups[0].file.getFileName();
    EXPECT_EQ (panel->lastAiBackupFile, backups[0].file);
    EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ "Track 2 (Bass): mute=off" }));

    panel->runSetVolumeTool (args ("{\"trackId\": \"Bass\", \"volume\": -0.5, \"pan\": 3}"));
    EXPECT_EQ (panel->agentStepResults[1], "Track 2 (Bass): volume=0.00 pan=1.00");
    EXPECT_EQ (track (1).volume, 0.0f);
    EXPECT_EQ (track (1).pan, 1.0f);

    // A null volume is present: the track is silenced.
    panel->runSetVolumeTool (args ("{\"trackId\": \"Keys\", \"volume\": null, \"mute\": true}"));
    EXPECT_EQ (track (2).volume, 0.0f);
    EXPECT_TRUE (track (2).muted);

    // Undo brings the mix back.
    editor->getProject().undo();
    EXPECT_EQ (track (2).volume, 1.0f);
    EXPECT_FALSE (track (2).muted);
}

TEST_F (ToolPanelTest, RefusedTrackToolsChangeNothing)
{
    const int counter = editor->getProject().changeCounter;
    panel->agentStepActive = true;
    struct Case { const char* tool; const char* arguments; const char* error; };
    const Case cases[] = {
        { "set_volume", "{\"trackId\": \"Bass\"}", "[error] set_volume: provide at least one of volume, pan, mute, or solo." },
        { "set_volume", "{\"trackId\": \"Hidden\", \"mute\": true}", "[error] set_volume: refusing to edit a track outside the active tab in alpha." },
        { "set_volume", "{\"trackId\": \"  \", \"mute\": true}", "[error] set_volume: trackId is required." },
        { "set_volume", "\"Bass\"", "[error] set_volume: invalid arguments." },
        { "rename_track", "{\"trackId\": \"Bass\", \"name\": \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"}",
          "[error] rename_track: name must be a single line of 1-128 characters." },
        { "rename_track", "{\"trackId\": \"Bass\", \"name\": \"   \"}", "[error] rename_track: name must be a single line of 1-128 characters." },
        { "rename_track", "{\"trackId\": \"Bass\", \"name\": \"two\\nlines\"}", "[error] rename_track: name must be a single line of 1-128 characters." },
        { "rename_track", "{\"trackId\": \"Bass\", \"name\": 7}", "[error] rename_track: name must be a single line of 1-128 characters." },
        { "rename_track", "{\"trackId\": \"Tuba\", \"name\": \"x\"}", "[error] rename_track: track not found: Tuba" },
    };
    for (const auto& c : cases)
    {
        panel->agentStepResults.clear();
        if (juce::String (c.tool) == "set_volume")
            panel->runSetVolumeTool (args (c.arguments));
        else
            panel->runRenameTrackTool (args (c.arguments));
        EXPECT_EQ (panel->agentStepResults, juce::StringArray ({ c.error })) << c.arguments;
    }
    EXPECT_EQ (editor->getProject().changeCounter, counter);
    EXPECT_TRUE (undoNames().isEmpty());
    EXPECT_TRUE (aiBackups().isEmpty());
    EXPECT_EQ (track (1).name, "Bass");
    EXPECT_FALSE (track (3).muted);
}

TEST_F (ToolPanelTest, RenameTrackConfirmsEvenWithoutChange)
{
    panel->agentStepActive = true;
    panel->runRenameTrackTool (args ("{\"trackId\": \"Bass\", \"name\": \"Bass\"}"));
    EXPECT_TRUE (undoNames().isEmpty());
    EXPECT_TRUE (aiBackups().isEmpty());
    EXPECT_EQ (panel->agentStepResults,
               juce::StringArray ({ "rename_track confirmed {\"trackId\": \"t1\", \"name\": \"Bass\"}", "Track renamed: Bass" }));

    panel->agentStepResults.clear();
    panel->runRenameTrackTool (args ("{\"trackId\": \"2\", \"name\": \"  Sub \\\"Bass\\\"  \"}"));
    EXPECT_EQ (track (1).name, "Sub \"Bass\"");
    EXPECT_EQ (undoNames(), juce::StringArray ({ "chat-rename-track" }));
    ASSERT_EQ (aiBackups().size(), 1);
    EXPECT_TRUE (aiBackups()[0].file.getFileName().contains ("ai-tool-rename-track"));
    EXPECT_EQ (panel->agentStepResults[0], "rename_track confirmed {\"trackId\": \"t1\", \"name\": \"Sub \\\"Bass\\\"\"}");
}

TEST_F (ToolPanelTest, PanelReferencesAndSuggestedSelection)
{
    EXPECT_EQ (panel->resolveTrackReference ("2"), 1);
    EXPECT_EQ (panel->resolveTrackReference ("4"), 3);
    EXPECT_EQ (panel->resolveTrackReference ("hid"), 3);
    EXPECT_EQ (panel->findSuggestedTrackSelection ({ AISuggestion { "SELECT_TRACK", {}, "Lead", {} },
                                                     AISuggestion { "UPDATE_TRACK", args ("{\"armed\": true}"), "Keys", {} } }),
               2);
    EXPECT_EQ (panel->findSuggestedTrackSelection ({}), -1);

    juce::DynamicObject* object = nullptr;
    int index = -1;
    EXPECT_FALSE (panel->checkToolTrackArgument (args ("{\"trackId\": \"4\"}"), "delete_track", object, index, true));
    EXPECT_EQ (index, 3);
    EXPECT_NE (object, nullptr);
    EXPECT_TRUE (transcript().contains ("delete_track: refusing to delete a track outside the active tab in alpha."));
}

//==============================================================================
namespace
{
juce::AlertWindow* shownAlert()
{
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}
} // namespace

TEST_F (ToolPanelTest, DestructiveActionWaitsForApply)
{
    int runs = 0;
    panel->applySafetyMode = "confirm_destructive";
    panel->confirmDestructiveAction ("Delete track", "Delete the track Bass?", [&runs] { ++runs; });
    ASSERT_TRUE (pumpUntil ([] { return shownAlert() != nullptr; }, 3000));
    auto* alert = shownAlert();
    EXPECT_EQ (runs, 0);
    EXPECT_EQ (alert->getName(), "Delete track");
    savePng (alert->createComponentSnapshot (alert->getLocalBounds()), "ai-destructive-confirm.png");

    // Closing the box is a Cancel.
    alert->exitModalState (0);
    ASSERT_TRUE (pumpUntil ([this] { return transcript().contains ("AI destructive action was cancelled."); }, 3000));
    EXPECT_EQ (runs, 0);

    panel->confirmDestructiveAction ("Delete track", "Delete the track Bass?", [&runs] { ++runs; });
    ASSERT_TRUE (pumpUntil ([] { return shownAlert() != nullptr; }, 3000));
    shownAlert()->exitModalState (1);
    ASSERT_TRUE (pumpUntil ([&runs] { return runs == 1; }, 3000));
    pump (50);
    EXPECT_EQ (runs, 1);
}

TEST_F (ToolPanelTest, DirectSafetyModeRunsAtOnce)
{
    int runs = 0;
    panel->applySafetyMode = "danger_full_access";
    EXPECT_FALSE (panel->requiresDestructiveConfirmation());
    panel->confirmDestructiveAction ("Delete track", "Delete?", [&runs] { ++runs; });
    EXPECT_EQ (runs, 1);
    EXPECT_EQ (shownAlert(), nullptr);
    panel->confirmDestructiveAction ("Delete track", "Delete?", {});
}

TEST_F (ToolPanelTest, AnswerAfterThePanelIsGoneDoesNothing)
{
    int runs = 0;
    panel->applySafetyMode = "";
    panel->confirmDestructiveAction ("Delete track", "Delete?", [&runs] { ++runs; });
    ASSERT_TRUE (pumpUntil ([] { return shownAlert() != nullptr; }, 3000));
    auto* alert = shownAlert();
    editor.reset();
    if (auto* still = shownAlert(); still == alert)
        still->exitModalState (1);
    pump (100);
    EXPECT_EQ (runs, 0);
}
