#pragma once

#include "core/JsonReader.h"
#include "platform/ChildProcess.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <vector>

namespace velmora::test::ai
{
// One request as the fixture server logged it.
struct LoggedRequest
{
    juce::String path;
    juce::StringPairArray headers;  // names compared ignoring case
    juce::String body;

    bool hasHeader (const juce::String& name) const { return headers.getAllKeys().contains (name, true); }
    juce::String header (const juce::String& name) const { return headers[name]; }
};

// The python3 chat fixture (tests/ai/fixtures/chat_server.py) on 127.0.0.1 and an ephemeral port,
// playing one scenario; stopped with the object.
class ChatFixtureServer final
{
public:
    explicit ChatFixtureServer (const juce::var& scenario)
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("velmora-chat-fixture-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
        const auto scenarioFile = folder.getChildFile ("scenario.json");
        scenarioFile.replaceWithText (juce::JSON::toString (scenario));
        const auto portFile = folder.getChildFile ("port");
        juce::String error;
        process.start ({ "/usr/bin/python3", juce::File (VELMORA_AI_FIXTURE_DIR).getChildFile ("chat_server.py").getFullPathName(),
                         portFile.getFullPathName(), scenarioFile.getFullPathName(), logFile().getFullPathName() },
                       {}, error);
        for (int i = 0; i < 500 && ! portFile.existsAsFile(); ++i)
            juce::Thread::sleep (20);
        port = portFile.loadFileAsString().getIntValue();
    }

    ~ChatFixtureServer()
    {
        process.terminate (0);
        folder.deleteRecursively();
    }

    bool isRunning() const { return port > 0; }
    juce::String url (const juce::String& path = {}) const { return "http://127.0.0.1:" + juce::String (port) + path; }

    std::vector<LoggedRequest> requests() const
    {
        std::vector<LoggedRequest> found;
        for (const auto& entry : entries())
        {
            if (entry["event"].toString() != "request")
                continue;
            LoggedRequest request;
            request.path = entry["path"].toString();
            request.body = entry["body"].toString();
            if (const auto* headers = entry["headers"].getArray())
                for (const auto& pair : *headers)
                    request.headers.set (pair[0].toString(), pair[1].toString());
            found.push_back (request);
        }
        return found;
    }

    // Pieces the server had begun to send.
    int chunksStarted() const
    {
        int n = 0;
        for (const auto& entry : entries())
            n += entry["event"].toString() == "chunk" ? 1 : 0;
        return n;
    }

private:
    juce::File logFile() const { return folder.getChildFile ("requests.log"); }

    std::vector<juce::var> entries() const
    {
        std::vector<juce::var> list;
        for (const auto& line : juce::StringArray::fromLines (logFile().loadFileAsString()))
            if (line.isNotEmpty())
                list.push_back (JsonReader::parse (line).value);
        return list;
    }

    juce::File folder;
    velmora::platform::ChildProcess process;
    int port = 0;
};

// Scenario builders.
inline juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : members)
        o->setProperty (name, value);
    return juce::var (o);
}

inline juce::var rule (const juce::var& response, const juce::String& bodyContains = {})
{
    return bodyContains.isEmpty() ? object ({ { "response", response } })
                                  : object ({ { "bodyContains", bodyContains }, { "response", response } });
}

inline juce::var scenario (juce::Array<juce::var> rules)
{
    return object ({ { "rules", rules } });
}

inline juce::var wholeReply (int status, const juce::String& body)
{
    return object ({ { "status", status }, { "body", body } });
}

// Server-sent events, one piece per entry, delayMs before each.
inline juce::var streamedReply (const juce::StringArray& pieces, int delayMs = 0, int status = 200)
{
    juce::Array<juce::var> chunks;
    for (const auto& piece : pieces)
        chunks.add (object ({ { "delay", delayMs / 1000.0 }, { "data", piece } }));
    return object ({ { "status", status },
                     { "headers", object ({ { "Content-Type", "text/event-stream" } }) },
                     { "chunks", chunks } });
}

inline juce::String deltaEvent (const juce::String& text)
{
    return "data: {\"choices\":[{\"delta\":{\"content\":" + juce::JSON::toString (text) + "}}]}\n\n";
}
} // namespace velmora::test::ai
