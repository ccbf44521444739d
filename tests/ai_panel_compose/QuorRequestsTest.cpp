#include "ComposeTestSupport.h"
#include "../ai_quor/QuorServer.h"

#include "ai/panel/AIPanelQuorJobs.h"
#include "ai/panel/AIPanelSuggestions.h"
#include "ai/quor/SoundChoiceOrder.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <numeric>

using namespace velmora::test;

namespace
{
class QuorRequestsTest : public MultiStepPanelTest
{
protected:
    QuorRequestsTest()
    {
        panel->quorCommandJobHook = [this] (QuorCommandJob& job, QuorCommandCallbacks& callbacks)
        {
            commandJobs.push_back (job);
            commandCallbacks.push_back (callbacks);
        };
    }

    // Tracks t0..t3; tab "One" holds t0, t1 and tab "Two" t2, t3.
    void makeTwoTabSong (int activeTab)
    {
        makeSong (4, { { "One", { 0, 1 } }, { "Two", { 2, 3 } } }, activeTab);
        Note note;
        note.pitch = 60;
        note.durationTick = 480;
        MidiClip clip;
        clip.lengthTick = 1920;
        clip.notes = SharedArray<Note> (std::vector<Note> { note });
        editor->getProject().tracks[2].clips = SharedArray<MidiClip> (std::vector<MidiClip> { clip });
    }

    std::vector<QuorCommandJob> commandJobs;
    std::vector<QuorCommandCallbacks> commandCallbacks;
};

// Runs the provider on its own thread while the message thread does not pump; returns the
// controls and how long the provider took.
std::pair<std::vector<QuorCommands::Control>, double> runProviderWithoutPumping (const QuorCommands::ControlProvider& provider,
                                                                                 const std::function<void()>& whileWaiting)
{
    const auto start = std::chrono::steady_clock::now();
    auto future = std::async (std::launch::async, provider);
    juce::Thread::sleep (150);
    whileWaiting();
    auto controls = future.get();
    const double ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count() - 150.0;
    return { std::move (controls), ms };
}
} // namespace

TEST_F (QuorRequestsTest, AnUnusableKeyStartsNothing)
{
    for (const auto& key : { juce::String(), juce::String ("k\r\n"), juce::String ("k\n") })
    {
        const int serial = panel->requestSerial.load();
        panel->startQuorCommand ("tempo 90", key, {});
        EXPECT_TRUE (transcript().contains ("Configure a valid Quor API key in Settings."));
        EXPECT_EQ (panel->requestSerial.load(), serial);
        EXPECT_FALSE (panel->generating.load());
    }
    EXPECT_TRUE (commandJobs.empty());
}

TEST_F (QuorRequestsTest, StateHoldsTheActiveTabAndTheConversation)
{
    makeTwoTabSong (1);
    panel->startNewChatSession();
    auto& store = ChatSessionStore::instance();
    store.appendTurn (panel->activeSessionId, "user", "earlier question");
    store.appendTurn (panel->activeSessionId, "reasoning", "thinking aloud");
    store.appendTurn (panel->activeSessionId, "assistant", "earlier answer");
    store.appendTurn (panel->activeSessionId, "user", "set tempo 90");

    editor->selectTrack (3);
    for (const bool pastTheList : { false, true })
    {
        SCOPED_TRACE (pastTheList);
        // The selected index 3 stays while the song loses its last track.
        if (pastTheList)
            editor->getProject().tracks.pop_back();
        const auto state = panel->buildQuorCommandState ("set tempo 90");
        EXPECT_EQ (state["latestPrompt"].toString(), "set tempo 90");
        const auto song = state["currentSong"];
        EXPECT_FALSE (song.hasProperty ("notes"));
        const auto* tracks = song["tracks"].getArray();
        ASSERT_NE (tracks, nullptr);
        ASSERT_EQ (tracks->size(), pastTheList ? 1 : 2);
        EXPECT_EQ (tracks->getReference (0)["id"].toString(), "t2");
        EXPECT_EQ ((int) tracks->getReference (0)["displayedNumber"], 3);
        if (! pastTheList)
        {
            EXPECT_EQ (tracks->getReference (1)["id"].toString(), "t3");
            EXPECT_EQ ((int) tracks->getReference (1)["displayedNumber"], 4);
            EXPECT_EQ (state["selectedTrackId"].toString(), "t3");
        }
        else
        {
            EXPECT_FALSE (state.hasProperty ("selectedTrackId"));
        }

        const auto* turns = state["recentConversation"].getArray();
        ASSERT_NE (turns, nullptr);
        ASSERT_EQ (turns->size(), 2);
        EXPECT_EQ (turns->getReference (0)["text"].toString(), "earlier question");
        EXPECT_EQ (turns->getReference (1)["role"].toString(), "assistant");
        EXPECT_EQ (turns->getReference (1)["text"].toString(), "earlier answer");
    }
    editor->selectTrack (0);
}

