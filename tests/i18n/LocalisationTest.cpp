#include "TestAppData.h"

#include "core/AppData.h"
#include "core/Localisation.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using velmora::test::ScopedEnv;

namespace
{
constexpr auto notLoaded = static_cast<UiLanguage> (-1);

juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Each test starts with the language unloaded, its own app-data folder and a known system locale,
// and restores the process language afterwards.
class UiLanguageTest : public velmora::test::AppDataTest
{
protected:
    void SetUp() override { previous = setCurrentUiLanguage (notLoaded); }
    void TearDown() override { setCurrentUiLanguage (previous); }

    static void storeLanguageSetting (const char* value)
    {
        auto options = createSettingsFileOptions();
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile settings (options);
        settings.setValue ("ui.language", value);
        ASSERT_TRUE (settings.saveIfNeeded());
    }

    ScopedEnv locale { "LC_ALL", "en_US.UTF-8" };
    UiLanguage previous = UiLanguage::English;
};
} // namespace

TEST_F (UiLanguageTest, LoadsTheSettingOrFallsBackToTheSystemLanguage)
{
    struct Case
    {
        const char* setting; // null: no settings file at all
        const char* systemLocale;
        UiLanguage expected;
    };

    const Case cases[] = {
        { "zh_TW", "en_US.UTF-8", UiLanguage::ChineseTraditional },
        { "ZH_tw", "en_US.UTF-8", UiLanguage::ChineseTraditional },
        { "ChineseTraditional", "en_US.UTF-8", UiLanguage::ChineseTraditional },
        { "pt-BR", "en_US.UTF-8", UiLanguage::Portuguese },
        { "jp", "en_US.UTF-8", UiLanguage::Japanese },
        { "  French ", "de_DE.UTF-8", UiLanguage::French },
        { "English", "ja_JP.UTF-8", UiLanguage::English },
        { "xx", "de_DE.UTF-8", UiLanguage::German },
        { "Auto", "ja_JP.UTF-8", UiLanguage::Japanese },
        { "", "ko_KR.UTF-8", UiLanguage::Korean },
        { nullptr, "fr_FR.UTF-8", UiLanguage::French },
        { nullptr, "nl_NL.UTF-8", UiLanguage::English },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.setting == nullptr ? "(no file)" : c.setting) + " / " + c.systemLocale);
        settingsFile().deleteFile();
        if (c.setting != nullptr)
            storeLanguageSetting (c.setting);

        const ScopedEnv system ("LC_ALL", c.systemLocale);
        setCurrentUiLanguage (notLoaded);

        EXPECT_EQ (currentUiLanguage(), c.expected);
        storeLanguageSetting ("Russian"); // loaded once: a later change waits for the next start
        EXPECT_EQ (currentUiLanguage(), c.expected);
    }
}

