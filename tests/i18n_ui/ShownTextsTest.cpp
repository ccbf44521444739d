// The texts that the menus and pages show in every language, against the translation table: a text
// still shown in English although the table has another word for it is a call site that bypasses
// uiText, or passes the English text where the Japanese one belongs. The menus are shown on the
// display for their pictures, so this suite owns the display while it runs.
#include "../editor/EditorTestSupport.h"

#include "app/ui/ProjectHomeComponent.h"
#include "model/VstCollectionStore.h"
#include "panels/ToolbarComponent.h"
#include "panels/ToolbarMenus.h"
#include "settings/SettingsComponent.h"

#include <map>

using namespace velmora::test;

namespace
{
// Shown texts keyed by where they are (menu and item, or component path and kind).
using ShownTexts = std::map<juce::String, juce::String>;

void collectMenu (const juce::PopupMenu& menu, const juce::String& where, ShownTexts& texts)
{
    int index = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        const auto here = where + "/" + juce::String (index++);
        if (item.text.isNotEmpty())
            texts[here] = item.text;
        if (item.subMenu != nullptr)
            collectMenu (*item.subMenu, here, texts);
    }
}

// Every text a component and its children show: labels, button captions, combo box items,
// placeholder texts and tooltips.
void collectComponent (juce::Component& component, const juce::String& where, ShownTexts& texts)
{
    const auto add = [&] (const juce::String& kind, const juce::String& text)
    {
        if (text.isNotEmpty())
            texts[where + ":" + kind] = text;
    };
    if (auto* label = dynamic_cast<juce::Label*> (&component))
        add ("label", label->getText());
    if (auto* button = dynamic_cast<juce::Button*> (&component))
        add ("button", button->getButtonText());
    if (auto* combo = dynamic_cast<juce::ComboBox*> (&component))
    {
        add ("combo", combo->getTextWhenNothingSelected());
        for (int i = 0; i < combo->getNumItems(); ++i)
            add ("item" + juce::String (i), combo->getItemText (i));
    }
    if (auto* editor = dynamic_cast<juce::TextEditor*> (&component))
        add ("placeholder", editor->getTextToShowWhenEmpty());
    if (auto* tips = dynamic_cast<juce::SettableTooltipClient*> (&component))
        add ("tooltip", tips->getTooltip());

    int index = 0;
    for (auto* child : component.getChildren())
        collectComponent (*child, where + "/" + child->getComponentID() + "#" + juce::String (index++), texts);
}

// What the table gives for a shown text in a language: its own cell (for Traditional Chinese the
// Simplified cell converted when it has none), tried for the whole text and for the part before
// a shortcut hint (the menus put the hint after a run of spaces).
juce::String tableWord (const juce::String& text, UiLanguage language)
{
    juce::StringArray keys { text, text.trim() };
    if (text.contains ("  "))
        keys.add (text.upToFirstOccurrenceOf ("  ", false, false).trim());
    for (const auto& key : keys)
    {
        const auto* english = key.toRawUTF8();
        if (const char* cell = findTranslation (english, language))
            return juce::String::fromUTF8 (cell);
        if (language == UiLanguage::ChineseTraditional)
            if (const char* simplified = findTranslation (english, UiLanguage::ChineseSimplified))
                return toTraditionalChinese (juce::String::fromUTF8 (simplified));
    }
    return {};
}

bool hasLetters (const juce::String& text)
{
    for (auto c : text)
        if (juce::CharacterFunctions::isLetter (c))
            return true;
    return false;
}

