#include "../panels_mixer/MixerTestSupport.h"

#include "model/RecentInstrumentStore.h"
#include "model/VstCollectionStore.h"
#include "panels/InspectorPresets.h"

#include <deque>
#include <stdexcept>

using namespace velmora::test;

namespace
{
MusicInstrument builtIn (const juce::String& preset)
{
    MusicInstrument i;
    i.kind = "builtin_synth";
    i.preset = preset;
    return i;
}

MusicInstrument plugin (const juce::String& kind, const juce::String& id, const juce::String& preset)
{
    MusicInstrument i;
    i.kind = kind;
    i.pluginId = id;
    i.preset = preset;
    return i;
}

RecentInstrument recent (const MusicInstrument& instrument, bool favourite = false)
{
    RecentInstrument r;
    r.instrument = instrument;
    r.favorite = favourite;
    return r;
}

// The inspector's browser on a windowless editor; menus are answered from a script of item ids
// and each menu's item texts are recorded.
class InspectorPresetsTest : public MixerTest
{
protected:
    void SetUp() override
    {
        MixerTest::SetUp();
        editor->answerPopupMenu = [this] (const juce::PopupMenu& menu)
        {
            juce::StringArray texts;
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                if (! it.getItem().isSeparator)
                    texts.add (it.getItem().text + (it.getItem().isEnabled ? "" : " (disabled)"));
            menus.push_back (texts);
            if (answers.empty())
                return 0;
            const auto answer = answers.front();
            answers.pop_front();
            return answer;
        };
    }

    InspectorComponent& inspector() { return *editor->getInspector(); }
    RecentInstrumentStore& recents() { return editor->getRecentInstruments(); }
    VstCollectionStore& collections() { return editor->getCollections(); }
    const Track& track (int index) { return std::as_const (song().tracks)[(size_t) index]; }

    // Finishes the apply's engine rebuild and its completion.
    void finishRebuild()
    {
        ASSERT_TRUE (waitForIdle());
        pump (50);
    }

    juce::StringArray collectionNames()
    {
        juce::StringArray names;
        for (const auto& c : collections().collections)
            names.add (c.name);
        return names;
    }

    // The modal alert window now showing, answered with `result` after its field got `text`.
    static juce::String answerModal (int result, const juce::String& text = {})
    {
        auto* window = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        if (window == nullptr)
            return {};
        const auto title = window->getName();
        if (auto* field = window->getTextEditor ("name"))
            field->setText (text, false);
        window->exitModalState (result);
        pump (50);
        return title;
    }

    std::vector<juce::StringArray> menus;
    std::deque<int> answers;
};
} // namespace

TEST_F (InspectorPresetsTest, LabelsAndBadges)
{
    struct Case { MusicInstrument instrument; const char* label; const char* badge; };
    for (const auto& c : { Case { builtIn ({}), "Built-in Synth", "" }, Case { builtIn ("Strings"), "Strings", "" },
                           Case { plugin ("vst3", "id", {}), "vst3", "VST3" }, Case { plugin ("vst", "id", "Pad"), "Pad", "VST2" },
                           Case { plugin ("VST3", "id", "Keys"), "Keys", "" } })
    {
        SCOPED_TRACE (c.label);
        EXPECT_EQ (InspectorComponent::recentEntryLabel (c.instrument), c.label);
        EXPECT_EQ (InspectorComponent::formatBadge (c.instrument), c.badge);
    }

    VstCollectionEntry entry;
    entry.instrument = plugin ("vst3", "id", "Preset");
    EXPECT_EQ (InspectorComponent::presetEntryLabel (entry), "Preset");
    entry.label = "Label";
    EXPECT_EQ (InspectorComponent::presetEntryLabel (entry), "Label");
    entry.label = {};
    entry.instrument.preset = {};
    EXPECT_EQ (InspectorComponent::presetEntryLabel (entry), "vst3");
    EXPECT_EQ (InspectorComponent::deleteCollectionMessage ("Keys"), "Delete collection \"Keys\" and all its entries?");
}

