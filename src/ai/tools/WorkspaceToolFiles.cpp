#include "ai/tools/WorkspaceTools.h"

#include "ai/tools/WorkspaceToolDescriptors.h"

#include "ai/service/Utf8Decode.h"
#include "model/AtomicFile.h"
#include "platform/ConfinedPath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace WorkspaceTools
{
namespace
{
using velmora::platform::ConfinedResult;
using velmora::platform::ConfinedRoot;
using velmora::platform::ConfinedStatus;

constexpr int64_t maxReadBytes = 1048576;

juce::Result confinedFailureText (const ConfinedResult& outcome, const char* missingText)
{
    if (outcome.status == ConfinedStatus::outside)
        return juce::Result::fail (outsideWorkspaceText);
    if (outcome.status == ConfinedStatus::missing && missingText != nullptr)
        return juce::Result::fail (missingText);
    return juce::Result::fail (juce::String (std::strerror (outcome.error)));
}

juce::Result writeFile (const ConfinedRoot& root, const std::string& relative, const juce::var& arguments,
                        juce::DynamicObject& out)
{
    auto* object = arguments.getDynamicObject();
    if (! object->hasProperty ("content"))
        return juce::Result::fail ("File write requires explicit content (empty string is allowed).");
    const bool overwrite = static_cast<bool> (object->getProperty ("overwrite"));

    struct stat existing {};
    const auto found = root.stat (relative, &existing);
    if (found.status == ConfinedStatus::outside)
        return juce::Result::fail (outsideWorkspaceText);
    if (found.status == ConfinedStatus::ok && ! overwrite)
        return juce::Result::fail ("File exists. Explicit overwrite=true required.");

    ScopedDescriptor parent;
    std::string leaf;
    const auto parentOutcome = root.openParent (relative, &parent.fd, &leaf);
    if (parentOutcome.status == ConfinedStatus::outside)
        return juce::Result::fail (outsideWorkspaceText);
    if (parentOutcome.status != ConfinedStatus::ok)
        return juce::Result::fail ("Parent directory does not exist.");
    if (leaf.empty())
        return juce::Result::fail ("File write failed.");

    const auto content = object->getProperty ("content").toString();
    const auto* bytes = content.toRawUTF8();
    const auto size = content.getNumBytesAsUTF8();

    // The one checked write-then-rename, inside the confined parent folder. Without overwrite a file
    // that appeared meanwhile is never replaced.
    AtomicFolderTarget place;
    place.folderFd = parent.fd;
    place.name = leaf;
    place.keepExistingMode = true;
    place.replaceExisting = overwrite;
    juce::String reason;
    auto step = AtomicWriteStep::none;
    const auto writeContent = [bytes, size] (juce::OutputStream& stream, juce::String&) { return stream.write (bytes, size); };
    if (! writeStreamFileAtomicallyAt (place, writeContent, reason, &step))
        return juce::Result::fail (step == AtomicWriteStep::replace && reason == std::strerror (EEXIST)
                                       ? "File exists. Explicit overwrite=true required."
                                       : "File write failed.");

    struct stat after {};
    if (::fstatat (parent.fd, leaf.c_str(), &after, AT_SYMLINK_NOFOLLOW) == 0)
        out.setProperty ("bytes", (juce::int64) after.st_size);
    else
        out.setProperty ("bytes", (juce::int64) size);
    return juce::Result::ok();
}

juce::Result readFile (const ConfinedRoot& root, const std::string& relative, const struct stat& info,
                       juce::DynamicObject& out)
{
    if (! S_ISREG (info.st_mode) || info.st_size > maxReadBytes)
        return juce::Result::fail ("Read requires a text file of at most 1 MiB.");
    ScopedDescriptor file;
    const auto opened = root.open (relative, O_RDONLY, 0, &file.fd);
    if (opened.status != ConfinedStatus::ok)
        return confinedFailureText (opened, "Path does not exist.");

    juce::MemoryBlock data;
    // -1: the file grew after the size check.
    if (const auto read = readAllBytes (file.fd, data, maxReadBytes); read != 0)
        return juce::Result::fail (read < 0 ? juce::String ("Read requires a text file of at most 1 MiB.")
                                            : juce::String (std::strerror (read)));
    out.setProperty ("content", decodeFileText (static_cast<const char*> (data.getData()), data.getSize()));
    return juce::Result::ok();
}

juce::Result listFolder (const ConfinedRoot& root, const std::string& relative, const juce::File& target,
                         const juce::var& arguments, juce::DynamicObject& out)
{
    ScopedDescriptor folder;
    const auto opened = root.open (relative, O_RDONLY | O_DIRECTORY, 0, &folder.fd);
    if (opened.status != ConfinedStatus::ok)
        return confinedFailureText (opened, "Path does not exist.");

    struct ListedEntry
    {
        juce::String path;
        bool directory = false;
    };
    std::vector<ListedEntry> children;
    const int walkFd = ::dup (folder.fd);
    if (walkFd < 0)
        return juce::Result::fail (juce::String (std::strerror (errno)));
    DIR* listing = ::fdopendir (walkFd);
    if (listing == nullptr)
    {
        ::close (walkFd);
        return juce::Result::fail (juce::String (std::strerror (errno)));
    }
    while (auto* entry = ::readdir (listing))
    {
        const std::string name (entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info {};
        // Links are not followed: a link is reported as what it is, never as its target.
        const bool isFolder = ::fstatat (folder.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR (info.st_mode);
        children.push_back ({ target.getChildFile (juce::String::fromUTF8 (name.c_str())).getFullPathName(), isFolder });
    }
    ::closedir (listing);

    std::sort (children.begin(), children.end(),
               [] (const ListedEntry& a, const ListedEntry& b) { return a.path.compareIgnoreCase (b.path) < 0; });

    auto* object = arguments.getDynamicObject();
    const auto offset = object->hasProperty ("offset") ? (juce::int64) object->getProperty ("offset") : 0;
    const auto limit = object->hasProperty ("limit") ? (juce::int64) object->getProperty ("limit") : 64;
    const auto total = (juce::int64) children.size();

    juce::Array<juce::var> entries;
    for (auto index = offset; index < total && index < offset + limit; ++index)
    {
        auto* item = new juce::DynamicObject();
        item->setProperty ("path", children[(size_t) index].path);
        item->setProperty ("directory", children[(size_t) index].directory);
        entries.add (juce::var (item));
    }
    out.setProperty ("entries", entries);
    out.setProperty ("total", total);
    const auto next = offset + entries.size();
    out.setProperty ("nextOffset", next < total ? juce::var (next) : juce::var());
    return juce::Result::ok();
}
} // namespace

juce::String decodeFileText (const char* data, size_t size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (data);
    const bool littleEndian = size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    const bool bigEndian = size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    if (! littleEndian && ! bigEndian)
    {
        if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            return decodeReplyUtf8 (data + 3, size - 3);
        return decodeReplyUtf8 (data, size);
    }

    juce::String text;
    juce::juce_wchar pendingHigh = 0;
    auto unitAt = [&] (size_t i) -> juce::juce_wchar
    { return littleEndian ? (juce::juce_wchar) (bytes[i] | (bytes[i + 1] << 8)) : (juce::juce_wchar) ((bytes[i] << 8) | bytes[i + 1]); };
    for (size_t i = 2; i < size; i += 2)
    {
        if (i + 1 >= size)
        {
            if (pendingHigh != 0)
                text += juce::String::charToString (0xFFFD);
            pendingHigh = 0;
            text += juce::String::charToString (0xFFFD);
            break;
        }
        const auto unit = unitAt (i);
        if (unit >= 0xD800 && unit <= 0xDBFF)
        {
            if (pendingHigh != 0)
                text += juce::String::charToString (0xFFFD);
            pendingHigh = unit;
            continue;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF)
        {
            if (pendingHigh != 0)
                text += juce::String::charToString (0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
            else
                text += juce::String::charToString (0xFFFD);
            pendingHigh = 0;
            continue;
        }
        if (pendingHigh != 0)
            text += juce::String::charToString (0xFFFD);
        pendingHigh = 0;
        if (unit != 0)  // a juce::String cannot hold NUL
            text += juce::String::charToString (unit);
    }
    if (pendingHigh != 0)
        text += juce::String::charToString (0xFFFD);
    return text;
}

juce::Result fileOperation (const juce::var& arguments, const juce::File& workspace, juce::var& result)
{
    auto* out = result.getDynamicObject();
    jassert (out != nullptr);
    const auto action = arguments["action"].toString();
    const auto target = resolvePath (workspace, arguments["path"].toString());
    out->setProperty ("path", target.getFullPathName());

    std::string relative;
    if (! relativeInsideWorkspace (workspace, target, relative))
        return juce::Result::fail (outsideWorkspaceText);
    const ConfinedRoot root (resolvePath (workspace, {}).getFullPathName().toStdString());
    if (! root.valid())
        return juce::Result::fail ("Cannot open the agent workspace.");

    if (action == "mkdir")
    {
        const auto made = root.makeDirectories (relative, 0700);
        return made.status == ConfinedStatus::ok ? juce::Result::ok() : confinedFailureText (made, nullptr);
    }
    if (action == "write")
        return writeFile (root, relative, arguments, *out);

    struct stat info {};
    const auto found = root.stat (relative, &info);
    if (found.status != ConfinedStatus::ok)
        return confinedFailureText (found, "Path does not exist.");
    const bool directory = S_ISDIR (info.st_mode);
    out->setProperty ("directory", directory);
    out->setProperty ("bytes", directory ? (juce::int64) 0 : (juce::int64) info.st_size);

    if (action == "read")
        return readFile (root, relative, info, *out);
    if (action == "list")
    {
        if (! directory)
            return juce::Result::fail ("List requires a directory.");
        return listFolder (root, relative, target, arguments, *out);
    }
    return juce::Result::ok();
}
} // namespace WorkspaceTools
