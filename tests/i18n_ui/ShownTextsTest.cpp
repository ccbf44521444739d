// The texts that the menus, pages and dialogs show in every language, against the translation
// table as written in src/i18n/ui-texts.tsv (read from the file, not through the lookup under
// test): a text still shown in English although the table has another word for it is a call site
// that bypasses uiText, or passes the English text where the Japanese one belongs; a shown English
// text with no row at all is a text nobody can translate. The menus are shown on the display for
// their pictures, so this suite owns the display while it runs.
#include "ShownPages.h"

#include "i18n/tools/UiTextTableFile.h"
#include "model/VstCollectionStore.h"
#include "settings/ShortcutsSettingsPage.h"

#include <cstring>
#include <map>
#include <optional>
#include <regex>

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
// placeholder texts, tooltips and the texts a component paints itself (read back from its glyphs).
void collectComponent (juce::Component& root, const juce::String& rootWhere, ShownTexts& texts, GlyphReader& reader)
{
    forEachComponent (root, rootWhere, [&texts, &reader] (juce::Component& component, const juce::String& where)
    {
        const auto add = [&] (const juce::String& kind, const juce::String& text)
        {
            if (text.isNotEmpty())
                texts[where + ":" + kind] = text;
        };
        if (auto* label = dynamic_cast<juce::Label*> (&component))
            add ("label", label->getText());
        // Buttons that draw their text; the others (icons, cards) only carry it as a name.
        if (dynamic_cast<juce::TextButton*> (&component) != nullptr || dynamic_cast<juce::ToggleButton*> (&component) != nullptr
            || dynamic_cast<juce::HyperlinkButton*> (&component) != nullptr
            || dynamic_cast<ScoreViewComponent::ToolButton*> (&component) != nullptr)
            add ("button", dynamic_cast<juce::Button&> (component).getButtonText());
        if (auto* window = dynamic_cast<juce::DocumentWindow*> (&component))
            add ("title", window->getName());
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
        if (! showsTextAsControl (component))
        {
            int index = 0;
            for (const auto& painted : paintedTexts (component, reader))
                add ("painted" + juce::String (index++), painted.text);
        }
    });
}

// The table file's rows by English key (the first row of a key wins, as in the build), and the
// rows whose key holds placeholders (%1, {name}) as patterns for texts composed from them.
struct TableFile
{
    using Row = velmora::i18n::tablefile::Row;

    TableFile()
    {
        for (auto& row : velmora::i18n::tablefile::readTable (VELMORA_SOURCE_DIR "/src/i18n/ui-texts.tsv"))
        {
            const auto key = *row[0];
            if (rows.count (key) > 0)
                continue;
            static const std::regex placeholder (R"(%[0-9]+|\{[A-Za-z0-9_]*\})");
            if (std::regex_search (key, placeholder))
            {
                std::string pattern;
                for (const char c : std::regex_replace (key, placeholder, "\x01"))
                    pattern += c == '\x01' ? std::string (".+") : std::string (std::strchr (R"(\^$.|?*+()[]{})", c) != nullptr && c != 0 ? "\\" : "") + c;
                patterns.emplace_back (std::regex (pattern), row);
            }
            rows.emplace (key, std::move (row));
        }
    }

    // The row of a shown text: the whole text, trimmed, with the ellipsis that menu items drop, or
    // a pattern's row.
    const Row* find (const juce::String& text) const
    {
        juce::StringArray keys { text, text.trim() };
        for (const auto& key : juce::StringArray (keys))
            keys.addArray ({ key + "...", key + juce::String::fromUTF8 ("\xe2\x80\xa6") });
        for (const auto& key : keys)
            if (const auto found = rows.find (key.toStdString()); found != rows.end())
                return &found->second;
        for (const auto& [pattern, row] : patterns)
            if (std::regex_match (text.trim().toStdString(), pattern))
                return &row;
        return nullptr;
    }

    // A language's cell; Traditional Chinese falls back to the Simplified cell (the table converts it).
    static const std::optional<std::string>& cell (const Row& row, UiLanguage language)
    {
        const auto& own = row[(size_t) language - 1];
        if (! own.has_value() && language == UiLanguage::ChineseTraditional)
            return row[(size_t) UiLanguage::ChineseSimplified - 1];
        return own;
    }

    std::map<std::string, Row> rows;
    std::vector<std::pair<std::regex, Row>> patterns;
};

