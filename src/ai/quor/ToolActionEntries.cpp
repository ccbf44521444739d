#include "ai/quor/ToolActionEntries.h"

#include "ai/quor/QuorSongState.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

void addToolActionEntry (juce::Array<juce::var>& list, const juce::String& label, const juce::String& tool,
                         const juce::var& args)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("label", label);
    entry->setProperty ("tool", tool);
    entry->setProperty ("args", args);
    list.add (juce::var (entry));
}

juce::var makeTrackIdArgs (const juce::String& trackId)
{
    auto* args = new juce::DynamicObject();
    args->setProperty ("trackId", trackId);
    return juce::var (args);
}

namespace
{
void collectBetween (const juce::String& text, const juce::String& open, const juce::String& close, juce::StringArray& out)
{
    int from = 0;
    for (;;)
    {
        const int start = text.indexOf (from, open);
        if (start < 0)
            return;
        const int contentStart = start + open.length();
        const int end = text.indexOf (contentStart, close);
        if (end < 0)
            return;
        out.addIfNotAlreadyThere (text.substring (contentStart, end));
        from = end + close.length();
    }
}

// strtod in the "C" locale, whatever the process locale says about the decimal point.
double parseCDouble (const std::string& token)
{
    static const locale_t cLocale = newlocale (LC_ALL_MASK, "C", (locale_t) nullptr);
    return strtod_l (token.c_str(), nullptr, cLocale);
}

juce::var numberCandidate (double value, bool integer)
{
    return integer ? juce::var ((int) value) : juce::var (value);
}

void addCandidate (juce::Array<juce::var>& candidates, const juce::var& value)
{
    if (! candidates.contains (value))
        candidates.add (value);
}

juce::var argsWithLeaf (const juce::var& baseArgs, const juce::StringArray& path, const juce::var& value)
{
    auto args = baseArgs.clone();
    if (args.getDynamicObject() == nullptr)
        args = juce::var (new juce::DynamicObject());
    auto* level = args.getDynamicObject();
    for (int i = 0; i < path.size() - 1; ++i)
    {
        auto* next = new juce::DynamicObject();
        level->setProperty (path[i], juce::var (next));
        level = next;
    }
    level->setProperty (path[path.size() - 1], value);
    return args;
}
} // namespace

juce::StringArray collectQuotedPhrases (const juce::String& prompt)
{
    juce::StringArray phrases;
    collectBetween (prompt, "\"", "\"", phrases);
    collectBetween (prompt, juce::String::charToString ((juce::juce_wchar) 0x300C),
                    juce::String::charToString ((juce::juce_wchar) 0x300D), phrases);
    return phrases;
}

juce::Array<double> collectPromptNumbers (const juce::String& prompt)
{
    const std::string utf8 = prompt.toStdString();
    juce::Array<double> numbers;
    for (const auto& [offset, length] : QuorCommands::scanNumberTokens (utf8))
    {
        const double value = parseCDouble (utf8.substr (offset, length));
        if (std::isfinite (value))
            numbers.add (value);
        if (numbers.size() >= 16)
            break;
    }
    return numbers;
}

void collectSchemaControls (const juce::Array<double>& promptNumbers, juce::Array<juce::var>& output,
                            const juce::String& tool, const juce::String& label, const juce::var& baseArgs,
                            const juce::var& schema, const juce::var& current, const juce::StringArray& path)
{
    const auto type = schema.getProperty ("type", {}).toString();
    if (type == "object")
    {
        if (auto* properties = schema.getProperty ("properties", {}).getDynamicObject())
            for (const auto& property : properties->getProperties())
            {
                auto childPath = path;
                childPath.add (property.name.toString());
                collectSchemaControls (promptNumbers, output, tool, label, baseArgs, property.value,
                                       current.getProperty (property.name, {}), childPath);
            }
        return;
    }
    if (path.isEmpty())
        return;

    juce::Array<juce::var> candidates;
    const auto enumValues = schema.getProperty ("enum", {});
    if (type == "boolean")
    {
        candidates.add (true);
        candidates.add (false);
    }
    else if (enumValues.isArray())
    {
        candidates.addArray (*enumValues.getArray());
    }
    else if (type == "number" || type == "integer")
    {
        const bool integer = type == "integer";
        const double minimum = (double) schema.getProperty ("minimum", 0);
        const double maximum = (double) schema.getProperty ("maximum", 0);
        for (const double n : promptNumbers)
            if (n >= minimum && n <= maximum && (! integer || n == std::floor (n)))
                addCandidate (candidates, numberCandidate (n, integer));

        if (current.isInt() || current.isDouble())
            for (const double factor : { -1.0, 1.0 })
            {
                auto value = juce::jlimit (minimum, maximum, (double) current + (maximum - minimum) * 0.05 * factor);
                if (integer)
                    value = std::round (value);
                addCandidate (candidates, numberCandidate (value, integer));
            }
    }

    for (const auto& candidate : candidates)
        addToolActionEntry (output, tool + " / " + label + " / " + path.joinIntoString (".") + " = " + candidate.toString(),
                            tool, argsWithLeaf (baseArgs, path, candidate));
}
