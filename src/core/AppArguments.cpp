#include "AppArguments.h"

namespace
{
// Text after the first "=" of the first token that starts (ignoring case) with the prefix, unquoted.
juce::String firstPrefixedValue (const juce::String& commandLine, const juce::String& prefix)
{
    for (const auto& raw : tokeniseCommandLine (commandLine))
    {
        const auto token = unquoteArgument (raw);
        if (token.startsWithIgnoreCase (prefix))
            return unquoteArgument (token.fromFirstOccurrenceOf ("=", false, false));
    }
    return {};
}

bool anyTokenStartsWith (const juce::String& commandLine, const juce::String& prefix)
{
    for (const auto& raw : tokeniseCommandLine (commandLine))
        if (unquoteArgument (raw).startsWithIgnoreCase (prefix))
            return true;
    return false;
}
} // namespace

juce::String appVersionString()
{
    return juce::String ("1.1.1") + "-" + "alpha";
}

juce::StringArray tokeniseCommandLine (const juce::String& commandLine)
{
    juce::StringArray tokens;
    juce::String current;
    bool inQuotes = false;
    bool any = false;

    for (auto p = commandLine.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '"')
        {
            inQuotes = ! inQuotes;
            current += c;
            any = true;
        }
        else if (! inQuotes && (c == ' ' || c == '\t' || c == '\r' || c == '\n'))
        {
            if (any)
                tokens.add (current);
            current.clear();
            any = false;
        }
        else
        {
            current += c;
            any = true;
        }
    }
    if (any)
        tokens.add (current);
    return tokens;
}

bool hasToken (const juce::String& commandLine, const juce::String& token)
{
    return tokeniseCommandLine (commandLine).contains (token);
}

juce::String unquoteArgument (const juce::String& text)
{
    auto t = text.trim();
    if (t.length() < 2)
        return t;
    const auto first = t[0];
    const auto last = t[t.length() - 1];
    if ((first == '"' && last == '"') || (first == '\'' && last == '\''))
        return t.substring (1, t.length() - 1).trim();
    return t;
}

int parseSettingsTab (const juce::String& text)
{
    const auto t = unquoteArgument (text).trim().toLowerCase();
    if (t.isEmpty() || t == "audio" || t == "midi" || t == "audio-midi" || t == "audio/midi" || t == "asio")
        return 0;
    if (t == "plugins" || t == "plugin" || t == "vst")
        return 1;
    if (t == "account" || t == "profile" || t == "rate-limit")
        return 2;
    if (t == "general")
        return -1;
    if (t == "ai")
        return 3;
    if (t == "shortcuts" || t == "shortcut" || t == "keys")
        return 4;
    if (t.containsOnly ("0123456789"))
    {
        // Long digit strings would overflow an int; any such value is above the last page.
        if (t.length() > 9)
            return 4;
        return juce::jmin (4, t.getIntValue());
    }
    return 0;
}

juce::String commandLineAuthToken (const juce::String& argument)
{
    if (argument.isEmpty())
        return {};
    const auto unquoted = unquoteArgument (argument);
    const auto lower = unquoted.toLowerCase();
    for (const char* prefix : { "--auth-token=", "--token=", "--jwt=" })
        if (lower.startsWith (prefix))
            return unquoted.substring ((int) std::strlen (prefix)).trim();
    return extractDesktopLoginToken (argument);
}

juce::String extractDesktopLoginToken (const juce::String& text)
{
    const auto unquoted = unquoteArgument (text);
    if (unquoted.isEmpty())
        return {};

    const auto lower = unquoted.toLowerCase();
    bool isCallback = false;
    for (const char* scheme : { "velmora://", "caddawin://", "dorvane://", "pellorin://", "brintmoor://",
                                "skellan://", "quenfield://", "kallocomposer://" })
        isCallback = isCallback || lower.startsWith (scheme);
    for (const char* marker : { "?token=", "&token=", "?jwt=", "&jwt=" })
        isCallback = isCallback || lower.contains (marker);
    if (! isCallback)
        return {};

    const juce::URL url (unquoted);
    const auto names = url.getParameterNames();
    const auto values = url.getParameterValues();
    for (int i = 0; i < names.size(); ++i)
    {
        const auto& name = names[i];
        if (name.equalsIgnoreCase ("token") || name.equalsIgnoreCase ("jwt")
            || name.equalsIgnoreCase ("desktopToken") || name.equalsIgnoreCase ("auth_token"))
        {
            const auto value = values[i].trim();
            if (value.isNotEmpty())
                return value;
        }
    }
    return {};
}

juce::File projectFileFromArgument (const juce::String& argument)
{
    const auto unquoted = unquoteArgument (argument);
    if (unquoted.isEmpty())
        return {};

    auto toFile = [] (const juce::String& path) -> juce::File
    {
        if (path.isEmpty())
            return {};
        return juce::File::isAbsolutePath (path) ? juce::File (path)
                                                 : juce::File::getCurrentWorkingDirectory().getChildFile (path);
    };

    for (const char* prefix : { "--project=", "--open=" })
        if (unquoted.startsWithIgnoreCase (prefix))
            return toFile (unquoteArgument (unquoted.substring ((int) std::strlen (prefix)).trim()));

    const auto file = toFile (unquoted);
    return file.hasFileExtension (".vlmx") ? file : juce::File();
}