const TableFile& tableFile()
{
    static const TableFile table;
    return table;
}

// Whether `word` occurs in `text` with no letter or digit right before or after it.
bool containsWord (const juce::String& text, const juce::String& word)
{
    for (int at = text.indexOf (word); at >= 0; at = text.indexOf (at + 1, word))
    {
        const auto before = at > 0 ? text[at - 1] : juce::juce_wchar (' ');
        const auto after = text[at + word.length()];
        if (! juce::CharacterFunctions::isLetterOrDigit (before) && ! juce::CharacterFunctions::isLetterOrDigit (after))
            return true;
    }
    return false;
}

// Words a translated sentence keeps as they are: the product's name and the names of the AI
// services' programming interfaces ("Responses, Messages and opencode serve use other protocols").
const char* const keptWords[] = { "Velmora", "Velmora AI", "Messages", "Responses", "Chat Completions" };

// The English pieces of a translated text composed of several (" parts, ", " bars, "): the words
// of a row made to be joined to others (its key starts or ends with a space) that the text and the
// English text at the same place both show, where the row's cell for the language has other words
// that the text does not show. Names that come with the song or the user's stores and paths are
// taken out first; only words (with a run of lower-case letters) count.
juce::StringArray englishPiecesOf (const juce::String& shown, const juce::String& english, UiLanguage language,
                                   const juce::StringArray& names)
{
    struct Piece
    {
        juce::String words;
        const TableFile::Row* row;
    };
    static const std::vector<Piece> pieces = []
    {
        std::vector<Piece> all;
        for (const auto& [key, row] : tableFile().rows)
        {
            const auto words = juce::String::fromUTF8 (key.c_str()).trim().trimCharactersAtStart (",.:;|-").trimCharactersAtEnd (",.:;|-").trim();
            int letters = 0;
            bool lowerPair = false;
            for (int i = 0; i < words.length(); ++i)
            {
                letters += juce::CharacterFunctions::isLetter (words[i]) ? 1 : 0;
                lowerPair = lowerPair || (i > 0 && juce::CharacterFunctions::isLowerCase (words[i]) && juce::CharacterFunctions::isLowerCase (words[i - 1]));
            }
            const auto raw = juce::String::fromUTF8 (key.c_str());
            const bool piece = raw != raw.trim();
            const bool kept = std::any_of (std::begin (keptWords), std::end (keptWords), [&words] (const char* w) { return words == w; });
            if (piece && ! kept && letters >= 4 && lowerPair && ! words.containsAnyOf ("%{"))
                all.push_back ({ words, &row });
        }
        // Longer pieces first, so that one holding a shorter one is reported alone.
        std::stable_sort (all.begin(), all.end(), [] (const Piece& a, const Piece& b) { return a.words.length() > b.words.length(); });
        return all;
    }();

    const auto withoutPaths = [] (const juce::String& t)
    {
        juce::StringArray tokens;
        tokens.addTokens (t, " ", "");
        for (auto& token : tokens)
            if (token.containsChar ('/'))
                token = {};
        return tokens.joinIntoString (" ");
    };
    auto text = withoutPaths (shown), source = withoutPaths (english);
    for (const auto& name : names)
        if (name.length() > 1)
        {
            text = text.replace (name, " ");
            source = source.replace (name, " ");
        }
    juce::StringArray found;
    for (const auto& piece : pieces)
    {
        if (! containsWord (text, piece.words) || ! containsWord (source, piece.words))
            continue;
        // A longer piece found already holds this one ("Export Audio" and "Audio").
        if (std::any_of (found.begin(), found.end(), [&piece] (const juce::String& f) { return f.contains (piece.words); }))
            continue;
        const auto& cell = TableFile::cell (*piece.row, language);
        if (! cell.has_value())
        {
            found.add (piece.words + " (its row has no " + uiLanguageName (language) + " cell)");
            continue;
        }
        const auto translated = juce::String::fromUTF8 (cell->c_str()).trim().trimCharactersAtStart (",.:;|-").trimCharactersAtEnd (",.:;|-").trim();
        if (translated == piece.words || translated.isEmpty() || text.contains (translated))
            continue;
        found.add (piece.words);
    }
    return found;
}

