#include "ChatFixtureServer.h"

#include "ai/service/AIComposeService.h"
#include "ai/service/prompts/ComposePrompts.h"
#include "core/AppData.h"
#include "LogCapture.h"
#include "TestAppData.h"
#include "model/MusicProject.h"

using namespace velmora::test::ai;

namespace
{
class ComposeReplyTest : public velmora::test::AppDataTest
{
protected:
    static juce::var completion (const juce::String& content, const juce::String& finishReason)
    {
        return wholeReply (200, "{\"choices\":[{\"message\":{\"content\":" + juce::JSON::toString (content)
                                    + "},\"finish_reason\":\"" + finishReason + "\"}]}");
    }

    static AIComposeResult compose (const ChatFixtureServer& server)
    {
        AIComposeService service;
        service.apiBaseUrl = server.url ("/v1");
        return service.composeMusic ("key", "vendor/model", "add an accompaniment", MusicProject(), ComposeFormat::midiCsv, {});
    }
};

// A conductor track and three instrument tracks, cut inside the third.
juce::String cutSong()
{
    juce::StringArray records { "INTENT: add_accompaniment", "0, 0, Header, 1, 4, 480", "1, 0, Start_track",
                                "1, 0, Tempo, 500000", "1, 0, Time_signature, 4, 2, 24, 8", "1, 0, End_track" };
    for (int t = 2; t <= 4; ++t)
    {
        const juce::String n (t), ch (t - 1);
        records.addArray ({ n + ", 0, Start_track", n + ", 0, Title_t, \"Part " + n + "\"", n + ", 0, Note_on_c, " + ch + ", 60, 90",
                            n + ", 480, Note_off_c, " + ch + ", 60, 0", n + ", 480, Note_on_c, " + ch + ", 64, 90",
                            n + ", 960, Note_off_c, " + ch + ", 64, 0", n + ", 960, End_track" });
    }
    records.add ("0, 0, End_of_file");
    records.removeRange (records.indexOf ("4, 480, Note_on_c, 3, 64, 90"), 100);
    return records.joinIntoString ("\n");
}
} // namespace

TEST_F (ComposeReplyTest, CutMidiCsvReplyIsRepairedIntoAPartialResult)
{
    const auto reply = cutSong();
    ChatFixtureServer server (scenario ({ rule (completion (reply, "stop")) }));
    ASSERT_TRUE (server.isRunning());
    velmora::test::LogCapture log;

    const auto result = compose (server);
    EXPECT_EQ (result.error, "");
    EXPECT_EQ (result.intent, "add_accompaniment");
    EXPECT_EQ ((int) result.suggestions.size(), 8);
    EXPECT_TRUE (result.incomplete);
    EXPECT_TRUE (result.warning.startsWith ("The reply is incomplete or contains invalid records. Recovered complete parts"));
    EXPECT_TRUE (log.contains ("[AI] Parsed 8 suggestions"));

    ASSERT_TRUE (result.responseFile.isNotEmpty());
    const auto saved = appDataDirectory().getChildFile ("ai-responses").getChildFile (result.responseFile);
    EXPECT_EQ (saved.loadFileAsString(), reply);
}

TEST_F (ComposeReplyTest, OutputLimitWithNothingReadableIsAnError)
{
    ChatFixtureServer server (scenario ({ rule (completion ("Let me think about the harmony first. The bass", "length")) }));
    ASSERT_TRUE (server.isRunning());
    velmora::test::LogCapture log;

    const auto result = compose (server);
    EXPECT_TRUE (result.suggestions.empty());
    EXPECT_TRUE (result.incomplete);
    EXPECT_EQ (result.error, "Generation stopped before the music was complete. The provider reported an output limit.");
    const auto diagnostic = log.startingWith ("[AI] Import diagnostic: ");
    ASSERT_EQ (diagnostic.size(), 1);
    EXPECT_TRUE (diagnostic[0].endsWith ("Invalid or incomplete MIDICSV at line 1."));
}
