#include "selftest/AiPanelSelfTests.h"
#include "selftest/QuorLiveProbe.h"
#include "selftest/quor/QuorTransportFixture.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"

#include "ExternalTools.h"
#include "TestAppData.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <functional>

namespace velmora::test
{
namespace
{
// One exchange over a raw socket: the whole reply the fixture sent before closing or timeout.
juce::String rawExchange (int port, int waitMs = 3000)
{
    juce::StreamingSocket socket;
    if (! socket.connect ("127.0.0.1", port, 2000))
        return "no connection";
    const juce::String request ("POST /v1/mirelight HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 2\r\n\r\n{}");
    socket.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());
    juce::MemoryOutputStream reply;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + waitMs;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        const int ready = socket.waitUntilReady (true, 100);
        if (ready < 0)
            break;
        if (ready == 0)
            continue;
        char buffer[4096];
        const int n = socket.read (buffer, sizeof (buffer), false);
        if (n <= 0)
            break;
        reply.write (buffer, (size_t) n);
        if (reply.toString().contains ("}}}"))
            break;
    }
    return reply.toString();
}
} // namespace

TEST (QuorTransportFixture, AnswersRetriesAndStalls)
{
    {
        QuorTransportFixture fixture (200, false, false);
        ASSERT_GT (fixture.port, 0);
        const auto reply = rawExchange (fixture.port);
        EXPECT_TRUE (reply.startsWith ("HTTP/1.1 200 OK\r\n")) << reply;
        EXPECT_TRUE (reply.contains ("Content-Type: application/json\r\n"));
        EXPECT_TRUE (reply.contains ("Content-Length: 32\r\n"));
        EXPECT_TRUE (reply.contains ("Connection: close\r\n"));
        EXPECT_TRUE (reply.endsWith ("\r\n\r\n{\"answers\":{\"x\":{\"choice\":\"a\"}}}")) << reply;
        EXPECT_EQ (fixture.requestCount.load(), 1);
    }
    {
        QuorTransportFixture fixture (200, false, true);
        EXPECT_TRUE (rawExchange (fixture.port).startsWith ("HTTP/1.1 429 Error\r\n"));
        EXPECT_TRUE (rawExchange (fixture.port).startsWith ("HTTP/1.1 529 Error\r\n"));
        EXPECT_TRUE (rawExchange (fixture.port).startsWith ("HTTP/1.1 200 OK\r\n"));
        EXPECT_EQ (fixture.requestCount.load(), 3);
    }
    {
        QuorTransportFixture fixture (200, false, true, 1);   // one more overload after the pair
        for (const char* head : { "HTTP/1.1 429 Error\r\n", "HTTP/1.1 529 Error\r\n", "HTTP/1.1 429 Error\r\n", "HTTP/1.1 200 OK\r\n" })
            EXPECT_TRUE (rawExchange (fixture.port).startsWith (head)) << head;
        EXPECT_EQ (fixture.requestCount.load(), 4);
    }
    {
        QuorTransportFixture fixture (503, true, false);
        const auto reply = rawExchange (fixture.port, 1500);
        EXPECT_TRUE (reply.startsWith ("HTTP/1.1 503 Error\r\n")) << reply;
        EXPECT_TRUE (reply.contains ("Content-Length: 1000\r\n"));
        EXPECT_TRUE (reply.endsWith ("\r\n\r\n")) << "no body byte is sent";
    }
}

TEST (QuorTransportFixture, DestructorReturnsWhileWaitingForAConnection)
{
    auto fixture = std::make_unique<QuorTransportFixture> (200, false, false);
    ASSERT_GT (fixture->port, 0);
    juce::Thread::sleep (250);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    fixture.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 3000.0);
}

static juce::StringArray capturedLines (const std::function<bool()>& run, bool& passed)
{
    testing::internal::CaptureStdout();
    passed = run();
    juce::StringArray lines;
    lines.addLines (juce::String (testing::internal::GetCapturedStdout()));
    lines.removeEmptyStrings();
    return lines;
}