// Names shown as they are in every language: the product's, its connections' and formats' names.
// A text that starts with one of them is checked without it ("Ollama " + "(Local)").
const char* const keptNames[] = { "Velmora AI", "Velmora", "OpenRouter (API)", "Opencode Zen (API)", "Opencode go", "Ollama ",
                                  "LM Studio ", "Codex App", "Codex Default", "Claude Code", "Cursor", "Markdown BP",
                                  "quor-composer-alpha (Arvale API)", "kbps" };

// A key combination as the menus and the shortcut settings show it ("Ctrl+Shift+Z", "Space",
// "F5"): modifiers, each with its "+", then a key's real name. JUCE reads any word as a key (the
// last letter of "Reload" is a D), so the key must turn back into the same text, through JUCE's
// own key names ("escape", "page up") or the shortcut table's ("Space", "Enter").
bool isKeyCombination (const juce::String& text)
{
    auto key = text.trim();
    for (bool stripped = true; stripped;)
    {
        stripped = false;
        for (const juce::String modifier : { "Ctrl+", "Shift+", "Alt+" })
            if (key.startsWithIgnoreCase (modifier) && key.length() > modifier.length())
            {
                key = key.substring (modifier.length());
                stripped = true;
            }
    }
    if (key.isEmpty())
        return false;
    const auto squashed = [] (const juce::String& s) { return s.removeCharacters (" ").toLowerCase(); };
    // JUCE's media keys ("play", "stop") are words no key hint shows.
    const auto press = juce::KeyPress::createFromDescription (key);
    const auto code = press.getKeyCode();
    const bool mediaKey = code == juce::KeyPress::playKey || code == juce::KeyPress::stopKey
                          || code == juce::KeyPress::fastForwardKey || code == juce::KeyPress::rewindKey;
    if (press.isValid() && ! mediaKey && squashed (press.getTextDescription()) == squashed (key))
        return true;
    for (int code = 1; code < 256; ++code)
        if (describeShortcut ({ "", code, 0 }) == key)
            return true;
    return false;
}

// A text that can carry no translation of its own: a key combination, an address or a file's path,
// or letters with no lower-case word (codes such as "WAV", "S").
bool isCodeOrKey (const juce::String& text)
{
    if (isKeyCombination (text))
        return true;
    if (text.contains ("://") || juce::File::isAbsolutePath (text.trim()))
        return true;
    if (text.containsChar ('/') && ! text.trim().containsAnyOf (" \t")) // a line of a path broken over lines
        return true;
    // The last line of a path broken after its separator: a file name with its extension.
    if (const auto word = text.trim(); ! word.containsAnyOf (" \t") && word.containsChar ('.')
        && word.fromLastOccurrenceOf (".", false, false).length() <= 5
        && word.fromLastOccurrenceOf (".", false, false).containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
        && word.upToLastOccurrenceOf (".", false, false).isNotEmpty())
        return true;
    for (int i = 0; i + 1 < text.length(); ++i)
        if (juce::CharacterFunctions::isLowerCase (text[i]) && juce::CharacterFunctions::isLowerCase (text[i + 1]))
            return false;
    return true;
}

bool hasLetters (const juce::String& text)
{
    for (auto c : text)
        if (juce::CharacterFunctions::isLetter (c))
            return true;
    return false;
}

// The key names the check lets pass untranslated, and the words it must not take for keys.
TEST (KeyCombinations, AreModifiersAndARealKeyNameAndNoOtherWord)
{
    for (const char* key : { "Ctrl+Z", "Ctrl+Shift+S", "Shift+Space", "Space", "Escape", "Enter", "Delete", "Home", "Page Up",
                             "F5", "Alt+F4", "S", "/", "Ctrl+/" })
        EXPECT_TRUE (isKeyCombination (key)) << key;
    for (const char* word : { "Reload", "Refresh", "Save", "Stop", "Play", "Ctrl+Reload", "Shift+", "WAV", "Ctrl+Sp" })
        EXPECT_FALSE (isKeyCombination (word)) << word;
}

class LocalisedTexts : public ShownPagesTest
{
protected:
    // The texts of every menu and page, built anew with the current language.
    ShownTexts collectAll()
    {
        ShownTexts texts;
        const TableTexts table;
        GlyphReader reader (table.alphabet);
        visitShownPages ([&texts] (const juce::PopupMenu& menu, const juce::String& where) { collectMenu (menu, where, texts); },
                         [&] (juce::Component& page, const juce::String& where)
                         {
                             if (&page == editor.get())
                                 editor->getLowerPanel()->showPage (2); // the effects page, painted by itself
                             collectComponent (page, where, texts, reader);
                         });
        texts["toolbar title"] = editor->getToolbar()->getTitleText();
        return texts;
    }
};

