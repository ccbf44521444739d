#pragma once

#include "core/JsonReader.h"
#include "platform/ChildProcess.h"

#include <JuceHeader.h>

namespace quorformat
{
inline juce::var parse (const juce::String& json) { return juce::JSON::parse (json); }

inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        o->setProperty (name, value);
    return juce::var (o);
}

inline int threadCount() { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); }

// tests/ai_quor/fixtures/quor_server.py on 127.0.0.1 (ephemeral port); request n gets reply n.
class QuorServer final
{
public:
    QuorServer (std::initializer_list<juce::var> replies) : QuorServer (juce::Array<juce::var> (replies)) {}

    explicit QuorServer (const juce::Array<juce::var>& replies)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-quorformat-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
        const auto script = folder.getChildFile ("script.json");
        script.replaceWithText (juce::JSON::toString (object ({ { "replies", replies } })));
        const auto portFile = folder.getChildFile ("port");
        juce::String error;
        process.start ({ "/usr/bin/python3", juce::File (VELMORA_QUOR_FIXTURE_DIR).getChildFile ("quor_server.py").getFullPathName(),
                         portFile.getFullPathName(), script.getFullPathName(), logFile().getFullPathName() },
                       {}, error);
        for (int i = 0; i < 500 && ! portFile.existsAsFile(); ++i)
            juce::Thread::sleep (20);
        port = portFile.loadFileAsString().getIntValue();
    }

    ~QuorServer()
    {
        process.terminate (0);
        folder.deleteRecursively();
    }

    bool isRunning() const { return port > 0; }
    juce::String url() const { return "http://127.0.0.1:" + juce::String (port) + "/v1/mirelight"; }
    juce::String log() const { return logFile().loadFileAsString(); }
    juce::StringArray requests() const
    {
        juce::StringArray lines;
        lines.addLines (log());
        lines.removeEmptyStrings();
        return lines;
    }

private:
    juce::File logFile() const { return folder.getChildFile ("requests.log"); }

    juce::File folder;
    velmora::platform::ChildProcess process;
    int port = 0;
};
} // namespace quorformat
