#include "CrashRecovery.h"

#include "AppData.h"
#include "platform/CrashRecord.h"

#include <cstring>

namespace
{
constexpr juce::int64 minimumRecoveryBytes = 8;

bool recoveryFileKeptAtExit = false;

juce::String withCrLf (const juce::String& text)
{
    // A song's text is one line: it is taken as it is without three passes over its characters
    // (a large song's take most of a second, on the quit's road too).
    const auto* bytes = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    if (std::memchr (bytes, '\n', size) == nullptr && std::memchr (bytes, '\r', size) == nullptr)
        return text;
    return text.replace ("\r\n", "\n").replace ("\r", "\n").replace ("\n", "\r\n");
}

// Writes text (CR LF line ends) through "<recovery file><tempSuffix>"; optionally makes it the
// emergency snapshot first.
bool writeRecoveryFile (const juce::String& projectText, const char* tempSuffix, bool publish, const std::atomic<bool>* cancel)
{
    const auto text = withCrLf (projectText);
    if (text.isEmpty())
        return false;

    const auto target = CrashRecovery::recoveryFile();
    if (! target.getParentDirectory().createDirectory())
        return false;

    const auto utf8 = text.toUTF8();
    const auto size = utf8.sizeInBytes() - 1;
    if (publish)
        velmora::platform::publishEmergencySnapshot (utf8.getAddress(), size);

    const auto temp = target.getFullPathName() + tempSuffix;
    return velmora::platform::writeFileReplacingAtomically (target.getFullPathName().toRawUTF8(), temp.toRawUTF8(),
                                                            utf8.getAddress(), size, cancel);
}
} // namespace

namespace CrashRecovery
{
juce::File recoveryFile()
{
    return appDataDirectory().getChildFile ("velmora-crash-recovery.vlmx");
}

bool writeRecoveryProject (const std::function<juce::String()>& getProjectText)
{
    if (getProjectText == nullptr)
        return false;
    // The crash handler uses a temporary name of its own, so the two writers never share one.
    return writeRecoveryFile (getProjectText(), ".tmp", true, nullptr);
}

bool writeRecoveryText (const juce::String& projectText, const std::atomic<bool>* cancel)
{
    return writeRecoveryFile (projectText, ".bg-tmp", false, cancel);
}

void publishRecoverySnapshot (const juce::String& projectText)
{
    const auto text = withCrLf (projectText);
    const auto utf8 = text.toUTF8();
    velmora::platform::publishEmergencySnapshot (utf8.getAddress(), utf8.sizeInBytes() - 1);
}

void keepRecoveryFileAtExit()
{
    recoveryFileKeptAtExit = true;
}

bool isRecoveryFileKeptAtExit()
{
    return recoveryFileKeptAtExit;
}

void clearRecoverySnapshot()
{
    velmora::platform::publishEmergencySnapshot (nullptr, 0);
}

juce::File findCrashRecoveryFile()
{
    const auto candidate = recoveryFile();
    if (candidate.existsAsFile() && candidate.getSize() >= minimumRecoveryBytes)
        return candidate;
    return {};
}

void offerCrashRecovery (const std::function<void (const juce::File&)>& restoreStartupSession)
{
    if (restoreStartupSession != nullptr)
        restoreStartupSession (findCrashRecoveryFile());
}
} // namespace CrashRecovery
