// Build-time tool: turns src/i18n/ui-texts.tsv into the C++ source of the compiled-in translation
// table (velmora::i18n::uiTextRows). Standard library only, so that it builds before anything else.
//
// Usage: velmora_ui_text_gen <ui-texts.tsv> <output.cpp>
// Any malformed line stops the build with "<file>:<line>: <reason>".

#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr int columnCount = 10;

const std::array<const char*, columnCount> columnNames { "English",    "Japanese", "ChineseSimplified",
                                                         "Korean",     "Spanish",  "French",
                                                         "German",     "Portuguese", "Russian",
                                                         "ChineseTraditional" };

using Row = std::array<std::optional<std::string>, columnCount>;

struct ParseError
{
    std::string message;
};

// Tabs inside a text are written \t, so every raw tab separates two cells.
std::vector<std::string> splitTabs (const std::string& line)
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
std::optional<std::string> parseCell (const std::string& cell, int column)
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

bool isValidUtf8 (const std::string& s)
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

// Plain ASCII stays readable; everything else becomes octal escapes, which never run into
// the next character and need no source-charset agreement with the compiler.
std::string cppLiteral (const std::string& s)
{
    std::string out = "\"";

    for (const char ch : s)
    {
        const auto c = static_cast<unsigned char> (ch);

        if (c == '"' || c == '\\')
        {
            out += '\\';
            out += ch;
        }
        else if (c >= 0x20 && c < 0x7f && c != '?')
        {
            out += ch;
        }
        else
        {
            char buffer[8];
            std::snprintf (buffer, sizeof (buffer), "\\%03o", c);
            out += buffer;
        }
    }

    return out + "\"";
}

std::vector<Row> readTable (const std::string& path)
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

std::string renderSource (const std::vector<Row>& rows)
{
    std::ostringstream out;
    out << "// Generated by velmora_ui_text_gen from src/i18n/ui-texts.tsv. Do not edit.\n"
           "#include \"i18n/UiTextTable.h\"\n\n"
           "namespace velmora::i18n\n{\n"
           "const char* const uiTextRows[][uiTextColumnCount] = {\n";

    for (const auto& row : rows)
    {
        out << "    { ";
        for (int c = 0; c < columnCount; ++c)
        {
            if (c > 0)
                out << ", ";
            out << (row[(size_t) c].has_value() ? cppLiteral (*row[(size_t) c]) : std::string ("nullptr"));
        }
        out << " },\n";
    }

    out << "};\n\n"
           "const int uiTextRowCount = " << rows.size() << ";\n"
           "} // namespace velmora::i18n\n";
    return out.str();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: velmora_ui_text_gen <ui-texts.tsv> <output.cpp>\n";
        return 2;
    }

    try
    {
        const auto source = renderSource (readTable (argv[1]));

        // Write only when the text changed, so that an untouched table causes no recompilation.
        {
            std::ifstream existing (argv[2], std::ios::binary);
            std::ostringstream current;
            current << existing.rdbuf();
            if (existing && current.str() == source)
                return 0;
        }

        std::ofstream out (argv[2], std::ios::binary | std::ios::trunc);
        out << source;
        out.close();

        if (! out)
        {
            std::cerr << argv[2] << ": cannot write\n";
            return 1;
        }
    }
    catch (const ParseError& e)
    {
        std::cerr << e.message << "\n";
        return 1;
    }

    return 0;
}
