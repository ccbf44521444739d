#pragma once

#include "TestAppData.h"
#include "ai/service/agents/CliAgents.h"

#include <JuceHeader.h>

namespace velmora::test
{
// A temporary HOME and a folder of fake programs first on PATH (the system folders stay behind
// it for sh), for as long as the object lives. No real agent is found: the agents' known install
// places lie under the temporary HOME.
class FakeAgentPrograms final
{
public:
    FakeAgentPrograms()
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-fake-agents-" + juce::Uuid().toString())),
          bin (root.getChildFile ("bin")),
          home (root.getChildFile ("home")),
          logs (root.getChildFile ("logs")),
          pathEnv ("PATH", (bin.getFullPathName() + ":/usr/bin:/bin").toRawUTF8()),
          homeEnv ("HOME", home.getFullPathName().toRawUTF8()),
          configEnv ("XDG_CONFIG_HOME", nullptr),
          npmEnv ("NPM_CONFIG_PREFIX", nullptr),
          npmLowerEnv ("npm_config_prefix", nullptr)
    {
        bin.createDirectory();
        home.createDirectory();
        logs.createDirectory();
        resetCliAvailabilityCacheForTesting();
    }

    ~FakeAgentPrograms()
    {
        resetCliAvailabilityCacheForTesting();
        root.deleteRecursively();
    }

    // bin/<name>: an sh script that records its arguments (one a line) in logs/<name>.argv,
    // leaves its standard input alone and then runs body.
    void write (const juce::String& name, const juce::String& body)
    {
        juce::String script;
        script << "#!/bin/sh\n"
               << "printf '%s\\n' \"$@\" > '" << logs.getChildFile (name + ".argv").getFullPathName() << ".tmp'\n"
               << "mv '" << logs.getChildFile (name + ".argv").getFullPathName() << ".tmp' '"
               << logs.getChildFile (name + ".argv").getFullPathName() << "'\n"
               << body << "\n";
        const auto file = bin.getChildFile (name);
        file.replaceWithText (script, false, false, "\n");
        file.setExecutePermission (true);
        resetCliAvailabilityCacheForTesting();
    }

    void remove (const juce::String& name)
    {
        bin.getChildFile (name).deleteFile();
        resetCliAvailabilityCacheForTesting();
    }

    // The arguments the program was last started with; empty when it never ran.
    juce::StringArray arguments (const juce::String& name) const
    {
        const auto file = logs.getChildFile (name + ".argv");
        return file.existsAsFile() ? juce::StringArray::fromLines (file.loadFileAsString().trimEnd()) : juce::StringArray();
    }

    // Claude Code's stream-json output of a run that answers text.
    static juce::String claudeAnswering (const juce::String& text)
    {
        return "printf '%s\\n' '{\"type\":\"system\",\"subtype\":\"init\"}' "
               "'{\"type\":\"stream_event\",\"event\":{\"delta\":{\"type\":\"text_delta\",\"text\":\"" + text + "\"}}}' "
               "'{\"type\":\"result\",\"result\":\"" + text + "\"}'";
    }

    juce::File root, bin, home, logs;

private:
    ScopedEnv pathEnv, homeEnv, configEnv, npmEnv, npmLowerEnv;
};
} // namespace velmora::test
