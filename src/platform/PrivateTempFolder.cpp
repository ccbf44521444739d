#include "PrivateTempFolder.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <vector>

namespace velmora::platform
{
juce::File createPrivateTempFolder (const juce::String& prefix)
{
    const auto safePrefix = prefix.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_");
    const auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ((safePrefix.isEmpty() ? juce::String ("velmora") : safePrefix) + "-XXXXXX")
                             .getFullPathName();

    std::vector<char> buffer ((size_t) pattern.getNumBytesAsUTF8() + 1);
    pattern.copyToUTF8 (buffer.data(), buffer.size());
    if (::mkdtemp (buffer.data()) == nullptr)
        return {};

    ::chmod (buffer.data(), S_IRWXU);
    return juce::File (juce::String::fromUTF8 (buffer.data()));
}
} // namespace velmora::platform
