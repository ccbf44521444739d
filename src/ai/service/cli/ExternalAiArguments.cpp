#include "ExternalAiArguments.h"

#include "core/AppArguments.h"
#include "core/AppData.h"
#include "model/AtomicFile.h"
#include "platform/RegularFileOpen.h"

namespace
{
// A prompt is typed text: a file far beyond any prompt is refused rather than held in memory.
constexpr juce::int64 maxPromptFileBytes = 4 << 20;

bool parseAbsoluteFileOption (const juce::String& value, juce::File& file, const juce::String& option, juce::String& error)
{
    const auto path = unquoteArgument (value);
    if (! juce::File::isAbsolutePath (path))
    {
        error = option + " needs an absolute path: " + path;
        return false;
    }
    file = juce::File (path);
    return true;
}

bool checkExternalAiOutputFile (const juce::File& file, const juce::String& extension, const juce::String& option,
                                juce::String& error)
{
    if (! file.getFileExtension().equalsIgnoreCase (extension))
    {
        error = option + " must name a " + extension + " file: " + file.getFullPathName();
        return false;
    }
    // System folders that a result must never be written into (the Linux counterparts of the
    // system and program folders).
    for (const char* folder : { "/usr", "/bin", "/sbin", "/lib", "/etc", "/boot" })
    {
        const juce::File location (folder);
        if (file.isAChildOf (location))
        {
            error = option + " cannot write into " + location.getFullPathName();
            return false;
        }
    }
    return true;
}
} // namespace

bool hasExternalAiArguments (const juce::String& commandLine)
{
    for (const auto& raw : tokeniseCommandLine (commandLine))
    {
        const auto token = unquoteArgument (raw);
        if (token == "--ai" || token.startsWith ("--ai=") || token.startsWith ("--ai-file="))
            return true;
    }
    return false;
}

bool parseExternalAiArguments (const juce::String& commandLine, ExternalAiOptions& options, juce::String& error)
{
    options = {};
    options.resultFile = appDataDirectory().getChildFile ("agent").getChildFile ("last-result.json");

    const auto tokens = tokeniseCommandLine (commandLine);
    for (int i = 0; i < tokens.size(); ++i)
    {
        const auto token = unquoteArgument (tokens[i]);
        const auto value = token.fromFirstOccurrenceOf ("=", false, false);

        if (token == "--ai" && i + 1 < tokens.size())
        {
            options.prompt = unquoteArgument (tokens[++i]);
        }
        else if (token.startsWith ("--ai="))
        {
            options.prompt = unquoteArgument (value);
        }
        else if (token.startsWith ("--ai-file="))
        {
            const auto path = unquoteArgument (value);
            if (! juce::File::isAbsolutePath (path))
            {
                error = juce::String ("--ai-file") + " needs an absolute path: " + path;
                return false;
            }
            // Read at once or refused: the start waits for this, so a pipe, a device or a huge file
            // must not hold it.
            juce::MemoryBlock bytes;
            size_t size = 0;
            if (const auto refusal = velmora::platform::readRegularFile (juce::File (path), bytes, size, maxPromptFileBytes);
                refusal.isNotEmpty())
            {
                error = refusal == "the file does not exist" ? "--ai-file not found: " + path
                                                              : "--ai-file cannot be read: " + path + " (" + refusal + ")";
                return false;
            }
            options.prompt = juce::MemoryInputStream (bytes.getData(), size, false).readEntireStreamAsString();
        }
        else if (token.startsWith ("--ai-result="))
        {
            // Kept only once accepted: the caller writes its error answer to resultFile, which must
            // never be a path the check refused (a project, a system file).
            juce::File file;
            if (! parseAbsoluteFileOption (value, file, "--ai-result", error)
                || ! checkExternalAiOutputFile (file, ".json", "--ai-result", error))
                return false;
            options.resultFile = file;
        }
        else if (token.startsWith ("--ai-save="))
        {
            juce::File file;
            if (! parseAbsoluteFileOption (value, file, "--ai-save", error)
                || ! checkExternalAiOutputFile (file, ".vlmx", "--ai-save", error))
                return false;
            options.saveFile = file;
        }
        else if (token.startsWith ("--ai-timeout="))
        {
            options.timeoutSeconds = juce::jlimit (30, 7200, value.trimStart().getIntValue());
        }
    }

    options.prompt = options.prompt.trim();
    if (options.prompt.isEmpty())
    {
        error = "--ai needs a prompt (--ai \"...\" or --ai-file=<absolute path>).";
        return false;
    }
    return true;
}

bool writeAiResultJson (const juce::File& file, const juce::var& value)
{
    if (! file.getParentDirectory().createDirectory())
        return false;
    return writeTextFileAtomically (file, juce::JSON::toString (value, false, 15));
}

bool writeExternalAiOptionError (const ExternalAiOptions& options, const juce::String& error)
{
    auto* result = new juce::DynamicObject();
    result->setProperty ("status", "error");
    result->setProperty ("note", error);
    return writeAiResultJson (options.resultFile, juce::var (result));
}

bool writeExternalAiBusyResult (const ExternalAiOptions& options)
{
    auto* result = new juce::DynamicObject();
    result->setProperty ("status", "busy");
    result->setProperty ("prompt", options.prompt);
    result->setProperty ("note", "Another --ai request is still running.");
    return writeAiResultJson (options.resultFile, juce::var (result));
}
