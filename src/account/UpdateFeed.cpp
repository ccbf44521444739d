#include "UpdateManager.h"
#include "AccountJson.h"
#include "UpdateManagerTesting.h"

#include "core/JsonReader.h"
#include "platform/HttpStream.h"
#include "platform/RegularFileOpen.h"

#include <juce_events/juce_events.h>

#include <exception>

#ifndef VELMORA_UPDATE_FEED_URL_PRIMARY
 #define VELMORA_UPDATE_FEED_URL_PRIMARY ""
#endif
#ifndef VELMORA_UPDATE_FEED_URL_SECONDARY
 #define VELMORA_UPDATE_FEED_URL_SECONDARY ""
#endif

namespace UpdateManager
{
using velmora::account::memberText;

namespace
{
// JUCE counts arrays as objects too; the feed needs a JSON object proper.
bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

// This build's entry in the feed: "win" names a Windows archive.
constexpr const char* feedPlatformMember = "linux";

bool isValidVersionText (const juce::String& text)
{
    return text.isNotEmpty() && text.length() <= 32 && text.containsOnly ("0123456789.")
           && ! text.startsWithChar ('.') && ! text.endsWithChar ('.') && ! text.contains ("..");
}

juce::String hostOfHttpsUrl (const juce::String& url)
{
    const auto rest = url.substring (8); // after "https://"
    const int end = rest.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? rest : rest.substring (0, end);
    const auto hostAndPort = authority.fromLastOccurrenceOf ("@", false, false);
    if (hostAndPort.startsWithChar ('['))
        return hostAndPort.upToFirstOccurrenceOf ("]", true, false);
    return hostAndPort.upToFirstOccurrenceOf (":", false, false);
}

juce::String unquoteOverride (juce::String text)
{
    text = text.trim();
    if (text.length() >= 2
        && ((text.startsWithChar ('"') && text.endsWithChar ('"')) || (text.startsWithChar ('\'') && text.endsWithChar ('\''))))
        text = text.substring (1, text.length() - 1);
    return text;
}

juce::Array<juce::URL> feedUrlList (const juce::String& override)
{
    if (override.isEmpty())
    {
        juce::Array<juce::URL> builtIn;
        for (const auto* text : { VELMORA_UPDATE_FEED_URL_PRIMARY, VELMORA_UPDATE_FEED_URL_SECONDARY })
            if (juce::String (text).isNotEmpty())
                builtIn.add (juce::URL (juce::String (text)));
        return builtIn;
    }

    if (override.startsWithIgnoreCase ("http") || override.startsWithIgnoreCase ("file:"))
        return { juce::URL (override) };

    // A plain path; a relative one is taken from the working folder.
    return { juce::URL (juce::File::getCurrentWorkingDirectory().getChildFile (override)) };
}

// The feed's bytes, at most maxFeedBytes. A local feed is read through the opener of regular files
// (a pipe, socket or device named as the feed is refused unopened), a web feed over HTTP(S) only.
// False with the log line that says why.
bool readFeed (const juce::URL& url, juce::MemoryBlock& body, juce::String& failure)
{
    const auto tooLarge = "it is too large (more than " + juce::String (maxFeedBytes) + " bytes)";
    if (url.isLocalFile())
    {
        const auto file = url.getLocalFile();
        size_t size = 0;
        const auto reason = velmora::platform::readRegularFile (file, body, size, maxFeedBytes);
        if (reason.isNotEmpty())
            failure = "UpdateManager: feed not read (" + reason + "): " + file.getFullPathName();
        return reason.isEmpty();
    }

    velmora::platform::HttpStream::Request request;
    request.url = url.toString (true);
    request.timeoutMs = 10000;
    request.maxRedirects = 5;
    velmora::platform::HttpStream stream (std::move (request));
    const bool connected = stream.connect();
    const int status = connected ? stream.getStatusCode() : 0;
    if (! connected || status < 200 || status > 299)
    {
        failure = "UpdateManager: feed unreachable (HTTP " + juce::String (status) + "): " + url.toString (true);
        return false;
    }
    if (stream.getAnnouncedLength() > maxFeedBytes)
    {
        failure = "UpdateManager: feed not read (" + tooLarge + "): " + url.toString (true);
        return false;
    }

    char buffer[16384];
    for (;;)
    {
        const int got = stream.read (buffer, (int) sizeof (buffer));
        if (got < 0)
        {
            failure = "UpdateManager: feed unreachable (HTTP " + juce::String (status) + ", " + stream.getFailureReason() + "): "
                      + url.toString (true);
            return false;
        }
        if (got == 0)
            return true;
        if ((juce::int64) body.getSize() + got > maxFeedBytes)
        {
            failure = "UpdateManager: feed not read (" + tooLarge + "): " + url.toString (true);
            return false;
        }
        body.append (buffer, (size_t) got);
    }
}

juce::var fetchFeedObject (const juce::Array<juce::URL>& urls)
{
    for (const auto& url : urls)
    {
        juce::MemoryBlock body;
        juce::String failure;
        if (! readFeed (url, body, failure))
        {
            juce::Logger::writeToLog (failure);
            continue;
        }

        const auto parsed = JsonReader::parse (body);
        if (parsed.ok() && isJsonObject (parsed.value))
            return parsed.value;

        juce::Logger::writeToLog ("UpdateManager: feed is not a JSON object: " + url.toString (true));
    }

    return {};
}

// The stated archive length: decimal digits only, else 0 (which no entry passes). A feed that
// states none (feeds written before the member existed) bounds the download by the largest
// archive any entry may state.
juce::int64 statedSize (const juce::var& entry)
{
    if (! entry.hasProperty ("size"))
        return maxPackageBytes;
    const auto text = memberText (entry, "size").trim();
    if (text.isEmpty() || text.length() > 18 || ! text.containsOnly ("0123456789"))
        return 0;
    return text.getLargeIntValue();
}

juce::String runningVersionText()
{
    juce::String version;
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        version = app->getApplicationVersion().trim();
    return version.isEmpty() ? juce::String ("1.0.0") : version;
}

void postCheckResult (const CheckCallback& callback, bool ok, bool available, const UpdateInfo& info)
{
    juce::MessageManager::callAsync ([callback, ok, available, info]
    {
        if (callback)
            callback (ok, available, info);
    });
}

void runCheck (const CheckCallback& callback)
{
    const auto override = getFeedUrls();
    const auto urls = feedUrlList (override);
    juce::StringArray named;
    for (const auto& url : urls)
        named.add (url.toString (true));
    juce::Logger::writeToLog ("UpdateManager: checking " + named.joinIntoString (", "));
    const auto root = fetchFeedObject (urls);

    if (! isJsonObject (root))
    {
        postCheckResult (callback, false, false, {});
        return;
    }

    const auto entry = root.getProperty (feedPlatformMember, juce::var());
    if (! isJsonObject (entry))
    {
        juce::Logger::writeToLog ("UpdateManager: feed has no entry for this platform");
        postCheckResult (callback, false, false, {});
        return;
    }

    UpdateInfo info;
    info.version = memberText (entry, "version").trim();
    info.url = memberText (entry, "url").trim();
    info.sha256 = memberText (entry, "sha256").trim();
    info.notes = memberText (entry, "notes");
    info.signature = memberText (entry, "signature").trim();
    info.size = statedSize (entry);
    info.fromOverrideFeed = override.isNotEmpty();

    const int classification = classifyFeedEntry (info, runningVersionText());
    if (classification == 2)
    {
        juce::Logger::writeToLog ("UpdateManager: rejected feed entry version=" + info.version + " url=" + info.url
                                  + " sha256=" + info.sha256 + " size=" + juce::String (info.size));
        postCheckResult (callback, false, false, {});
        return;
    }

    postCheckResult (callback, true, classification == 1, info);
}
} // namespace

juce::String runningVersion()
{
    return runningVersionText();
}

bool UpdateInfo::hasValidVersion() const
{
    return isValidVersionText (version);
}

bool UpdateInfo::isValid() const
{
    if (! hasValidVersion())
        return false;

    bool urlAccepted = false;
    if (fromOverrideFeed && url.startsWithIgnoreCase ("file:"))
    {
        const juce::URL asUrl (url);
        urlAccepted = asUrl.isLocalFile() && asUrl.getLocalFile().existsAsFile();
    }
    else if (url.startsWithIgnoreCase ("https://"))
    {
        urlAccepted = hostOfHttpsUrl (url).isNotEmpty() && ! url.containsAnyOf ("\r\n@");
    }

    return urlAccepted && sha256.length() == 64 && sha256.containsOnly ("0123456789abcdefABCDEF") && size > 0
           && size <= maxPackageBytes;
}

juce::String getFeedUrls()
{
    return testing::feedOverrideFrom (juce::JUCEApplicationBase::getCommandLineParameterArray(),
                                      juce::SystemStats::getEnvironmentVariable ("VELMORA_UPDATE_FEED", {}));
}

int compareVersions (const juce::String& a, const juce::String& b)
{
    const auto partsA = juce::StringArray::fromTokens (a.trim(), ".", "");
    const auto partsB = juce::StringArray::fromTokens (b.trim(), ".", "");

    auto component = [] (const juce::StringArray& parts, int index) -> juce::int64
    {
        if (index >= parts.size())
            return 0;
        juce::int64 value = 0;
        for (auto c : parts[index])
        {
            if (c < '0' || c > '9')
                break;
            value = juce::jmin<juce::int64> (value * 10 + (c - '0'), 2147483647);
        }
        return value;
    };

    for (int i = 0; i < juce::jmax (partsA.size(), partsB.size()); ++i)
    {
        const auto x = component (partsA, i), y = component (partsB, i);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

int classifyFeedEntry (const UpdateInfo& info, const juce::String& currentVersionText)
{
    const auto running = currentVersionText.trim().upToFirstOccurrenceOf ("-", false, false).trim();
    if (! info.hasValidVersion() || ! isValidVersionText (running))
        return 2;
    if (compareVersions (info.version, running) <= 0)
        return 0;
    return info.isValid() ? 1 : 2;
}

void checkForUpdatesAsync (CheckCallback callback)
{
    juce::Thread::launch ([callback] { checkForUpdates (callback); });
}

void checkForUpdates (CheckCallback callback)
{
    try
    {
        runCheck (callback);
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("UpdateManager: check failed: " + juce::String (e.what()));
        postCheckResult (callback, false, false, {});
    }
    catch (...)
    {
        postCheckResult (callback, false, false, {});
    }
}

juce::String testing::feedOverrideFrom (const juce::StringArray& arguments, const juce::String& environmentValue)
{
    for (const auto& argument : arguments)
        if (argument.startsWithIgnoreCase ("--update-feed="))
            return unquoteOverride (argument.substring (14));
    return unquoteOverride (environmentValue);
}
} // namespace UpdateManager
