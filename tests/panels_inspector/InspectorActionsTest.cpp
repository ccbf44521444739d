#include "../panels_mixer/MixerTestSupport.h"

using namespace velmora::test;

namespace
{
class InspectorActionsTest : public MixerTest
{
protected:
    InspectorComponent& inspector() { return *editor->getInspector(); }
    const Track& track (int index) { return std::as_const (song().tracks)[(size_t) index]; }
};
} // namespace

TEST_F (InspectorActionsTest, SoloIsExclusiveAndMuteFlipsEachAsOneEditStep)
{
    song().tracks[0].solo = true;
    song().tracks[2].solo = true;
    editor->selectTrack (1);

    inspector().soloButton.onClick();
    EXPECT_FALSE (track (0).solo);
    EXPECT_TRUE (track (1).solo);
    EXPECT_FALSE (track (2).solo);

    inspector().soloButton.onClick();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE (track (i).solo) << i;

    inspector().muteButton.onClick();
    EXPECT_TRUE (track (1).muted);
    EXPECT_EQ (steps(), juce::StringArray ({ "edit", "edit", "edit" }));

    song().undo();
    EXPECT_FALSE (track (1).muted);
}

TEST_F (InspectorActionsTest, DeletingTheLastTrackSelectsTheNewLastAndUndoRestoresIt)
{
    editor->selectTrack (2);
    const auto name = track (2).name;
    inspector().deleteTrackButton.onClick();
    ASSERT_EQ ((int) std::as_const (song()).tracks.size(), 2);
    EXPECT_EQ (editor->getSelectedTrack(), 1);
    EXPECT_EQ (steps(), juce::StringArray ({ "edit" }));

    song().undo();
    ASSERT_EQ ((int) std::as_const (song()).tracks.size(), 3);
    EXPECT_EQ (track (2).name, name);
}

TEST_F (InspectorActionsTest, WithoutATrackNothingChangesAndNoStepIsMade)
{
    editor->selectTrack (-1);
    song().tracks.clear();
    editor->selectTrack (0);
    ASSERT_EQ (editor->getSelectedTrack(), -1);

    for (auto* b : std::initializer_list<juce::Button*> { &inspector().muteButton, &inspector().soloButton,
                                                          &inspector().deleteTrackButton, &inspector().instrumentEditorButton,
                                                          &inspector().changeInstrumentButton })
        b->onClick();
    inspector().toggleBuiltInEffect (2);
    inspector().reverbCard.onDoubleClick();
    EXPECT_TRUE (steps().isEmpty());
    EXPECT_EQ (inspector().getEffectWindows().reverbWindow, nullptr);
}

TEST_F (InspectorActionsTest, CardClickTogglesAfterTheIntervalAndADoubleClickOnlyOpensTheWindow)
{
    auto& card = inspector().reverbCard;
    const auto before = track (0).reverb.enabled;

    card.onClick();
    EXPECT_EQ (track (0).reverb.enabled, before); // not yet: a second click may follow
    pump (juce::MouseEvent::getDoubleClickTimeout() + 50);
    EXPECT_NE (track (0).reverb.enabled, before);
    EXPECT_EQ (steps(), juce::StringArray ({ "edit" }));

    // A double click: both releases run the click callback, then the double-click callback.
    card.onClick();
    card.onClick();
    card.mouseDoubleClick (mouseAt (card, { 5.0f, 5.0f }, juce::ModifierKeys::leftButtonModifier, 2));
    pump (juce::MouseEvent::getDoubleClickTimeout() + 50);
    EXPECT_NE (track (0).reverb.enabled, before);
    EXPECT_EQ (steps().size(), 1);
    EXPECT_NE (inspector().getEffectWindows().reverbWindow, nullptr);
}

TEST_F (InspectorActionsTest, BuiltInEffectSwitchIsOneUndoableEditStep)
{
    const auto enabled = track (0).reverb.enabled;
    inspector().toggleBuiltInEffect (2);
    EXPECT_NE (track (0).reverb.enabled, enabled);
    EXPECT_TRUE (inspector().reverbCard.getToggleState() != enabled);
    song().undo();
    EXPECT_EQ (track (0).reverb.enabled, enabled);

    inspector().toggleBuiltInEffect (7); // unknown kind
    EXPECT_EQ (steps().size(), 0);
}

