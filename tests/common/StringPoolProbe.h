#pragma once

// Whether JUCE's process-wide string pool (where juce::XmlElement and juce::Identifier keep every
// tag and attribute name) holds a name, and states written without adding to it.

#include <juce_core/juce_core.h>

#include <string>

namespace velmora::test
{
// The pool answers a string it holds with its own copy and takes in one it lacks as it is: the
// answer shares the probe's text only in the second case. Probing adds the name, so each name is
// probed once. Call keepPooledNames() first: a collection (at most every 30 s) drops names no
// element uses any more.
inline bool isPooled (const std::string& name)
{
    const juce::String probe (juce::CharPointer_UTF8 (name.c_str()));
    return juce::StringPool::getGlobalPool().getPooledString (probe).getCharPointer().getAddress() != probe.getCharPointer().getAddress();
}

// The binary form of a plug-in state (juce::AudioProcessor::copyXmlToBinary's) holding text,
// written without a juce::XmlElement, which would pool the text's names.
inline juce::MemoryBlock binaryFormOf (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size() + 1);
    out << text.c_str();
    out.writeByte (0);
    out.flush();
    return block;
}

// Collects now, so that no collection comes within the next 30 s.
inline void keepPooledNames()
{
    juce::StringPool::getGlobalPool().garbageCollect();
}
} // namespace velmora::test
