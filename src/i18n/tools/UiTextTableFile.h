#pragma once

// Reader of src/i18n/ui-texts.tsv (the format is described at the top of that file): the build's
// table generator and the tests that check texts against the data file share it. Standard
// library only, so that the generator builds before anything else.

#include <array>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace velmora::i18n::tablefile
{
inline constexpr int columnCount = 10;

inline const std::array<const char*, columnCount> columnNames { "English",    "Japanese", "ChineseSimplified",
                                                         "Korean",     "Spanish",  "French",
                                                         "German",     "Portuguese", "Russian",
                                                         "ChineseTraditional" };

using Row = std::array<std::optional<std::string>, columnCount>;

struct ParseError
{
    std::string message;
};

// Tabs inside a text are written \t, so every raw tab separates two cells.
inline std::vector<std::string> splitTabs (const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;

    for (;;)
    {
        const auto tab = line.find ('\t', start);
        fields.push_back (line.substr (start, tab == std::string::npos ? std::string::npos : tab - start));

        if (tab == std::string::npos)
            return fields;

        start = tab + 1;
    }
}

// A cell is empty (no translation) or one double-quoted string with \" \\ \t \n escapes.
inline std::optional<std::string> parseCell (const std::string& cell, int column)
{
    if (cell.empty())
        return std::nullopt;

    const std::string where = std::string ("column ") + columnNames[(size_t) column] + ": ";

    if (cell.front() != '"')
        throw ParseError { where + "a cell must be empty or start with a double quote" };

    std::string text;
    size_t i = 1;

    for (; i < cell.size(); ++i)
    {
        const char c = cell[i];

        if (c == '"')
            break;

        if (c == '\\')
        {
            if (i + 1 >= cell.size())
                throw ParseError { where + "backslash at the end of the cell" };

            switch (cell[++i])
            {
                case '"':  text += '"'; break;
                case '\\': text += '\\'; break;
                case 't':  text += '\t'; break;
                case 'n':  text += '\n'; break;
                default:   throw ParseError { where + "unknown escape \\" + std::string (1, cell[i]) };
            }
            continue;
        }

        if (static_cast<unsigned char> (c) < 0x20)
            throw ParseError { where + "control character inside a cell (use \\t or \\n)" };

        text += c;
    }

    if (i >= cell.size())
        throw ParseError { where + "missing closing double quote" };

    if (i + 1 != cell.size())
        throw ParseError { where + "text after the closing double quote (a literal quote is written \\\")" };

    return text;
}

inline bool isValidUtf8 (const std::string& s)
{
    size_t i = 0;

    while (i < s.size())
    {
        const auto c = static_cast<unsigned char> (s[i]);
        int extra = 0;

        if (c < 0x80)             extra = 0;
        else if ((c >> 5) == 0x6) extra = 1;
        else if ((c >> 4) == 0xe) extra = 2;
        else if ((c >> 3) == 0x1e) extra = 3;
        else return false;

        if (i + (size_t) extra >= s.size())
            return false;

        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char> (s[i + (size_t) k]) >> 6) != 0x2)
                return false;

        i += (size_t) extra + 1;
    }

    return true;
}

// The rows of the file in their order; a malformed line throws ParseError "<path>:<line>: <reason>".
inline std::vector<Row> readTable (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);

    if (! in)
        throw ParseError { path + ": cannot open" };

    std::vector<Row> rows;
    std::string line;
    int lineNumber = 0;
    bool headerSeen = false;

    while (std::getline (in, line))
    {
        ++lineNumber;

        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        if (lineNumber == 1 && line.rfind ("\xEF\xBB\xBF", 0) == 0)
            line.erase (0, 3);

        if (line.empty() || line.front() == '#')
            continue;

        try
        {
            if (! isValidUtf8 (line))
                throw ParseError { "the line is not valid UTF-8" };

            const auto fields = splitTabs (line);

            if (! headerSeen)
            {
                std::string expected;
                for (int c = 0; c < columnCount; ++c)
                    expected += (c > 0 ? "\t" : "") + std::string (columnNames[(size_t) c]);

                if (line != expected)
                    throw ParseError { "the first non-comment line must be the header: " + expected };

                headerSeen = true;
                continue;
            }

            if (fields.size() > (size_t) columnCount)
                throw ParseError { "more than " + std::to_string (columnCount) + " cells" };

            Row row;
            for (size_t c = 0; c < fields.size(); ++c)
                row[c] = parseCell (fields[c], (int) c);

            if (! row[0].has_value())
                throw ParseError { "the English cell (the key) is missing" };

            rows.push_back (std::move (row));
        }
        catch (const ParseError& e)
        {
            throw ParseError { path + ":" + std::to_string (lineNumber) + ": " + e.message };
        }
    }

    if (! headerSeen)
        throw ParseError { path + ": no header line" };

    return rows;
}

} // namespace velmora::i18n::tablefile
