// Insert plug-ins whose bundle was deleted after the scan: the "Load Failed" alert of the "Add
// Effect" pick, the message of a song's open and the cards of the slots that could not load. The
// expected words are read from the translation table file, not from the lookup under test.
#include "WorkspaceTestSupport.h"
#include "HostedCalls.h"
#include "TableTexts.h"

#include "audio/AudioEngine.h"
#include "audio/TrackProcessor.h"
#include "i18n/tools/UiTextTableFile.h"
#include "panels/workspaces/EffectsWorkspaceComponent.h"
#include "panels/workspaces/LowerPanelComponent.h"
#include "plugins/PluginHost.h"

namespace velmora::test
{
namespace
{
juce::PluginDescription scanBundle (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    return found.size() == 1 ? *found[0] : juce::PluginDescription();
}
} // namespace

class MissingEffectPluginTest : public WorkspaceTest
{
protected:
    void SetUp() override
    {
       #ifdef VELMORA_FIXTURE_VST3_DIR
        const juce::File installed (juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Gain.vst3"));
        gain = scanBundle (installed);
        // A second installation of the same bundle, scanned and then deleted as a user deletes it.
        const auto copy = appData.folder().getChildFile ("other-plugins").getChildFile (installed.getFileName());
        if (gain.name.isNotEmpty() && copy.getParentDirectory().createDirectory() && installed.copyDirectoryTo (copy))
            gone = scanBundle (copy);
        gonePath = copy.getFullPathName();
        copy.deleteRecursively();
       #endif
        if (gain.name.isEmpty() || gone.name.isEmpty())
            GTEST_SKIP() << "fixture gain effect not built";
        WorkspaceTest::SetUp();
        editor->setSize (1280, 800);
        editor->showLowerPanelPage (2);
    }

    void TearDown() override { setLanguage (UiLanguage::English); }

    EffectsWorkspaceComponent& shown() { return editor->getLowerPanel()->getEffects(); }

    juce::PluginDescription gain, gone;
    juce::String gonePath;
};

// Picked from the "Add Effect" menu, the deleted plug-in's alert names its file in the user's
// language, and no slot is added.
TEST_F (MissingEffectPluginTest, LoadFailedNamesTheMissingFile)
{
    editor->getPluginHost().knownPlugins.addType (gone);
    editor->answerPopupMenu = [] (const juce::PopupMenu&) { return 1; };
    for (const auto language : { UiLanguage::English, UiLanguage::German, UiLanguage::Spanish })
    {
        SCOPED_TRACE ((int) language);
        setLanguage (language);
        alerts.clear();
        shown().mouseDown (mouseAt (shown(), shown().getLayout().addCardArea.getCentre()));
        ASSERT_EQ (alerts.size(), 1);
        const auto expected = tableText ("Load Failed", language) + "|" + tableText ("Could not load ", language) + gone.name
                              + ":\n" + tableText ("The plug-in's file is missing:", language) + "\n" + gonePath;
        EXPECT_EQ (alerts[0], expected);
        EXPECT_FALSE (alerts[0].contains ("No compatible plug-in format"));
        EXPECT_TRUE (std::as_const (song()).tracks[0].fxChain.empty());
    }
}

// A song with an installed insert, a deleted one on the same track and an unknown one on the
// master: the open says once which two are missing, and their cards are not lit.
TEST_F (MissingEffectPluginTest, OpenNamesTheMissingInsertsAndTheirCardsAreNotLoaded)
{
    auto& host = editor->getPluginHost();
    host.knownPlugins.addType (gain);
    host.knownPlugins.addType (gone);

    MusicProject project;
    project.tracks[0].name = "Guitar";
    auto insert = [] (const juce::PluginDescription& d, const juce::String& name)
    {
        FxSlot s;
        s.pluginId = d.createIdentifierString();
        s.pluginName = name;
        return s;
    };
    project.tracks[0].fxChain = { insert (gain, "Velmora Test Gain"), insert (gone, "Deleted Gain") };
    project.masterFxChain = { slot ("VST3-Nowhere Limiter-1a2b3c4d-5e6f7a8b", "Nowhere Limiter") };
    project.normaliseTabs();
    const auto file = appData.folder().getChildFile ("missing-inserts.vlmx");
    ASSERT_TRUE (file.replaceWithText (project.toJsonText()));

    setLanguage (UiLanguage::German);
    alerts.clear();
    ASSERT_TRUE (editor->openProjectFile (file, false));
    ASSERT_TRUE (pumpUntil ([this] { return ! editor->isProjectLoadInProgress() && ! editor->isRebuildPending(); }, 20000));
    pump (100);

    ASSERT_EQ (alerts.size(), 1) << alerts.joinIntoString ("\n");
    const auto expected = tableText ("Effect Plug-ins Missing", UiLanguage::German) + "|"
                          + tableText ("These effect plug-ins of the song are not installed or their files are missing, so they are not loaded:",
                                       UiLanguage::German)
                          + "\nGuitar: Deleted Gain\n" + tableText ("Master", UiLanguage::German) + ": Nowhere Limiter";
    EXPECT_EQ (alerts[0], expected);

    editor->selectTrack (0);
    auto& effects = shown();
    effects.showMaster = false;
    effects.setSize (1200, 200); // every card in view
    auto* processor = editor->getAudioEngine().getTrackProcessor (0);
    ASSERT_NE (processor, nullptr);
    ASSERT_NE (instanceOf (processor->getInsertEffectPlugin (0)), nullptr) << "the installed insert is loaded";
    EXPECT_TRUE (effects.isInsertLoaded (0));
    EXPECT_FALSE (effects.isInsertLoaded (1));

    // The loaded card is framed amber with its switch on; the deleted one's frame and switch are
    // grey and it says in red that it is not loaded.
    const auto image = snapshot (effects);
    savePng (image, "effects-missing-insert.png");
    const auto amber = [] (juce::Colour c) { return c.getRed() > 150 && c.getRed() > c.getBlue() + 70; };
    const auto reddish = [] (juce::Colour c) { return c.getRed() > 200 && c.getGreen() < 150; };
    const auto loaded = effects.getCardBounds (4), missing = effects.getCardBounds (5);
    ASSERT_TRUE (effects.getLayout().viewport.contains (missing));
    // The frame's top edge: warm when lit, neutral grey when not.
    const auto warmth = [&image] (juce::Rectangle<int> card)
    {
        const auto c = image.getPixelAt (card.getCentreX(), card.getY());
        return (int) c.getRed() - (int) c.getBlue();
    };
    EXPECT_GT (warmth (loaded), 30);
    EXPECT_LT (warmth (missing), 10);
    EXPECT_TRUE (amber (image.getPixelAt (loaded.getX() + 70, loaded.getY() + 54)));
    EXPECT_FALSE (amber (image.getPixelAt (missing.getX() + 70, missing.getY() + 54)));
    int red = 0;
    for (int y = missing.getY() + 27; y < missing.getY() + 41; ++y)
        for (int x = missing.getX() + 10; x < missing.getRight() - 10; ++x)
            red += reddish (image.getPixelAt (x, y)) ? 1 : 0;
    EXPECT_GT (red, 15);

    // The master page's unknown insert likewise.
    effects.showMaster = true;
    EXPECT_FALSE (effects.isInsertLoaded (0));

    // Opening the song again says it again, once.
    alerts.clear();
    ASSERT_TRUE (editor->openProjectFile (file, false));
    ASSERT_TRUE (pumpUntil ([this] { return ! editor->isProjectLoadInProgress() && ! editor->isRebuildPending(); }, 20000));
    pump (100);
    EXPECT_EQ (alerts.size(), 1);
}
} // namespace velmora::test