class LocalisedTexts : public EditorTest
{
protected:
    // The texts of every menu and page, built anew with the current language.
    ShownTexts collectAll()
    {
        editor.reset();
        makeEditor();
        EXPECT_TRUE (waitForIdle());
        editor->setSize (1400, 860);
        editor->selectTrack (0);

        // Names that come with the song and the user's stores, shown as they are in every language.
        dataNames.clear();
        for (const auto& track : std::as_const (song()).tracks)
            dataNames.add (track.name);
        for (const auto& collection : editor->getCollections().collections)
            dataNames.add (collection.name);
        for (int value = 1; value <= 10; ++value)
            dataNames.add (uiLanguageDisplayName ((UiLanguage) value)); // each language in its own name

        ShownTexts texts;
        collectMenu (ToolbarMenus::toPopupMenu (ToolbarMenus::fileMenu()), "File menu", texts);
        collectMenu (ToolbarMenus::toPopupMenu (ToolbarMenus::editMenu (*editor)), "Edit menu", texts);
        collectMenu (ToolbarMenus::toPopupMenu (ToolbarMenus::viewMenu (*editor)), "View menu", texts);
        collectMenu (ToolbarMenus::toPopupMenu (ToolbarMenus::helpMenu()), "Help menu", texts);
        collectMenu (ToolbarMenus::toPopupMenu (ToolbarMenus::recordModeMenu (false)), "Record menu", texts);

        collectComponent (*editor, "main window", texts);
        texts["toolbar title"] = editor->getToolbar()->getTitleText();
        for (int page = -1; page <= 4; ++page)
        {
            SettingsComponent settings (editor.get(), page, false);
            settings.setSize (1100, 760);
            collectComponent (settings, "settings page " + juce::String (page), texts);
        }
        ProjectHomeComponent home;
        home.setSize (1280, 800);
        collectComponent (home, "home screen", texts);
        collectDialogs (texts);
        return texts;
    }

    // The dialogs the Edit menu opens: quantize (through its test seam), add track and change
    // instrument (the windows they launch).
    void collectDialogs (ShownTexts& texts)
    {
        // The dialogs' modal state needs an editor with a peer.
        editor->addToDesktop (0);
        MidiClip clip;
        Note note;
        note.durationTick = 480;
        clip.notes.push_back (note);
        song().tracks[0].clips.push_back (clip);
        editor->selectTrack (0);
        editor->selectClip (0);
        bool quantizeShown = false;
        editor->runQuantizeDialog = [&] (juce::AlertWindow& window)
        {
            quantizeShown = true;
            collectComponent (window, "quantize dialog", texts);
            return 0;
        };
        editor->showQuantizeDialog();
        EXPECT_TRUE (quantizeShown);

        const auto collectLaunched = [&] (const juce::String& name)
        {
            bool found = false;
            pumpUntil ([&]
            {
                for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
                    if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                    {
                        collectComponent (*window, name, texts);
                        delete window;
                        found = true;
                    }
                return found;
            }, 3000);
            EXPECT_TRUE (found) << name;
        };
        editor->showAddTrackDialog();
        collectLaunched ("add track dialog");
        editor->showChangeInstrumentDialog (0, false);
        collectLaunched ("change instrument dialog");
        editor->removeFromDesktop();
    }

    juce::StringArray dataNames;
};

// Every language against English: a text left equal to its English source where the table holds
// another word for it.
TEST_F (LocalisedTexts, NoMenuOrPageShowsEnglishWhereTheTableTranslates)
{
    setLanguage (UiLanguage::English);
    const auto english = collectAll();
    ASSERT_GT (english.size(), 200u);
    ASSERT_TRUE (std::any_of (english.begin(), english.end(), [] (const auto& e) { return e.second.startsWith ("Undo"); }));

    juce::StringArray hits;
    for (int value = 2; value <= 10; ++value)
    {
        const auto language = (UiLanguage) value;
        setLanguage (language);
        const auto shown = collectAll();
        int compared = 0;
        for (const auto& [where, text] : shown)
        {
            const auto source = english.find (where);
            if (source == english.end())
                continue;
            ++compared;
            if (text != source->second || ! hasLetters (text) || dataNames.contains (text))
                continue;
            const auto word = tableWord (text, language);
            if (word.isNotEmpty() && word != text.trim() && word != text)
                hits.add (uiLanguageName (language) + " | " + where + " | \"" + text + "\" | table: \"" + word + "\"");
        }
        EXPECT_GT (compared, 200) << uiLanguageName (language) << ": the pages were not paired with the English ones";
    }
    EXPECT_TRUE (hits.isEmpty()) << hits.size() << " texts shown in English:\n" << hits.joinIntoString ("\n");
}

