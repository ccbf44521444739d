#include "ai/service/formats/ReplyFormats.h"
#include "ai/service/formats/ReplyScan.h"

#include <set>

using namespace replyscan;

namespace
{
juce::var scalarValue (sv text)
{
    text = trim (text);
    if (text.empty() || text == "null")
        return {};
    if (text == "true")
        return true;
    if (text == "false")
        return false;

    const auto unsigned_ = (text.front() == '+' || text.front() == '-') ? text.substr (1) : text;
    const bool allDigits = std::all_of (unsigned_.begin(), unsigned_.end(), [] (char c) { return c >= '0' && c <= '9'; });
    if (allDigits)
    {
        // Beyond 32 bits the value stays whole as a 64-bit integer, beyond that it becomes a double.
        const bool negative = text.front() == '-';
        int64_t value = 0;
        bool overflow = false;
        for (const char c : unsigned_)
        {
            if (value > (std::numeric_limits<int64_t>::max() - 9) / 10)
                overflow = true;
            else
                value = value * 10 + (c - '0');
        }
        if (overflow)
            return readLeadingDouble (text);
        value = negative ? -value : value;
        if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
            return (int) value;
        return (juce::int64) value;
    }

    const auto dots = std::count (unsigned_.begin(), unsigned_.end(), '.');
    const bool digitsAndDot = std::all_of (unsigned_.begin(), unsigned_.end(), [] (char c) { return (c >= '0' && c <= '9') || c == '.'; });
    if (dots == 1 && digitsAndDot)
        return readLeadingDouble (text);

    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return str (text.substr (1, text.size() - 2));
    return str (text);
}

std::vector<sv> tableCells (sv line)
{
    line = trim (line);
    if (startsWith (line, "|")) line.remove_prefix (1);
    if (endsWith (line, "|"))   line.remove_suffix (1);
    std::vector<sv> cells;
    size_t start = 0;
    for (size_t i = 0; i <= line.size(); ++i)
        if (i == line.size() || line[i] == '|')
        {
            cells.push_back (trim (line.substr (start, i - start)));
            start = i + 1;
        }
    return cells;
}

bool isSeparatorRow (const std::vector<sv>& cells)
{
    return std::all_of (cells.begin(), cells.end(), [] (sv cell)
    {
        return ! cell.empty() && cell.find_first_not_of ("-:") == sv::npos;
    });
}

// The document: the first complete fence that holds the header, else the text from the header's
// first occurrence, else the whole reply without its fence.
sv findSuggestionsDocument (sv text)
{
    constexpr sv header = "# VLMX_SUGGESTIONS";
    for (size_t from = 0;;)
    {
        const auto open = text.find ("```", from);
        if (open == sv::npos)
            break;
        const auto lf = text.find ('\n', open + 3);
        if (lf == sv::npos)
            break;
        const auto close = text.find ("```", lf + 1);
        if (close == sv::npos)
            break;
        const auto block = trim (text.substr (lf + 1, close - lf - 1));
        if (contains (block, header))
            return block;
        from = close + 3;
    }
    if (const auto at = text.find (header); at != sv::npos)
        return trim (text.substr (at));
    return stripFence (text);
}

class MarkdownReader
{
public:
    explicit MarkdownReader (Budget& budget) : budget (budget) {}

    std::vector<AISuggestion> read (sv document)
    {
        for (const auto rawLine : splitAtLineFeeds (document))
            readLine (trim (rawLine));
        flushSuggestion();
        return std::move (output);
    }

private:
    void readLine (sv line)
    {
        if (line.empty())
        {
            flushNotes();
            return;
        }
        if (startsWith (line, "# VLMX_SUGGESTIONS"))
            return;
        if (startsWith (line, "## Meta"))
        {
            flushNotes();
            return;
        }
        if (startsWith (line, "## Suggestion"))
        {
            flushSuggestion();
            openSuggestion();
            return;
        }
        if (startsWith (line, "### Notes"))
        {
            openSuggestion();
            tableOpen = true;
            headerRead = false;
            rows.clear();
            return;
        }
        if (tableOpen && startsWith (line, "|"))
        {
            readTableRow (line);
            return;
        }
        if (const auto colon = line.find (':'); colon != sv::npos && colon > 0)
        {
            readKeyLine (trim (line.substr (0, colon)), trim (line.substr (colon + 1)));
            return;
        }
        if (contains (line, "=") && contains (line, " "))
            readOneLineForm (line);
    }

    void readTableRow (sv line)
    {
        const auto cells = tableCells (line);
        if (cells.empty() || isSeparatorRow (cells))
            return;
        if (! headerRead)
        {
            readTableHeader (cells);
            return;
        }
        const auto width = (int64_t) columnSlot.size();
        if (budget.notesLeft() <= 0 || cellsWritten + width > maxTableCells)
            return;
        ++budget.notes;
        cellsWritten += width;

        // A copy of the row template, filled by position: each cell costs the same however wide the table.
        auto* note = new juce::DynamicObject (*rowTemplate);
        auto& properties = note->getProperties();
        for (size_t i = 0; i < columnSlot.size(); ++i)
            if (columnSlot[i] >= 0)
                *properties.getVarPointerAt (columnSlot[i]) = i < cells.size() ? scalarValue (cells[i]) : juce::var();
        rows.add (juce::var (note));
    }

