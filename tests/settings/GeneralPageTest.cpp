#include "SettingsTestSupport.h"

#include "audio/TransportState.h"
#include "export/ProjectBackupManager.h"
#include "platform/FallbackTypeface.h"
#include "ui/Theme.h"

using namespace velmora::test;

namespace
{
class GeneralPage : public SettingsTest
{
protected:
    std::unique_ptr<DisplaySettingsPage> makePage()
    {
        auto page = std::make_unique<DisplaySettingsPage> (editor.get());
        page->setSize (900, 900);
        page->reloadAiPanel = [this] (AIPanelComponent& panel) { ++reloads[&panel]; };
        return page;
    }

    static juce::ComboBox& box (juce::Component& page, const char* id)
    {
        auto* found = findChild<juce::ComboBox> (page, id);
        EXPECT_NE (found, nullptr) << id;
        return *found;
    }

    static juce::StringArray itemTexts (juce::ComboBox& combo)
    {
        juce::StringArray texts;
        for (int i = 0; i < combo.getNumItems(); ++i)
            texts.add (combo.getItemText (i));
        return texts;
    }

    std::map<AIPanelComponent*, int> reloads;
};
} // namespace

TEST_F (GeneralPage, ShowsStoredValuesClampedAndWritesNothingWhileOpening)
{
    struct Case
    {
        const char* name;
        std::function<void (juce::PropertiesFile&)> stored;
        int liveAutosave;
        const char* chat; const char* prompt; const char* history; const char* end; const char* autosave;
        int storeMaximum;
    };
    const auto nothing = [] (juce::PropertiesFile&) {};
    const Case cases[] = {
        { "nothing", nothing, 30, "16", "16", "50", "Stop and return to the start", "30 min", 50 },
        { "fractional sizes", [] (auto& s) { s.setValue ("ui.chatFontSize4", 13.7); s.setValue ("ui.promptFontSize5", -3); }, 30,
          "13", "16", "50", "Stop and return to the start", "30 min", 50 },
        { "large sizes", [] (auto& s) { s.setValue ("ui.chatFontSize4", 25); s.setValue ("ui.promptFontSize5", 30); }, 30,
          "20", "28", "50", "Stop and return to the start", "30 min", 50 },
        { "small sizes", [] (auto& s) { s.setValue ("ui.chatFontSize4", 0.0); s.setValue ("ui.promptFontSize5", 10); }, 30,
          "11", "14", "50", "Stop and return to the start", "30 min", 50 },
        { "odd history", [] (auto& s) { s.setValue ("backup.maxPerProject", 37); }, 30, "16", "16", "37", "Stop and return to the start", "30 min", 37 },
        { "tiny history", [] (auto& s) { s.setValue ("backup.maxPerProject", 3); }, 30, "16", "16", "5", "Stop and return to the start", "30 min", 5 },
        { "huge history", [] (auto& s) { s.setValue ("backup.maxPerProject", 1000); }, 30, "16", "16", "500", "Stop and return to the start", "30 min", 500 },
        { "end 0", [] (auto& s) { s.setValue ("transport.endBehaviour", 0); }, 30, "16", "16", "50", "Stop at the end", "30 min", 50 },
        { "end 7", [] (auto& s) { s.setValue ("transport.endBehaviour", 7); }, 30, "16", "16", "50", "Stop and return to the start", "30 min", 50 },
        { "live autosave 7", nothing, 7, "16", "16", "50", "Stop and return to the start", "30 min", 50 },
        { "live autosave off", nothing, 0, "16", "16", "50", "Stop and return to the start", "Off", 50 },
        { "live autosave 15", nothing, 15, "16", "16", "50", "Stop and return to the start", "15 min", 50 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settingsPath().deleteFile();
        store (c.stored);
        editor->getBackupManager().setMaxBackupsPerProject (ProjectBackupManager::defaultBackups);
        editor->autosaveMinutes = c.liveAutosave;
        const bool existed = settingsPath().existsAsFile();
        const auto before = settingsPath().loadFileAsString();

        auto page = makePage();
        pump (300); // longer than the writers' save delay

        EXPECT_EQ (box (*page, "chatFontSize").getText(), c.chat);
        EXPECT_EQ (box (*page, "promptFontSize").getText(), c.prompt);
        EXPECT_EQ (box (*page, "historyCopies").getText(), c.history);
        EXPECT_EQ (box (*page, "endBehaviour").getText(), c.end);
        EXPECT_EQ (box (*page, "unifiedAutosaveInterval").getText(), c.autosave);
        EXPECT_EQ (editor->getBackupManager().getMaxBackupsPerProject(), c.storeMaximum) << "handed to the store";
        EXPECT_EQ (editor->autosaveMinutes, c.liveAutosave);

        EXPECT_EQ (settingsPath().existsAsFile(), existed);
        EXPECT_EQ (settingsPath().loadFileAsString(), before) << "opening the page writes nothing";
    }

    // Defaults: the system language's Auto item and the toggle on; an odd history count is
    // listed after the standard ones.
    settingsPath().deleteFile();
    store ([] (auto& s) { s.setValue ("backup.maxPerProject", 37); });
    auto page = makePage();
    EXPECT_EQ (box (*page, "interfaceLanguage").getText(), "Auto (" + uiLanguageDisplayName (detectSystemUiLanguage()) + ")");
    EXPECT_TRUE (findChild<juce::ToggleButton> (*page, "generalAutoResume")->getToggleState());
    EXPECT_EQ (itemTexts (box (*page, "historyCopies")), juce::StringArray ({ "10", "20", "30", "50", "100", "200", "500", "37" }));
}

// The stored limit reaches the backup store when the editor starts, before any settings page opens.
TEST_F (GeneralPage, StoredBackupLimitHoldsFromStartUp)
{
    struct Case { const char* name; std::function<void (juce::PropertiesFile&)> stored; int expected; };
    const Case cases[] = {
        { "nothing stored", [] (juce::PropertiesFile&) {}, ProjectBackupManager::defaultBackups },
        { "odd limit", [] (auto& s) { s.setValue ("backup.maxPerProject", 37); }, 37 },
        { "below the range", [] (auto& s) { s.setValue ("backup.maxPerProject", 3); }, 5 },
        { "above the range", [] (auto& s) { s.setValue ("backup.maxPerProject", 1000); }, 500 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor.reset();
        settingsPath().deleteFile();
        store (c.stored);
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        EXPECT_EQ (editor->getBackupManager().getMaxBackupsPerProject(), c.expected);
    }
}

TEST_F (GeneralPage, StoredLanguageAndToggleAreShown)
{
    store ([] (auto& s) { s.setValue ("ui.language", "  Japanese "); s.setValue ("project.autoResumeExplicit", false); });
    auto page = makePage();
    EXPECT_EQ (box (*page, "interfaceLanguage").getText(), juce::String::fromUTF8 ("日本語"));
    EXPECT_FALSE (findChild<juce::ToggleButton> (*page, "generalAutoResume")->getToggleState());

    store ([] (auto& s) { s.setValue ("ui.language", "   "); });
    EXPECT_EQ (box (*makePage(), "interfaceLanguage").getSelectedId(), 1) << "blank is Auto";
}

TEST_F (GeneralPage, DisplayChangesWriteAllThreeKeysAndReloadEveryPanel)
{
    auto page = makePage();
    const auto panels = editor->getAiPanels();
    ASSERT_FALSE (panels.empty());
    const auto firstNote = juce::String ("A new language applies everywhere after restarting Velmora.");
    ASSERT_NE (findLabel (*page, firstNote), nullptr);

    box (*page, "chatFontSize").setSelectedId (18, juce::sendNotificationSync);
    EXPECT_EQ (stored ("ui.chatFontSize4"), "18");
    EXPECT_EQ (stored ("ui.promptFontSize5"), "16");
    EXPECT_EQ (stored ("ui.language"), "Auto");
    EXPECT_NE (findLabel (*page, firstNote), nullptr) << "a size change keeps the note";
    for (auto* panel : panels)
        EXPECT_EQ (reloads[panel], 1);
    EXPECT_EQ (fileMode (settingsPath()), 0600);

    box (*page, "interfaceLanguage").setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (stored ("ui.language"), "Japanese");
    EXPECT_EQ (stored ("ui.chatFontSize4"), "18");
    EXPECT_NE (findLabel (*page, "Saved. Restart Velmora to apply the language everywhere."), nullptr);
    EXPECT_EQ (currentUiLanguage(), UiLanguage::English) << "the running interface keeps its language";
    EXPECT_EQ (uiText ("Settings", "設定"), "Settings");
    for (auto* panel : panels)
        EXPECT_EQ (reloads[panel], 2);
    EXPECT_EQ (fileMode (settingsPath()), 0600);
}

TEST_F (GeneralPage, StartupAndPlaybackControlsStoreTheirSettings)
{
    auto page = makePage();

    auto* toggle = findChild<juce::ToggleButton> (*page, "generalAutoResume");
    toggle->setToggleState (false, juce::dontSendNotification);
    toggle->onClick();
    EXPECT_EQ (stored ("project.autoResume"), "0");
    EXPECT_EQ (stored ("project.autoResumeExplicit"), "0");
    toggle->setToggleState (true, juce::dontSendNotification);
    toggle->onClick();
    EXPECT_EQ (stored ("project.autoResume"), "1");
    EXPECT_EQ (stored ("project.autoResumeExplicit"), "1");

    box (*page, "unifiedAutosaveInterval").setSelectedId (1000, juce::sendNotificationSync);
    EXPECT_EQ (editor->autosaveMinutes, 0);
    EXPECT_EQ (stored ("project.autosaveMinutes"), "0");
    box (*page, "unifiedAutosaveInterval").setSelectedId (15, juce::sendNotificationSync);
    EXPECT_EQ (editor->autosaveMinutes, 15);
    EXPECT_EQ (stored ("project.autosaveMinutes"), "15");

    box (*page, "historyCopies").setSelectedId (200, juce::sendNotificationSync);
    EXPECT_EQ (editor->getBackupManager().getMaxBackupsPerProject(), 200);
    EXPECT_EQ (stored ("backup.maxPerProject"), "200");

    box (*page, "endBehaviour").setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (editor->getTransport().endBehaviour.load(), 1);
    EXPECT_EQ (stored ("transport.endBehaviour"), "1");
    box (*page, "endBehaviour").setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (editor->getTransport().endBehaviour.load(), 2);
    EXPECT_EQ (stored ("transport.endBehaviour"), "2");

    EXPECT_EQ (fileMode (settingsPath()), 0600);
    EXPECT_NE (findLabel (*page, "History folder: " + editor->getBackupManager().backupFolder().getFullPathName()), nullptr);
}

TEST_F (GeneralPage, SetAutosaveMinutesClampsAndStores)
{
    const struct { int given; int kept; } cases[] = { { -5, 0 }, { 0, 0 }, { 45, 45 }, { 240, 240 }, { 1000, 240 } };
    for (const auto& c : cases)
    {
        editor->setAutosaveMinutes (c.given);
        EXPECT_EQ (editor->autosaveMinutes, c.kept) << c.given;
        EXPECT_EQ (stored ("project.autosaveMinutes"), juce::String (c.kept)) << c.given;
    }
}

TEST_F (GeneralPage, UnitsFollowTheLanguageAndSnapshots)
{
    {
        auto settings = std::make_unique<SettingsComponent> (editor.get(), -1, false);
        auto& page = *findChild<DisplaySettingsPage> (*settings, "generalSettings");
        EXPECT_EQ (box (page, "chatFontSize").getText(), "16");
        EXPECT_EQ (box (page, "historyCopies").getText(), "50");
        // The window's look draws each label in the font its style gave it.
        auto& lookAndFeel = page.getLookAndFeel();
        auto* heading = findLabel (page, "Display");
        ASSERT_NE (heading, nullptr);
        EXPECT_EQ (lookAndFeel.getLabelFont (*heading).getHeight(), 20.0f);
        EXPECT_TRUE (lookAndFeel.getLabelFont (*heading).isBold());
        EXPECT_EQ (lookAndFeel.getLabelFont (*findLabel (page, "Chat text size")).getHeight(), 18.0f);
        juce::Label plain;
        EXPECT_EQ (lookAndFeel.getLabelFont (plain).getHeight(), 18.0f);
        savePng (settings->createComponentSnapshot (settings->getLocalBounds(), true, 1.0f), "settings-general-en.png");
    }

    setLanguage (UiLanguage::Japanese);
    auto settings = std::make_unique<SettingsComponent> (editor.get(), -1, false);
    auto& page = *findChild<DisplaySettingsPage> (*settings, "generalSettings");
    EXPECT_EQ (box (page, "chatFontSize").getText(), juce::String::fromUTF8 ("16 ポイント"));
    EXPECT_EQ (box (page, "promptFontSize").getText(), juce::String::fromUTF8 ("16 ポイント"));
    EXPECT_EQ (box (page, "historyCopies").getText(), juce::String::fromUTF8 ("50 件"));
    EXPECT_EQ (box (page, "unifiedAutosaveInterval").getText(), juce::String::fromUTF8 ("30 分"));
    EXPECT_NE (findLabel (*settings, juce::String::fromUTF8 ("設定")), nullptr);
    savePng (settings->createComponentSnapshot (settings->getLocalBounds(), true, 1.0f), "settings-general-ja.png");
}

TEST_F (GeneralPage, LanguageListAndTextFieldsDrawEveryScript)
{
    // Korean, Simplified and Traditional Chinese, Japanese and Latin in one line.
    const auto mixed = juce::String::fromUTF8 ("한국어 입력 · 简体中文输入 · 繁體中文輸入 · 日本語の入力 · Latin input");

    struct Case
    {
        UiLanguage language;
        const char* name;
    };
    for (const auto c : { Case { UiLanguage::English, "en" }, Case { UiLanguage::Japanese, "ja" }, Case { UiLanguage::Korean, "ko" },
                          Case { UiLanguage::ChineseSimplified, "zh-hans" }, Case { UiLanguage::ChineseTraditional, "zh-hant" } })
    {
        SCOPED_TRACE (c.name);
        setLanguage (c.language);
        auto settings = std::make_unique<SettingsComponent> (editor.get(), -1, false);
        settings->setSize (1100, 800);
        auto& page = *findChild<DisplaySettingsPage> (*settings, "generalSettings");
        auto& languages = box (page, "interfaceLanguage");
        auto& lookAndFeel = page.getLookAndFeel();

        // Every language name and the mixed text are drawn with glyphs, in the fonts of the list
        // and of a text field, through the faces drawing uses.
        juce::TextEditor field;
        field.setLookAndFeel (&lookAndFeel);
        field.setFont (localizedUiFont (18.0f));
        const auto fonts = { lookAndFeel.getPopupMenuFont(), lookAndFeel.getComboBoxFont (languages), field.getFont(),
                             localizedUiFont (15.0f, juce::Font::bold) };
        for (const auto& font : fonts)
        {
            auto typeface = font.getTypefacePtr();
            ASSERT_NE (typeface, nullptr);
            for (const auto& text : { mixed, itemTexts (languages).joinIntoString ("") })
                for (auto p = text.getCharPointer(); ! p.isEmpty();)
                    if (const auto ch = p.getAndAdvance(); ! juce::CharacterFunctions::isWhitespace (ch))
                        EXPECT_TRUE (Platform::typefaceHasGlyph (*typeface, ch)) << juce::String::charToString (ch);
        }

        // Snapshots to look at: the open language list and a text field holding every script.
        settings->addToDesktop (0);
        settings->setVisible (true);
        settings->toFront (true);
        for (int i = 0; i < 100 && ! juce::Process::isForegroundProcess(); ++i)
            pump (10); // a menu of a background window closes at once
        languages.showPopup();
        juce::Component::SafePointer<juce::Component> menu;
        ASSERT_TRUE (pumpUntil ([&menu, &settings]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* comp = juce::Desktop::getInstance().getComponent (i); comp != settings.get() && comp->getName() == "menu" && comp->isShowing())
                    menu = comp;
            return menu != nullptr;
        }));
        pump (100);
        ASSERT_NE (menu.getComponent(), nullptr) << "the list closed by itself";
        menu->setAlpha (1.0f); // menus fade in
        savePng (menu->createComponentSnapshot (menu->getLocalBounds()), juce::String ("language-list-") + c.name + ".png");
        juce::PopupMenu::dismissAllActiveMenus();
        pump (50);

        field.setBounds (0, 0, 900, 44);
        field.setText (mixed);
        savePng (field.createComponentSnapshot (field.getLocalBounds()), juce::String ("text-field-scripts-") + c.name + ".png");
        field.setLookAndFeel (nullptr);
    }
}
