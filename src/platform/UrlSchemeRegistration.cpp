#include "UrlSchemeRegistration.h"
#include "platform/RegularFileOpen.h"

#include <cstdlib>
#include <sys/stat.h>

namespace UrlSchemeRegistration
{
namespace
{
constexpr const char* entryName = "velmora-url-handler.desktop";
constexpr const char* mimeType = "x-scheme-handler/velmora";

juce::File xdgFolder (const char* variable, const char* fallbackBelowHome)
{
    if (const char* value = std::getenv (variable); value != nullptr && *value == '/')
        return juce::File (juce::String::fromUTF8 (value));
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (fallbackBelowHome);
}

// Quoting of one Exec argument: inside double quotes, `"`, `` ` ``, `$` and `\` are escaped,
// then the desktop-entry string level doubles every backslash.
juce::String quoteExecArgument (const juce::String& path)
{
    juce::String quoted;
    for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted << '\\';
        quoted << c;
    }
    return "\"" + quoted.replace ("\\", "\\\\") + "\"";
}

juce::String unquoteExecProgram (const juce::String& execValue)
{
    const auto start = execValue.indexOfChar ('"');
    if (start < 0)
        return {};
    juce::String result;
    const auto unescaped = execValue.substring (start + 1).replace ("\\\\", "\\");
    for (int i = 0; i < unescaped.length(); ++i)
    {
        const auto c = unescaped[i];
        if (c == '\\' && i + 1 < unescaped.length())
        {
            result << unescaped[++i];
            continue;
        }
        if (c == '"')
            return result;
        result << c;
    }
    return {};
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};
    if (::stat (a.getFullPathName().toRawUTF8(), &sa) != 0 || ::stat (b.getFullPathName().toRawUTF8(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The desktop's small text files: never waited on, and nothing larger than such a file is.
juce::String readDesktopFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    size_t size = 0;
    if (velmora::platform::readRegularFile (file, bytes, size, 1 << 20).isNotEmpty())
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) size);
}

void setDefaultHandler (const TextWriter& writeText)
{
    const auto file = mimeAppsFile();
    juce::StringArray lines;
    if (file.existsAsFile())
        lines.addLines (readDesktopFile (file));

    const juce::String entry = juce::String (mimeType) + "=" + entryName;
    int section = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].trim() == "[Default Applications]")
            section = i;

    if (section < 0)
    {
        if (lines.size() > 0 && lines[lines.size() - 1].trim().isNotEmpty())
            lines.add ({});
        lines.add ("[Default Applications]");
        lines.add (entry);
    }
    else
    {
        int i = section + 1;
        bool replaced = false;
        for (; i < lines.size() && ! lines[i].trim().startsWith ("["); ++i)
        {
            if (lines[i].trim().startsWith (juce::String (mimeType) + "="))
            {
                if (lines[i].trim() == entry)
                    return;
                lines.set (i, entry);
                replaced = true;
                break;
            }
        }
        if (! replaced)
            lines.insert (section + 1, entry);
    }
    file.getParentDirectory().createDirectory();
    writeText (file, lines.joinIntoString ("\n") + "\n");
}
} // namespace

juce::File desktopEntryFile()
{
    return xdgFolder ("XDG_DATA_HOME", ".local/share").getChildFile ("applications").getChildFile (entryName);
}

juce::File mimeAppsFile()
{
    return xdgFolder ("XDG_CONFIG_HOME", ".config").getChildFile ("mimeapps.list");
}

juce::String desktopEntryText (const juce::File& executable)
{
    juce::String text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=Velmora\n"
         << "Comment=Velmora sign-in callback handler\n"
         << "Exec=" << quoteExecArgument (executable.getFullPathName()) << " %u\n"
         << "Terminal=false\n"
         << "NoDisplay=true\n"
         << "MimeType=" << mimeType << ";\n";
    return text;
}

juce::String registeredProgram()
{
    const auto file = desktopEntryFile();
    if (! file.existsAsFile())
        return {};
    juce::StringArray lines;
    lines.addLines (readDesktopFile (file));
    for (const auto& line : lines)
        if (line.startsWith ("Exec="))
            return unquoteExecProgram (line.substring (5));
    return {};
}

bool registerOrRefresh (const juce::File& executable, const TextWriter& writeText)
{
    const auto registered = registeredProgram();
    const bool write = registered.isEmpty()
                       || ! juce::File::isAbsolutePath (registered)
                       || ! juce::File (registered).existsAsFile()
                       || sameFile (juce::File (registered), executable);
    if (! write)
        return false;

    const auto entry = desktopEntryFile();
    if (! entry.getParentDirectory().createDirectory())
        return false;
    if (! writeText (entry, desktopEntryText (executable)))
        return false;
    setDefaultHandler (writeText);
    return true;
}
} // namespace UrlSchemeRegistration
