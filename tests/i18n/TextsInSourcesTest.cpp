// Every text the sources hand to a translation entry point as a literal must have a row in the
// table file: a text without one is shown in English in every language but Japanese. The sources
// are read with a small C++ lexer (comments, preprocessor lines, escapes, raw strings and literals
// joined across lines), and the keys are compared with src/i18n/ui-texts.tsv as read from the file.
#include "i18n/tools/UiTextTableFile.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

struct Token
{
    enum Kind { identifier, literal, number, character, punctuation } kind;
    std::string text; // a literal's bytes after escapes, as the compiler stores them (UTF-8)
    int line;
};

bool isIdentifierChar (char c)
{
    return std::isalnum ((unsigned char) c) != 0 || c == '_';
}

// Tokens of a C++ source; adjacent string literals are joined into one, as the compiler does.
std::vector<Token> lex (const std::string& src)
{
    std::vector<Token> tokens;
    size_t i = 0;
    int line = 1;
    const auto n = src.size();
    bool lineStart = true;

    const auto push = [&tokens] (Token token)
    {
        if (token.kind == Token::literal && ! tokens.empty() && tokens.back().kind == Token::literal)
            tokens.back().text += token.text;
        else
            tokens.push_back (std::move (token));
    };

    while (i < n)
    {
        const char c = src[i];
        if (c == '\n')
        {
            ++line;
            ++i;
            lineStart = true;
            continue;
        }
        if (std::isspace ((unsigned char) c))
        {
            ++i;
            continue;
        }
        if (src.compare (i, 2, "//") == 0)
        {
            i = src.find ('\n', i);
            i = i == std::string::npos ? n : i;
            continue;
        }
        if (src.compare (i, 2, "/*") == 0)
        {
            const auto end = std::min (src.find ("*/", i + 2), n);
            line += (int) std::count (src.begin() + (long) i, src.begin() + (long) end, '\n');
            i = std::min (end + 2, n);
            continue;
        }
        if (c == '#' && lineStart) // a preprocessor line, with its continuations
        {
            while (i < n && ! (src[i] == '\n' && src[i - 1] != '\\'))
                line += src[i++] == '\n' ? 1 : 0;
            continue;
        }
        lineStart = false;

        // Encoding prefixes and raw strings.
        size_t prefix = 0;
        for (const char* p : { "u8R\"", "uR\"", "UR\"", "LR\"", "R\"", "u8\"", "u\"", "U\"", "L\"" })
            if (src.compare (i, std::strlen (p), p) == 0 && (i == 0 || ! isIdentifierChar (src[i - 1])))
            {
                prefix = std::strlen (p) - 1;
                break;
            }
        if (prefix > 0 && src[i + prefix - 1] == 'R')
        {
            const auto open = src.find ('(', i + prefix + 1);
            const auto delimiter = ")" + src.substr (i + prefix + 1, open - i - prefix - 1) + "\"";
            const auto close = src.find (delimiter, open);
            const auto body = src.substr (open + 1, close - open - 1);
            push ({ Token::literal, body, line });
            line += (int) std::count (body.begin(), body.end(), '\n');
            i = close + delimiter.size();
            continue;
        }
        if (src[i + prefix] == '"')
        {
            const int startLine = line;
            std::string text;
            i += prefix + 1;
            while (i < n && src[i] != '"')
            {
                if (src[i] != '\\')
                {
                    text += src[i++];
                    continue;
                }
                const char e = src[i + 1];
                i += 2;
                if (e == 'x')
                {
                    unsigned long value = 0;
                    while (i < n && std::isxdigit ((unsigned char) src[i]))
                        value = value * 16 + (unsigned long) std::stoi (std::string (1, src[i++]), nullptr, 16);
                    text += (char) value;
                }
                else if (e >= '0' && e <= '7')
                {
                    unsigned long value = (unsigned long) (e - '0');
                    for (int k = 0; k < 2 && i < n && src[i] >= '0' && src[i] <= '7'; ++k)
                        value = value * 8 + (unsigned long) (src[i++] - '0');
                    text += (char) value;
                }
                else if (e == 'u' || e == 'U')
                {
                    const size_t digits = e == 'u' ? 4 : 8;
                    text += juce::String::charToString ((juce::juce_wchar) std::stoul (src.substr (i, digits), nullptr, 16)).toStdString();
                    i += digits;
                }
                else
                {
                    static const std::map<char, char> simple { { 'n', '\n' }, { 't', '\t' }, { 'r', '\r' }, { 'a', '\a' },
                                                               { 'b', '\b' }, { 'f', '\f' }, { 'v', '\v' }, { '"', '"' },
                                                               { '\'', '\'' }, { '\\', '\\' }, { '?', '?' } };
                    const auto found = simple.find (e);
                    text += found != simple.end() ? found->second : e;
                    line += e == '\n' ? 1 : 0;
                }
            }
            ++i;
            push ({ Token::literal, text, startLine });
            continue;
        }
        if (c == '\'')
        {
            size_t j = i + 1;
            while (j < n && src[j] != '\'')
                j += src[j] == '\\' ? 2 : 1;
            push ({ Token::character, src.substr (i, j + 1 - i), line });
            i = j + 1;
            continue;
        }
        if (std::isdigit ((unsigned char) c))
        {
            size_t j = i;
            while (j < n && (isIdentifierChar (src[j]) || src[j] == '.' || src[j] == '\''))
                ++j;
            push ({ Token::number, src.substr (i, j - i), line });
            i = j;
            continue;
        }
        if (isIdentifierChar (c))
        {
            size_t j = i;
            while (j < n && isIdentifierChar (src[j]))
                ++j;
            push ({ Token::identifier, src.substr (i, j - i), line });
            i = j;
            continue;
        }
        push ({ Token::punctuation, std::string (1, c), line });
        ++i;
    }
    return tokens;
}

