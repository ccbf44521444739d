#pragma once

#include "core/JsonReader.h"
#include "platform/ChildProcess.h"

#include <JuceHeader.h>

#include <vector>

// tests/ai_quor/fixtures/quor_server.py on 127.0.0.1 (ephemeral port), answering request n with
// reply n. Users define VELMORA_QUOR_FIXTURE_DIR.
namespace quortest
{
inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        o->setProperty (name, value);
    return juce::var (o);
}

struct LoggedRequest
{
    juce::String method, path, body;
    juce::StringArray headerLines;
};

class QuorServer final
{
public:
    QuorServer (std::initializer_list<juce::var> replies) : QuorServer (juce::Array<juce::var> (replies)) {}

    explicit QuorServer (const juce::Array<juce::var>& replies)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-quor-" + juce::Uuid().toString()))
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

    juce::String url (const juce::String& path = "/v1/mirelight") const { return "http://127.0.0.1:" + juce::String (port) + path; }
    bool isRunning() const { return port > 0; }

    // The log: one JSON line a request.
    juce::String rawLog() const { return logFile().loadFileAsString(); }

    juce::StringArray requestLines() const
    {
        juce::StringArray lines;
        lines.addLines (rawLog());
        lines.removeEmptyStrings();
        return lines;
    }

    std::vector<LoggedRequest> requests() const
    {
        std::vector<LoggedRequest> list;
        for (const auto& line : requestLines())
        {
            const auto entry = JsonReader::parse (line).value;
            LoggedRequest r { entry["method"].toString(), entry["path"].toString(), entry["body"].toString(), {} };
            if (const auto* lines = entry["headerLines"].getArray())
                for (const auto& l : *lines)
                    r.headerLines.add (l.toString());
            list.push_back (r);
        }
        return list;
    }

private:
    juce::File logFile() const { return folder.getChildFile ("requests.log"); }

    juce::File folder;
    velmora::platform::ChildProcess process;
    int port = 0;
};
} // namespace quortest