TEST_F (InspectorActionsTest, EffectNamesMatchExactlyFirstThenByContainingText)
{
    juce::Array<juce::PluginDescription> effects;
    for (const auto* name : { "Plate Reverb", "Echo", "Reverb" })
    {
        juce::PluginDescription d;
        d.name = name;
        d.manufacturerName = "Verb Audio";
        effects.add (d);
    }
    const std::pair<const char*, int> cases[] = {
        { "reverb", 2 }, { "REVERB", 2 }, { "verb", 0 }, { "ECH", 1 }, { "Audio", -1 }, { "Delay", -1 },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (InspectorComponent::findEffectByName (effects, text), expected) << text;
}

TEST_F (InspectorActionsTest, AiToolFailuresLeaveNoStep)
{
    const std::tuple<int, const char*, const char*> inserts[] = {
        { 99, "  ", "pluginName is required." },
        { 0, "Nothing Like It", "No installed effect plugin matches 'Nothing Like It'. Use manage_vst_fx action=list for the installed effects." },
    };
    for (const auto& [trackIndex, name, text] : inserts)
    {
        const auto result = inspector().insertEffectByName (trackIndex, false, name);
        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), text);
    }

    juce::String error;
    EXPECT_FALSE (editor->moveInsertEffect (error, 9, false, 0, 1));
    EXPECT_EQ (error, "Track not found.");

    song().tracks[0].fxChain.push_back ({ "a", "A" });
    EXPECT_FALSE (editor->moveInsertEffect (error, 0, false, 0, 1));
    EXPECT_EQ (error, "fxSlot and toSlot must both be existing 1-based slots (see action=list).");
    EXPECT_TRUE (editor->moveInsertEffect (error, 0, false, 0, 0));
    EXPECT_TRUE (steps().isEmpty());
}

TEST_F (InspectorActionsTest, MovingASlotIsOneChatStep)
{
    auto& chain = song().tracks[1].fxChain;
    for (const auto* name : { "A", "B", "C" })
        chain.push_back ({ juce::String ("missing-") + name, name });

    const auto names = [this]
    {
        juce::StringArray result;
        for (const auto& slot : track (1).fxChain)
            result.add (slot.pluginName);
        return result;
    };

    ASSERT_TRUE (inspector().moveInsertEffect (1, false, 0, 2).wasOk());
    EXPECT_EQ (names(), juce::StringArray ({ "B", "C", "A" }));
    ASSERT_TRUE (inspector().moveInsertEffect (1, false, 2, 0).wasOk());
    EXPECT_EQ (names(), juce::StringArray ({ "A", "B", "C" }));
    EXPECT_EQ (steps(), juce::StringArray ({ "chat-vst-fx", "chat-vst-fx" }));
    song().undo();
    EXPECT_EQ (names(), juce::StringArray ({ "B", "C", "A" }));
}

TEST_F (InspectorActionsTest, RowsFollowTheSlotsAndBypassMakesNoStep)
{
    inspector().setSize (900, 400);
    song().tracks[0].fxChain.push_back ({ "missing-a", "Alpha" });
    song().tracks[0].fxChain.push_back ({ "missing-b", "" });
    inspector().refreshFromSelection();
    ASSERT_EQ (inspector().insertRows.size(), 2u);
    EXPECT_EQ (inspector().insertRows[1].name->getButtonText(), "missing-b");

    inspector().insertRows[1].toggle->onClick();
    ASSERT_EQ (inspector().insertRows.size(), 2u);
    EXPECT_TRUE (track (0).fxChain[1].bypass);
    auto& toggle = *inspector().insertRows[1].toggle;
    EXPECT_EQ (toggle.getButtonText(), "Off");
    EXPECT_EQ (toggle.getTooltip(), "Click to turn on");
    EXPECT_EQ (inspector().insertRows[0].toggle->getButtonText(), "On");
    EXPECT_TRUE (steps().isEmpty());
    EXPECT_TRUE (toggle.isVisible());
}