TEST_F (QuorRequestsTest, CommandStartCarriesItsJobAndTalksToTheEndpoint)
{
    makeTwoTabSong (0);
    quortest::QuorServer server ({ quortest::object ({ { "status", 200 }, { "body", "{\"answers\":{}}" } }) });
    ASSERT_TRUE (server.isRunning());
    panel->quorEndpoint = server.url();
    panel->requestSongTabId = "tab0";

    const int serial = panel->requestSerial.load();
    panel->startQuorCommand ("make it louder", "quor-key", { "volume", "tempo" });
    ASSERT_EQ (commandJobs.size(), 1u);
    const auto& job = commandJobs[0];
    EXPECT_EQ (job.generation, serial + 1);
    EXPECT_EQ (job.prompt, "make it louder");
    EXPECT_EQ (job.queuedOperations, juce::StringArray ({ "volume", "tempo" }));
    EXPECT_EQ (job.requestSongTabId, "tab0");
    EXPECT_EQ (job.projectJsonAtStart, editor->getProject().toJsonText());
    EXPECT_EQ (job.state["latestPrompt"].toString(), "make it louder");
    EXPECT_TRUE (panel->generating.load());
    EXPECT_TRUE (panel->streamStatusText.contains ("Quor is selecting the requested operation...")) << panel->streamStatusText;

    // The transport posts to the endpoint with the key, off the message thread.
    auto callbacks = commandCallbacks[0];
    juce::String error;
    auto reply = std::async (std::launch::async, [&]
    {
        return callbacks.transport (QuorCommands::makeRequest (job.state, quortest::object ({})), error);
    }).get();
    EXPECT_EQ (error, "");
    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].path, "/v1/mirelight");
    EXPECT_TRUE (requests[0].headerLines.joinIntoString ("\n").contains ("Bearer quor-key"));
    EXPECT_FALSE (callbacks.isCancelled());
    panel->requestStop();
    EXPECT_TRUE (callbacks.isCancelled());
}

TEST_F (QuorRequestsTest, ComposeStartCollectsTheReducedSongWithNotes)
{
    makeTwoTabSong (1);
    std::vector<QuorComposeJob> jobs;
    panel->quorComposeJobHook = [&jobs] (QuorComposeJob& job) { jobs.push_back (job); };
    panel->requestSongTabId = "tab1";
    const int serial = panel->requestSerial.load();
    panel->startQuorCompose ("write two songs", true, "quor-key", 1);
    ASSERT_EQ (jobs.size(), 1u);
    EXPECT_EQ (jobs[0].generation, serial + 1);
    EXPECT_EQ (jobs[0].candidateCount, 2);
    EXPECT_TRUE (jobs[0].scoreRequested);
    EXPECT_EQ (jobs[0].mode, 1);
    EXPECT_EQ (jobs[0].requestSongTabId, "tab1");
    EXPECT_TRUE (jobs[0].state.hasProperty ("notes"));
    EXPECT_EQ (jobs[0].state["tracks"].getArray()->size(), 2);
    EXPECT_TRUE (panel->generating.load());
    EXPECT_TRUE (panel->streamingTurnOpen);
    ASSERT_TRUE (jobs[0].callbacks.isCancelled);
    EXPECT_FALSE (jobs[0].callbacks.isCancelled());
}

