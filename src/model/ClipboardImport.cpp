#include "model/ClipboardImport.h"

#include "core/AppData.h"
#include "platform/X11Clipboard.h"

namespace
{
constexpr const char* fileListTarget = "text/uri-list";
constexpr const char* pngTarget = "image/png";

juce::Array<juce::File> listedFiles (velmora::platform::X11Clipboard& clipboard)
{
    juce::Array<juce::File> files;
    juce::MemoryBlock data;
    if (! clipboard.read (fileListTarget, data))
        return files;

    for (const auto& path : velmora::platform::X11Clipboard::parseUriList (data.toString()))
    {
        const juce::File file (path);
        if (file.existsAsFile())
            files.add (file);
    }
    return files;
}

juce::File savePastedImage (velmora::platform::X11Clipboard& clipboard, const juce::File& folder)
{
    juce::MemoryBlock png;
    if (! clipboard.read (pngTarget, png) || png.isEmpty())
        return {};

    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
        return {};

    const auto file = folder.getNonexistentChildFile ("pasted-image", ".png", false);

    bool ok = false;
    {
        juce::FileOutputStream out (file);
        if (out.failedToOpen())
            return {};

        ok = out.write (png.getData(), png.getSize());
        out.flush();
        // flush() ignores a short final write (a full disk): only the size on disk shows it.
        ok = ok && out.getStatus().wasOk() && file.getSize() == (juce::int64) png.getSize();
    }

    if (! ok)
    {
        file.deleteFile(); // no half image among the attachments
        return {};
    }
    return file;
}
} // namespace

juce::Array<juce::File> ClipboardImport (const juce::File& imageFolder)
{
    velmora::platform::X11Clipboard clipboard;
    if (! clipboard.isOpen() || ! clipboard.hasOwner())
        return {};

    // Asking for the offered targets first spares a wait on owners that offer neither.
    const auto targets = clipboard.getTargets();
    const bool knownTargets = ! targets.isEmpty();

    juce::Array<juce::File> result;
    if (! knownTargets || targets.contains (fileListTarget))
        result = listedFiles (clipboard);

    if (result.isEmpty() && (! knownTargets || targets.contains (pngTarget)))
    {
        const auto image = savePastedImage (clipboard, imageFolder);
        if (image != juce::File())
            result.add (image);
    }
    return result;
}

juce::File pastedAttachmentsFolder()
{
    return appDataDirectory().getChildFile ("pasted-attachments");
}
