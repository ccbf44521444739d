#include "ai/quor/QuorTransport.h"
#include "core/JsonReader.h"
#include "platform/ChildProcess.h"
#include "QuorServer.h"

#include "LogCapture.h"
#include "TestAppData.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using quortest::object;
using quortest::QuorServer;
using quortest::LoggedRequest;
using namespace QuorCommands;

const juce::String testKey = "qk-test-7f3a9c2e51";


juce::var reply (int status, const juce::String& body = {}) { return object ({ { "status", status }, { "body", body } }); }

const juce::String validBody = R"({"answers":{"action":{"choice":"mute","probabilities":{"mute":0.9}}},"extra":1})";


int threadCount() { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); }

juce::var sampleRequest()
{
    auto questions = object ({});
    addChoiceQuestion (questions, "action", "Pick the operation.", object ({ { "mute", "Mute a track" }, { "none", "Nothing" } }));
    return makeRequest (object ({ { "latestPrompt", "mute the piano" } }), questions);
}

struct Outcome
{
    juce::var result;
    juce::String error;
    int status = -1;
    double elapsedMs = 0;
};

Outcome send (const juce::String& url, const CancelCheck& cancel = {}, TransportTimings timings = {},
             const juce::String& key = testKey)
{
    Outcome o;
    const int threadsBefore = threadCount();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    o.result = sendHttpRequest (key, sampleRequest(), o.status, o.error, cancel, url, timings);
    o.elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
    // The watcher is joined before the call returns; the server's or the resolver's own threads
    // may take a moment longer to end, so only a thread that stays counts.
    for (int waited = 0; threadCount() > threadsBefore && waited < 100; ++waited)
        juce::Thread::sleep (10);
    EXPECT_LE (threadCount(), threadsBefore) << "a watcher thread outlived its request";
    return o;
}

class QuorTransport : public velmora::test::AppDataTest
{
protected:
    void TearDown() override
    {
        for (const auto& line : log.lines())
            EXPECT_FALSE (line.contains (testKey));
        for (const auto& file : appData().findChildFiles (juce::File::findFiles, true))
            EXPECT_FALSE (file.loadFileAsString().contains (testKey)) << file.getFullPathName();
    }

    velmora::test::LogCapture log;
};

TEST_F (QuorTransport, SendsOneBodyWithThreeHeadersAndRetriesOnlyBusyAnswers)
{
    QuorServer server ({ reply (429), reply (429), reply (200, validBody) });
    ASSERT_TRUE (server.isRunning());
    const auto o = send (server.url());
    EXPECT_EQ (o.error, "");
    EXPECT_EQ (o.status, 200);
    EXPECT_EQ (o.result["answers"]["action"]["choice"].toString(), "mute");
    EXPECT_EQ ((int) o.result["extra"], 1);   // the whole reply comes back
    EXPECT_GE (o.elapsedMs, 3000.0);

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 3u);
    for (const auto& r : requests)
    {
        EXPECT_EQ (r.method, "POST");
        EXPECT_EQ (r.path, "/v1/mirelight");
        EXPECT_EQ (r.body, requests[0].body);
        EXPECT_TRUE (r.headerLines.contains ("Authorization: Bearer " + testKey));
        EXPECT_TRUE (r.headerLines.contains ("Content-Type: application/json"));
        EXPECT_TRUE (r.headerLines.contains ("Accept: application/json"));
        int contentTypes = 0;
        for (const auto& line : r.headerLines)
            contentTypes += line.startsWithIgnoreCase ("Content-Type:") ? 1 : 0;
        EXPECT_EQ (contentTypes, 1);
    }
    // Keys in their fixed order, at every level.
    const auto& body = requests[0].body;
    EXPECT_LT (body.indexOf ("\"model\""), body.indexOf ("\"state\""));
    EXPECT_LT (body.indexOf ("\"state\""), body.indexOf ("\"questions\""));
    EXPECT_LT (body.indexOf ("\"type\""), body.indexOf ("\"instructions\""));
    EXPECT_LT (body.indexOf ("\"instructions\""), body.indexOf ("\"criteria\""));
    EXPECT_LT (body.indexOf ("\"mute\""), body.indexOf ("\"none\""));
    const auto parsed = JsonReader::parse (body).value;
    EXPECT_EQ (parsed["model"].toString(), "quor-latest");
    EXPECT_EQ (parsed["questions"]["action"]["type"].toString(), "choice");
}

