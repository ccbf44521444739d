#include "HeadlessCli.h"

#include "core/AppArguments.h"
#include "model/AtomicFile.h"

#include <cstdio>
#include <mutex>

namespace HeadlessCli
{
namespace
{
std::vector<Command>& table()
{
    static std::vector<Command> commandTable = []
    {
        std::vector<Command> initial;
        initial.push_back ({ "version", "Print the program version.", [] (const Arguments&)
                             {
                                 auto* obj = new juce::DynamicObject();
                                 obj->setProperty ("status", "ok");
                                 obj->setProperty ("version", appVersionString());
                                 return Result { ok, juce::var (obj) };
                             } });
        initial.push_back ({ "help", "List the commands.", [] (const Arguments&)
                             {
                                 juce::Array<juce::var> list;
                                 for (const auto& c : commands())
                                 {
                                     auto* entry = new juce::DynamicObject();
                                     entry->setProperty ("name", c.name);
                                     entry->setProperty ("summary", c.summary);
                                     list.add (juce::var (entry));
                                 }
                                 auto* obj = new juce::DynamicObject();
                                 obj->setProperty ("status", "ok");
                                 obj->setProperty ("commands", list);
                                 return Result { ok, juce::var (obj) };
                             } });
        return initial;
    }();
    return commandTable;
}

std::mutex& tableMutex()
{
    static std::mutex m;
    return m;
}
} // namespace

bool Arguments::has (const juce::String& name) const
{
    return flags.contains (name, true) || values.containsKey (name);
}

juce::String Arguments::get (const juce::String& name, const juce::String& fallback) const
{
    for (const auto& key : values.getAllKeys())
        if (key.equalsIgnoreCase (name))
            return values[key];
    return fallback;
}

void registerCommand (Command command)
{
    const std::lock_guard<std::mutex> lock (tableMutex());
    auto& t = table();
    for (auto& existing : t)
    {
        if (existing.name.equalsIgnoreCase (command.name))
        {
            existing = std::move (command);
            return;
        }
    }
    t.push_back (std::move (command));
}

const std::vector<Command>& commands()
{
    return table();
}

Arguments parseArguments (const juce::String& commandLine)
{
    Arguments args;
    for (const auto& raw : tokeniseCommandLine (commandLine))
    {
        const auto token = unquoteArgument (raw);
        if (token.equalsIgnoreCase ("--cli"))
            continue;
        if (token.startsWithIgnoreCase ("--cli="))
        {
            if (args.command.isEmpty())
                args.command = unquoteArgument (token.fromFirstOccurrenceOf ("=", false, false)).trim();
            continue;
        }
        if (token.startsWith ("--"))
        {
            const auto body = token.substring (2);
            if (body.contains ("="))
                args.values.set (body.upToFirstOccurrenceOf ("=", false, false),
                                 unquoteArgument (body.fromFirstOccurrenceOf ("=", false, false)));
            else
                args.flags.add (body);
            continue;
        }
        if (args.command.isEmpty() && ! token.startsWith ("-"))
            args.command = token;
        else
            args.positional.add (token);
    }
    return args;
}

Result errorResult (int exitCode, const juce::String& message)
{
    auto* obj = new juce::DynamicObject();
    obj->setProperty ("status", "error");
    obj->setProperty ("error", message);
    return { exitCode, juce::var (obj) };
}
} // namespace HeadlessCli

HeadlessCli::Result runHeadlessCliCommand (const juce::String& commandLine)
{
    using namespace HeadlessCli;
    const auto args = parseArguments (commandLine);
    if (args.command.isEmpty())
        return errorResult (badArguments, "No command given. Use --cli=help for the list of commands.");

    CommandHandler handler;
    for (const auto& c : commands())
        if (c.name.equalsIgnoreCase (args.command))
            handler = c.run;

    if (handler == nullptr)
        return errorResult (badArguments, "Unknown command: " + args.command);

    try
    {
        auto result = handler (args);
        if (! result.json.isObject())
            result.json = errorResult (failed, "Command returned no result.").json;
        return result;
    }
    catch (const std::exception& e)
    {
        return errorResult (crashed, juce::String ("Command failed with an exception: ") + e.what());
    }
    catch (...)
    {
        return errorResult (crashed, "Command failed with an unknown exception.");
    }
}

int runHeadlessCli (const juce::String& commandLine)
{
    auto result = runHeadlessCliCommand (commandLine);
    const auto text = juce::JSON::toString (result.json, true, 15);

    const auto args = HeadlessCli::parseArguments (commandLine);
    const auto resultPath = args.get ("result");
    if (resultPath.isNotEmpty())
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (resultPath);
        file.getParentDirectory().createDirectory();
        if (juce::String reason; ! writeTextFileAtomically (file, text + "\n", reason))
            std::fprintf (stderr, "Could not write result file: %s: %s\n", file.getFullPathName().toRawUTF8(), reason.toRawUTF8());
    }

    std::fputs ((text + "\n").toRawUTF8(), stdout);
    std::fflush (stdout);
    return result.exitCode;
}
