#include "ComposeTestSupport.h"

using namespace velmora::test;
using namespace velmora::test::ai;

namespace
{
const juce::String oneNoteCsv = juce::StringArray {
    "0, 0, Header, 1, 2, 480", "1, 0, Start_track", "1, 0, Tempo, 500000", "1, 0, End_track",
    "2, 0, Start_track", "2, 0, Title_t, \"Piano\"", "2, 0, Program_c, 0, 0", "2, 0, Note_on_c, 0, 60, 90",
    "2, 480, Note_off_c, 0, 60, 0", "2, 480, End_track", "0, 0, End_of_file" }.joinIntoString ("\n");

juce::var csvReply (int delayMs = 0)
{
    return streamedReply ({ deltaEvent (oneNoteCsv), "data: [DONE]\n\n" }, delayMs);
}

const char* lockMarker = "LOCKED edit mode";

class ComposeToolTest : public MultiStepPanelTest
{
protected:
    // Two tracks in the active tab "Verse", an empty tab "Empty".
    void makeVerseSong() { makeSong (2, { { "Verse", { 0, 1 } }, { "Empty", {} } }, 0); }
};
} // namespace

TEST_F (ComposeToolTest, AnalyzeAndChatRefuseAndSendNothing)
{
    ChatFixtureServer server (scenario ({ rule (csvReply()) }));
    useFixture (server, 3);
    for (const int mode : { 2, 5 })
    {
        SCOPED_TRACE (mode);
        panel->requestMode = mode;
        const int serial = panel->requestSerial.load();
        panel->runComposeTool (composeArgs ({ { "prompt", "a song" } }), "a song");
        EXPECT_TRUE (transcript().contains ("Analyze and Chat modes do not generate or change music. Use Compose, Arrange or Auto to create music."));
        EXPECT_EQ (panel->requestSerial.load(), serial);
        EXPECT_FALSE (panel->generating.load());
    }
    pump (200);
    EXPECT_TRUE (server.requests().empty());
}

TEST_F (ComposeToolTest, EditFlagsDecideTheLock)
{
    struct Case
    {
        int mode;
        juce::var args;
        bool locked;
    };
    const std::vector<Case> cases {
        { 4, composeArgs ({ { "prompt", "make it brighter" }, { "edit_existing", false } }), true },   // Arrange forces the edit
        { 3, composeArgs ({ { "prompt", "make it brighter" }, { "editExisting", true } }), true },
        { 3, composeArgs ({ { "prompt", "make it brighter" }, { "edit_existing", false }, { "editExisting", true } }), false },
        { 3, composeArgs ({ { "prompt", "make it brighter" }, { "edit_existing", true }, { "editExisting", false } }), true },
    };
    makeVerseSong();
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE ((int) i);
        ChatFixtureServer server (scenario ({ rule (csvReply()) }));
        useFixture (server, cases[i].mode);
        panel->requestMode = cases[i].mode;
        panel->runComposeTool (cases[i].args, {});
        EXPECT_TRUE (panel->agentJobPending);
        EXPECT_TRUE (panel->composePending);
        ASSERT_TRUE (waitUntilDone());
        const auto requests = chatRequests (server);
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (requests[0].body.contains (lockMarker), cases[i].locked);
        // An edit sends the tab's tracks, a new song none.
        EXPECT_EQ (requests[0].body.contains ("Track0"), cases[i].locked);
    }
}

TEST_F (ComposeToolTest, SourceAndPromptFollowTheUsersWords)
{
    makeVerseSong();
    {
        // The user's message replaces the model's paraphrase; adding a part keeps the song unlocked.
        ChatFixtureServer server (scenario ({ rule (csvReply()) }));
        useFixture (server, 3);
        panel->requestMode = 3;
        panel->runComposeTool (composeArgs ({ { "prompt", "PARAPHRASE by the model" }, { "edit_existing", false } }),
                               "add a bass part");
        EXPECT_TRUE (transcript().contains ("Arranging \"Verse\"."));
        ASSERT_TRUE (waitUntilDone());
        const auto requests = chatRequests (server);
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_TRUE (lastUserContent (requests[0]).contains ("add a bass part"));
        EXPECT_FALSE (requests[0].body.contains ("PARAPHRASE"));
        EXPECT_TRUE (requests[0].body.contains ("Track0"));
        EXPECT_FALSE (requests[0].body.contains (lockMarker));
    }
    {
        // A new song on a tab without tracks.
        editor->getProject().activeTabIndex = 1;
        ChatFixtureServer server (scenario ({ rule (csvReply()) }));
        useFixture (server, 3);
        panel->runComposeTool (composeArgs ({ { "prompt", "a calm waltz" } }), {});
        EXPECT_TRUE (transcript().contains ("Creating a new song."));
        ASSERT_TRUE (waitUntilDone());
        const auto requests = chatRequests (server);
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_TRUE (lastUserContent (requests[0]).contains ("a calm waltz"));
        EXPECT_FALSE (requests[0].body.contains ("Track0"));
    }
}