TEST_F (InspectorPresetsTest, ApplyingIsOneEditStepAndTheRecentOrderChangesAfterTheRebuild)
{
    recents().entries = { recent (builtIn ("Strings")), recent (builtIn ("Piano")) };
    inspector().recentList.updateContent();
    const auto before = track (1).instrument;

    editor->selectTrack (-1);
    inspector().applyRecentInstrument (1); // no track: nothing
    inspector().recentModel->listBoxItemDoubleClicked (1, mouseAt (inspector().recentList, { 5.0f, 5.0f }));
    EXPECT_TRUE (steps().isEmpty());

    editor->selectTrack (1);
    inspector().applyRecentInstrument (7); // out of range: nothing
    EXPECT_TRUE (steps().isEmpty());
    inspector().recentModel->listBoxItemDoubleClicked (1, mouseAt (inspector().recentList, { 5.0f, 5.0f }));
    EXPECT_EQ (track (1).instrument.preset, "Piano");
    EXPECT_EQ (steps(), juce::StringArray ({ "edit" }));
    EXPECT_EQ (recents().entries[0].instrument.preset, "Strings"); // not before the rebuild has finished

    finishRebuild();
    EXPECT_EQ (recents().entries[0].instrument.preset, "Piano");
    EXPECT_EQ (recents().entries[0].useCount, 2);
    EXPECT_EQ (editor->getSelectedTrack(), 1);
    RecentInstrumentStore reread;
    ASSERT_TRUE (reread.load());
    EXPECT_EQ (reread.entries[0].instrument.preset, "Piano");

    song().undo();
    EXPECT_EQ (juce::JSON::toString (track (1).instrument.toVar()), juce::JSON::toString (before.toVar()));
}

TEST_F (InspectorPresetsTest, APluginEntrySwitchesHostingOn)
{
    editor->setPluginHostingEnabled (false);
    ASSERT_TRUE (waitForIdle());
    ASSERT_FALSE (editor->isPluginHostingEnabled());
    song().clearUndoHistory();

    auto& defaults = collections().collections[0];
    VstCollectionEntry entry;
    entry.label = "Fixture";
    entry.instrument = plugin ("vst3", "VST3-Missing-1234", "Fixture");
    defaults.addEntry (entry);
    inspector().refreshCollectionCombo();
    ASSERT_EQ (inspector().presetModel->getNumRows(), 1);

    inspector().applyCollectionEntry (0);
    EXPECT_TRUE (editor->isPluginHostingEnabled());
    EXPECT_EQ (track (0).instrument.kind, "vst3");
    EXPECT_EQ (steps(), juce::StringArray ({ "edit" }));
    finishRebuild();
    EXPECT_EQ (recents().entries[0].instrument.pluginId, "VST3-Missing-1234");
}

// A throwing completion step: a preset entry reports it; a recent entry swallows it and goes on.
TEST_F (InspectorPresetsTest, AThrowingCompletionIsReportedForPresetsAndSwallowedForRecents)
{
    VstCollectionEntry entry;
    entry.instrument = builtIn ("Organ");
    collections().collections[0].addEntry (entry);
    inspector().refreshCollectionCombo();
    recents().clock = []() -> juce::int64 { throw std::runtime_error ("clock broke"); };

    inspector().applyCollectionEntry (0);
    finishRebuild();
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_EQ (alerts[0], "Instrument Apply Error|Could not apply instrument.\n\nclock broke");
    EXPECT_TRUE (log.lines().contains ("applyCollectionEntry failed: clock broke"));

    recents().entries = { recent (builtIn ("Bells")) };
    editor->selectTrack (2);
    inspector().applyRecentInstrument (0);
    finishRebuild();
    EXPECT_EQ (alerts.size(), 1);
    EXPECT_EQ (track (2).instrument.preset, "Bells");
    EXPECT_EQ (inspector().trackNameLabel.getText(), track (2).name); // the refresh after the throwing step ran
    EXPECT_EQ (steps(), juce::StringArray ({ "edit", "edit" }));
}

TEST_F (InspectorPresetsTest, RecentMenuFavouritesAndAddToCollection)
{
    const auto keys = plugin ("vst3", "VST3-Keys", "Keys");
    recents().entries = { recent (keys), recent (builtIn ("Strings")) };

    answers = { 3 };
    inspector().showRecentItemMenu (0);
    ASSERT_EQ (menus.size(), 1u);
    EXPECT_EQ (menus[0], juce::StringArray ({ "Apply to current track", "Add to Preset", "Add to Favorites (AI can recall it)" }));
    EXPECT_TRUE (recents().isFavorite (keys));
    RecentInstrumentStore reread;
    ASSERT_TRUE (reread.load());
    EXPECT_TRUE (reread.isFavorite (keys));

    inspector().showRecentItemMenu (0); // dismissed: nothing
    EXPECT_EQ (menus[1][2], "Remove from Favorites");
    EXPECT_TRUE (recents().isFavorite (keys));

    // Add to Preset: the collection menu, then a new entry with a fresh id; a second add of the
    // same plug-in is ignored.
    collections().createCollection ("Keys");
    answers = { 2, 2, 2, 2 };
    inspector().showRecentItemMenu (0);
    inspector().showRecentItemMenu (0);
    ASSERT_EQ (menus.size(), 6u);
    EXPECT_EQ (menus[3], juce::StringArray ({ "Default", "Keys" }));
    const auto& added = collections().collections[1].entries;
    ASSERT_EQ (added.size(), 1u);
    EXPECT_EQ (added[0].label, "Keys");
    EXPECT_EQ (added[0].instrument.pluginId, "VST3-Keys");
    EXPECT_TRUE (added[0].id.containsOnly ("0123456789abcdef") && added[0].id.length() == 32) << added[0].id;
    VstCollectionStore rereadCollections;
    ASSERT_TRUE (rereadCollections.load());
    EXPECT_EQ (rereadCollections.collections[1].entries.size(), 1u);

    // No collections at all: one disabled item, and choosing it adds nothing.
    collections().collections.clear();
    answers = { 1 };
    inspector().showAddToCollectionMenu (keys, "Keys");
    EXPECT_EQ (menus.back(), juce::StringArray ({ "(No collections yet) (disabled)" }));
    EXPECT_TRUE (collections().collections.empty());
    EXPECT_TRUE (steps().isEmpty());
}