struct StatusCase
{
    juce::Array<juce::var> replies;
    juce::String error;
    size_t requests;
};

TEST_F (QuorTransport, FailingAndOddAnswersGiveTheirMessages)
{
    const juce::String secretBody = "leaked-server-detail";
    const std::vector<StatusCase> cases {
        { { reply (429) }, "Quor request failed with HTTP 429.", 3 },
        { { reply (529), reply (200, validBody) }, "", 2 },
        { { reply (401, secretBody) }, "Quor API key was rejected (HTTP 401).", 1 },
        { { reply (422, secretBody) }, "Quor rejected the request format (HTTP 422).", 1 },
        { { reply (500, secretBody) }, "Quor request failed with HTTP 500.", 1 },
        { { reply (200, R"({"answers":[]})") }, "Quor returned an invalid response.", 1 },
        { { reply (200, R"({"other":{}})") }, "Quor returned an invalid response.", 1 },
        { { reply (200, "not json") }, "Quor returned an invalid response.", 1 },
        { { reply (200, "[1,2]") }, "Quor returned an invalid response.", 1 },
    };
    for (const auto& c : cases)
    {
        QuorServer server (c.replies);
        ASSERT_TRUE (server.isRunning());
        const auto o = send (server.url(), {}, { 60000.0, 10 });
        SCOPED_TRACE (c.error);
        EXPECT_EQ (o.error, c.error);
        EXPECT_EQ (o.result.isVoid(), c.error.isNotEmpty());
        EXPECT_FALSE (o.error.contains (secretBody));
        EXPECT_EQ (server.requests().size(), c.requests);
    }
}

TEST_F (QuorTransport, RedirectIsNotFollowed)
{
    QuorServer server ({ object ({ { "status", 301 }, { "body", "" }, { "headers", object ({ { "Location", "/target" } }) } }) });
    ASSERT_TRUE (server.isRunning());
    const auto o = send (server.url());
    EXPECT_EQ (o.error, "Quor request failed with HTTP 301.");
    EXPECT_EQ (o.status, 301);
    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].path, "/v1/mirelight");
}

TEST_F (QuorTransport, BodyIsCappedAtTwoMebibytes)
{
    {
        // Exactly the cap, as valid JSON padded with spaces.
        auto body = validBody + juce::String::repeatedString (" ", maxReplyBytes - validBody.length());
        QuorServer server ({ reply (200, body) });
        const auto o = send (server.url());
        EXPECT_EQ (o.error, "");
        EXPECT_TRUE (o.result["answers"].isObject());
    }
    {
        QuorServer server ({ object ({ { "status", 200 }, { "size", maxReplyBytes + 1 } }) });
        EXPECT_EQ (send (server.url()).error, "Quor response is too large.");
    }
    {
        // A failing status with an oversized body is still "too large": the size is judged first.
        QuorServer server ({ object ({ { "status", 500 }, { "size", maxReplyBytes + 100 } }) });
        EXPECT_EQ (send (server.url()).error, "Quor response is too large.");
    }
}

TEST_F (QuorTransport, StopEndsAHangingRequestQuickly)
{
    QuorServer server ({ object ({ { "hang", true } }) });
    ASSERT_TRUE (server.isRunning());
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const CancelCheck stopAfter200ms = [start] { return juce::Time::getMillisecondCounterHiRes() - start > 200.0; };
    const auto o = send (server.url(), stopAfter200ms);
    EXPECT_EQ (o.error, "Quor request cancelled.");
    EXPECT_TRUE (o.result.isVoid());
    EXPECT_LT (o.elapsedMs, 1000.0);
}

