// Counts shown with their nouns take the language's plural form: the forms of each language for
// the counts 1, 2, 5 and 21 (and the ones that differ between the rules: 0, 11, 12, 22, 111),
// written out here as a reader of that language expects them.
#include "core/Localisation.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

namespace
{
class CountTexts : public ::testing::Test
{
protected:
    void SetUp() override { previous = setCurrentUiLanguage (UiLanguage::English); }
    void TearDown() override { setCurrentUiLanguage (previous); }
    UiLanguage previous = UiLanguage::English;
};

struct Case
{
    UiLanguage language;
    const char* forms;
    const char* japanese;
    int count;
    const char* expected;
};

const Case cases[] = {
    { UiLanguage::English, "%1 page|%1 pages", nullptr, 1, "1 page" },
    { UiLanguage::English, "%1 page|%1 pages", nullptr, 2, "2 pages" },
    { UiLanguage::English, "%1 page|%1 pages", nullptr, 0, "0 pages" },
    { UiLanguage::English, "%1 page|%1 pages", nullptr, 21, "21 pages" },
    { UiLanguage::English, "%1 instrument|%1 instruments", "%1 件の音源", 1, "1 instrument" },

    { UiLanguage::Russian, "%1 instrument|%1 instruments", "%1 件の音源", 1, "1 инструмент" },
    { UiLanguage::Russian, "%1 instrument|%1 instruments", "%1 件の音源", 2, "2 инструмента" },
    { UiLanguage::Russian, "%1 instrument|%1 instruments", "%1 件の音源", 5, "5 инструментов" },
    { UiLanguage::Russian, "%1 instrument|%1 instruments", "%1 件の音源", 11, "11 инструментов" },
    { UiLanguage::Russian, "%1 instrument|%1 instruments", "%1 件の音源", 12, "12 инструментов" },
    { UiLanguage::Russian, "%1 instrument|%1 instruments", "%1 件の音源", 21, "21 инструмент" },
    { UiLanguage::Russian, "%1 instrument|%1 instruments", "%1 件の音源", 22, "22 инструмента" },
    { UiLanguage::Russian, "%1 instrument|%1 instruments", "%1 件の音源", 111, "111 инструментов" },
    { UiLanguage::Russian, "%1 page|%1 pages", nullptr, 1, "1 страница" },
    { UiLanguage::Russian, "%1 page|%1 pages", nullptr, 2, "2 страницы" },
    { UiLanguage::Russian, "%1 page|%1 pages", nullptr, 5, "5 страниц" },
    { UiLanguage::Russian, "%1 page|%1 pages", nullptr, 21, "21 страница" },
    { UiLanguage::Russian, "%1 track|%1 tracks", "%1 トラック", 1, "1 дорожка" },
    { UiLanguage::Russian, "%1 track|%1 tracks", "%1 トラック", 2, "2 дорожки" },
    { UiLanguage::Russian, "%1 track|%1 tracks", "%1 トラック", 5, "5 дорожек" },
    { UiLanguage::Russian, "%1 note|%1 notes", "%1 ノート", 21, "21 нота" },
    { UiLanguage::Russian, "%1 bar|%1 bars", nullptr, 0, "0 тактов" },

    { UiLanguage::Spanish, "%1 page|%1 pages", nullptr, 1, "1 página" },
    { UiLanguage::Spanish, "%1 page|%1 pages", nullptr, 2, "2 páginas" },
    { UiLanguage::Spanish, "%1 page|%1 pages", nullptr, 5, "5 páginas" },
    { UiLanguage::Spanish, "%1 page|%1 pages", nullptr, 21, "21 páginas" },
    { UiLanguage::Spanish, "%1 page|%1 pages", nullptr, 0, "0 páginas" },
    { UiLanguage::Spanish, "%1 bar|%1 bars", nullptr, 1, "1 compás" },
    { UiLanguage::Spanish, "%1 bar|%1 bars", nullptr, 2, "2 compases" },

    { UiLanguage::French, "%1 part|%1 parts", nullptr, 1, "1 partie" },
    { UiLanguage::French, "%1 part|%1 parts", nullptr, 0, "0 partie" },
    { UiLanguage::French, "%1 part|%1 parts", nullptr, 2, "2 parties" },
    { UiLanguage::French, "%1 part|%1 parts", nullptr, 5, "5 parties" },
    { UiLanguage::French, "%1 part|%1 parts", nullptr, 21, "21 parties" },

    { UiLanguage::German, "%1 track|%1 tracks", "%1 トラック", 1, "1 Spur" },
    { UiLanguage::German, "%1 track|%1 tracks", "%1 トラック", 2, "2 Spuren" },
    { UiLanguage::German, "%1 track|%1 tracks", "%1 トラック", 21, "21 Spuren" },
    { UiLanguage::German, "%1 item|%1 items", "%1 件", 1, "1 Eintrag" },

    { UiLanguage::Portuguese, "%1 item|%1 items", "%1 件", 1, "1 entrada" },
    { UiLanguage::Portuguese, "%1 item|%1 items", "%1 件", 0, "0 entrada" },
    { UiLanguage::Portuguese, "%1 item|%1 items", "%1 件", 2, "2 entradas" },
    { UiLanguage::Portuguese, "%1 item|%1 items", "%1 件", 21, "21 entradas" },

    { UiLanguage::Russian, "%1 backup found. Select it to preview.|%1 backups found. Select one to preview.", nullptr, 21,
      "Найдена 21 резервная копия. Выберите её для просмотра." },
    { UiLanguage::Russian, "%1 backup found. Select it to preview.|%1 backups found. Select one to preview.", nullptr, 3,
      "Найдено 3 резервные копии. Выберите одну для просмотра." },
    { UiLanguage::Spanish, "%1 backup found. Select it to preview.|%1 backups found. Select one to preview.", nullptr, 1,
      "Se encontró 1 copia de seguridad. Selecciónala para previsualizarla." },
    { UiLanguage::English, "%1 model received. Select a Chat Completions model.|%1 models received. Select a Chat Completions model.", nullptr, 1,
      "1 model received. Select a Chat Completions model." },

    { UiLanguage::Japanese, "%1 instrument|%1 instruments", "%1 件の音源", 1, "1 件の音源" },
    { UiLanguage::Japanese, "%1 instrument|%1 instruments", "%1 件の音源", 21, "21 件の音源" },
    { UiLanguage::Japanese, "%1 page|%1 pages", nullptr, 2, "2 ページ" },
    { UiLanguage::Korean, "%1 page|%1 pages", nullptr, 1, "1페이지" },
    { UiLanguage::Korean, "%1 page|%1 pages", nullptr, 21, "21페이지" },
    { UiLanguage::ChineseSimplified, "%1 plugin|%1 plugins", "%1 件", 5, "5 个插件" },
    { UiLanguage::ChineseTraditional, "%1 item|%1 items", "%1 件", 2, "2 項" },
};
} // namespace

TEST_F (CountTexts, EachLanguageTakesItsPluralForm)
{
    for (const auto& c : cases)
    {
        setCurrentUiLanguage (c.language);
        EXPECT_EQ (uiCount (c.count, c.forms, c.japanese), juce::String::fromUTF8 (c.expected))
            << uiLanguageName (c.language) << " " << c.count << " \"" << c.forms << "\"";
    }
}

// A count text without a row shows its English forms, with the English rule, in every language.
TEST_F (CountTexts, ARowlessCountFallsBackToEnglish)
{
    for (const auto language : { UiLanguage::English, UiLanguage::Russian, UiLanguage::French, UiLanguage::Korean })
    {
        setCurrentUiLanguage (language);
        for (const auto& [count, expected] : { std::pair { 0, "0 widgets" }, { 1, "1 widget" }, { 2, "2 widgets" }, { 21, "21 widgets" } })
            EXPECT_EQ (uiCount (count, "%1 widget|%1 widgets", nullptr), expected) << uiLanguageName (language) << " " << count;
    }
}