TEST_F (UiLanguageTest, ParsesNamesAndCodes)
{
    for (int value = 1; value <= 10; ++value)
    {
        const auto language = static_cast<UiLanguage> (value);
        EXPECT_EQ (parseUiLanguage (uiLanguageName (language)), language) << value;
    }

    const std::pair<const char*, UiLanguage> cases[] = {
        { "", UiLanguage::Auto },           { " system ", UiLanguage::Auto },  { "DEFAULT", UiLanguage::Auto },
        { "en", UiLanguage::English },      { "ja", UiLanguage::Japanese },    { "zh", UiLanguage::ChineseSimplified },
        { "zh_CN", UiLanguage::ChineseSimplified }, { "zh-Hans", UiLanguage::ChineseSimplified },
        { "chinese", UiLanguage::ChineseSimplified }, { "zh-HK", UiLanguage::ChineseTraditional },
        { "zh_mo", UiLanguage::ChineseTraditional }, { "zh-Hant", UiLanguage::ChineseTraditional },
        { "ko", UiLanguage::Korean },       { "es", UiLanguage::Spanish },     { "fr", UiLanguage::French },
        { "de", UiLanguage::German },       { "pt", UiLanguage::Portuguese },  { "ru", UiLanguage::Russian },
        { "en-US", UiLanguage::Auto },      { "zh-Hant-TW", UiLanguage::Auto }, { "xx", UiLanguage::Auto },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (parseUiLanguage (text), expected) << text;
}

TEST_F (UiLanguageTest, DetectsTheSystemLanguageFromTheLocaleVariables)
{
    struct Case
    {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        UiLanguage expected;
    };

    const Case cases[] = {
        { "zh-Hant-HK", nullptr, nullptr, UiLanguage::ChineseTraditional },
        { "zh_TW.UTF-8", nullptr, nullptr, UiLanguage::ChineseTraditional },
        { "zh_HK", nullptr, nullptr, UiLanguage::ChineseTraditional },
        { "zh_CN.UTF-8", nullptr, nullptr, UiLanguage::ChineseSimplified },
        { "zh_SG.GB2312", nullptr, nullptr, UiLanguage::ChineseSimplified },
        { "nl_NL.UTF-8", nullptr, nullptr, UiLanguage::English },
        { "ja_JP.eucJP", nullptr, nullptr, UiLanguage::Japanese },
        { "pt_BR.UTF-8", nullptr, nullptr, UiLanguage::Portuguese },
        { "ru_RU.UTF-8", nullptr, nullptr, UiLanguage::Russian },
        { "es_MX.UTF-8", nullptr, nullptr, UiLanguage::Spanish },
        { "de_AT.UTF-8@euro", nullptr, nullptr, UiLanguage::German },
        { "C.UTF-8", "fr_FR.UTF-8", "fr_FR.UTF-8", UiLanguage::English }, // LC_ALL wins, even as C
        { nullptr, "de_DE.UTF-8", "fr_FR.UTF-8", UiLanguage::German },     // LC_MESSAGES before LANG
        { "", "", "ko_KR.UTF-8", UiLanguage::Korean },                     // empty variables are skipped
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lcAll == nullptr ? "(unset)" : c.lcAll) + " / "
                      + (c.lcMessages == nullptr ? "(unset)" : c.lcMessages) + " / " + (c.lang == nullptr ? "(unset)" : c.lang));
        const ScopedEnv all ("LC_ALL", c.lcAll), messages ("LC_MESSAGES", c.lcMessages), lang ("LANG", c.lang);
        EXPECT_EQ (detectSystemUiLanguage(), c.expected);
    }
}

TEST_F (UiLanguageTest, WithNoLocaleVariablesTheSystemLanguageIsStillALanguage)
{
    const ScopedEnv all ("LC_ALL", nullptr), messages ("LC_MESSAGES", nullptr), lang ("LANG", nullptr),
        identification ("LC_IDENTIFICATION", nullptr);
    EXPECT_EQ (detectSystemUiLanguage(), UiLanguage::English);
}