TEST_F (QuorTransport, StopDuringBackOffSendsNothingMore)
{
    QuorServer server ({ reply (429), reply (200, validBody) });
    ASSERT_TRUE (server.isRunning());
    std::atomic<bool> stop { false };
    std::thread stopper ([&stop] { std::this_thread::sleep_for (std::chrono::milliseconds (500)); stop = true; });
    const auto o = send (server.url(), [&stop] { return stop.load(); });
    stopper.join();
    EXPECT_EQ (o.error, "Quor request cancelled.");
    EXPECT_LT (o.elapsedMs, 1000.0);
    EXPECT_EQ (server.requests().size(), 1u);
}

TEST_F (QuorTransport, DeadlineCoversTheWholeBody)
{
    QuorServer server ({ object ({ { "status", 200 }, { "trickle", 0.1 } }) });
    ASSERT_TRUE (server.isRunning());
    const auto o = send (server.url(), {}, { 1000.0, 100 });
    EXPECT_EQ (o.error, "Quor request timed out.");
    EXPECT_GE (o.elapsedMs, 950.0);
    EXPECT_LT (o.elapsedMs, 3000.0);
    EXPECT_EQ (server.requests().size(), 1u);
}

TEST_F (QuorTransport, ClosedPortAndRefusedUrls)
{
    // A port that was just free.
    juce::StreamingSocket probe;
    ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
    const int freePort = probe.getBoundPort();
    probe.close();

    auto o = send ("http://127.0.0.1:" + juce::String (freePort) + "/v1/mirelight");
    EXPECT_EQ (o.error, "Could not read the Quor response.");
    EXPECT_EQ (o.status, 0);

    // Plain http to a remote host never gets the key; refused before any lookup.
    for (const auto* url : { "http://example.invalid/v1/mirelight", "ftp://127.0.0.1/v1/mirelight", "http://127.0.0.1@example.invalid/x" })
    {
        o = send (url);
        EXPECT_EQ (o.error, "Could not read the Quor response.") << url;
        EXPECT_EQ (o.status, 0);
        EXPECT_LT (o.elapsedMs, 50.0) << url;
    }
}

TEST_F (QuorTransport, CancelledBeforeTheFirstAttemptSendsNothing)
{
    QuorServer server ({ reply (200, validBody) });
    ASSERT_TRUE (server.isRunning());
    const auto o = send (server.url(), [] { return true; });
    EXPECT_EQ (o.error, "Quor request cancelled.");
    EXPECT_TRUE (server.requests().empty());
}
// The transport itself refuses a key that would break the header text, whoever calls it (the
// router, the compose tool, the session titler): only printable ASCII is sent.
TEST_F (QuorTransport, KeyWithControlCharactersIsNeverSent)
{
    QuorServer server ({ reply (200, validBody) });
    ASSERT_TRUE (server.isRunning());
    // NEL, the line separator and any other character outside printable ASCII are refused too.
    for (const auto& key : { testKey + "\r\nX-Injected: 1", testKey + "\n", juce::String ("qk\tkey"), juce::String ("qk") + juce::String::charToString (0x7f),
                             testKey + juce::String::charToString (0x85) + "X-Injected: 1", testKey + juce::String::charToString (0x2028) + "X-Injected: 1",
                             juce::String ("qk") + juce::String::charToString (0xe9), juce::String ("qk") + juce::String::charToString (0x1f600) })
    {
        const auto o = send (server.url(), {}, {}, key);
        EXPECT_EQ (o.error, "The Quor API key contains a line break or control character. Enter it again in Settings.");
        EXPECT_EQ (o.status, 0);
    }
    EXPECT_TRUE (server.requests().empty());
}
} // namespace