// The translation entry points: a call passes its key (the table's English text) as the argument
// at keyArgument, and its own Japanese text at japaneseArgument (none: the call gives none, and
// Japanese comes from the table's cell).
struct EntryPoint
{
    static constexpr size_t none = ~size_t {};
    const char* name;
    size_t keyArgument;
    size_t japaneseArgument;
};

const EntryPoint entryPoints[] = {
    { "uiText", 0, 1 },            // the lookup itself
    { "uiTextWithoutEllipsis", 0, 1 }, // menu items
    { "uiCount", 1, 2 },           // a count with its noun
    { "commandItemText", 0, 1 },   // the piano roll's command menus
    { "tr", 0, EntryPoint::none }, // the export dialog
    { "warning", 1, EntryPoint::none }, // attachment warnings after the file name
    { "setUpAudioLabel", 2, 3 },   // the audio settings page's labels
    { "controllerToolText", 0, 1 }, // the controller tool's messages in the AI panel
    { "controllerRefusal", 0, 1 },  // the controller tool's argument errors
};

struct FoundText
{
    std::string key;
    int line;
    std::string how;
    bool givesJapanese = true; // the call site hands over a Japanese text of its own
};

// Arguments of the call whose "(" is at open: each as its tokens; end is set to the ")".
std::vector<std::vector<const Token*>> arguments (const std::vector<Token>& tokens, size_t open, size_t& end)
{
    std::vector<std::vector<const Token*>> args (1);
    int depth = 0;
    for (size_t j = open; j < tokens.size(); ++j)
    {
        const auto& t = tokens[j];
        const bool opens = t.kind == Token::punctuation && (t.text == "(" || t.text == "[" || t.text == "{");
        const bool closes = t.kind == Token::punctuation && (t.text == ")" || t.text == "]" || t.text == "}");
        if (closes && --depth == 0)
        {
            end = j;
            return args;
        }
        if (j > open)
        {
            if (depth == 1 && t.kind == Token::punctuation && t.text == ",")
                args.emplace_back();
            else
                args.back().push_back (&t);
        }
        if (opens)
            ++depth;
    }
    end = tokens.size();
    return {};
}

// The literal keys of one argument: a single literal, or both branches of "condition ? a : b"
// when they are literals. Anything computed at run time has no literal key.
std::vector<const Token*> literalKeys (const std::vector<const Token*>& arg)
{
    if (arg.size() == 1 && arg[0]->kind == Token::literal)
        return { arg[0] };
    const auto isPunct = [] (const Token* t, const char* p) { return t->kind == Token::punctuation && t->text == p; };
    if (arg.size() >= 5 && isPunct (arg[arg.size() - 4], "?") && isPunct (arg[arg.size() - 2], ":")
        && arg[arg.size() - 3]->kind == Token::literal && arg.back()->kind == Token::literal)
        return { arg[arg.size() - 3], arg.back() };
    return {};
}