// Every language against English: a text left equal to its English source where the table file
// holds another word for it, where its row has no cell for the language, or where it has no row.
class LocalisedTextsInLanguage : public LocalisedTexts, public ::testing::WithParamInterface<int>
{
};

// One language per test, so that each walk stays well inside the time a test may take.
TEST_P (LocalisedTextsInLanguage, NoMenuPageOrPaintedCaptionShowsEnglishWhereTheTableTranslates)
{
    setLanguage (UiLanguage::English);
    const auto english = collectAll();
    ASSERT_GT (english.size(), 200u);
    ASSERT_TRUE (std::any_of (english.begin(), english.end(), [] (const auto& e) { return e.second.startsWith ("Undo"); }));
    ASSERT_GT (tableFile().rows.size(), 1500u);

    juce::StringArray hits;
    {
        const auto language = (UiLanguage) GetParam();
        setLanguage (language);
        const auto shown = collectAll();
        int compared = 0;
        for (const auto& entry : shown)
        {
            const auto& [where, text] = entry;
            const auto source = english.find (where);
            if (source == english.end())
                continue;
            ++compared;
            if (text != source->second)
            {
                for (const auto& piece : englishPiecesOf (text, source->second, language, dataNames))
                    hits.add (uiLanguageName (language) + " | " + where + " | \"" + text + "\" | \"" + piece
                              + "\" is left in English among its words");
                continue;
            }
            if (! hasLetters (text) || isDataName (text))
                continue;
            // The text's own words: without a number it starts or ends with ("30 min", "Mix 30%")
            // and a kept name it starts with ("Ollama " + "(Local)", "128 kbps").
            auto words = text;
            if (const auto number = words.initialSectionContainingOnly ("0123456789.,"); number.isNotEmpty())
                words = words.substring (number.length());
            {
                const juce::String valueCharacters ("0123456789.,%");
                auto end = words.trimEnd().length();
                while (end > 0 && valueCharacters.containsChar (words[end - 1]))
                    --end;
                if (end > 0 && words[end - 1] == ' ' && words.trimEnd().substring (end).containsAnyOf ("0123456789"))
                    words = words.substring (0, end);
            }
            for (const char* name : keptNames)
                if (words.trimStart().startsWith (name))
                    words = words.trimStart().substring ((int) std::strlen (name));
            if (words.trim().isEmpty())
                continue;
            const auto prefix = uiLanguageName (language) + " | " + where + " | \"" + text + "\" | ";
            const auto* row = tableFile().find (text); // "16-bit" has a row of its own
            if (row == nullptr)
                row = tableFile().find (words);
            if (row == nullptr)
            {
                if (! isCodeOrKey (words))
                    hits.add (prefix + "no row in the table");
                continue;
            }
            const auto& cell = TableFile::cell (*row, language);
            // A row whose every translation is the English text says the word is the same everywhere.
            const bool sameEverywhere = std::any_of (row->begin() + 1, row->end(), [] (const auto& c) { return c.has_value(); })
                                        && std::all_of (row->begin() + 1, row->end(), [&row] (const auto& c)
                                                        { return ! c.has_value() || *c == *(*row)[0]; });
            if (cell.has_value() && *cell != *(*row)[0] && juce::String::fromUTF8 (cell->c_str()) != words.trim())
                hits.add (prefix + "table: \"" + juce::String::fromUTF8 (cell->c_str()) + "\"");
            else if (! cell.has_value() && ! sameEverywhere)
                hits.add (prefix + "its row has no " + uiLanguageName (language) + " cell");
        }
        EXPECT_GT (compared, 200) << uiLanguageName (language) << ": the pages were not paired with the English ones";
    }
    setLanguage (UiLanguage::English);
    EXPECT_TRUE (hits.isEmpty()) << hits.size() << " texts shown in English:\n" << hits.joinIntoString ("\n");
}

INSTANTIATE_TEST_SUITE_P (EveryLanguage, LocalisedTextsInLanguage, ::testing::Range (2, 11),
                          [] (const ::testing::TestParamInfo<int>& info) { return uiLanguageName ((UiLanguage) info.param).toStdString(); });

