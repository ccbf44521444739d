// The dialog text checks of the localisation self-test, run against a copy of the translation
// table that each case breaks in one place: the failure lines name exactly that place.
#include "i18n/UiTextTable.h"
#include "selftest/LocalizationSmoke.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <sstream>
#include <vector>

namespace
{
using Row = std::array<const char*, velmora::i18n::uiTextColumnCount>;

std::vector<Row> tableCopy()
{
    std::vector<Row> rows;
    for (int i = 0; i < velmora::i18n::uiTextRowCount; ++i)
    {
        Row row;
        for (int c = 0; c < velmora::i18n::uiTextColumnCount; ++c)
            row[(size_t) c] = velmora::i18n::uiTextRows[i][c];
        rows.push_back (row);
    }
    return rows;
}

Row* findRow (std::vector<Row>& rows, const char* english)
{
    for (auto& row : rows)
        if (std::strcmp (row[0], english) == 0)
            return &row;
    return nullptr;
}

struct Run
{
    int failures = 0;
    std::string out, err;
};

Run runWith (const std::vector<Row>& rows)
{
    auto sources = builtInDialogTextSources();
    sources.find = [&rows] (const char* english, UiLanguage language) -> const char*
    {
        const int value = static_cast<int> (language);
        if (english == nullptr || value < 2 || value > 10)
            return nullptr;
        for (const auto& row : rows)
            if (std::strcmp (row[0], english) == 0)
                return row[(size_t) value - 1];
        return nullptr;
    };
    std::ostringstream out, err;
    Run run;
    run.failures = runDialogTextChecks (sources, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

const char* const gearPresets = "\xe2\x9a\x99 Presets";

class LanguageKept : public ::testing::Test
{
protected:
    void SetUp() override { saved = setCurrentUiLanguage (UiLanguage::German); }
    void TearDown() override { setCurrentUiLanguage (saved); }

    UiLanguage saved = UiLanguage::English;
};

TEST_F (LanguageKept, TheTableAsShippedPassesThroughUiTextAndThroughTheCopy)
{
    std::ostringstream out, err;
    EXPECT_EQ (runDialogTextChecks (builtInDialogTextSources(), out, err), 0);
    EXPECT_EQ (err.str(), "");
    EXPECT_EQ (out.str(), "Localization review tests: PASS; failures=0\n");
    EXPECT_EQ (currentUiLanguage(), UiLanguage::German) << "the language is restored";

    const auto copy = runWith (tableCopy());
    EXPECT_EQ (copy.failures, 0);
    EXPECT_EQ (copy.err, "");
    EXPECT_EQ (builtInDialogTextSources().expectationCount, 164);
}

TEST_F (LanguageKept, OneBrokenPlaceGivesExactlyItsFailureLines)
{
    struct Case
    {
        const char* name;
        std::function<void (std::vector<Row>&)> breakTable;
        std::string expectedErr;
    };

    // The Traditional Chinese cell is what the converter makes of the Simplified one: no failure.
    static const juce::String convertedApply = toTraditionalChinese (juce::String::fromUTF8 ("\xe5\xba\x94\xe7\x94\xa8"));

    // The table part of the preset check fails in each of the eight translated languages.
    const std::string everyLanguagePresetLines =
        "FAIL preset catalog key ChineseSimplified\nFAIL preset catalog key Korean\nFAIL preset catalog key Spanish\n"
        "FAIL preset catalog key French\nFAIL preset catalog key German\nFAIL preset catalog key Portuguese\n"
        "FAIL preset catalog key Russian\nFAIL preset catalog key ChineseTraditional\n";

    const Case cases[] = {
        { "Korean cell of a missing-translation text removed",
          [] (auto& rows) { (*findRow (rows, "Full access"))[3] = nullptr; },
          "FAIL missing translation Korean: Full access\n"
          "FAIL catalog resolution Korean: Full access\n" },
        { "preset key absent from the table",
          [] (auto& rows) { rows.erase (rows.begin() + (findRow (rows, gearPresets) - rows.data())); },
          everyLanguagePresetLines },
        { "preset key without a Simplified Chinese text",
          [] (auto& rows) { (*findRow (rows, gearPresets))[2] = nullptr; },
          everyLanguagePresetLines },
        { "undecoded gear escape in one language",
          [] (auto& rows) { (*findRow (rows, gearPresets))[4] = "\\u2699 Presets"; },
          "FAIL preset catalog key Spanish\n" },
        { "Traditional Chinese cell that is not the converted Simplified text",
          [] (auto& rows) { (*findRow (rows, "APPLY"))[9] = "\xe5\xba\x94\xe7\x94\xa8"; },
          "FAIL catalog resolution ChineseTraditional: APPLY\n" },
        { "Traditional Chinese cell equal to the converted Simplified text",
          [] (auto& rows) { (*findRow (rows, "APPLY"))[9] = convertedApply.toRawUTF8(); },
          "" },
        { "changed French text of a fragment",
          [] (auto& rows) { (*findRow (rows, " and "))[5] = "et"; },
          "FAIL catalog resolution French:  and \n" },
        { "replacement character in a Russian text",
          [] (auto& rows) { (*findRow (rows, "Solo"))[8] = "\xef\xbf\xbd"; },
          "FAIL catalog resolution Russian: Solo\n" },
        { "empty German text",
          [] (auto& rows) { (*findRow (rows, "Hall"))[6] = ""; },
          "FAIL catalog resolution German: Hall\n" },
        { "key asked with its line break but stored without it",
          [] (auto& rows) { (*findRow (rows, "Answer\n"))[0] = "Answer"; },
          "FAIL catalog resolution ChineseSimplified: Answer\n\nFAIL catalog resolution Korean: Answer\n\n"
          "FAIL catalog resolution Spanish: Answer\n\nFAIL catalog resolution French: Answer\n\n"
          "FAIL catalog resolution German: Answer\n\nFAIL catalog resolution Portuguese: Answer\n\n"
          "FAIL catalog resolution Russian: Answer\n\nFAIL catalog resolution ChineseTraditional: Answer\n\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto rows = tableCopy();
        c.breakTable (rows);
        const auto run = runWith (rows);
        EXPECT_EQ (run.err, c.expectedErr);
        int lines = 0;
        for (auto at = c.expectedErr.find ("FAIL "); at != std::string::npos; at = c.expectedErr.find ("FAIL ", at + 1))
            ++lines;
        EXPECT_EQ (run.failures, lines);
        EXPECT_EQ (run.out, "Localization review tests: " + std::string (lines == 0 ? "PASS" : "FAIL")
                                + "; failures=" + std::to_string (lines) + "\n");
        EXPECT_EQ (currentUiLanguage(), UiLanguage::German);
    }
}

TEST (DialogTextExpectations, TheTellingRowsHoldTheirReviewedTexts)
{
    const auto sources = builtInDialogTextSources();
    const auto row = [&sources] (const char* english) -> const DialogTextExpectation*
    {
        for (int i = 0; i < sources.expectationCount; ++i)
            if (std::strcmp (sources.expectations[i].english, english) == 0)
                return sources.expectations + i;
        return nullptr;
    };

    struct Telling
    {
        const char* english;
        int column; // 0 Japanese ... 7 Russian
        const char* text;
    };
    const Telling telling[] = {
        { " and ", 0, " \xe3\x81\x8b\xe3\x82\x89 " },     // " から "
        { " and ", 2, " ~ " },
        { " sign-in", 3, ": iniciar sesi\xc3\xb3n" },
        { " sign-in", 6, ": entrar" },
        { "Backup file not found.", 3, "No se encuentra la copia de seguridad." },
        { "Agent access", 4, "Acc\xc3\xa8s de l\xe2\x80\x99" "agent" },
        { "APPLY", 3, "APLICAR" },
        { "Clips: ", 4, "Clips : " },
        { "set_tempo: BPM must be between ", 5, "set_tempo: BPM muss zwischen " },
    };
    for (const auto& t : telling)
    {
        const auto* found = row (t.english);
        ASSERT_NE (found, nullptr) << t.english;
        EXPECT_STREQ (found->texts[t.column], t.text) << t.english;
    }

    for (const char* broken : { "Answer\n", "Internal thinking\n", " sign-in required.\nSign in, then send again.",
                                "\n\nCurrent project state will be replaced.", "Restore the selected backup?\n\n",
                                "Could not create the MIDI export folder:\n", "Could not create the export folder:\n",
                                "The export destination folder is not available:\n" })
        EXPECT_NE (row (broken), nullptr) << broken;
}
} // namespace
