#include "ai/tools/WorkspaceTools.h"

#include "ai/tools/WorkspaceToolDescriptors.h"

#include "ai/service/Utf8Decode.h"
#include "model/AtomicFile.h"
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

    const bool overwrite = static_cast<bool> (arguments["overwrite"]);
    juce::String failure;
    juce::MemoryBlock kept;
    int64_t received = 0;
    int64_t announced = -1;
    bool truncated = false;
    juce::OutputStream* sink = nullptr; // the download's temporary file while the transfer runs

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
        if (download && length > limit)
        {
            failure = "Download exceeds 512 MiB.";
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
        if (sink != nullptr && sink->write (data, size))
            return true;
        failure = "Download write failed.";
        return false;
    };

    // What a finished transfer means: ok, or the failure to report.
    const auto judge = [&] (const PublicHttpOutcome& outcome) -> juce::Result
    {
        if (outcome.kind == PublicHttpOutcome::Kind::refusedAddress)
            return juce::Result::fail ("A public HTTP(S) URL is required.");
        out->setProperty ("httpStatus", outcome.status);
        out->setProperty ("url", address);
        if (outcome.kind == PublicHttpOutcome::Kind::cancelled)
            return juce::Result::fail ("Download cancelled.");
        // A page past its limit ends the transfer early on purpose.
        const bool pageComplete = ! download && truncated && outcome.kind == PublicHttpOutcome::Kind::stopped;
        if (outcome.kind == PublicHttpOutcome::Kind::stopped && ! pageComplete)
            return juce::Result::fail (failure);
        if (outcome.kind == PublicHttpOutcome::Kind::complete && (outcome.status < 200 || outcome.status > 299))
            return juce::Result::fail ("HTTP request failed: " + juce::String (outcome.status));
        if (outcome.kind == PublicHttpOutcome::Kind::failed && outcome.status == 0)
            return juce::Result::fail ("HTTP request failed: 0");
        if (outcome.kind == PublicHttpOutcome::Kind::failed)
            return juce::Result::fail ("Network transfer failed.");
        out->setProperty ("bytes", (juce::int64) received);
        if (outcome.kind == PublicHttpOutcome::Kind::partial)
            return juce::Result::fail (download ? "Incomplete download: expected " + juce::String (announced) + " bytes, received "
                                                      + juce::String (received) + ". Target was not committed."
                                                : juce::String ("Network transfer failed."));
        if (download && announced >= 0 && announced != received)
            return juce::Result::fail ("Incomplete download: expected " + juce::String (announced) + " bytes, received "
                                       + juce::String (received) + ". Target was not committed.");
        return juce::Result::ok();
    };

    if (! download)
    {
        if (const auto judged = judge (velmora::platform::publicHttpGet (request, callbacks)); judged.failed())
            return judged;
        out->setProperty ("content", decodeReplyUtf8 (static_cast<const char*> (kept.getData()), kept.getSize()));
        if (truncated)
            out->setProperty ("truncated", true);
        return juce::Result::ok();
    }

    // The target is checked and its folder opened inside the workspace before anything is fetched.
    const ConfinedRoot root (resolvePath (workspace, {}).getFullPathName().toStdString());
    const auto pathText = arguments["path"].toString().trim();
    if (pathText.isEmpty())
        return juce::Result::fail ("Download path is required.");
    const auto target = resolvePath (workspace, pathText);
    std::string relative;
    if (! relativeInsideWorkspace (workspace, target, relative))
        return juce::Result::fail (outsideWorkspaceText);
    if (relative.empty()) // the workspace folder itself
        return juce::Result::fail ("Download target exists. Explicit overwrite=true required.");
    struct stat existing {};
    const auto found = root.stat (relative, &existing);
    if (found.status == ConfinedStatus::outside)
        return juce::Result::fail (outsideWorkspaceText);
    if (found.status == ConfinedStatus::ok && ! overwrite)
        return juce::Result::fail ("Download target exists. Explicit overwrite=true required.");
    ScopedDescriptor parent;
    std::string leaf;
    const auto opened = root.openParent (relative, &parent.fd, &leaf);
    if (opened.status != ConfinedStatus::ok)
        return juce::Result::fail (opened.status == ConfinedStatus::outside ? juce::String (outsideWorkspaceText)
                                                                            : juce::String ("Download parent directory does not exist."));

    // The transfer writes into the one checked write-then-rename: the file appears whole or not at
    // all, private and never executable, and never over a file that appeared meanwhile unless
    // overwrite was asked for.
    AtomicFolderTarget place;
    place.folderFd = parent.fd;
    place.name = leaf;
    place.replaceExisting = overwrite;
    auto judged = juce::Result::ok();
    juce::String reason;
    auto step = AtomicWriteStep::none;
    const bool committed = writeStreamFileAtomicallyAt (place, [&] (juce::OutputStream& stream, juce::String&)
    {
        sink = &stream;
        judged = judge (velmora::platform::publicHttpGet (request, callbacks));
        sink = nullptr;
        return judged.wasOk();
    }, reason, &step);

    if (judged.failed())
        return judged;
    if (! committed)
    {
        if (step == AtomicWriteStep::open)
            return juce::Result::fail ("Cannot create download file.");
        if (step == AtomicWriteStep::replace && reason == std::strerror (EEXIST))
            return juce::Result::fail ("Download target exists. Explicit overwrite=true required.");
        return juce::Result::fail (step == AtomicWriteStep::content ? juce::String ("Download write failed.")
                                                                    : juce::String ("Cannot commit download."));
    }
    out->setProperty ("path", target.getFullPathName());
    return juce::Result::ok();
}
} // namespace WorkspaceTools