// The texts this table once missed, shown on the real menus and pages; their pictures are written
// to ui-snapshots/ for a look: the Edit and File menus as the toolbar opens them, the track menu
// and its volume submenu, the main window (the project title, the snap choice) and the Account
// page, in Japanese, Korean and French.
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
        const TableTexts table;
        GlyphReader reader (table.alphabet);
        ShownTexts account;
        collectComponent (settings, "Account", account, reader);
        EXPECT_TRUE (std::none_of (account.begin(), account.end(), [&] (const auto& e) { return e.second == accountPrompt; }))
            << "the Account page's first line left in English";

        // The pictures.
        const auto prefix = juce::String ("i18n-") + c.name + "-";
        const auto pictureOfMenu = [&] (const std::function<void()>& show, const juce::String& name)
        {
            show();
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
        pictureOfMenu ([toolbar] { toolbar->showEditMenu(); }, "edit-menu");
        pictureOfMenu ([toolbar] { toolbar->showFileMenu(); }, "file-menu");
        // The track menu as a track's header opens it, and its volume submenu on its own.
        juce::PopupMenu trackMenu;
        editor->answerPopupMenu = [&trackMenu] (const juce::PopupMenu& menu) { trackMenu = menu; return 0; };
        editor->getTimeline()->getArrangement().showTrackMenu (0);
        editor->answerPopupMenu = nullptr;
        std::unique_ptr<juce::PopupMenu> volume;
        for (juce::PopupMenu::MenuItemIterator it (trackMenu); it.next();)
            if (it.getItem().subMenu != nullptr)
            {
                EXPECT_NE (it.getItem().text, "Track Volume") << "the track menu's volume submenu left in English";
                volume = std::make_unique<juce::PopupMenu> (*it.getItem().subMenu);
            }
        ASSERT_NE (volume, nullptr) << "the track menu has no submenu";
        pictureOfMenu ([&] { editor->getTimeline()->getArrangement().showTrackMenu (0); }, "track-menu");
        pictureOfMenu ([&] { volume->showMenuAsync ({}); }, "track-volume-menu");
        savePng (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), prefix + "main-window.png");
        savePng (settings.createComponentSnapshot (settings.getLocalBounds(), true, 1.0f), prefix + "account-page.png");
        window.clearContentComponent();
    }
}

// The AI Assist page's hint under each connection, in languages that once showed it in English:
// the label holds the table file's cell for the language. Pictures: i18n-<language>-ai-assist-<n>.png.
TEST_F (LocalisedTexts, TheAiAssistHintSpeaksTheLanguage)
{
    const char* const hints[] = {
        "Uses the selected connection's login or API settings. Usage and billing follow that provider's terms.",
        "Uses the Velmora AI service with your Velmora account; choose the model from the list below.",
    };
    for (const auto language : { UiLanguage::Spanish, UiLanguage::German, UiLanguage::Russian, UiLanguage::ChineseTraditional })
    {
        SCOPED_TRACE (uiLanguageName (language).toStdString());
        setLanguage (language);
        editor.reset();
        makeEditor();
        ASSERT_TRUE (waitForIdle());
        for (const int connection : { 3, 4 })
        {
            SettingsComponent settings (editor.get(), 3, false);
            settings.setSize (1100, 760);
            auto* page = findDescendant<GeneralSettingsPage> (settings);
            ASSERT_NE (page, nullptr);
            page->selectConnection (connection);
            page->resized();

            const auto* row = tableFile().find (hints[connection == 3 ? 1 : 0]);
            ASSERT_NE (row, nullptr) << hints[connection == 3 ? 1 : 0];
            const auto& cell = TableFile::cell (*row, language);
            ASSERT_TRUE (cell.has_value());
            ShownTexts texts;
            const TableTexts table;
            GlyphReader reader (table.alphabet);
            collectComponent (*page, "AI Assist", texts, reader);
            EXPECT_TRUE (std::any_of (texts.begin(), texts.end(), [&cell] (const auto& e)
                                      { return e.second == juce::String::fromUTF8 (cell->c_str()); }))
                << "connection " << connection << ": the hint is not \"" << *cell << "\"";
            savePng (settings.createComponentSnapshot (settings.getLocalBounds(), true, 1.0f),
                     "i18n-" + uiLanguageName (language) + "-ai-assist-" + juce::String (connection) + ".png");
        }
    }
}
} // namespace