TEST (QuorCompositionSmoke, AllThreeSuitesPassWithTheirLines)
{
    bool passed = false;
    const auto lines = capturedLines (runQuorCompositionSmoke, passed);
    EXPECT_TRUE (passed) << lines.joinIntoString ("\n");
    ASSERT_EQ (lines.size(), 1 + 15 + 5) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[0], "PASS Quor command smoke checks=61 failures=0 (scripted model responses; no live API)");
    for (int i = 1; i < 15; ++i)
        EXPECT_TRUE (lines[i].startsWith ("PASS ")) << lines[i];
    EXPECT_EQ (lines[15], "PASS Quor composer checks=14 failures=0 (scripted responses, not live prompt-following proof)");
    EXPECT_EQ (lines[16], "PASS Quor transient HTTP 429/529 errors retry with valid response readback");
    EXPECT_EQ (lines[17], "PASS Quor permanent HTTP errors do not retry");
    EXPECT_EQ (lines[18], "PASS Quor permanent HTTP errors do not retry");
    EXPECT_EQ (lines[19], "PASS Stop interrupts a stalled Quor response without waiting for network timeout");
    ASSERT_TRUE (lines[20].startsWith ("Quor cancellation milliseconds=")) << lines[20];
    const auto ms = lines[20].fromFirstOccurrenceOf ("=", false, false);
    EXPECT_TRUE (ms.containsOnly ("0123456789") && ms.isNotEmpty()) << ms;
    EXPECT_LT (ms.getIntValue(), 3000);
}

// One scripted value changed: exactly the check that guards it fails, and the totals say so.
TEST (QuorCompositionSmoke, BrokenConditionsFailTheirOwnCheck)
{
    bool passed = true;
    QuorCommandCaseScript noTarget;
    noTarget.selectedTarget = "none";
    const auto commandLines = capturedLines ([&noTarget] { return runQuorCommandCases (noTarget); }, passed);
    EXPECT_FALSE (passed);
    EXPECT_EQ (commandLines, juce::StringArray ({ "FAIL Quor command: selected track exact ID",
                                                  "FAIL Quor command smoke checks=61 failures=1 (scripted model responses; no live API)" }))
        << commandLines.joinIntoString ("\n");

    // A third overload answer after the 429/529 pair exhausts the transport's two retries.
    passed = true;
    const auto transportLines = capturedLines ([] { return runQuorTransportSmoke (1); }, passed);
    EXPECT_FALSE (passed);
    ASSERT_EQ (transportLines.size(), 5) << transportLines.joinIntoString ("\n");
    EXPECT_EQ (transportLines[0], "FAIL Quor transient HTTP 429/529 errors retry with valid response readback");
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE (transportLines[i].startsWith ("PASS ")) << transportLines[i];
}