// The ids are taken when the menu opens: the removal hits that entry even after the combo moved.
TEST_F (InspectorPresetsTest, PresetMenuRemovesTheCapturedEntry)
{
    auto& drums = collections().createCollection ("Drums");
    for (const auto* name : { "Kit A", "Kit B" })
    {
        VstCollectionEntry e;
        e.label = name;
        e.instrument = plugin ("vst3", juce::String ("id-") + name, name);
        drums.addEntry (e);
    }
    inspector().refreshCollectionCombo();
    inspector().collectionBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    ASSERT_EQ (inspector().presetModel->getNumRows(), 2);

    editor->answerPopupMenu = [this] (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                texts.add (it.getItem().text);
        menus.push_back (texts);
        inspector().collectionBox.setSelectedItemIndex (0, juce::sendNotificationSync);
        return 2;
    };
    inspector().showCollectionEntryMenu (1);
    EXPECT_EQ (menus.back(), juce::StringArray ({ "Apply to current track", "Remove from collection" }));
    ASSERT_EQ (collections().collections[1].entries.size(), 1u);
    EXPECT_EQ (collections().collections[1].entries[0].label, "Kit A");
    EXPECT_EQ (inspector().presetModel->getNumRows(), 0); // "Default" is shown now, and empty
    VstCollectionStore reread;
    ASSERT_TRUE (reread.load());
    EXPECT_EQ (reread.collections[1].entries.size(), 1u);
}

TEST_F (InspectorPresetsTest, CollectionDialogs)
{
    auto& box = inspector().collectionBox;
    inspector().refreshCollectionCombo();
    ASSERT_EQ (collectionNames(), juce::StringArray ({ "Default" }));
    EXPECT_EQ (box.getSelectedItemIndex(), 0);

    struct Step { void (InspectorComponent::*open)(); int result; const char* text; const char* title; const char* names; };
    const Step steps[] = {
        { &InspectorComponent::showNewCollectionDialog, 1, "  default ", "New Preset Group", "Default" },    // same name, other case
        { &InspectorComponent::showNewCollectionDialog, 1, "   ", "New Preset Group", "Default" },           // blank
        { &InspectorComponent::showNewCollectionDialog, 0, "Pads", "New Preset Group", "Default" },          // cancelled
        { &InspectorComponent::showNewCollectionDialog, 1, " Pads ", "New Preset Group", "Default,Pads" },
        { &InspectorComponent::showRenameCollectionDialog, 1, "  ", "Rename Collection", "Default,Pads" },   // blank
        { &InspectorComponent::showRenameCollectionDialog, 1, "Main", "Rename Collection", "Main,Pads" },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String (s.title) + " '" + s.text + "'");
        (inspector().*s.open)();
        EXPECT_EQ (answerModal (s.result, s.text), s.title);
        EXPECT_EQ (collectionNames().joinIntoString (","), s.names);
        EXPECT_EQ (box.getSelectedItemIndex(), 0); // a new collection does not take the selection
    }
    EXPECT_EQ (box.getNumItems(), 2);
    EXPECT_EQ (box.getItemText (0), "Main");

    // Deleting the selected collection; the selection is clamped to the remaining items.
    box.setSelectedItemIndex (1, juce::sendNotificationSync);
    inspector().showDeleteCollectionDialog();
    EXPECT_EQ (answerModal (0), "Delete Collection");
    EXPECT_EQ (collectionNames().joinIntoString (","), "Main,Pads");
    inspector().showDeleteCollectionDialog();
    EXPECT_EQ (answerModal (1), "Delete Collection");
    EXPECT_EQ (collectionNames().joinIntoString (","), "Main");
    EXPECT_EQ (box.getSelectedItemIndex(), 0);

    // The last one: an empty "Default" takes its place.
    inspector().showDeleteCollectionDialog();
    EXPECT_EQ (answerModal (1), "Delete Collection");
    EXPECT_EQ (collectionNames(), juce::StringArray ({ "Default" }));
    EXPECT_TRUE (collections().collections[0].entries.empty());
    VstCollectionStore reread;
    ASSERT_TRUE (reread.load());
    EXPECT_EQ (reread.collections.size(), 1u);
    EXPECT_EQ (reread.collections[0].name, "Default");
}