juce::File findProjectFileArgument (const juce::String& commandLine)
{
    // Whatever stands at the path counts (a folder, a socket, a link that leads nowhere): the open
    // names what it is, as File > Open does, rather than the start dropping it without a word.
    const auto standsThere = [] (const juce::File& file) { return file != juce::File() && (file.exists() || file.isSymbolicLink()); };
    const auto whole = projectFileFromArgument (commandLine);
    if (standsThere (whole))
        return whole;
    for (const auto& token : tokeniseCommandLine (commandLine))
    {
        const auto file = projectFileFromArgument (token);
        if (standsThere (file))
            return file;
    }
    return {};
}

juce::StringArray nonProjectFileArguments (const juce::String& commandLine)
{
    juce::StringArray found;
    auto consider = [&found] (const juce::String& argument)
    {
        const auto unquoted = unquoteArgument (argument);
        if (unquoted.isEmpty() || unquoted.startsWith ("-") || unquoted.contains ("://"))
            return false;
        const auto file = juce::File::isAbsolutePath (unquoted) ? juce::File (unquoted)
                                                                : juce::File::getCurrentWorkingDirectory().getChildFile (unquoted);
        if (! file.existsAsFile() || file.hasFileExtension (".vlmx"))
            return false;
        found.addIfNotAlreadyThere (unquoted);
        return true;
    };
    // The whole line first: one path with blanks, as a desktop may pass it unquoted.
    if (! consider (commandLine))
        for (const auto& token : tokeniseCommandLine (commandLine))
            consider (token);
    return found;
}

std::optional<int> settingsDialogArgument (const juce::String& commandLine)
{
    const auto tokens = tokeniseCommandLine (commandLine);
    for (int i = 0; i < tokens.size(); ++i)
    {
        const auto token = unquoteArgument (tokens[i]);
        if (token.equalsIgnoreCase ("--settings") || token.equalsIgnoreCase ("--open-settings"))
        {
            if (i + 1 < tokens.size())
            {
                const auto next = unquoteArgument (tokens[i + 1]);
                if (! next.startsWith ("-"))
                    return parseSettingsTab (next);
            }
            return 0;
        }
        for (const char* prefix : { "--settings=", "--open-settings=", "--settings-tab=" })
            if (token.startsWithIgnoreCase (prefix))
                return parseSettingsTab (token.substring ((int) std::strlen (prefix)));
    }
    return std::nullopt;
}

std::pair<int, int> uiSizeArgument (const juce::String& commandLine)
{
    for (const auto& raw : tokeniseCommandLine (commandLine))
    {
        const auto token = unquoteArgument (raw);
        if (! token.startsWithIgnoreCase ("--ui-size="))
            continue;

        const auto value = token.fromFirstOccurrenceOf ("=", false, false).trim();
        juce::StringArray parts;
        parts.addTokens (value.replaceCharacter ('X', 'x'), "x", "");
        if (parts.size() != 2 || ! parts[0].trim().containsOnly ("0123456789") || ! parts[1].trim().containsOnly ("0123456789")
            || parts[0].trim().isEmpty() || parts[1].trim().isEmpty())
            return { 0, 0 };
        const int w = parts[0].trim().getIntValue();
        const int h = parts[1].trim().getIntValue();
        if (w >= 1024 && h >= 720)
            return { w, h };
        return { 0, 0 };
    }
    return { 0, 0 };
}

juce::String inspectPluginArgument (const juce::String& commandLine)
{
    return firstPrefixedValue (commandLine, "--inspect-plugin=").trim();
}

juce::String inspectPluginUiArgument (const juce::String& commandLine)
{
    return firstPrefixedValue (commandLine, "--inspect-plugin-ui=").trim();
}

juce::String vstSwitchSmokeArgument (const juce::String& commandLine)
{
    return firstPrefixedValue (commandLine, "--vst-switch-smoke=").trim();
}

bool hasExportSmokeFlag (const juce::String& commandLine)
{
    return anyTokenStartsWith (commandLine, "--export-smoke-test");
}

bool hasProjectSmokeFlag (const juce::String& commandLine)
{
    return anyTokenStartsWith (commandLine, "--project-smoke-test");
}

juce::File exportSmokeOutputArgument (const juce::String& commandLine)
{
    for (const auto& raw : tokeniseCommandLine (commandLine))
    {
        const auto token = unquoteArgument (raw);
        if (token.startsWithIgnoreCase ("--export-smoke-test="))
        {
            const auto folder = token.fromFirstOccurrenceOf ("=", false, false).trim();
            if (folder.isNotEmpty())
                return juce::File::getCurrentWorkingDirectory().getChildFile (folder);
        }
    }
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("QuenfieldExportSmoke");
}

bool isCliInvocation (const juce::String& commandLine)
{
    bool cli = false;
    for (const auto& raw : tokeniseCommandLine (commandLine))
    {
        const auto token = unquoteArgument (raw).trim();
        if (token.containsIgnoreCase ("velmora://"))
            return false;
        if (token.equalsIgnoreCase ("--cli") || token.startsWithIgnoreCase ("--cli="))
            cli = true;
    }
    return cli;
}