TEST_F (ComposeToolTest, MissingPromptOrCredentialsStartNothing)
{
    makeVerseSong();
    panel->requestMode = 3;
    // No credentials: a personal-key route without a key.
    store ("ai.credentialMode", "personal_api_key");
    panel->modelId = "fixture-model";
    const int serial = panel->requestSerial.load();
    panel->runComposeTool (composeArgs ({ { "prompt", "a song" } }), {});
    EXPECT_TRUE (transcript().contains ("Login or an API key configured in Settings is required."));

    panel->runComposeTool (composeArgs ({ { "prompt", "   " } }), "  ");
    panel->runComposeTool (juce::var ("not an object"), {});
    const auto text = transcript();
    const auto first = text.indexOf ("compose tool: no prompt provided.");
    EXPECT_GE (first, 0);
    EXPECT_GT (text.lastIndexOf ("compose tool: no prompt provided."), first);
    EXPECT_EQ (panel->requestSerial.load(), serial);
    EXPECT_FALSE (panel->generating.load());
    EXPECT_FALSE (panel->composePending);
}

TEST_F (ComposeToolTest, OutcomesOfTheJob)
{
    makeVerseSong();
    {
        // A service error.
        ChatFixtureServer server (scenario ({ rule (wholeReply (500, "{\"error\":{\"message\":\"boom\"}}")) }));
        useFixture (server, 3);
        panel->runComposeTool (composeArgs ({ { "prompt", "a calm waltz" } }), {});
        ASSERT_TRUE (waitUntilDone());
        EXPECT_TRUE (transcript().contains ("Compose tool error: ")) << transcript();
        EXPECT_FALSE (panel->generating.load());
    }
    {
        // A result is routed to a staged candidate and recorded; the song is untouched until it is applied.
        ChatFixtureServer server (scenario ({ rule (csvReply()) }));
        useFixture (server, 3);
        const auto entries = panel->historyEntries.size();
        const auto candidates = panel->candidates.size();
        panel->runComposeTool (composeArgs ({ { "prompt", "a calm waltz" } }), {});
        ASSERT_TRUE (waitUntilDone());
        EXPECT_EQ (panel->candidates.size(), candidates + 1) << transcript();
        EXPECT_EQ (panel->historyEntries.size(), entries + 1);
        EXPECT_FALSE (transcript().contains ("Compose tool crashed"));
        EXPECT_EQ (editor->getProject().tracks.size(), 2u);
    }
}

TEST_F (ComposeToolTest, StaleResultIsDroppedAndStopShowsOnlyTheStop)
{
    makeVerseSong();
    {
        ChatFixtureServer server (scenario ({ rule (csvReply (400)) }));
        useFixture (server, 3);
        const auto entries = panel->historyEntries.size();
        panel->runComposeTool (composeArgs ({ { "prompt", "a calm waltz" } }), {});
        ++panel->requestSerial;   // a newer request
        pumpUntil ([] { return AIPanelComponent::getLiveMultiStepWorkerCount() == 0; }, 15000);
        pump (200);
        EXPECT_EQ (chatRequests (server).size(), 1u);
        EXPECT_FALSE (transcript().contains ("routeComposeResult"));
        EXPECT_FALSE (transcript().contains ("Compose tool"));
        EXPECT_EQ (panel->historyEntries.size(), entries);
        EXPECT_TRUE (panel->generating.load());   // the newer request's business
        panel->generating = false;
        panel->finishStreamingTurn();
    }
    {
        ChatFixtureServer server (scenario ({ rule (csvReply (400)) }));
        useFixture (server, 3);
        const auto entries = panel->historyEntries.size();
        panel->runComposeTool (composeArgs ({ { "prompt", "a calm waltz" } }), {});
        panel->requestStop();
        ASSERT_TRUE (waitUntilDone());
        EXPECT_TRUE (transcript().contains ("Generation stopped."));
        EXPECT_FALSE (transcript().contains ("Compose tool"));
        EXPECT_FALSE (transcript().contains ("routeComposeResult"));
        EXPECT_EQ (panel->historyEntries.size(), entries);
    }
}