TEST_F (QuorRequestsTest, ControlWaitAnswersStopsAndPanelDeletion)
{
    makeTwoTabSong (0);
    const juce::WeakReference<juce::Component> weak (panel);
    {
        // Answered by the message thread: one control per candidate, one call each.
        auto flag = std::make_shared<std::atomic<bool>> (false);
        auto provider = makeQuorControlProvider (weak, "set tempo 100", flag);
        auto future = std::async (std::launch::async, provider);
        ASSERT_TRUE (pumpUntil ([&future] { return future.wait_for (std::chrono::milliseconds (0)) == std::future_status::ready; }, 10000));
        const auto controls = future.get();
        const auto expected = collectDawControlCandidates (*panel, "set tempo 100");
        ASSERT_EQ ((int) controls.size(), expected.size());
        ASSERT_FALSE (controls.empty());
        EXPECT_EQ (controls[0].label, expected[0]["label"].toString());
        ASSERT_EQ (controls[0].calls.size(), 1u);
        EXPECT_EQ (controls[0].calls[0].tool, expected[0]["tool"].toString());
    }
    {
        // Stop while the message thread is busy.
        auto flag = std::make_shared<std::atomic<bool>> (false);
        const auto [controls, ms] = runProviderWithoutPumping (makeQuorControlProvider (weak, "x", flag), [&flag] { flag->store (true); });
        EXPECT_TRUE (controls.empty());
        EXPECT_LT (ms, 500.0);
        pump (50);
    }
    {
        // The panel goes away while waiting: its destructor sets the request's flag.
        panel->startQuorCommand ("x", "quor-key", {});
        ASSERT_EQ (commandCallbacks.size(), 1u);
        const auto [controls, ms] = runProviderWithoutPumping (commandCallbacks[0].controls, [this]
        {
            editor.reset();
            panel = nullptr;
        });
        EXPECT_TRUE (controls.empty());
        EXPECT_LT (ms, 500.0);
        pump (50);
    }
}

TEST_F (QuorRequestsTest, QueuedOperationRunsOnlyWithoutStop)
{
    makeTwoTabSong (1);
    panel->startQuorCommand ("louder then faster", "quor-key", { "volume", "tempo" });
    ASSERT_EQ (commandJobs.size(), 1u);
    const auto next = [this] { panel->runQuorFollowUp ("louder then faster", "quor-key", { "tempo" }); };

    panel->requestStop();
    next();
    EXPECT_EQ (commandJobs.size(), 1u);

    panel->requestCancelFlag->store (false);
    panel->generating = false;
    panel->stopping = false;
    panel->requestSongTabId = "elsewhere";
    next();
    ASSERT_EQ (commandJobs.size(), 2u);
    EXPECT_EQ (commandJobs[1].queuedOperations, juce::StringArray ("tempo"));
    EXPECT_EQ (panel->requestSongTabId, "tab1");
    EXPECT_EQ (commandJobs[1].requestSongTabId, "tab1");
}

TEST (SoundChoiceRecords, DuplicatesAndPromptMentionOrder)
{
    MusicInstrument gm;
    gm.kind = "builtin_synth";
    MusicInstrument plugin;
    plugin.kind = "vst3";
    plugin.pluginId = "VST3-Aurora";
    const auto args = [] (const juce::String& soundName)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("soundName", soundName);
        return juce::var (o);
    };

    std::vector<SoundChoice> choices;
    addSoundChoice (choices, "Warm Pad", "set_instrument", args ("warm pad"), plugin, "Aurora");
    addSoundChoice (choices, "Another label", "set_instrument", args ("warm pad"), plugin, "Aurora");
    addSoundChoice (choices, "Warm Pad", "change_vst", args ("warm pad"), plugin, "Aurora");
    addSoundChoice (choices, "Bright Bell", "set_instrument", args ("Bright Bell"), gm, "GM");
    addSoundChoice (choices, "alto Sax", "set_instrument", args ("Alto Sax"), gm, "GM");
    addSoundChoice (choices, "Acoustic Bass", "set_instrument", args (""), gm, "GM");
    ASSERT_EQ (choices.size(), 5u);
    EXPECT_EQ (choices[0].sourceKey, "VST3-Aurora");
    EXPECT_EQ (choices[3].sourceKey, "builtin-gm");

    const auto order = [&choices] (const juce::String& prompt)
    {
        std::vector<int> indices ((size_t) choices.size());
        std::iota (indices.begin(), indices.end(), 0);
        std::stable_sort (indices.begin(), indices.end(), compareSoundChoicesByPromptMention (choices, prompt));
        juce::StringArray labels;
        for (const int i : indices)
            labels.add (choices[(size_t) i].label + "/" + choices[(size_t) i].tool);
        return labels.joinIntoString (", ");
    };
    // Mentioned first (both Warm Pad choices), then by label ignoring case.
    EXPECT_EQ (order ("a warm PAD please"), "Warm Pad/set_instrument, Warm Pad/change_vst, Acoustic Bass/set_instrument, "
                                            "alto Sax/set_instrument, Bright Bell/set_instrument");
    // Two mentioned choices sort by label; an empty soundName is never mentioned.
    EXPECT_EQ (order ("bright bell and alto sax"), "alto Sax/set_instrument, Bright Bell/set_instrument, "
                                                   "Acoustic Bass/set_instrument, Warm Pad/set_instrument, Warm Pad/change_vst");
}