bool hasJapanese (const std::string& utf8, int* ideographs = nullptr)
{
    // Hiragana, katakana (U+3040-30FF) and CJK ideographs (U+4E00-9FFF): three-byte UTF-8 sequences.
    int count = 0;
    for (size_t i = 0; i + 2 < utf8.size(); ++i)
    {
        const auto b0 = (unsigned char) utf8[i];
        if ((b0 & 0xf0) != 0xe0)
            continue;
        const unsigned code = ((b0 & 0x0fu) << 12) | (((unsigned char) utf8[i + 1] & 0x3fu) << 6) | ((unsigned char) utf8[i + 2] & 0x3fu);
        if ((code >= 0x3040 && code <= 0x30ff) || (code >= 0x4e00 && code <= 0x9fff))
            ++count;
        i += 2;
    }
    if (ideographs != nullptr)
        *ideographs = count;
    return count > 0;
}

int asciiLetters (const std::string& s)
{
    return (int) std::count_if (s.begin(), s.end(), [] (char c) { return std::isalpha ((unsigned char) c) != 0; });
}

// The texts one source hands to the table: the literal keys of entry-point calls, and the English
// half of English/Japanese literal pairs (the tables of texts that a loop later passes to uiText:
// a run of literals in a list whose only Japanese text directly follows the English one).
std::vector<FoundText> textsOf (const std::string& source)
{
    const auto tokens = lex (source);
    std::vector<FoundText> found;
    std::set<const Token*> keyArguments; // literals already taken as an entry point's key
    const auto isPunct = [&tokens] (size_t j, const char* p)
    { return j < tokens.size() && tokens[j].kind == Token::punctuation && tokens[j].text == p; };

    for (size_t k = 0; k < tokens.size(); ++k)
    {
        const auto& t = tokens[k];
        if (t.kind == Token::identifier && isPunct (k + 1, "("))
        {
            const auto entry = std::find_if (std::begin (entryPoints), std::end (entryPoints),
                                             [&t] (const EntryPoint& e) { return t.text == e.name; });
            // A declaration or definition ("String uiText (const char* ...") is no call.
            const bool declared = k > 0 && tokens[k - 1].kind == Token::identifier && tokens[k - 1].text != "return";
            if (entry != std::end (entryPoints) && ! declared)
            {
                size_t end = 0;
                const auto args = arguments (tokens, k + 1, end);
                // No Japanese: the argument is missing, nullptr, {} or an empty literal. Anything
                // else (a literal, a variable) is taken as the call's own Japanese text.
                bool givesJapanese = false;
                if (entry->japaneseArgument < args.size())
                {
                    const auto& ja = args[entry->japaneseArgument];
                    const bool nothing = ja.empty() || (ja.size() == 1 && ja[0]->kind == Token::identifier && ja[0]->text == "nullptr")
                                         || (ja.size() == 1 && ja[0]->kind == Token::literal && ja[0]->text.empty())
                                         || (ja.size() == 2 && ja[0]->text == "{" && ja[1]->text == "}");
                    givesJapanese = ! nothing;
                }
                if (entry->keyArgument < args.size())
                    for (const auto* key : literalKeys (args[entry->keyArgument]))
                    {
                        keyArguments.insert (key);
                        found.push_back ({ key->text, key->line, entry->name, givesJapanese });
                    }
            }
        }

        // Runs of literals separated by commas, starting after "{", "(" or ",".
        const bool runStart = t.kind == Token::literal && k > 0 && (isPunct (k - 1, "{") || isPunct (k - 1, "(") || isPunct (k - 1, ","))
                              && ! (isPunct (k - 1, ",") && k >= 2 && tokens[k - 2].kind == Token::literal);
        if (runStart)
        {
            std::vector<const Token*> run { &t };
            for (size_t j = k; isPunct (j + 1, ",") && j + 2 < tokens.size() && tokens[j + 2].kind == Token::literal; j += 2)
                run.push_back (&tokens[j + 2]);
            std::vector<size_t> japanese;
            for (size_t r = 0; r < run.size(); ++r)
                if (hasJapanese (run[r]->text))
                    japanese.push_back (r);
            if (japanese.size() == 1 && japanese[0] > 0)
            {
                int ideographs = 0;
                const auto& ja = run[japanese[0]]->text;
                const auto& en = *run[japanese[0] - 1];
                hasJapanese (ja, &ideographs);
                // A Japanese sentence, not an English one quoting a Japanese word.
                if (asciiLetters (ja) < ideographs && asciiLetters (en.text) > 0 && keyArguments.count (&en) == 0)
                    found.push_back ({ en.text, en.line, "English/Japanese pair" });
            }
        }
    }
    return found;
}

