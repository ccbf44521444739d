#include "SendTestSupport.h"

#include "ai/tools/ToolCallPolicy.h"

using namespace velmora::test;
using namespace velmora::test::ai;

namespace
{
class SendRoadTest : public SendPanelTest
{
protected:
    static juce::var requestJson (const LoggedRequest& request) { return JsonReader::parse (request.body).value; }

    static juce::StringArray toolNames (const juce::var& body)
    {
        juce::StringArray names;
        if (const auto* tools = body["tools"].getArray())
            for (const auto& tool : *tools)
                names.add (tool["function"]["name"].toString());
        return names;
    }

    // Two tracks in tab "alpha" and an empty tab "beta"; "alpha" is active.
    void makeTwoTabSong()
    {
        auto& project = editor->getProject();
        project.tracks = std::vector<Track>();
        for (auto* name : { "UniqueLeadName", "Bass" })
        {
            Track track;
            track.id = "t" + juce::String ((int) project.tracks.size());
            track.name = name;
            project.tracks.push_back (track);
        }
        project.tabs = { ProjectTab { "alpha", "Alpha", { 0, 1 }, {} }, ProjectTab { "beta", "Beta", {}, {} } };
        project.activeTabIndex = 0;
        editor->projectChanged (true);
        pumpUntil ([this] { return ! editor->isRebuildPending(); });
    }
};
} // namespace

TEST_F (SendRoadTest, ChatStreamsAtReadOnlyAccessAndKeepsBothTurns)
{
    ChatFixtureServer server (scenario ({ rule (streamedReply ({ deltaEvent ("Hello "), deltaEvent ("there."), "data: [DONE]\n\n" }, 50)) }));
    useFixture (server, 5);
    store ("ai.agentAccess", "full");

    send ("hello");
    EXPECT_TRUE (panel->generating.load());
    EXPECT_TRUE (panel->promptEditor.getText().isEmpty());
    ASSERT_TRUE (waitUntilIdle());

    const auto requests = chatRequests (server);
    ASSERT_EQ (requests.size(), 1u);
    const auto body = requestJson (requests[0]);
    EXPECT_EQ (body["model"].toString(), "fixture-model");
    const auto* messages = body["messages"].getArray();
    ASSERT_NE (messages, nullptr);
    EXPECT_EQ (messages->getReference (0)["role"].toString(), "system");
    EXPECT_TRUE (messages->getReference (0)["content"].toString().startsWith ("INSTRUMENT SELECTION PRIORITY"));
    EXPECT_TRUE (requests[0].header ("Authorization").contains ("fixture-key"));

    // "full" is configured, yet Chat offers only read-only tools.
    EXPECT_EQ (panel->configuredAgentAccess, 2);
    EXPECT_EQ (panel->requestAgentAccess, 0);
    const auto names = toolNames (body);
    EXPECT_TRUE (names.contains ("get_daw_state"));
    for (const auto& name : names)
        EXPECT_TRUE (isReadOnlyAgentTool (name)) << name;

    EXPECT_TRUE (transcript().contains ("Hello there."));
    ASSERT_NE (session(), nullptr);
    ASSERT_EQ (session()->turns.size(), 2u);
    EXPECT_EQ (session()->turns[0].role, "user");
    EXPECT_EQ (session()->turns[0].text, "hello");
    EXPECT_EQ (session()->turns[1].text, "Hello there.");
    EXPECT_TRUE (appData.folder().getChildFile ("chat-sessions.json").loadFileAsString().contains ("Hello there."));
    EXPECT_EQ (panel->sendButton.getButtonText(), juce::String (juce::CharPointer_UTF8 ("\xe2\x9e\xa4")));
}

TEST_F (SendRoadTest, ToolCallReplyShowsOnlyTheProseAndRunsTheCallsOnce)
{
    const auto content = "Checking the song.\n```json\n{\"tool\": \"get_daw_state\", \"args\": {}}\n```";
    ChatFixtureServer server (scenario ({ rule (wholeReply (200, toolReply (content, "get_daw_state"))) }));
    useFixture (server, 3);
    juce::StringArray ran;
    panel->scriptedToolHandler = [&ran] (const AiToolCall& call, const juce::String&)
    {
        ran.add (call.name);
        return true;
    };

    send ("what is in my song?");
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (ran, juce::StringArray ("get_daw_state"));
    EXPECT_EQ (chatRequests (server).size(), 1u);
    EXPECT_TRUE (transcript().contains ("Checking the song."));
    EXPECT_FALSE (transcript().contains ("\"tool\""));
    EXPECT_EQ (session()->turns.back().text, "Checking the song.");
}

