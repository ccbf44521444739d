#include "WorkspaceTestSupport.h"

#include "panels/workspaces/EffectsWorkspaceComponent.h"
#include "panels/workspaces/LowerPanelComponent.h"
#include "plugins/PluginHost.h"

namespace velmora::test
{
// The "Add Effect" card opens the inspector's track or master effect menu; the menus are
// answered through the main window's menu seam and recorded as their item texts.
class EffectsAddCardTest : public WorkspaceTest
{
protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        effects = std::make_unique<EffectsWorkspaceComponent> (*editor);
        effects->setSize (700, 300);
        editor->answerPopupMenu = [this] (const juce::PopupMenu& menu)
        {
            juce::StringArray texts;
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                if (! it.getItem().isSeparator)
                    texts.add (it.getItem().text);
            menus.add (texts.joinIntoString ("|"));
            return answer;
        };
    }

    void TearDown() override { effects.reset(); }

    void clickAddCard()
    {
        const auto p = effects->getLayout().addCardArea.getCentre();
        effects->mouseDown (mouseAt (*effects, p));
    }

    // An effect the host knows but cannot load (its bundle does not exist).
    void addUnloadableEffect()
    {
        juce::PluginDescription d;
        d.name = "Missing Reverb";
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("velmora-missing").getChildFile ("Missing Reverb.vst3").getFullPathName();
        d.uniqueId = 0x5eed;
        d.isInstrument = false;
        editor->getPluginHost().knownPlugins.addType (d);
    }

    std::unique_ptr<EffectsWorkspaceComponent> effects;
    juce::StringArray menus;
    int answer = 0;
};

TEST_F (EffectsAddCardTest, WithoutEffectPluginsBothPagesShowTheAlert)
{
    for (const bool master : { false, true })
    {
        SCOPED_TRACE (master ? "master" : "track");
        effects->showMaster = master;
        clickAddCard();
        pump (50);
        auto* window = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "No Effect Plugins");
        window->exitModalState (0);
        pump (50);
    }
    EXPECT_TRUE (menus.isEmpty());
}

TEST_F (EffectsAddCardTest, TrackAndMasterMenus)
{
    addUnloadableEffect();

    // Track page: the track menu; choosing the effect tries to load it into the selected track.
    answer = 1;
    clickAddCard();
    ASSERT_EQ (menus.size(), 1);
    EXPECT_EQ (menus[0], "Insert Effect Plugin|Missing Reverb|Scan / Plugin Manager");
    ASSERT_EQ (alerts.size(), 1);
    EXPECT_TRUE (alerts[0].startsWith ("Load Failed|Could not load Missing Reverb:\n")) << alerts[0];
    EXPECT_TRUE (std::as_const (song()).tracks[0].fxChain.empty());

    // No valid track: no menu.
    editor->selectTrack (-1);
    clickAddCard();
    EXPECT_EQ (menus.size(), 1);

    // Master page: the master menu; the slot is added without an undo step.
    effects->showMaster = true;
    clickAddCard();
    ASSERT_EQ (menus.size(), 2);
    EXPECT_EQ (menus[1], "Insert Master Effect|Missing Reverb|Scan / Plugin Manager");
    ASSERT_EQ (std::as_const (song()).masterFxChain.size(), 1u);
    EXPECT_EQ (std::as_const (song()).masterFxChain[0].pluginName, "Missing Reverb");
    EXPECT_TRUE (steps().isEmpty());

    // A dismissed menu adds nothing.
    answer = 0;
    clickAddCard();
    EXPECT_EQ (std::as_const (song()).masterFxChain.size(), 1u);
}

// The fixture gain effect, added through the "Add Effect" card of the lower panel's Effects page
// at the main window's default size: the built-in cards fill the row, so the new card lies past
// its visible end until the row scrolls to it.
TEST_F (EffectsAddCardTest, TheAddedCardIsScrolledIntoView)
{
   #ifdef VELMORA_FIXTURE_VST3_DIR
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Gain.vst3").getFullPathName());
   #else
    juce::OwnedArray<juce::PluginDescription> found;
   #endif
    if (found.size() != 1)
        GTEST_SKIP() << "fixture gain effect not built";
    editor->getPluginHost().knownPlugins.addType (*found[0]);

    editor->setSize (1280, 800);
    editor->showLowerPanelPage (2);
    auto& shown = editor->getLowerPanel()->getEffects();
    ASSERT_TRUE (shown.isVisible());
    answer = 1;

    struct Case { bool master; int inserts; const char* png; };
    for (const auto c : { Case { false, 0, "effects-added-track-card.png" }, Case { false, 2, "effects-added-track-card-third.png" },
                          Case { true, 3, "effects-added-master-card.png" } })
    {
        SCOPED_TRACE (c.png);
        shown.showMaster = c.master;
        shown.scrollX = 0;
        auto& chain = c.master ? song().masterFxChain : song().tracks[0].fxChain;
        chain.clear();
        for (int i = 0; i < c.inserts; ++i)
            chain.push_back (slot ("missing-" + juce::String (i), "Absent " + juce::String (i)));
        editor->projectChanged (true);
        ASSERT_TRUE (waitForIdle());
        shown.resized();

        const int builtIns = c.master ? 2 : 4;
        const int index = builtIns + c.inserts;
        ASSERT_GT (shown.getCardBounds (index).getRight(), shown.getLayout().viewport.getRight())
            << "the row shows the new card's place already; the case proves nothing";

        shown.mouseDown (mouseAt (shown, shown.getLayout().addCardArea.getCentre()));
        ASSERT_TRUE (waitForIdle());
        ASSERT_EQ ((int) std::as_const (chain).size(), c.inserts + 1) << alerts.joinIntoString ("\n");
        EXPECT_EQ (std::as_const (chain).back().pluginName, found[0]->name);
        ASSERT_EQ (shown.getCardCount(), index + 1);

        const auto card = shown.getCardBounds (index);
        const auto viewport = shown.getLayout().viewport;
        EXPECT_TRUE (viewport.contains (card)) << card.toString() << " outside " << viewport.toString();
        EXPECT_TRUE (shown.horizontalBar.isVisible());

        // The picture: the new card's "on" switch (amber pill, left of its knob) is drawn where
        // the card is, inside the row.
        const auto image = snapshot (shown);
        savePng (image, c.png);
        const auto pill = image.getPixelAt (card.getX() + 70, card.getY() + 54);
        EXPECT_GT (pill.getRed(), 170) << pill.toString();
        EXPECT_GT (pill.getRed(), pill.getBlue() + 70) << pill.toString();
        // The card's title in white-ish pixels.
        int bright = 0;
        for (int y = card.getY() + 10; y < card.getY() + 26; ++y)
            for (int x = card.getX() + 10; x < card.getRight() - 30; ++x)
                bright += image.getPixelAt (x, y).getBrightness() > 0.8f ? 1 : 0;
        EXPECT_GT (bright, 20);
    }
}
} // namespace velmora::test
