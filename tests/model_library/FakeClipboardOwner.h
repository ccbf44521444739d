#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <string>

namespace velmora::test
{
// Owns the CLIPBOARD selection of the current display from a thread of its own and answers
// requests for the given targets, like a file manager or an image editor would. Its TARGETS list
// can also carry an atom that does not exist, as a broken owner might send.
class FakeClipboardOwner final
{
public:
    FakeClipboardOwner (std::map<std::string, juce::MemoryBlock> offered, bool withBogusTarget);
    ~FakeClipboardOwner();

    bool owns() const; // true once it holds the selection

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};
} // namespace velmora::test
