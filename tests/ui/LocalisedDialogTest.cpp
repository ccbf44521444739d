// The unsaved-changes dialog in every interface language: texts come from the translation table
// (Japanese from the call site), and a snapshot of each is saved for review.
#include "UiTestSupport.h"

#include "app/ui/MainWindow.h"
#include "export/ui/UnsavedChangesDialog.h"

using velmora::test::UiTest;

namespace
{
class LocalisedDialogTest : public UiTest
{
};

class UnsavedEditor final : public juce::Component, public MainWindowContent
{
public:
    void capturePluginStatesIntoProject() override {}
    bool hasUnsavedChanges() override { return true; }
    juce::File getProjectFile() const override { return juce::File ("/tmp/Demo Song.vlmx"); }
    bool saveProject() override { return true; }
    void writeCrashRecoveryFileNow() override {}
};

UnsavedChangesDialog* findDialog (juce::Component& window)
{
    for (auto* child : window.getChildren())
        if (auto* dialog = dynamic_cast<UnsavedChangesDialog*> (child))
            return dialog;
    return nullptr;
}

} // namespace

TEST_F (LocalisedDialogTest, UnsavedChangesDialogSpeaksEveryLanguage)
{
    struct Case
    {
        UiLanguage language;
        const char* file;
        const char* title;
        const char* save;
    };
    const Case cases[] {
        { UiLanguage::English, "en", "Unsaved Changes", "Save" },
        { UiLanguage::Japanese, "ja", "未保存の変更", "保存" },
        { UiLanguage::ChineseSimplified, "zh-cn", nullptr, nullptr },
        { UiLanguage::Korean, "ko", nullptr, nullptr },
        { UiLanguage::Spanish, "es", nullptr, nullptr },
        { UiLanguage::French, "fr", nullptr, nullptr },
        { UiLanguage::German, "de", nullptr, nullptr },
        { UiLanguage::Portuguese, "pt", nullptr, nullptr },
        { UiLanguage::Russian, "ru", nullptr, nullptr },
        { UiLanguage::ChineseTraditional, "zh-tw", nullptr, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        setLanguage (c.language);

        MainWindow window ("Velmora  test", std::make_unique<UnsavedEditor>(), false);
        int quits = 0;
        window.quitApplication = [&] { ++quits; };
        window.closeButtonPressed();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        auto* dialog = findDialog (window);
        ASSERT_NE (dialog, nullptr);

        const auto title = dialog->getTexts().title;
        const juce::StringArray buttons { dialog->getCancelButton().getButtonText(), dialog->getDiscardButton().getButtonText(),
                                          dialog->getSaveButton().getButtonText() };
        if (c.title != nullptr)
        {
            EXPECT_EQ (title, juce::String::fromUTF8 (c.title));
            EXPECT_TRUE (buttons.contains (juce::String::fromUTF8 (c.save)));
        }
        else
        {
            // Every other language shows its table cell, never the English key.
            EXPECT_NE (title, "Unsaved Changes");
            EXPECT_FALSE (buttons.contains ("Save"));
            EXPECT_FALSE (buttons.contains ("Discard"));
            EXPECT_FALSE (buttons.contains ("Cancel"));
            EXPECT_TRUE (title.isNotEmpty());
        }

        savePng (dialog->createComponentSnapshot (dialog->cardBounds()), juce::String ("unsaved-dialog-") + c.file + ".png");

        dialog->exitModalState (0); // cancel: the window stays
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        EXPECT_EQ (quits, 0);
    }
}
