#pragma once

#include "TestAppData.h"
#include "core/JsonReader.h"
#include "ai/service/AiRequestRecords.h"
#include "ai/service/agents/CliAgents.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

namespace velmora::test::agents
{
// A fresh app-data folder, HOME in a temporary folder and a folder of fake programs first on
// PATH (the system folders stay behind it for sh, sleep, python3 and node). No real agent is ever
// found: the known install places live under the temporary HOME.
class AgentTest : public velmora::test::AppDataTest
{
protected:
    AgentTest()
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-agents-" + juce::Uuid().toString())),
          bin (root.getChildFile ("bin")),
          home (root.getChildFile ("home")),
          pathEnv ("PATH", (bin.getFullPathName() + ":/usr/bin:/bin").toRawUTF8()),
          homeEnv ("HOME", home.getFullPathName().toRawUTF8()),
          configEnv ("XDG_CONFIG_HOME", nullptr),
          npmEnv ("NPM_CONFIG_PREFIX", nullptr),
          npmLowerEnv ("npm_config_prefix", nullptr)
    {
        bin.createDirectory();
        home.createDirectory();
        resetCliAvailabilityCacheForTesting();
    }

    ~AgentTest() override { root.deleteRecursively(); }

    // Writes an executable sh script bin/<name> whose body follows a line that records its
    // arguments (one per line), working folder and standard input under logs/<name>.*; with
    // readInput false the standard input is left alone.
    juce::File writeFake (const juce::String& name, const juce::String& body, bool readInput = true)
    {
        const auto logs = root.getChildFile ("logs");
        logs.createDirectory();
        const auto log = logs.getChildFile (name).getFullPathName();
        juce::String script;
        script << "#!/bin/sh\n"
               << "printf '%s\\n' \"$@\" > '" << log << ".argv'\n"
               << "pwd > '" << log << ".cwd'\n";
        if (readInput)
            script << "cat > '" << log << ".stdin'\n";
        script << body << "\n";
        const auto file = bin.getChildFile (name);
        file.replaceWithText (script, false, false, "\n");
        file.setExecutePermission (true);
        return file;
    }

    // Writes bin/<name> with exactly this text (its own "#!" line) and makes it executable.
    juce::File writeScript (const juce::String& name, const juce::String& text)
    {
        root.getChildFile ("logs").createDirectory();
        const auto file = bin.getChildFile (name);
        file.replaceWithText (text, false, false, "\n");
        file.setExecutePermission (true);
        return file;
    }

    juce::StringArray loggedArguments (const juce::String& name) const
    {
        return juce::StringArray::fromLines (root.getChildFile ("logs/" + name + ".argv").loadFileAsString().trimEnd());
    }
    juce::String loggedText (const juce::String& name, const juce::String& suffix) const
    {
        return root.getChildFile ("logs/" + name + "." + suffix).loadFileAsString();
    }

    juce::File root, bin, home;

private:
    velmora::test::ScopedEnv pathEnv, homeEnv, configEnv, npmEnv, npmLowerEnv;
};

// Collects what a request reports through its callbacks (any thread).
struct CallbackLog
{
    std::mutex mutex;
    juce::StringArray answers, reasoning, statuses;

    AiRequestCallbacks callbacks (juce::int32 access = 1)
    {
        AiRequestCallbacks c;
        c.agentAccess = access;
        c.onAnswerDelta = [this] (const juce::String& t) { const std::lock_guard lock (mutex); answers.add (t); };
        c.onReasoningDelta = [this] (const juce::String& t) { const std::lock_guard lock (mutex); reasoning.add (t); };
        c.onStatus = [this] (const juce::String& t) { const std::lock_guard lock (mutex); statuses.add (t); };
        return c;
    }
};

// True while a process whose command line holds marker runs (read from /proc).
inline bool processWithArgumentRuns (const juce::String& marker)
{
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        if (! entry.getFile().getFileName().containsOnly ("0123456789"))
            continue;
        // Files in /proc report no size: read until the end. A process that ends meanwhile fails
        // the read (ESRCH), which a stream would throw from; what was read so far is kept.
        const auto read = [&entry] (const char* name)
        {
            std::string text;
            const int fd = ::open ((entry.getFile().getFullPathName() + "/" + name).toRawUTF8(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return text;
            char buffer[4096];
            for (ssize_t got; (got = ::read (fd, buffer, sizeof (buffer))) > 0;)
                text.append (buffer, (size_t) got);
            ::close (fd);
            return text;
        };
        const auto stat = read ("stat");
        const auto close = stat.rfind (')');
        if (close != std::string::npos && stat.size() > close + 2 && stat[close + 2] == 'Z')
            continue; // a zombie has ended
        auto cmdline = read ("cmdline");
        for (auto& c : cmdline)
            if (c == 0)
                c = ' ';
        if (cmdline.find (marker.toStdString()) != std::string::npos)
            return true;
    }
    return false;
}

// Waits until such a process runs; the limit only catches one that never starts.
inline bool processWithArgumentStarts (const juce::String& marker)
{
    for (int waited = 0; waited < 1000; ++waited)
    {
        if (processWithArgumentRuns (marker))
            return true;
        juce::Thread::sleep (10);
    }
    return false;
}
} // namespace velmora::test::agents
