#include "TestAppData.h"

#include "core/Localisation.h"
#include "i18n/UiTextTable.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>

using velmora::i18n::uiTextColumnCount;
using velmora::i18n::uiTextRowCount;
using velmora::i18n::uiTextRows;

namespace
{
const char* const columnNames[] = { "English", "Japanese", "ChineseSimplified", "Korean", "Spanish",
                                    "French", "German", "Portuguese", "Russian", "ChineseTraditional" };

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string leadingSpace (const std::string& s)
{
    size_t n = 0;
    while (n < s.size() && isSpace (s[n]))
        ++n;
    return s.substr (0, n);
}

std::string trailingSpace (const std::string& s)
{
    size_t n = s.size();
    while (n > 0 && isSpace (s[n - 1]))
        --n;
    return s.substr (n);
}

// printf-style (%s, %d, %1) and named ({name}) placeholders, counted.
std::multiset<std::string> placeholders (const std::string& s)
{
    static const std::regex pattern (R"(%[0-9]+|%[a-zA-Z]|\{[A-Za-z0-9_]*\})");
    std::multiset<std::string> found;
    for (auto it = std::sregex_iterator (s.begin(), s.end(), pattern); it != std::sregex_iterator(); ++it)
        found.insert (it->str());
    return found;
}

// The forms of a count text ("%1 page|%1 pages"): split at "|" when there are at least minimum
// forms and every one holds "%1"; empty for any other text.
std::vector<std::string> countForms (const std::string& s, size_t minimum = 1)
{
    std::vector<std::string> forms;
    size_t start = 0;
    for (size_t bar; (bar = s.find ('|', start)) != std::string::npos; start = bar + 1)
        forms.push_back (s.substr (start, bar - start));
    forms.push_back (s.substr (start));
    const bool counted = std::all_of (forms.begin(), forms.end(), [] (const std::string& f) { return f.find ("%1") != std::string::npos; });
    return counted && forms.size() >= minimum ? forms : std::vector<std::string>();
}

juce::File generator()
{
    return juce::File (VELMORA_BINARY_DIR).getChildFile ("tools/velmora_ui_text_gen");
}

const char* const header = "English\tJapanese\tChineseSimplified\tKorean\tSpanish\tFrench\tGerman\tPortuguese\tRussian\tChineseTraditional\n";
} // namespace

TEST (UiTextTable, FilledCellsKeepTheEnglishSpacesAndPlaceholders)
{
    ASSERT_GT (uiTextRowCount, 1500);

    for (int row = 0; row < uiTextRowCount; ++row)
    {
        const char* englishCell = uiTextRows[row][0];
        ASSERT_NE (englishCell, nullptr) << "row " << row;
        const std::string english (englishCell);

        for (int column = 0; column < uiTextColumnCount; ++column)
        {
            const char* cell = uiTextRows[row][column];
            if (cell == nullptr)
                continue;

            SCOPED_TRACE (std::string ("row ") + std::to_string (row) + " \"" + english + "\", " + columnNames[column]);
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (cell, std::numeric_limits<int>::max()));

            const std::string text (cell);
            if (text.empty() || column == 0)
                continue; // an empty translation deliberately drops the fragment

            // " sign-in" follows a provider name; German and Russian join it with a colon ("Codex: anmelden").
            const bool colonJoined = english == " sign-in" && text.rfind (": ", 0) == 0;
            if (! colonJoined)
            {
                EXPECT_EQ (leadingSpace (text), leadingSpace (english));
            }
            EXPECT_EQ (trailingSpace (text), trailingSpace (english));
            if (const auto englishForms = countForms (english, 2); ! englishForms.empty())
            {
                // A count text: the language's own number of forms, each with the count's placeholder.
                const auto forms = countForms (text);
                EXPECT_EQ ((int) forms.size(), pluralFormCount (static_cast<UiLanguage> (column + 1))) << text;
                for (const auto& form : forms)
                    EXPECT_EQ (placeholders (form), placeholders (englishForms[0])) << form;
            }
            else
            {
                EXPECT_EQ (placeholders (text), placeholders (english));
            }
        }
    }
}

