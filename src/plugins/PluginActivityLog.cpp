#include "plugins/PluginActivityLog.h"
#include "platform/RegularFileOpen.h"

#include "core/AppData.h"
#include "core/SessionMarker.h"
#include "model/AtomicFile.h"

#include <mutex>

namespace
{
std::mutex activityLogMutex;

constexpr juce::int64 maxActivityLogBytes = 262144;
constexpr int linesKeptWhenTrimmed = 200;

void trimIfLarge (const juce::File& file)
{
    if (file.getSize() <= maxActivityLogBytes)
        return;

    juce::StringArray lines;
    juce::MemoryBlock bytes;
    size_t size = 0;
    if (velmora::platform::readRegularFile (file, bytes, size, 16 * (juce::int64) maxActivityLogBytes).isNotEmpty())
        return;
    lines.addLines (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) size));
    while (lines.size() > 0 && lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);
    if (lines.size() > linesKeptWhenTrimmed)
        lines.removeRange (0, lines.size() - linesKeptWhenTrimmed);
    writeTextFileAtomically (file, lines.joinIntoString ("\n") + "\n");
}
} // namespace

void appendPluginActivityLog (const juce::String& text)
{
    if (! sessionMarkerActive())
        return;

    const std::lock_guard<std::mutex> guard (activityLogMutex);

    const auto file = pluginActivityLogFile();
    if (! file.getParentDirectory().createDirectory())
        return;

    trimIfLarge (file);

    const auto now = juce::Time::getCurrentTime();
    const auto line = now.formatted ("%H:%M:%S") + "." + juce::String (now.getMilliseconds()).paddedLeft ('0', 3)
                      + " " + text + "\n";
    file.appendText (line, false, false, "\n");
}
