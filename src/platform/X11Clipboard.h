#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace velmora::platform
{
// Reads the X11 CLIPBOARD selection in any target (MIME type), which JUCE's text-only clipboard
// cannot: file lists ("text/uri-list") and images ("image/png"). Each reader opens its own
// Display connection and a hidden window to receive the data, so it never touches JUCE's event
// loop; closed with the object. Large transfers (INCR) are followed chunk by chunk. Every wait is
// bounded. Use on one thread at a time (the message thread in practice).
class X11Clipboard final
{
public:
    // waitMs: the longest wait for any single reply of the clipboard owner.
    explicit X11Clipboard (int waitMs = 2000);
    ~X11Clipboard();

    // False when no X display could be opened: every read then fails.
    bool isOpen() const noexcept;

    // True when some client owns the CLIPBOARD selection.
    bool hasOwner() const;

    // The targets the owner offers (from its "TARGETS" reply); empty when it does not answer.
    juce::StringArray getTargets();

    // The owner's data converted to the target. False when there is no owner, the owner refuses
    // or does not answer in time, or the transfer breaks off; data is then empty.
    bool read (const juce::String& target, juce::MemoryBlock& data);

    // The local paths of a text/uri-list: comment lines and URIs that are not local file: URIs
    // are skipped, percent escapes decoded. The paths are not checked on disk.
    static juce::StringArray parseUriList (const juce::String& uriList);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (X11Clipboard)
};
} // namespace velmora::platform