TEST (UiTextTable, OnlyTheKnownKeysRepeatAndTheirFirstRowsComeFirst)
{
    std::map<std::string, std::vector<int>> rowsOfKey;
    for (int row = 0; row < uiTextRowCount; ++row)
        rowsOfKey[uiTextRows[row][0]].push_back (row);

    std::set<std::string> repeated;
    for (const auto& [key, rows] : rowsOfKey)
        if (rows.size() > 1)
            repeated.insert (key);

    // A translator who adds a row for an existing key would write a row that is never used.
    EXPECT_EQ (repeated, (std::set<std::string> { "Instrument", "Refresh" }));

    const auto& instrument = rowsOfKey["Instrument"];
    ASSERT_EQ (instrument.size(), 2u);
    EXPECT_STREQ (uiTextRows[instrument[0]][2], "\xe9\x9f\xb3\xe6\xba\x90");      // 音源
    EXPECT_STREQ (uiTextRows[instrument[1]][2], "\xe4\xb9\x90\xe5\x99\xa8");      // 乐器

    // Keys keep their exact spacing and quoting from the data file.
    EXPECT_EQ (rowsOfKey.count ("   Click to add a track"), 1u);
    EXPECT_EQ (rowsOfKey.count ("No presets yet. Right-click a track and choose \"Save as Instrument Preset\"."), 1u);
    EXPECT_EQ (rowsOfKey.count (""), 1u);
    EXPECT_STREQ (uiTextRows[0][0], "Recovered from autosave");
}

TEST (UiTextTable, GeneratorRejectsMalformedLinesWithTheirLineNumber)
{
    const velmora::test::ScopedAppData scratch;
    ASSERT_TRUE (generator().existsAsFile()) << generator().getFullPathName();

    struct Case
    {
        const char* name;
        std::string body;
        const char* message; // empty: accepted
    };

    const Case cases[] = {
        { "valid", std::string ("# comment\n") + header + "\"A \\\"b\\\" \"\t\t\"\"\n\n\"Tab\\tin\"\t\"x\"\t\t\t\t\t\t\t\t\"y\"\n", "" },
        { "no header", "\"A\"\n", "header" },
        { "unquoted cell", std::string (header) + "\"A\"\tB\n", ":2: column Japanese" },
        { "text after the quote", std::string (header) + "\"A\" \n", ":2: column English: text after" },
        { "unknown escape", std::string (header) + "\"A\\q\"\n", ":2: column English: unknown escape" },
        { "missing key", std::string (header) + "\t\"x\"\n", ":2: the English cell" },
        { "eleven cells", std::string (header) + "\"A\"\t\t\t\t\t\t\t\t\t\t\"x\"\n", ":2: more than 10 cells" },
        { "unclosed quote", std::string (header) + "\"A\n", ":2: column English: missing closing" },
        { "bad UTF-8", std::string (header) + "\"A\xff\"\n", ":2: the line is not valid UTF-8" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = scratch.folder().getChildFile ("ui-texts.tsv");
        const auto output = scratch.folder().getChildFile ("UiTextTable.cpp");
        output.deleteFile();
        ASSERT_TRUE (input.replaceWithData (c.body.data(), c.body.size()));

        juce::ChildProcess process;
        ASSERT_TRUE (process.start (juce::StringArray { generator().getFullPathName(), input.getFullPathName(),
                                                        output.getFullPathName() },
                                    juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut));
        const auto messages = process.readAllProcessOutput();
        process.waitForProcessToFinish (10000);

        if (juce::String (c.message).isEmpty())
        {
            EXPECT_EQ (process.getExitCode(), 0u) << messages;
            const auto source = output.loadFileAsString();
            EXPECT_TRUE (source.contains ("{ \"A \\\"b\\\" \", nullptr, \"\", nullptr")) << source;
            EXPECT_TRUE (source.contains ("\"Tab\\011in\"")) << source;
            EXPECT_TRUE (source.contains ("uiTextRowCount = 2;")) << source;
        }
        else
        {
            EXPECT_NE (process.getExitCode(), 0u);
            EXPECT_TRUE (messages.contains (c.message)) << messages;
            EXPECT_FALSE (output.exists());
        }
    }
}

// Traditional Chinese says 專案 for a project, as the home screen's title does; 項目 (an item) in a
// row about a project, in its own cell or converted from the Simplified one, mixes the two words.
TEST (UiTextTable, TraditionalChineseUsesOneWordForProject)
{
    const auto item = juce::String::fromUTF8 ("\xe9\xa0\x85\xe7\x9b\xae"); // 項目
    int projectRows = 0;
    for (int row = 0; row < uiTextRowCount; ++row)
    {
        const juce::String english (uiTextRows[row][0]);
        if (! english.containsIgnoreCase ("project"))
            continue;
        const char* own = uiTextRows[row][9];
        const char* simplified = uiTextRows[row][2];
        const auto shown = own != nullptr ? juce::String::fromUTF8 (own)
                                          : toTraditionalChinese (juce::String::fromUTF8 (simplified != nullptr ? simplified : ""));
        projectRows += shown.isNotEmpty() ? 1 : 0;
        EXPECT_FALSE (shown.contains (item)) << english << " -> " << shown;
    }
    EXPECT_GT (projectRows, 40);
}