TEST_F (SendRoadTest, ComposeSendsTheSongWithoutTracksAndWarnsWithoutNotes)
{
    makeTwoTabSong();
    // A reply that only sets the tempo: something to apply, but no notes.
    const juce::String reply = "# VLMX_BLUEPRINT v1\n## Plan\nslow\n\n## VLMX_SUGGESTIONS\n## Suggestion 1\naction: SET_TEMPO\ndetails.bpm: 90\n";
    ChatFixtureServer server (scenario ({ rule (streamedReply ({ deltaEvent (reply), "data: [DONE]\n\n" })) }));
    useFixture (server, 1);
    store ("ai.composeFormat", "markdown_blueprint");
    store ("ai.midiCsvDefaultRestored", "1");

    send ("a calm piano piece");
    EXPECT_TRUE (transcript().contains ("Creating a new song."));
    ASSERT_TRUE (waitUntilIdle());
    const auto requests = chatRequests (server);
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_FALSE (requests[0].body.contains ("UniqueLeadName"));
    EXPECT_TRUE (requests[0].body.contains ("a calm piano piece"));
    EXPECT_TRUE (transcript().contains ("The result may still be incomplete: "));
    EXPECT_TRUE (transcript().contains ("The result may still be incomplete: The generated result contains no playable note events."))
        << transcript();
    // The live song is untouched.
    EXPECT_EQ (editor->getProject().tracks.size(), 2u);
}

TEST_F (SendRoadTest, ComposeReroutesSheetMusicAndDropsMedia)
{
    ChatFixtureServer server (scenario ({ rule (wholeReply (200, plainReply ("ok"))) }));
    useFixture (server, 1);

    send ("write sheet music for flute");
    EXPECT_TRUE (transcript().contains ("Sheet-music request: using the score tool (Auto routing)."));
    EXPECT_EQ (panel->requestMode, 3);
    ASSERT_TRUE (waitUntilIdle());
    ASSERT_EQ (chatRequests (server).size(), 1u);
    EXPECT_TRUE (requestJson (chatRequests (server)[0])["tools"].isArray()); // a tool-calling request

    // A continuation of a Compose run keeps its attachments, but never the media ones.
    panel->requestMode = 1;
    panel->requestSongTabId = {};
    AiAttachment image { "photo.png", {}, "image/png", juce::MemoryBlock ("PNGDATA", 7) };
    AiAttachment text { "notes.txt", "NOTES-TEXT", {}, {} };
    panel->requestAttachments = { image, text };
    panel->submitPrompt ("compose from my notes", false);
    EXPECT_TRUE (transcript().contains ("Image/audio attachments are not used in Compose mode (text/MIDI references are)."));
    ASSERT_TRUE (waitUntilIdle());
    ASSERT_EQ (chatRequests (server).size(), 2u);
    const auto body = chatRequests (server)[1].body;
    EXPECT_TRUE (body.contains ("NOTES-TEXT"));
    EXPECT_FALSE (body.contains ("image_url"));
    EXPECT_FALSE (body.contains (juce::Base64::toBase64 ("PNGDATA", 7)));
}

TEST_F (SendRoadTest, BusyNoticeOncePerRunAndParallelHandOff)
{
    ChatFixtureServer server (scenario ({ rule (object ({ { "hang", true } })) }));
    useFixture (server, 5);
    const auto busy = "AI generation is already running. Wait for it to finish, or press Stop.";

    send ("first");
    ASSERT_TRUE (panel->generating.load());
    ASSERT_TRUE (pumpUntil ([&] { return chatRequests (server).size() == 1; }, 5000));
    send ("second");
    send ("third");
    EXPECT_EQ (transcript().indexOf (busy), transcript().lastIndexOf (busy));
    EXPECT_GE (transcript().indexOf (busy), 0);
    EXPECT_EQ (panel->promptEditor.getText(), "third");

    // From the session list, the prompt goes to a further panel; the attachments stay behind.
    juce::StringArray handedOff;
    auto further = std::make_unique<AIPanelComponent> (*editor);
    panel->parallelPanelFactory = [&] (const juce::String& sessionId, const juce::String& prompt)
    {
        handedOff.add ("[" + sessionId + "] " + prompt);
        return further.get();
    };
    panel->conversationShown = false;
    panel->pendingAttachments = { appData.folder().getChildFile ("a.txt") };
    send ("   ");
    EXPECT_TRUE (handedOff.isEmpty());
    send ("  parallel prompt ");
    EXPECT_EQ (handedOff, juce::StringArray ("[] parallel prompt"));
    EXPECT_TRUE (panel->promptEditor.getText().isEmpty());
    EXPECT_TRUE (panel->pendingAttachments.empty());
    EXPECT_EQ (chatRequests (server).size(), 1u);
    further.reset();

    panel->requestStop();
    ASSERT_TRUE (waitUntilIdle());
}

TEST_F (SendRoadTest, ContinuationAfterATabSwitchWarnsAndSendsNothing)
{
    makeTwoTabSong();
    ChatFixtureServer server (scenario ({ rule (wholeReply (200, plainReply ("ok"))) }));
    useFixture (server, 3);
    panel->requestSongTabId = "alpha";
    editor->getProject().activeTabIndex = 1;
    panel->submitPrompt ("TOOL RESULTS SO FAR", false);
    EXPECT_TRUE (transcript().contains ("The active song changed while the AI was responding, so its actions were not applied. "
                                        "Return to the original tab to send another request."));
    pump (200);
    EXPECT_FALSE (panel->generating.load());
    EXPECT_TRUE (chatRequests (server).empty());
}