// Sources whose texts never reach the table.
const char* const exemptFolders[] = {
    "src/i18n/",     // the table and its tools
    "src/selftest/", // the self-tests' own fixture texts, shown only while a self-test runs
};

std::set<std::string> tableKeys()
{
    std::set<std::string> keys;
    for (const auto& row : velmora::i18n::tablefile::readTable (VELMORA_SOURCE_DIR "/src/i18n/ui-texts.tsv"))
        keys.insert (*row[0]);
    return keys;
}

// The table file's rows by English key; the first row of a key wins, as in the build.
std::map<std::string, velmora::i18n::tablefile::Row> tableRows()
{
    std::map<std::string, velmora::i18n::tablefile::Row> rows;
    for (auto& row : velmora::i18n::tablefile::readTable (VELMORA_SOURCE_DIR "/src/i18n/ui-texts.tsv"))
        rows.emplace (*row[0], std::move (row));
    return rows;
}

// Each source file under src/ that hands texts to the table, with its path relative to the tree.
template <typename Visit>
void forEachSource (Visit&& visit)
{
    const fs::path root (VELMORA_SOURCE_DIR);
    for (const auto& entry : fs::recursive_directory_iterator (root / "src"))
    {
        const auto ext = entry.path().extension();
        if (! entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        const auto relative = entry.path().lexically_relative (root).generic_string();
        if (std::any_of (std::begin (exemptFolders), std::end (exemptFolders),
                         [&relative] (const char* folder) { return relative.rfind (folder, 0) == 0; }))
            continue;
        std::ifstream in (entry.path(), std::ios::binary);
        std::stringstream source;
        source << in.rdbuf();
        visit (relative, source.str());
    }
}

std::string shown (const std::string& text)
{
    std::string out;
    for (const char c : text)
        out += c == '\n' ? std::string ("\\n") : c == '"' ? std::string ("\\\"") : std::string (1, c);
    return "\"" + out + "\"";
}

// Files whose English/Japanese literal pairs are not interface texts.
const char* const pairExemptFiles[] = {
    "src/core/Localisation.cpp", // each language's name in that language
    "src/score/ProjectScore.cpp", // words that a track name is matched against ("rh", "右手")
};
} // namespace

TEST (TextsInSources, TheLexerFindsKeysAsTheCompilerSeesThem)
{
    const std::string source = R"src(
#include "not a key.h"
#define HINT "not a key either"
// uiText ("in a comment", nullptr);
/* uiText ("in a block
   comment", nullptr); */
juce::String uiText (const char* english, const char* japanese);
void f()
{
    a (uiText ("First part, "
               "second part", "日本語"));
    b (uiText ("Say \"hi\"\\now\x21", nullptr));
    c (uiText (R"(raw "text")", nullptr));
    d (uiText (flag ? "Yes" : "No", nullptr), uiText (name, nullptr), uiText ("x" + name, nullptr));
    f (warning (name, " was skipped."));
    static const Entry entries[] = { { 1, "Compose music", "作曲" }, { 2, "Mix", "ミックスする" },
                                     { "right", "rh", "右手" , "left" }, { "tool", "Use the 楽譜 tool" } };
    g (uiText (u8"\u00e9t\u00e9 " "\303\251", nullptr));
}
)src";

    std::vector<std::string> keys;
    for (const auto& text : textsOf (source))
        keys.push_back (text.key + " @" + std::to_string (text.line) + " " + text.how);

    const std::vector<std::string> expected {
        "First part, second part @10 uiText",
        "Say \"hi\"\\now! @12 uiText",
        "raw \"text\" @13 uiText",
        "Yes @14 uiText",
        "No @14 uiText",
        " was skipped. @15 warning",
        "Compose music @16 English/Japanese pair",
        "Mix @16 English/Japanese pair",
        "rh @17 English/Japanese pair",
        "\xc3\xa9t\xc3\xa9 \xc3\xa9 @18 uiText",
    };
    EXPECT_EQ (keys, expected);
}