TEST (QuorLiveProbe, PromptFromTheCommandLine)
{
    const struct { const char* commandLine; const char* prompt; } cases[] = {
        { "--quor-live-probe \"write a short song\"", "write a short song" },
        { "--quor-live-probe   'write it'  ", "write it" },
        { "--quor-live-probe plain words", "plain words" },
        { "--quor-live-probe \"half", "\"half" },
        { "--quor-live-probe", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (quorLiveProbePrompt (c.commandLine), c.prompt) << c.commandLine;
}

// A python3 Quor server on 127.0.0.1 answering every question (the action as scripted).
class LiveProbeTest : public ::testing::Test
{
protected:
    void startServer (const juce::String& action)
    {
        const auto portFile = appData.folder().getChildFile ("port");
        ASSERT_TRUE (server.start (juce::StringArray { velmora::test::systemPython3(), VELMORA_QUOR_SERVER_SCRIPT,
                                                       portFile.getFullPathName(), log.getFullPathName(), action }, 0));
        ASSERT_TRUE (velmora::test::waitForFile (portFile)) << "the Quor server did not start";
        url = "http://127.0.0.1:" + portFile.loadFileAsString().trim() + "/v1/mirelight";
    }

    ~LiveProbeTest() override { server.kill(); }

    juce::String runProbe (const juce::String& prompt, bool& passed)
    {
        testing::internal::CaptureStdout();
        passed = runQuorLiveProbe (prompt, url);
        return testing::internal::GetCapturedStdout();
    }

    juce::StringArray requests() const
    {
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    ScopedAppData appData;
    ScopedEnv key { "ARVALE_API_KEY", "k" };
    juce::File log = appData.folder().getChildFile ("requests.jsonl");
    juce::ChildProcess server;
    juce::String url;
};

TEST_F (LiveProbeTest, ComposeRoutePlansAndWritesTheProject)
{
    startServer ("compose");
    ScopedEnv plugin ("VELMORA_TEST_VST3", juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Synth.vst3")
                                               .getFullPathName().toRawUTF8());
    ScopedEnv synthetic ("VELMORA_QUOR_PROBE_SYNTHETIC", "1");
    ScopedEnv pedal ("VELMORA_QUOR_PROBE_PEDAL", "1");
    const auto output = appData.folder().getChildFile ("out/p.vlmx");
    ScopedEnv out ("VELMORA_QUOR_PROBE_OUTPUT", output.getFullPathName().toRawUTF8());

    bool passed = false;
    const auto text = juce::String (runProbe (quorLiveProbePrompt ("--quor-live-probe \"write a short song\""), passed));
    juce::StringArray lines;
    lines.addLines (text);
    lines.removeEmptyStrings();
    ASSERT_TRUE (passed) << text;
    ASSERT_GE (lines.size(), 5) << text;
    EXPECT_EQ (lines[0].upToFirstOccurrenceOf (": ", true, false), "currentSong bytes: ");
    EXPECT_EQ (lines[1], "http 200");
    EXPECT_TRUE (lines[2].startsWith ("command: compose")) << lines[2];
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("\nstatus: "));
    const auto ok = lines.indexOf (lines[lines.size() - 2]);
    EXPECT_TRUE (lines[ok].startsWith ("QUOR OK: ")) << lines[ok];
    EXPECT_EQ (lines[lines.size() - 1], "Generated MIDI project: " + output.getFullPathName());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (output.loadFileAsData (bytes));
    const auto written = bytes.toString();
    EXPECT_FALSE (written.replace ("\r\n", "").containsChar ('\n')) << "any line break is CR LF";
    EXPECT_NE ((juce::uint8) bytes[0], 0xef) << "no byte-order mark";
    const auto loaded = ProjectManager::loadProjectFile (output);
    ASSERT_NE (loaded, nullptr);
    EXPECT_TRUE (loaded->error.isEmpty()) << loaded->error;

    const auto sent = requests();
    ASSERT_GE (sent.size(), 2);
    const auto first = juce::JSON::parse (sent[0]);
    EXPECT_EQ (first["state"]["latestPrompt"].toString(), "write a short song");
    EXPECT_EQ (first["state"]["currentSong"]["tracks"].size(), 4);
}

TEST_F (LiveProbeTest, OtherRoutesPassWithoutPlanning)
{
    startServer ("show_score");
    bool passed = false;
    const auto text = juce::String (runProbe ("show me the score", passed));
    EXPECT_TRUE (passed) << text;
    EXPECT_TRUE (text.contains ("command: show_score")) << text;
    EXPECT_FALSE (text.contains ("status: "));
    EXPECT_FALSE (text.contains ("QUOR "));
    EXPECT_EQ (requests().size(), text.retainCharacters ("\n").length() - 2) << "one http line per request, no planning requests";
}

TEST_F (LiveProbeTest, SongSourcesAndConversation)
{
    startServer ("show_score");
    const struct { const char* project; const char* synthetic; int tracks; } cases[] = {
        { nullptr, nullptr, 0 },       // empty song, one tab after the repair
        { nullptr, "1", 4 },           // synthetic
        { "song.vlmx", "1", 3 },       // a project file wins over the synthetic song
        { "missing.vlmx", nullptr, 0 } // a failed load leaves the empty song
    };
    MusicProject file;
    file.resetToDefaultSong();
    const int fileTracks = (int) file.tracks.size();
    appData.folder().getChildFile ("song.vlmx").replaceWithText (file.toJsonText());
    ScopedEnv history ("VELMORA_QUOR_PROBE_HISTORY", R"([{"role":"user","text":"earlier"}])");
    for (const auto& c : cases)
    {
        log.deleteFile();
        const auto path = c.project != nullptr ? appData.folder().getChildFile (c.project).getFullPathName() : juce::String();
        ScopedEnv project ("VELMORA_QUOR_PROBE_PROJECT", c.project != nullptr ? path.toRawUTF8() : nullptr);
        ScopedEnv synthetic ("VELMORA_QUOR_PROBE_SYNTHETIC", c.synthetic);
        bool passed = false;
        const auto text = juce::String (runProbe ("show the score", passed));
        EXPECT_TRUE (passed) << text;
        EXPECT_TRUE (text.startsWith ("currentSong bytes: ")) << text;
        const auto first = juce::JSON::parse (requests()[0]);
        const int expected = c.tracks == 3 ? fileTracks : c.tracks;
        EXPECT_EQ (first["state"]["currentSong"]["tracks"].size(), expected) << (c.project != nullptr ? c.project : "-");
        EXPECT_EQ (juce::JSON::toString (first["state"]["recentConversation"], true), R"([{"role": "user", "text": "earlier"}])");
    }
}

// The sounds offered are the VST3 instrument's alone: its current sound and its 20 named
// programs, asked as one group; without the plug-in there is no sound to compose with.
TEST_F (LiveProbeTest, PluginSoundsAreTheOnlyChoices)
{
    const auto bundle = juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Synth.vst3");
    ASSERT_TRUE (bundle.exists()) << bundle.getFullPathName();
    startServer ("compose");

    juce::StringArray expected { "Velmora Test Synth (VST3; current/default sound)" };
    for (const char* program : { "Warm Sine", "Bright Square", "Soft Pad", "Hollow Lead", "Glass Bell", "Deep Bass", "Pulse Keys",
                                 "Quiet Flute", "Buzz Organ", "Round Pluck", "Clear Tone", "Reed Square", "Velvet Sine",
                                 "Sharp Square", "Calm Drone", "Hard Square", "Pure Sine", "Chip Lead", "Still Pad", "Last Square" })
        expected.add (juce::String ("Velmora Test Synth (VST3) / ") + program);
    expected.sort (true);
    {
        ScopedEnv plugin ("VELMORA_TEST_VST3", bundle.getFullPathName().toRawUTF8());
        bool passed = false;
        const auto text = juce::String (runProbe ("write a song", passed));
        EXPECT_TRUE (passed) << text;

        int soundQuestions = 0;
        for (const auto& line : requests())
        {
            const auto questions = juce::JSON::parse (line)["questions"];
            if (auto* group = questions["soundGroup"]["criteria"].getDynamicObject())
            {
                EXPECT_EQ (group->getProperties().size(), 2) << "one group besides none: " << line;
                EXPECT_TRUE (group->getProperty ("g0").toString().contains (" / 21 observed sounds. ")) << line;
            }
            if (auto* sound = questions["sound"]["criteria"].getDynamicObject())
            {
                ++soundQuestions;
                juce::StringArray offered;
                for (const auto& property : sound->getProperties())
                    if (property.name.toString() != "none")
                        offered.add (property.value.toString());
                offered.sort (true);
                EXPECT_EQ (offered.joinIntoString ("\n"), expected.joinIntoString ("\n"));
            }
        }
        EXPECT_GT (soundQuestions, 0) << "no sound was chosen";
    }
    {
        log.deleteFile();
        bool passed = true;
        const auto text = juce::String (runProbe ("write a song", passed));
        EXPECT_FALSE (passed);
        EXPECT_TRUE (text.contains ("\nQUOR ERROR: No instrument sounds are available.")) << text;
    }
}

// The conversation sent: the history as given, no value for a text that is no JSON, an empty list
// without the variable.
TEST_F (LiveProbeTest, HistoryBecomesTheRecentConversation)
{
    startServer ("show_score");
    const struct { const char* history; const char* sent; } cases[] = {
        { nullptr, "[]" },
        { R"([{"role":"user","text":"earlier"}])", R"([{"role": "user", "text": "earlier"}])" },
        { "[{\"role\": ", "null" },
        { "not json", "null" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.history != nullptr ? c.history : "-");
        log.deleteFile();
        ScopedEnv history ("VELMORA_QUOR_PROBE_HISTORY", c.history);
        bool passed = false;
        const auto text = juce::String (runProbe ("show the score", passed));
        EXPECT_TRUE (passed) << text;
        ASSERT_FALSE (requests().isEmpty());
        const auto state = juce::JSON::parse (requests()[0])["state"];
        ASSERT_NE (state.getDynamicObject(), nullptr);
        EXPECT_TRUE (state.getDynamicObject()->hasProperty ("recentConversation"));
        EXPECT_EQ (juce::JSON::toString (state["recentConversation"], true), c.sent);
    }
}
} // namespace velmora::test