// The texts this table once missed, shown on the real menus and pages; their pictures are written
// to ui-snapshots/ for a look: the Edit and File menus as the toolbar opens them, the main window
// (the project title, the snap choice) and the Account page, in Japanese, Korean and French.
TEST_F (LocalisedTexts, TheEditMenuTheProjectTitleAndTheAccountPageSpeakTheLanguage)
{
    const juce::String accountPrompt ("Sign in with your KalloStudio account to use AI generation.");
    setLanguage (UiLanguage::English);
    makeEditor();
    ASSERT_TRUE (waitForIdle());
    ShownTexts englishEdit;
    collectMenu (ToolbarMenus::toPopupMenu (ToolbarMenus::editMenu (*editor)), "Edit", englishEdit);
    ASSERT_EQ (englishEdit.size(), 10u);

    struct Case
    {
        UiLanguage language;
        const char* name;
    };
    for (const auto& c : { Case { UiLanguage::Japanese, "Japanese" }, Case { UiLanguage::Korean, "Korean" },
                           Case { UiLanguage::French, "French" } })
    {
        SCOPED_TRACE (c.name);
        setLanguage (c.language);
        editor.reset();
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        editor->setSize (1400, 860);
        juce::DocumentWindow window ("main", juce::Colours::black, 0, true);
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (0, 0);
        window.setVisible (true);
        pump (100);

        ShownTexts edit;
        collectMenu (ToolbarMenus::toPopupMenu (ToolbarMenus::editMenu (*editor)), "Edit", edit);
        ASSERT_EQ (edit.size(), englishEdit.size());
        for (const auto& [where, text] : englishEdit)
            if (c.language == UiLanguage::Japanese || text.startsWith ("Quantize Selected Clip"))
                EXPECT_NE (edit[where], text) << "Edit menu item left in English";

        auto* toolbar = editor->getToolbar();
        if (c.language == UiLanguage::Japanese)
            EXPECT_EQ (toolbar->getTitleText(), juce::String::fromUTF8 ("新規プロジェクト"));

        SettingsComponent settings (editor.get(), 2, false);
        settings.setSize (1100, 760);
        ShownTexts account;
        collectComponent (settings, "Account", account);
        EXPECT_TRUE (std::none_of (account.begin(), account.end(), [&] (const auto& e) { return e.second == accountPrompt; }))
            << "the Account page's first line left in English";

        // The pictures.
        const auto prefix = juce::String ("i18n-") + c.name + "-";
        const auto pictureOfMenu = [&] (void (ToolbarComponent::*show)(), const juce::String& name)
        {
            (toolbar->*show)();
            juce::Component* menu = nullptr;
            const bool shown = pumpUntil ([&menu]
            {
                for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                    if (auto* top = juce::Desktop::getInstance().getComponent (i); top->getName() == "menu" && top->isShowing())
                        menu = top;
                return menu != nullptr;
            });
            EXPECT_TRUE (shown) << name;
            if (! shown)
                return;
            pump (200);
            savePng (menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f), prefix + name + ".png");
            juce::PopupMenu::dismissAllActiveMenus();
            pump (100);
        };
        pictureOfMenu (&ToolbarComponent::showEditMenu, "edit-menu");
        pictureOfMenu (&ToolbarComponent::showFileMenu, "file-menu");
        savePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), prefix + "main-window.png");
        savePng (settings.createComponentSnapshot (settings.getLocalBounds(), true, 1.0f), prefix + "account-page.png");
        window.clearContentComponent();
    }
}
} // namespace
