// The prompt editor's font rule and its empty look with the placeholder, in English and Japanese.
#include "ai/panel/AIPanelComponent.h"
#include "ui/Theme.h"

#include "../ui/UiTestSupport.h"

namespace
{
using namespace velmora::test;

class PromptEditorSetup : public UiTest
{
};

TEST_F (PromptEditorSetup, FontSizeRule)
{
    AIPanelComponent::PromptEditor editor;
    struct Case { float size; float height; };
    for (const auto& c : { Case { 0.0f, 16.0f }, Case { -3.0f, 16.0f }, Case { 12.0f, 14.0f }, Case { 40.0f, 28.0f },
                           Case { 17.5f, 17.5f }, Case { 14.0f, 14.0f }, Case { 28.0f, 28.0f } })
    {
        configurePromptEditor (editor, c.size);
        EXPECT_FLOAT_EQ (editor.getFont().getHeight(), c.height) << c.size;
        applyPromptEditorFontSize (editor, c.size);
        EXPECT_FLOAT_EQ (editor.getFont().getHeight(), c.height) << c.size;
    }
    // The transcript's face: the UI font of the current language.
    EXPECT_EQ (editor.getFont().getTypefaceName(), localizedUiFont (16.0f).getTypefaceName());
    EXPECT_FALSE (editor.getFont().isBold());

    // Text typed before a size change takes the new size too.
    editor.setText ("abc");
    applyPromptEditorFontSize (editor, 20.0f);
    EXPECT_FLOAT_EQ (editor.getFont().getHeight(), 20.0f);
    EXPECT_TRUE ((bool) editor.getProperties()["flatPromptEditor"]);
    EXPECT_FALSE (editor.getReturnKeyStartsNewLine());
    EXPECT_TRUE (editor.isMultiLine());
}

TEST_F (PromptEditorSetup, StoredSizeRuleIgnoresTheOldKey)
{
    juce::PropertySet settings;
    settings.setValue ("ui.promptFontSize4", 11);
    EXPECT_FLOAT_EQ (readPromptFontSize (settings), 16.0f) << "the old key alone";
    for (const auto& [stored, read] : { std::pair { 24.0, 24.0f }, { 99.0, 28.0f }, { 9.0, 14.0f }, { 0.0, 16.0f }, { -5.0, 16.0f } })
    {
        settings.setValue ("ui.promptFontSize5", stored);
        EXPECT_FLOAT_EQ (readPromptFontSize (settings), read) << stored;
    }
    settings.removeValue ("ui.promptFontSize5");
    EXPECT_FLOAT_EQ (readPromptFontSize (settings), 16.0f) << "removed";
}

TEST_F (PromptEditorSetup, EmptyEditorShowsThePlaceholder)
{
    for (const auto language : { UiLanguage::English, UiLanguage::Japanese })
    {
        setLanguage (language);
        AIPanelComponent::PromptEditor editor;
        configurePromptEditor (editor, 16.0f);
        EXPECT_EQ (editor.getTextToShowWhenEmpty(), language == UiLanguage::English ? juce::String ("Describe a song, edit, or arrangement...")
                                                                                     : juce::String (juce::CharPointer_UTF8 ("曲、編集、アレンジを入力...")));
        editor.setBounds (0, 0, 360, 64);
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
        savePng (image, juce::String ("prompt-editor-empty-") + (language == UiLanguage::English ? "en" : "ja") + ".png");

        // The placeholder's light grey is drawn on the dark background.
        int light = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                    ++light;
        EXPECT_GT (light, 20);
        EXPECT_EQ (image.getPixelAt (image.getWidth() / 2, image.getHeight() - 4).getARGB(), 0xff0e0e10u);
    }
}
} // namespace
