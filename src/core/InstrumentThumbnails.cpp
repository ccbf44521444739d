#include "core/InstrumentThumbnails.h"

#include "core/AppData.h"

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
