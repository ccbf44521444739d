#include "ai/tools/WorkspaceToolWorker.h"
#include "ai/tools/WorkspaceTools.h"
#include "plugins/PluginFileWalk.h"

#include <juce_cryptography/juce_cryptography.h>

#include <exception>

namespace WorkspaceTools
{
WorkerOutcome runCatchingEverything (const std::function<juce::Result (juce::var& result)>& body)
{
    WorkerOutcome outcome;
    try
    {
        const auto done = body (outcome.result);
        if (done.failed())
            outcome.error = done.getErrorMessage();
    }
    catch (const std::exception& e)
    {
        outcome.error = juce::String::fromUTF8 (e.what());
        if (outcome.error.isEmpty())
            outcome.error = workerFailedText;
    }
    catch (...)
    {
        outcome.error = workerFailedText;
    }
    return outcome;
}

namespace
{
constexpr const char* machineArchitecture()
{
#if defined (__x86_64__)
    return "x86_64";
#elif defined (__aarch64__)
    return "aarch64";
#elif defined (__i386__)
    return "i386";
#elif defined (__arm__)
    return "armv7l";
#else
    return "";
#endif
}
} // namespace

juce::File findInstalledPluginBinary (const juce::File& installed)
{
    if (installed.existsAsFile())
        return installed;
    if (! installed.isDirectory())
        return {};

    const auto contents = installed.getChildFile ("Contents");
    const auto own = contents.getChildFile (juce::String (machineArchitecture()) + "-linux")
                         .getChildFile (installed.getFileNameWithoutExtension() + ".so");
    if (own.existsAsFile())
        return own;

    juce::StringArray libraries;
    PluginFileWalk().walk (contents, [&libraries] (const PluginFileWalk::Entry& entry)
    {
        const auto name = entry.name();
        if (! entry.isFolder() && name.size() >= 3 && juce::String (name.data() + name.size() - 3, 3).equalsIgnoreCase (".so"))
            libraries.add (juce::String::fromUTF8 (entry.path.data(), (int) entry.path.size()));
        return true;
    });
    libraries.sort (false);
    return libraries.isEmpty() ? juce::File() : juce::File (libraries[0]);
}

juce::String sha256OfFile (const juce::File& file)
{
    return sha256InsideInstall (file, file);
}
} // namespace WorkspaceTools