TEST_F (InspectorPresetsTest, BrowserStaysHiddenInBothLayoutsAndTabsSetTheMode)
{
    for (const auto size : { juce::Point<int> (250, 800), juce::Point<int> (900, 400) })
    {
        inspector().setSize (size.x, size.y);
        inspector().refreshFromSelection();
        for (auto* c : std::initializer_list<juce::Component*> { &inspector().recentList, &inspector().presetList,
                                                                &inspector().collectionBox, &inspector().recentTabButton,
                                                                &inspector().addCollectionButton })
            EXPECT_FALSE (c->isVisible()) << c->getName();
    }
    inspector().presetsTabButton.onClick();
    EXPECT_EQ (inspector().listMode, 1);
    EXPECT_TRUE (inspector().presetsTabButton.getToggleState());
    EXPECT_FALSE (inspector().recentTabButton.getToggleState());
    inspector().recentTabButton.onClick();
    EXPECT_EQ (inspector().listMode, 0);
}

// Rows drawn into a snapshot: badge, label position, selection bar and favourite star.
TEST_F (InspectorPresetsTest, RowsWithBadgeAndStar)
{
    recents().entries = { recent (plugin ("vst3", "VST3-Keys", "Velvet Keys"), true), recent (builtIn ({})),
                          recent (plugin ("vst", "VST-Pad", "Old Pad")) };
    VstCollectionEntry e;
    e.label = "Glass Pad";
    e.instrument = plugin ("vst3", "VST3-Glass", "Glass");
    collections().collections[0].addEntry (e);
    inspector().refreshCollectionCombo();

    auto& list = inspector().recentList;
    list.updateContent();
    list.setBounds (0, 0, 220, 3 * 24 + 2);
    list.setVisible (true);
    list.selectRow (0);
    const auto image = snapshot (list);
    savePng (image, "inspector-recent-rows.png");

    // Row 0 is selected: the accent bar at the left edge, the badge outline, the star near the right.
    EXPECT_EQ (image.getPixelAt (2, 1 + 12).getARGB(), 0xffe2a55eu);
    bool starFound = false;
    for (int x = 190; x < 214 && ! starFound; ++x)
        for (int y = 4; y < 20 && ! starFound; ++y)
            starFound = image.getPixelAt (x, 1 + y).getGreen() > 150 && image.getPixelAt (x, 1 + y).getRed() > 200;
    EXPECT_TRUE (starFound);
    // Row 1 (odd, unselected, no badge): plain background where a badge would be.
    EXPECT_EQ (image.getPixelAt (20, 1 + 24 + 12).getARGB(), 0xff1a1a1eu);
    // Row 2 has the "VST2" badge outline at x 6 (inside the 1-pixel list outline).
    EXPECT_NE (image.getPixelAt (1 + 6, 1 + 48 + 12).getARGB(), 0xff151518u);

    auto& presets = inspector().presetList;
    presets.updateContent();
    presets.setBounds (0, 0, 220, 2 * 24 + 2);
    presets.setVisible (true);
    savePng (snapshot (presets), "inspector-preset-rows.png");
    EXPECT_EQ (inspector().presetModel->getNumRows(), 1);
    EXPECT_EQ (inspector().presetModel->getMouseCursorForRow (0), juce::MouseCursor::PointingHandCursor);

    // The whole browser placed by hand in the free space of a tall stacked inspector (the
    // layouts keep it hidden), for looking at its controls together.
    auto& panel = inspector();
    panel.setSize (250, 1000);
    panel.refreshFromSelection();
    panel.setListMode (1);
    const auto place = [] (juce::Component& c, juce::Rectangle<int> r) { c.setBounds (r); c.setVisible (true); };
    place (panel.recentTabButton, { 20, 730, 104, 26 });
    place (panel.presetsTabButton, { 126, 730, 104, 26 });
    place (panel.collectionBox, { 20, 762, 120, 26 });
    place (panel.addCollectionButton, { 144, 762, 26, 26 });
    place (panel.deleteCollectionButton, { 174, 762, 26, 26 });
    place (panel.renameCollectionButton, { 204, 762, 26, 26 });
    place (panel.recentList, { 20, 794, 210, 74 });
    place (panel.presetList, { 20, 872, 210, 50 });
    const auto board = snapshot (panel);
    savePng (board, "inspector-browser.png");
    EXPECT_EQ (board.getPixelAt (60, 733).getARGB(), juce::Colour (0xff2c2c32).getARGB()); // "Recent": off
}
