#include "platform/ProcessIdentity.h"

#include <unistd.h>

namespace velmora::platform
{
namespace
{
// Field 22 of /proc/<pid>/stat; the command name (field 2) may hold blanks and parentheses, so
// the fields are counted from its closing parenthesis. 0 when the process does not exist.
juce::uint64 processStartTime (int pid)
{
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    const auto afterName = stat.fromLastOccurrenceOf (")", false, false);
    if (afterName.isEmpty())
        return 0;

    juce::StringArray fields;
    fields.addTokens (afterName, " ", {});
    fields.removeEmptyStrings();
    // fields[0] is field 3 (state), so field 22 is fields[19].
    return fields.size() > 19 ? (juce::uint64) fields[19].getLargeIntValue() : 0;
}
} // namespace

juce::String currentProcessIdentity()
{
    const auto pid = (int) ::getpid();
    return juce::String (pid) + " " + juce::String (processStartTime (pid));
}

bool isProcessIdentityAlive (const juce::String& identity)
{
    juce::StringArray parts;
    parts.addTokens (identity.trim(), " ", {});
    parts.removeEmptyStrings();
    if (parts.size() != 2 || ! parts[0].containsOnly ("0123456789") || ! parts[1].containsOnly ("0123456789"))
        return false;

    const auto pid = parts[0].getIntValue();
    const auto startTime = (juce::uint64) parts[1].getLargeIntValue();
    return pid > 0 && startTime != 0 && processStartTime (pid) == startTime;
}

bool isFileMappedByAnyProcess (const juce::File& file)
{
    const auto path = file.getFullPathName();
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();
        if (! name.containsOnly ("0123456789"))
            continue;

        // Another user's maps are unreadable and read as empty: their processes cannot map our
        // 0600 objects anyway.
        juce::StringArray lines;
        lines.addLines (entry.getFile().getChildFile ("maps").loadFileAsString());
        for (const auto& line : lines)
            if (line.endsWith (path) || line.endsWith (path + " (deleted)"))
                return true;
    }
    return false;
}
} // namespace velmora::platform
