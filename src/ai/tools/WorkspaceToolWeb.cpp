#include "ai/tools/WorkspaceTools.h"

#include "ai/tools/WorkspaceToolDescriptors.h"

#include "ai/service/Utf8Decode.h"
#include "platform/ConfinedPath.h"
#include "platform/HttpUrl.h"
#include "platform/PublicHttp.h"

#include <atomic>
#include <cctype>
#include <mutex>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace WorkspaceTools
{
namespace
{
using velmora::platform::ConfinedRoot;
using velmora::platform::ConfinedStatus;
using velmora::platform::PublicHttpOutcome;

constexpr const char* defaultSearchBase = "https://www.bing.com/search";
constexpr int64_t pageLimit = 65536;
constexpr int64_t defaultDownloadLimit = 536870912;

std::mutex webHookLock;
juce::String searchBaseForTests;
std::atomic<int64_t> downloadLimitForTests { 0 };
std::atomic<int> fetchTimeLimitMsForTests { 0 };
std::atomic<int> downloadIdleSecondsForTests { 0 };

juce::String searchBase()
{
    std::lock_guard<std::mutex> lock (webHookLock);
    return searchBaseForTests.isNotEmpty() ? searchBaseForTests : juce::String (defaultSearchBase);
}

} // namespace

juce::String encodeSearchQuery (const juce::String& query)
{
    juce::String encoded;
    const char* bytes = query.trim().toRawUTF8();
    for (const auto* c = reinterpret_cast<const unsigned char*> (bytes); *c != 0; ++c)
    {
        if (std::isalnum (*c) && *c < 0x80)
            encoded += (char) *c;
        else if (std::strchr ("_-.~()", *c) != nullptr)
            encoded += (char) *c;
        else
            encoded += "%" + juce::String::toHexString ((int) *c).paddedLeft ('0', 2).toUpperCase();
    }
    return encoded;
}

void setWebHooksForTests (const juce::String& searchAddress, int64_t downloadLimit, int fetchTimeLimitMs, int downloadIdleSeconds)
{
    {
        std::lock_guard<std::mutex> lock (webHookLock);
        searchBaseForTests = searchAddress;
    }
    downloadLimitForTests = downloadLimit;
    fetchTimeLimitMsForTests = fetchTimeLimitMs;
    downloadIdleSecondsForTests = downloadIdleSeconds;
}

juce::Result webOperation (const juce::var& arguments, const juce::File& workspace, const CancelCheck& cancelled,
                           juce::var& result)
{
    auto* out = result.getDynamicObject();
    jassert (out != nullptr);
    const auto action = arguments["action"].toString();
    const bool download = action == "download";
    auto address = arguments["url"].toString().trim();
    if (action == "search")
    {
        const auto query = arguments["query"].toString().trim();
        if (query.isEmpty())
            return juce::Result::fail ("Search query is required.");
        address = searchBase() + "?format=rss&q=" + encodeSearchQuery (query);
    }
    if (! velmora::platform::parseHttpUrl (address.toStdString()))
        return juce::Result::fail ("A public HTTP(S) URL is required.");

    const int64_t limit = download ? (downloadLimitForTests.load() > 0 ? downloadLimitForTests.load() : defaultDownloadLimit)
                                   : pageLimit;
    velmora::platform::PublicHttpRequest request;
    request.url = address.toStdString();
    if (download)
        request.idleTimeoutSeconds = downloadIdleSecondsForTests.load() > 0 ? downloadIdleSecondsForTests.load() : 60;
    else
        request.totalTimeoutMs = fetchTimeLimitMsForTests.load() > 0 ? fetchTimeLimitMsForTests.load() : 60000;

    // Download target state, set up once the response is known to be acceptable.
    const ConfinedRoot root (resolvePath (workspace, {}).getFullPathName().toStdString());
    ScopedDescriptor parent;
    std::string leaf, temporary;
    int temporaryFd = -1;
    juce::File target;
    bool overwrite = static_cast<bool> (arguments["overwrite"]);

    juce::String failure;
    juce::MemoryBlock kept;
    int64_t received = 0;
    int64_t announced = -1;
    bool truncated = false;
    bool writeFailed = false;

    velmora::platform::PublicHttpCallbacks callbacks;
    callbacks.cancelled = cancelled;
    callbacks.onResponse = [&] (int status, int64_t length)
    {
        announced = length;
        if (status < 200 || status > 299)
        {
            failure = "HTTP request failed: " + juce::String (status);
            return false;
        }
        if (! download)
            return true;
        if (length > limit)
        {
            failure = "Download exceeds 512 MiB.";
            return false;
        }
        const auto pathText = arguments["path"].toString().trim();
        if (pathText.isEmpty())
        {
            failure = "Download path is required.";
            return false;
        }
        target = resolvePath (workspace, pathText);
        std::string relative;
        if (! relativeInsideWorkspace (workspace, target, relative))
        {
            failure = outsideWorkspaceText;
            return false;
        }
        if (relative.empty())  // the workspace folder itself
        {
            failure = "Download target exists. Explicit overwrite=true required.";
            return false;
        }
        struct stat existing {};
        const auto found = root.stat (relative, &existing);
        if (found.status == ConfinedStatus::outside)
        {
            failure = outsideWorkspaceText;
            return false;
        }
        if (found.status == ConfinedStatus::ok && ! overwrite)
        {
            failure = "Download target exists. Explicit overwrite=true required.";
            return false;
        }
        const auto opened = root.openParent (relative, &parent.fd, &leaf);
        if (opened.status != ConfinedStatus::ok)
        {
            failure = opened.status == ConfinedStatus::outside ? juce::String (outsideWorkspaceText)
                                                               : juce::String ("Download parent directory does not exist.");
            return false;
        }
        for (int attempt = 0; attempt < 16 && temporaryFd < 0; ++attempt)
        {
            temporary = "." + leaf + ".download-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).toStdString();
            // Downloads are private and never executable.
            temporaryFd = ::openat (parent.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (temporaryFd < 0 && errno != EEXIST)
                break;
        }
        if (temporaryFd < 0)
        {
            temporary.clear();
            failure = "Cannot create download file.";
            return false;
        }
        return true;
    };
    callbacks.onData = [&] (const char* data, size_t size)
    {
        if (received + (int64_t) size > limit)
        {
            if (download)
            {
                failure = "Download exceeds 512 MiB.";
                return false;
            }
            const auto room = (size_t) (limit - received);
            kept.append (data, room);
            received += (int64_t) room;
            truncated = true;
            return false;
        }
        received += (int64_t) size;
        if (! download)
        {
            kept.append (data, size);
            return true;
        }
        if (writeAllBytes (temporaryFd, data, size))
            return true;
        writeFailed = true;
        failure = "Download write failed.";
        return false;
    };

    const auto outcome = velmora::platform::publicHttpGet (request, callbacks);
    auto discardTemporary = [&]
    {
        if (temporaryFd >= 0)
        {
            ::close (temporaryFd);
            temporaryFd = -1;
        }
        if (! temporary.empty() && parent.fd >= 0)
            ::unlinkat (parent.fd, temporary.c_str(), 0);
        temporary.clear();
    };

    if (outcome.kind == PublicHttpOutcome::Kind::refusedAddress)
    {
        discardTemporary();
        return juce::Result::fail ("A public HTTP(S) URL is required.");
    }
    out->setProperty ("httpStatus", outcome.status);
    out->setProperty ("url", address);

    if (outcome.kind == PublicHttpOutcome::Kind::cancelled)
    {
        discardTemporary();
        return juce::Result::fail ("Download cancelled.");
    }
    // A page past its limit ends the transfer early on purpose.
    const bool pageComplete = ! download && truncated && outcome.kind == PublicHttpOutcome::Kind::stopped;
    if (outcome.kind == PublicHttpOutcome::Kind::stopped && ! pageComplete)
    {
        discardTemporary();
        return juce::Result::fail (failure);
    }
    if (outcome.kind == PublicHttpOutcome::Kind::complete && (outcome.status < 200 || outcome.status > 299))
    {
        discardTemporary();
        return juce::Result::fail ("HTTP request failed: " + juce::String (outcome.status));
    }
    if (outcome.kind == PublicHttpOutcome::Kind::failed && outcome.status == 0)
    {
        discardTemporary();
        return juce::Result::fail ("HTTP request failed: 0");
    }
    if (outcome.kind == PublicHttpOutcome::Kind::failed)
    {
        discardTemporary();
        return juce::Result::fail ("Network transfer failed.");
    }
    out->setProperty ("bytes", (juce::int64) received);

    if (! download)
    {
        if (outcome.kind == PublicHttpOutcome::Kind::partial)
            return juce::Result::fail ("Network transfer failed.");
        out->setProperty ("content", decodeReplyUtf8 (static_cast<const char*> (kept.getData()), kept.getSize()));
        if (truncated)
            out->setProperty ("truncated", true);
        return juce::Result::ok();
    }

    if (outcome.kind == PublicHttpOutcome::Kind::partial || (announced >= 0 && announced != received))
    {
        discardTemporary();
        return juce::Result::fail ("Incomplete download: expected " + juce::String (announced) + " bytes, received "
                                   + juce::String (received) + ". Target was not committed.");
    }
    if (temporaryFd < 0)
    {
        discardTemporary();
        return juce::Result::fail ("Cannot create download file.");
    }
    const bool flushed = ::fsync (temporaryFd) == 0;
    const int closeResult = ::close (temporaryFd);
    temporaryFd = -1;
    if (! flushed || closeResult != 0)
    {
        const auto text = juce::String (std::strerror (errno));
        discardTemporary();
        return juce::Result::fail (text);
    }
    bool placed = false;
    for (int attempt = 0; attempt < 5 && ! placed; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        placed = ::renameat2 (parent.fd, temporary.c_str(), parent.fd, leaf.c_str(), overwrite ? 0u : RENAME_NOREPLACE) == 0;
        if (! placed && errno == EEXIST)
            break;
    }
    if (! placed)
    {
        discardTemporary();
        return juce::Result::fail ("Cannot commit download.");
    }
    temporary.clear();
    out->setProperty ("path", target.getFullPathName());
    return juce::Result::ok();
}
} // namespace WorkspaceTools