TEST_F (UiLanguageTest, NamesAndDisplayNames)
{
    const std::tuple<int, const char*, const char*> cases[] = {
        { 1, "English", "English" },
        { 2, "Japanese", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e" },
        { 3, "ChineseSimplified", "\xe7\xae\x80\xe4\xbd\x93\xe4\xb8\xad\xe6\x96\x87" },
        { 4, "Korean", "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4" },
        { 5, "Spanish", "Espa\xc3\xb1ol" },
        { 6, "French", "Fran\xc3\xa7" "ais" },
        { 7, "German", "Deutsch" },
        { 8, "Portuguese", "Portugu\xc3\xaas" },
        { 9, "Russian", "\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9" },
        { 10, "ChineseTraditional", "\xe7\xb9\x81\xe9\xab\x94\xe4\xb8\xad\xe6\x96\x87" },
    };

    for (const auto& [value, name, displayName] : cases)
    {
        EXPECT_EQ (uiLanguageName (static_cast<UiLanguage> (value)), name);
        EXPECT_EQ (uiLanguageDisplayName (static_cast<UiLanguage> (value)), utf8 (displayName));
    }

    // Auto names the detected language, with "Auto" in the interface language.
    const ScopedEnv japaneseSystem ("LC_ALL", "ja_JP.UTF-8");
    setCurrentUiLanguage (UiLanguage::English);
    for (const int outside : { 0, -1, 11, 42 })
    {
        EXPECT_EQ (uiLanguageName (static_cast<UiLanguage> (outside)), "Auto") << outside;
        EXPECT_EQ (uiLanguageDisplayName (static_cast<UiLanguage> (outside)), utf8 ("Auto (\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e)")) << outside;
    }
    setCurrentUiLanguage (UiLanguage::Russian);
    EXPECT_EQ (uiLanguageDisplayName (UiLanguage::Auto), utf8 ("\xd0\x90\xd0\xb2\xd1\x82\xd0\xbe (\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e)")); // Авто (日本語)
    setCurrentUiLanguage (UiLanguage::Japanese);
    EXPECT_EQ (uiLanguageDisplayName (UiLanguage::Auto), utf8 ("\xe8\x87\xaa\xe5\x8b\x95\xef\xbc\x88\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xef\xbc\x89")); // 自動（日本語）
}

TEST_F (UiLanguageTest, TextsFollowTheTableAndItsFallbacks)
{
    struct Case
    {
        UiLanguage language;
        const char* english;
        const char* japanese;
        const char* expected;
    };

    const Case cases[] = {
        // First of the two "Instrument" rows wins.
        { UiLanguage::ChineseSimplified, "Instrument", nullptr, "\xe9\x9f\xb3\xe6\xba\x90" },                    // 音源
        { UiLanguage::ChineseSimplified, "Projects", "", "\xe9\xa1\xb9\xe7\x9b\xae" },                          // 项目
        // An empty cell is a real, empty translation.
        { UiLanguage::French, "Generated ", nullptr, "" },
        // A filled cell; no row, or a key differing only in case or spaces: English.
        { UiLanguage::Korean, "Projects", nullptr, "\xed\x94\x84\xeb\xa1\x9c\xec\xa0\x9d\xed\x8a\xb8" },         // 프로젝트
        { UiLanguage::French, "Not a text of this program", nullptr, "Not a text of this program" },
        { UiLanguage::ChineseSimplified, "projects", nullptr, "projects" },
        { UiLanguage::ChineseSimplified, "Projects ", nullptr, "Projects " },
        // Japanese comes from the call site; without one, from the table's Japanese cell, else English.
        { UiLanguage::Japanese, "Open file", "", "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x82\x92\xe9\x96\x8b\xe3\x81\x8f" }, // ファイルを開く
        { UiLanguage::Japanese, "Open file", nullptr, "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\xe3\x82\x92\xe9\x96\x8b\xe3\x81\x8f" },
        { UiLanguage::Japanese, "Automatic save interval", nullptr, "Automatic save interval" }, // a row without a Japanese cell
        { UiLanguage::Japanese, "Not a text of this program", nullptr, "Not a text of this program" },
        { UiLanguage::Japanese, "Projects", "\xe6\xa1\x88\xe4\xbb\xb6", "\xe6\xa1\x88\xe4\xbb\xb6" },
        { UiLanguage::Japanese, nullptr, "\xe6\xa1\x88\xe4\xbb\xb6", "\xe6\xa1\x88\xe4\xbb\xb6" },
        { UiLanguage::English, "Projects", "x", "Projects" },
        { UiLanguage::French, nullptr, "x", "" },
        // Traditional Chinese: its own cell, else the converted Simplified cell, else English.
        { UiLanguage::ChineseTraditional, "Projects", nullptr, "\xe5\xb0\x88\xe6\xa1\x88" },                  // 專案
        { UiLanguage::ChineseTraditional, "Recovered from autosave", nullptr,
          "\xe5\xbe\x9e\xe8\x87\xaa\xe5\x8b\x95\xe4\xbf\x9d\xe5\xad\x98\xe6\x81\xa2\xe5\xbe\xa9" },           // 從自動保存恢復
        { UiLanguage::ChineseTraditional, "Close (Esc)", nullptr, "\xe9\x97\x9c\xe9\x96\x89 (Esc)" },          // 關閉 (Esc)
        { UiLanguage::ChineseTraditional, "Resume", nullptr, "\xe7\xb9\xbc\xe7\xba\x8c\xe4\xb8\x8a\xe6\xac\xa1" }, // 繼續上次, converted
        // A language of 0 stored directly, or a value out of range, shows English.
        { UiLanguage::Auto, "Projects", nullptr, "Projects" },
        { static_cast<UiLanguage> (42), "Projects", nullptr, "Projects" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (static_cast<int> (c.language)) + " " + (c.english == nullptr ? "(null)" : c.english));
        setCurrentUiLanguage (c.language);
        EXPECT_EQ (uiText (c.english, c.japanese), utf8 (c.expected));
        EXPECT_EQ (uiText (c.english, c.japanese), utf8 (c.expected)) << "second call, from the cache";
    }
}

TEST_F (UiLanguageTest, CacheKeepsLanguagesApart)
{
    setCurrentUiLanguage (UiLanguage::ChineseSimplified);
    EXPECT_EQ (uiText ("Projects", nullptr), utf8 ("\xe9\xa1\xb9\xe7\x9b\xae"));
    setCurrentUiLanguage (UiLanguage::ChineseTraditional);
    EXPECT_EQ (uiText ("Projects", nullptr), utf8 ("\xe5\xb0\x88\xe6\xa1\x88"));
    setCurrentUiLanguage (UiLanguage::English);
    EXPECT_EQ (uiText ("Projects", nullptr), "Projects");
    setCurrentUiLanguage (UiLanguage::ChineseSimplified);
    EXPECT_EQ (uiText ("Projects", nullptr), utf8 ("\xe9\xa1\xb9\xe7\x9b\xae"));
}

TEST_F (UiLanguageTest, FindTranslationReturnsTheFirstRowsCell)
{
    EXPECT_STREQ (findTranslation ("Instrument", UiLanguage::ChineseSimplified), "\xe9\x9f\xb3\xe6\xba\x90");
    EXPECT_STREQ (findTranslation ("Projects", UiLanguage::Japanese), "\xe3\x83\x97\xe3\x83\xad\xe3\x82\xb8\xe3\x82\xa7\xe3\x82\xaf\xe3\x83\x88");
    EXPECT_STREQ (findTranslation ("Generated ", UiLanguage::French), "");
    EXPECT_EQ (findTranslation ("Not a text of this program", UiLanguage::German), nullptr);
    EXPECT_EQ (findTranslation ("Projects", UiLanguage::English), nullptr);
    EXPECT_EQ (findTranslation ("Projects", UiLanguage::Auto), nullptr);
    EXPECT_EQ (findTranslation ("Projects", static_cast<UiLanguage> (11)), nullptr);
    EXPECT_EQ (findTranslation (nullptr, UiLanguage::French), nullptr);
    EXPECT_EQ (findTranslation ("Projects\n", UiLanguage::ChineseSimplified), nullptr);
}

TEST (TraditionalChinese, ConvertsCharacterByCharacter)
{
    const std::pair<const char*, const char*> cases[] = {
        { "\xe4\xbb\x8e\xe8\x87\xaa\xe5\x8a\xa8\xe4\xbf\x9d\xe5\xad\x98\xe6\x81\xa2\xe5\xa4\x8d",             // 从自动保存恢复
          "\xe5\xbe\x9e\xe8\x87\xaa\xe5\x8b\x95\xe4\xbf\x9d\xe5\xad\x98\xe6\x81\xa2\xe5\xbe\xa9" },           // 從自動保存恢復
        { "\xe8\xae\xbe\xe7\xbd\xae", "\xe8\xa8\xad\xe7\xbd\xae" },                                           // 设置 -> 設置
        { "\xe4\xb9\x90\xe5\x99\xa8", "\xe6\xa8\x82\xe5\x99\xa8" },                                           // 乐器 -> 樂器
        { "\xe5\xaf\xbc\xe5\x87\xba MIDI", "\xe5\xb0\x8e\xe5\x87\xba MIDI" },                                 // 导出 -> 導出
        { "\xe5\x88\xa0\xe9\x99\xa4\xe8\xbd\xa8\xe9\x81\x93", "\xe5\x88\xaa\xe9\x99\xa4\xe8\xbb\x8c\xe9\x81\x93" }, // 删除轨道 -> 刪除軌道
        { "\xe5\xbe\x9e", "\xe5\xbe\x9e" },                                                                   // already Traditional
        { "Plain text, 123 %", "Plain text, 123 %" },
        { "", "" },
    };

    for (const auto& [simplified, traditional] : cases)
        EXPECT_EQ (toTraditionalChinese (utf8 (simplified)), utf8 (traditional)) << traditional;
}

TEST_F (UiLanguageTest, ManyThreadsGetTheSameTexts)
{
    const char* const keys[] = { "Projects", "Recovered from autosave", "Close (Esc)", "Instrument", "Resume", "Generated " };
    const UiLanguage languages[] = { UiLanguage::ChineseTraditional, UiLanguage::ChineseSimplified };

    for (const auto language : languages)
    {
        setCurrentUiLanguage (language);
        std::vector<juce::String> expected;
        for (const char* key : keys)
            expected.push_back (uiText (key, nullptr));

        // Fresh keys per round, so that threads race on misses and insertions, not only on hits.
        std::atomic<int> mismatches { 0 };
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back ([&, t]
            {
                for (int round = 0; round < 200; ++round)
                {
                    const auto key = "Not in the table " + std::to_string ((round + t) % 50);
                    if (uiText (key.c_str(), nullptr) != juce::String (key))
                        ++mismatches;
                    for (size_t k = 0; k < std::size (keys); ++k)
                        if (uiText (keys[k], nullptr) != expected[k])
                            ++mismatches;
                }
            });
        for (auto& thread : threads)
            thread.join();

        EXPECT_EQ (mismatches.load(), 0);
    }
}
