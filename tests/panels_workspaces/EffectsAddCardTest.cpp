#include "WorkspaceTestSupport.h"

#include "panels/workspaces/EffectsWorkspaceComponent.h"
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
} // namespace velmora::test