    // Columns name the note's properties; a repeated name keeps its first place and the last
    // column's value. Columns beyond maxTableColumns are ignored.
    void readTableHeader (const std::vector<sv>& cells)
    {
        headerRead = true;
        rowTemplate = new juce::DynamicObject();
        columnSlot.clear();
        for (size_t i = 0; i < cells.size() && i < maxTableColumns; ++i)
        {
            if (! nameAllowed (cells[i]))
            {
                columnSlot.push_back (-1);
                continue;
            }
            const juce::Identifier name (str (cells[i]));
            auto& properties = rowTemplate->getProperties();
            if (! properties.contains (name))
                properties.set (name, {});
            columnSlot.push_back (properties.indexOf (name));
        }
    }

    void readKeyLine (sv key, sv value)
    {
        if (key == "summary" || startsWith (key, "meta."))
            return;
        openSuggestion();
        flushNotes();
        if (key == "action")
            open.action = str (value);
        else if (key == "trackId")
            open.trackId = str (value);
        else if (key == "clipId")
            open.clipId = str (value);
        else if (key == "clipIndex")
            setDetail ("clipIndex", scalarValue (value));
        else if (key == "details.noteIds")
        {
            juce::Array<juce::var> ids;
            for (size_t start = 0; start <= value.size();)
            {
                auto end = value.find (',', start);
                if (end == sv::npos)
                    end = value.size();
                if (const auto piece = trim (value.substr (start, end - start)); ! piece.empty())
                    ids.add (str (piece));
                start = end + 1;
            }
            setDetail ("noteIds", ids);
        }
        else if (startsWith (key, "details."))
            setDetail (key.substr (8), scalarValue (value));
    }

    void readOneLineForm (sv line)
    {
        const auto blank = line.find (' ');
        const auto word = upper (trim (line.substr (0, blank)));
        if (word.find ('_') == std::string::npos)
            return;
        flushSuggestion();
        openSuggestion();
        open.action = str (word);

        // Pieces split at blanks outside double quotes; the quotes stay.
        const auto rest = trim (line.substr (blank + 1));
        bool quoted = false;
        size_t start = 0;
        for (size_t i = 0; i <= rest.size(); ++i)
        {
            if (i < rest.size() && rest[i] == '"')
                quoted = ! quoted;
            if (i < rest.size() && (rest[i] != ' ' || quoted))
                continue;
            const auto piece = rest.substr (start, i - start);
            start = i + 1;
            const auto equals = piece.find ('=');
            if (equals == sv::npos || equals == 0)
                continue;
            const auto key = trim (piece.substr (0, equals));
            const auto value = trim (piece.substr (equals + 1));
            if (key == "trackId")
                open.trackId = str (value);
            else if (key == "clipId")
                open.clipId = str (value);
            else
                setDetail (key, scalarValue (value));
        }
        flushSuggestion();
    }

    // Property names come from the reply. Each new one is interned for the whole process and
    // widens every search of its object, so one reply may bring at most maxPropertyNames.
    bool nameAllowed (sv name)
    {
        if (name.empty())
            return false;   // a property needs a name
        if (propertyNames.count (name) > 0)
            return true;
        if (propertyNames.size() >= maxPropertyNames)
            return false;
        propertyNames.emplace (name);
        return true;
    }

    void setDetail (sv name, const juce::var& value)
    {
        if (! nameAllowed (name))
            return;
        if (auto* object = open.details.getDynamicObject())
            object->setProperty (str (name), value);
    }

    void openSuggestion()
    {
        if (! blockOpen)
        {
            open = {};
            blockOpen = true;
        }
        if (open.details.getDynamicObject() == nullptr)
            open.details = juce::var (new juce::DynamicObject());
    }

    void flushNotes()
    {
        if (! tableOpen)
            return;
        openSuggestion();
        open.details.getDynamicObject()->setProperty (Keys::get().notes, rows);
        tableOpen = false;
        headerRead = false;
        rows = juce::Array<juce::var>();
    }

    void flushSuggestion()
    {
        if (! blockOpen)
            return;
        flushNotes();
        if (open.action.isNotEmpty())
            output.push_back (open);
        open = {};
        blockOpen = false;
    }

    Budget& budget;
    std::vector<AISuggestion> output;
    AISuggestion open;
    bool blockOpen = false, tableOpen = false;
    static constexpr size_t maxTableColumns = 64;
    static constexpr size_t maxPropertyNames = 256;
    std::set<std::string, std::less<>> propertyNames;
    static constexpr int64_t maxTableCells = 4000000;   // property values of all notes of the reply

    bool headerRead = false;
    juce::DynamicObject::Ptr rowTemplate;
    std::vector<int> columnSlot;   // per header column: its property's index, -1 for a name not taken
    int64_t cellsWritten = 0;
    juce::Array<juce::var> rows;
};
} // namespace

juce::StringArray splitMarkdownTableRow (const juce::String& line)
{
    const auto bytes = utf8 (line);
    juce::StringArray cells;
    for (const auto cell : tableCells (bytes))
        cells.add (str (cell));
    return cells;
}

juce::var parseScalarValue (const juce::String& text)
{
    return scalarValue (utf8 (text));
}

std::vector<AISuggestion> parseMarkdownSuggestions (const juce::String& reply)
{
    const auto bytes = utf8 (reply);
    if (tooLong (bytes))
        return {};
    const auto normalised = normaliseEol (bytes);
    Budget budget;
    return MarkdownReader (budget).read (findSuggestionsDocument (normalised));
}
