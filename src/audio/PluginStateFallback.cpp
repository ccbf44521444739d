#include "audio/PluginStateFallback.h"

#include "core/XmlReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// Looks for a binary-XML <empty/> element starting in the first 256 bytes of the block.
bool holdsEmptyElementNearStart (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    const auto count = juce::jmin (size, (size_t) 256);

    for (size_t i = 0; i + 8 < count; ++i)
    {
        if (bytes[i] != 'V' || bytes[i + 1] != 'C' || bytes[i + 2] != '2' || bytes[i + 3] != '!')
            continue;

        if (const auto xml = XmlReader::parseBinaryTree (bytes + i, size - i); xml.ok())
            return xml.tree.root()->hasTagName ("empty") && xml.tree.root()->getFirstChildElement() == nullptr;
    }

    return false;
}
} // namespace

bool pluginStateAllowsParameterFallback (const juce::MemoryBlock& state)
{
    if (state.isEmpty())
        return true;

    // A plug-in's saved state is outside input: its binary XML goes through the program's reader,
    // into its own tree (a song's states bring their names to no process-wide pool).
    if (const auto parsed = XmlReader::parseBinaryTree (state.getData(), state.getSize()); parsed.ok())
    {
        const auto* xml = parsed.tree.root();
        if (xml->hasTagName ("empty"))
            return true;

        if (! xml->hasTagName ("VST3PluginState"))
            return false;

        auto* component = xml->getChildByName ("IComponent");
        if (component == nullptr)
            return true;

        juce::MemoryBlock decoded;
        if (! decoded.fromBase64Encoding (component->getAllSubText()))
            return false;
        if (decoded.isEmpty())
            return true;

        return holdsEmptyElementNearStart (decoded.getData(), decoded.getSize());
    }

    return holdsEmptyElementNearStart (state.getData(), state.getSize());
}