TEST (TextsInSources, EveryLiteralHandedToTheTableHasARow)
{
    const auto keys = tableKeys();
    ASSERT_GT (keys.size(), 1500u);

    std::vector<std::string> missing;
    std::set<std::string> missingKeys;
    size_t checked = 0;
    forEachSource ([&] (const std::string& relative, const std::string& source)
    {
        const bool pairsExempt = std::any_of (std::begin (pairExemptFiles), std::end (pairExemptFiles),
                                              [&relative] (const char* file) { return relative == file; });
        for (const auto& text : textsOf (source))
        {
            if (pairsExempt && text.how == "English/Japanese pair")
                continue;
            ++checked;
            const bool hasRow = keys.count (text.key) > 0;
            if (! hasRow && missingKeys.insert (text.key).second)
                missing.push_back (relative + ":" + std::to_string (text.line) + ": " + shown (text.key) + " (" + text.how + ")");
        }
    });

    EXPECT_GT (checked, 1500u) << "the scan found too few texts: the lexer or the entry points are out of date";
    std::ostringstream list;
    for (const auto& line : missing)
        list << line << "\n";
    EXPECT_TRUE (missing.empty()) << missing.size() << " texts have no row in src/i18n/ui-texts.tsv:\n" << list.str();
}

// Which calls hand over a Japanese text of their own: the Japanese column of the table is only
// asked for by the others.
TEST (TextsInSources, TheScanTellsCallsThatGiveNoJapaneseText)
{
    const std::string source = R"src(
void f()
{
    a (uiText ("Own", "自分"));
    b (uiText ("Null", nullptr));
    c (uiText ("Braces", {}));
    d (uiText ("Empty", ""));
    e (tr ("Wrapper"));
    f (uiText ("Variable", japanese));
    g (setUpAudioLabel (*this, label, "Label", nullptr, style));
    h (uiTextWithoutEllipsis (on ? "On" : "Off", "\xe3\x82\xaa"));
}
)src";
    std::vector<std::string> calls;
    for (const auto& text : textsOf (source))
        calls.push_back (text.key + (text.givesJapanese ? " +ja" : " -ja"));
    const std::vector<std::string> expected { "Own +ja", "Null -ja", "Braces -ja", "Empty -ja", "Wrapper -ja",
                                              "Variable +ja", "Label -ja", "On +ja", "Off +ja" };
    EXPECT_EQ (calls, expected);
}

// A call that gives uiText no Japanese text shows the table's Japanese cell; where its row has
// none, the Japanese interface shows the English text.
TEST (TextsInSources, EveryCallWithoutJapaneseHasAJapaneseCellInTheTable)
{
    const auto rows = tableRows();
    ASSERT_GT (rows.size(), 1500u);
    std::vector<std::string> missing;
    size_t checked = 0;
    forEachSource ([&] (const std::string& relative, const std::string& source)
    {
        for (const auto& text : textsOf (source))
        {
            if (text.givesJapanese)
                continue;
            ++checked;
            const auto row = rows.find (text.key);
            if (row != rows.end() && row->second[1].has_value())
                continue;
            missing.push_back (relative + ":" + std::to_string (text.line) + ": " + shown (text.key)
                               + (row == rows.end() ? " (no row)" : " (its row has no Japanese cell)"));
        }
    });
    EXPECT_GT (checked, 100u) << "the scan found too few calls without a Japanese text";
    std::ostringstream list;
    for (const auto& line : missing)
        list << line << "\n";
    EXPECT_TRUE (missing.empty()) << missing.size() << " calls show English in Japanese:\n" << list.str();
}
