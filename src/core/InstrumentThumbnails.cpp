#include "core/InstrumentThumbnails.h"

#include "core/AppData.h"
#include "platform/RegularFileOpen.h"

#include <mutex>
#include <set>

namespace
{
juce::uint64 identityHash (const juce::String& key)
{
    juce::uint64 hash = 0;
    for (auto p = key.getCharPointer(); ! p.isEmpty();)
        hash = hash * 101u + (juce::uint64) (juce::uint32) p.getAndAdvance();
    return hash;
}
} // namespace

juce::File instrumentThumbnailsFolder()
{
    return appDataDirectory().getChildFile ("instrument-thumbnails");
}

juce::File instrumentThumbnailFile (const juce::String& displayName, const juce::String& identityKey)
{
    auto name = juce::File::createLegalFileName (displayName).substring (0, 80);

    if (identityKey.isNotEmpty())
        name << "-" << juce::String::toHexString (identityHash (identityKey));

    return instrumentThumbnailsFolder().getChildFile (name + ".png");
}

juce::Image readInstrumentThumbnail (const juce::File& file)
{
    juce::MemoryBlock bytes;
    size_t size = 0;
    if (const auto refusal = velmora::platform::readRegularFile (file, bytes, size, maxInstrumentThumbnailBytes);
        refusal.isNotEmpty())
    {
        // The browser asks again whenever the row shows: one line for each version of the file.
        static std::mutex mutex;
        static std::set<juce::String> told;
        const auto version = file.getFullPathName() + "|" + juce::String (file.getLastModificationTime().toMilliseconds())
                             + "|" + juce::String (file.getSize());
        const std::lock_guard<std::mutex> guard (mutex);
        if (told.insert (version).second)
            juce::Logger::writeToLog ("[Instruments] Thumbnail not read (" + refusal + "): " + file.getFullPathName());
        return {};
    }
    return juce::ImageFileFormat::loadFrom (bytes.getData(), size);
}
