// Small texts that showed English where the table translates, each opened by the editor's own
// call in German and Russian: the track colour picker's slider names and the instrument
// collection made when none existed. Every expected text is the table file's cell.
#include "../editor/EditorTestSupport.h"
#include "TableTexts.h"
#include "../i18n_ui/DrawnGlyphs.h"

#include "editors/ArrangementComponent.h"
#include "editors/TimelineComponent.h"
#include "i18n/tools/UiTextTableFile.h"
#include "panels/InspectorComponent.h"

using namespace velmora::test;

namespace small_texts
{
juce::String tableCell (const char* english, UiLanguage language)
{
    return velmora::test::tableText (english, language);
}

juce::Component* findNamed (juce::Component& root, const juce::String& name)
{
    if (root.getName() == name)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findNamed (*child, name))
            return found;
    return nullptr;
}

class SmallTexts : public EditorTest, public ::testing::WithParamInterface<UiLanguage>
{
};

TEST_P (SmallTexts, ColourPickerAndDefaultCollectionSpeakTheLanguage)
{
    const auto language = GetParam();
    setLanguage (language);
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    juce::DocumentWindow window ("Velmora", juce::Colours::black, 0);
    window.setContentNonOwned (editor.get(), false);
    window.setBounds (0, 0, 1400, 900);
    window.setVisible (true);

    // The colour picker of track 1's header: its sliders are drawn with their names.
    editor->getTimeline()->getArrangement().showTrackColourPicker (0);
    juce::Component* picker = nullptr;
    EXPECT_TRUE (pumpUntil ([&] { return (picker = findNamed (window, "TrackColourSelector")) != nullptr && picker->isShowing(); }, 10000));
    if (picker != nullptr)
    {
        const auto drawn = paintRecorded (*picker);
        for (const auto* name : { "red", "green", "blue" })
        {
            const auto shown = tableCell (name, language) + ":";
            EXPECT_TRUE (findDrawn (drawn, shown).has_value()) << "the colour picker does not draw \"" << shown << "\"";
            EXPECT_FALSE (findDrawn (drawn, juce::String (name) + ":").has_value()) << "the colour picker draws \"" << name << ":\"";
        }
    }
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pump (100);

    // The collection every store starts with.
    auto* inspector = editor->getInspector();
    ASSERT_NE (inspector, nullptr);
    inspector->refreshCollectionCombo();
    ASSERT_GT (inspector->collectionBox.getNumItems(), 0);
    EXPECT_EQ (inspector->collectionBox.getItemText (0), tableCell ("Default", language));

    window.clearContentComponent();
}

INSTANTIATE_TEST_SUITE_P (GermanAndRussian, SmallTexts, ::testing::Values (UiLanguage::German, UiLanguage::Russian),
                          [] (const ::testing::TestParamInfo<UiLanguage>& info) { return info.param == UiLanguage::German ? std::string ("German") : std::string ("Russian"); });
} // namespace small_texts
