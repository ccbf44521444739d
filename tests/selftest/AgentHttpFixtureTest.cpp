// The loopback HTTP fixture of the workspace-tool checks: its answers and its teardown.
#include "selftest/fixtures/AgentHttpFixture.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

namespace
{
// Sends one request and reads until the server closes (or 5 s pass).
juce::MemoryBlock fetchRaw (int port, const juce::String& path)
{
    juce::StreamingSocket client;
    juce::MemoryBlock received;
    if (! client.connect ("127.0.0.1", port, 2000))
        return received;
    const auto request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    client.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());

    const auto end = juce::Time::getMillisecondCounter() + 5000;
    char buffer[8192];
    while (juce::Time::getMillisecondCounter() < end)
    {
        if (client.waitUntilReady (true, 200) != 1)
            continue;
        const int n = client.read (buffer, (int) sizeof (buffer), false);
        if (n <= 0)
            break;
        received.append (buffer, (size_t) n);
        // The answer is complete once the announced length has arrived; closing lets the server go.
        const auto text = received.toString();
        const auto headerEnd = text.indexOf ("\r\n\r\n");
        if (headerEnd > 0)
        {
            const auto length = text.fromFirstOccurrenceOf ("Content-Length: ", false, false).getLargeIntValue();
            if ((juce::int64) received.getSize() >= headerEnd + 4 + length)
                break;
        }
    }
    return received;
}

TEST (AgentHttpFixture, AnswersEachPathAsTheChecksExpect)
{
    juce::MemoryBlock payload;
    for (int i = 0; i < 20000; ++i)
        payload.append (&i, 1);
    AgentHttpFixture fixture (payload);
    ASSERT_TRUE (fixture.start());
    ASSERT_GT (fixture.getPort(), 0);

    struct Case { const char* path; const char* status; juce::MemoryBlock body; juce::int64 announced; };
    const Case cases[] = {
        { "/", "HTTP/1.1 200 OK", juce::MemoryBlock ("AGENT_HTTP_OK", 13), 13 },
        { "/missing", "HTTP/1.1 404 Not Found", juce::MemoryBlock ("missing", 7), 7 },
        { "/vst", "HTTP/1.1 200 OK", payload, 20000 },
        { "/short", "HTTP/1.1 200 OK", juce::MemoryBlock ("AGENT_HTTP_OK", 13), 13 + 1024 },
    };
    for (const auto& c : cases)
    {
        const auto raw = fetchRaw (fixture.getPort(), c.path);
        const auto text = raw.toString();
        const auto headerEnd = text.indexOf ("\r\n\r\n");
        ASSERT_GT (headerEnd, 0) << c.path;
        const auto header = text.substring (0, headerEnd);
        EXPECT_TRUE (header.startsWith (c.status)) << c.path << ": " << header;
        EXPECT_TRUE (header.contains ("Content-Length: " + juce::String (c.announced))) << c.path << ": " << header;
        EXPECT_TRUE (header.contains ("Connection: close")) << c.path;
        juce::MemoryBlock body;
        body.append (static_cast<const char*> (raw.getData()) + headerEnd + 4, raw.getSize() - (size_t) headerEnd - 4);
        EXPECT_TRUE (body == c.body) << c.path << ": " << body.getSize() << " bytes";
    }
}

TEST (AgentHttpFixture, DestructorReturnsPromptlyWhileTheThreadWaitsForAConnection)
{
    auto fixture = std::make_unique<AgentHttpFixture> (juce::MemoryBlock());
    ASSERT_TRUE (fixture->start());
    juce::Thread::sleep (100); // in accept()

    const auto start = juce::Time::getMillisecondCounterHiRes();
    fixture.reset();
    // A thread that had to be ended by force would take the full 3 s.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2500.0);
}
} // namespace
