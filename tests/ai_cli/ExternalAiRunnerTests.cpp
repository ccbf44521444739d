#include "ai/service/cli/ExternalAiRequestRunner.h"
#include "LogCapture.h"
#include "TestAppData.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

#include <regex>

namespace
{
// The main window and its AI panel as the runner sees them.
struct FakeHost final : ExternalAiHost
{
    bool panel = true, loading = false, rebuilding = false, running = false, saveSucceeds = true;
    int modals = 0;
    juce::String transcript;
    juce::StringArray submitted;
    juce::Array<juce::File> saves;
    MusicProject project;
    juce::File projectFile;

    bool hasDockedAiPanel() const override { return panel; }
    bool isProjectLoading() const override { return loading; }
    bool isProcessorRebuildRunning() const override { return rebuilding; }
    const MusicProject& getProjectForExternalAi() const override { return project; }
    juce::File getProjectFileForExternalAi() const override { return projectFile; }
    bool saveProjectCopyTo (const juce::File& file) override
    {
        saves.add (file);
        return saveSucceeds && file.getParentDirectory().createDirectory() && file.replaceWithText ("{}");
    }
    void submitExternalPrompt (const juce::String& prompt) override { submitted.add (prompt); }
    juce::String getAiPanelTranscript() const override { return transcript; }
    bool isAiPanelGenerationRunning() const override { return running; }
    int getNumModalComponentsShown() const override { return modals; }
};

class ExternalAiRunnerTest : public velmora::test::AppDataTest
{
protected:
    void SetUp() override
    {
        juce::MessageManager::getInstance(); // the runner's timer needs one; the test drives the ticks
        options.prompt = "write a bass line";
        options.resultFile = appData().getChildFile ("agent/last-result.json");
        host.project.tracks.clear();
        Track bass;
        bass.name = "Bass";
        bass.instrument.kind = "builtin_synth";
        bass.instrument.preset = "Round Bass";
        MidiClip clip;
        clip.notes.push_back (Note());
        clip.notes.push_back (Note());
        bass.clips.push_back (clip);
        bass.clips.push_back (clip);
        host.project.tracks.push_back (bass);
        host.project.tempoBpm = 96.0f;
    }

    ExternalAiClock clock()
    {
        return { [this] { return nowMs; }, [this] { return juce::Time (wallMs); } };
    }

    // Advances both clocks by one timer period and runs a tick.
    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
        {
            nowMs += ExternalAiRequestRunner::timerPeriodMs;
            wallMs += ExternalAiRequestRunner::timerPeriodMs;
            runner.timerCallback();
        }
    }

    juce::var status() const { return juce::JSON::parse (options.resultFile); }
    juce::String statusText() const { return options.resultFile.loadFileAsString(); }

    // Ticks until the prompt goes out: the first ready tick starts the 800 ms.
    void sendPrompt()
    {
        runner.start (options);
        tick (5);
        ASSERT_EQ (host.submitted.size(), 1);
    }

    double nowMs = 50000.0;
    juce::int64 wallMs = 1781000000123;
    FakeHost host;
    ExternalAiOptions options;
    ExternalAiRequestRunner runner { host, clock() };
};

TEST_F (ExternalAiRunnerTest, WaitsForReadinessThenSendsOnce)
{
    host.panel = false;
    runner.start (options);
    EXPECT_TRUE (runner.isActive());
    EXPECT_EQ (status()["status"].toString(), "running");
    EXPECT_EQ (status()["note"].toString(), "Waiting for Velmora to be ready.");
    EXPECT_FALSE (status().getDynamicObject()->hasProperty ("message"));

    // Each of these keeps the runner waiting, and restarts the settle time.
    const std::function<void (bool)> blockers[] {
        [this] (bool on) { host.panel = ! on; },
        [this] (bool on) { host.loading = on; },
        [this] (bool on) { host.rebuilding = on; },
        [this] (bool on) { host.modals = on ? 1 : 0; },
    };
    for (const auto& block : blockers)
    {
        host.panel = true;
        block (true);
        tick (8);
        EXPECT_TRUE (host.submitted.isEmpty());
        block (false);
        tick (4); // ready for 750 ms
        EXPECT_TRUE (host.submitted.isEmpty());
        block (true);
        tick();
        block (false);
    }

    host.transcript = "Earlier chat\n";
    tick (4);
    EXPECT_TRUE (host.submitted.isEmpty()) << "ready for 750 ms only";
    tick();
    ASSERT_EQ (host.submitted, juce::StringArray ("write a bass line")) << "ready for 800 ms";
    EXPECT_EQ (status()["status"].toString(), "running");
    EXPECT_EQ (status()["note"].toString(), "Prompt sent to the AI panel.");
    EXPECT_EQ (status()["message"].toString(), "");

    host.running = true;
    tick (20);
    EXPECT_EQ (host.submitted.size(), 1) << "sent once";
}

TEST_F (ExternalAiRunnerTest, CompletesAfterIdleAndSavesACopy)
{
    velmora::test::LogCapture log;
    options.saveFile = appData().getChildFile ("out/result.vlmx");
    host.projectFile = appData().getChildFile ("songs/Open Song.vlmx");
    host.transcript = "You: an older request\nAI: older answer\n";
    sendPrompt();

    host.transcript << "You: write a bass line\n";
    host.running = true;
    tick (2);
    host.running = false;
    host.transcript << "AI: Added a bass track.  \n";
    tick (12);
    EXPECT_TRUE (runner.isActive()) << "2750 ms idle";
    tick();
    EXPECT_FALSE (runner.isActive());

    const auto json = status();
    EXPECT_EQ (json["status"].toString(), "completed");
    EXPECT_FALSE (json.getDynamicObject()->hasProperty ("note"));
    EXPECT_EQ (json["message"].toString(), "You: write a bass line\nAI: Added a bass track.");
    EXPECT_EQ (json["projectFile"].toString(), host.projectFile.getFullPathName());
    EXPECT_EQ (json["savedTo"].toString(), options.saveFile.getFullPathName());
    EXPECT_FALSE (json.getDynamicObject()->hasProperty ("saveError"));
    EXPECT_EQ (host.saves, juce::Array<juce::File> { options.saveFile });
    EXPECT_EQ (juce::JSON::toString (json["project"], true),
               "{\"tempoBpm\": 96.0, \"tracks\": [{\"name\": \"Bass\", \"instrumentKind\": \"builtin_synth\", "
               "\"instrument\": \"Round Bass\", \"notes\": 4}]}");

    // Members in their fixed order.
    juce::StringArray keys;
    for (const auto& member : json.getDynamicObject()->getProperties())
        keys.add (member.name.toString());
    EXPECT_EQ (keys.joinIntoString (","), "status,prompt,startedAt,updatedAt,message,projectFile,project,savedTo");

    // Local times with milliseconds and a numeric offset; updatedAt is the time of writing.
    EXPECT_EQ (json["startedAt"].toString(), formatExternalAiTime (juce::Time (1781000000123)));
    EXPECT_EQ (json["updatedAt"].toString(), formatExternalAiTime (juce::Time (wallMs)));
    const auto pattern = std::regex (R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)");
    EXPECT_TRUE (std::regex_match (json["startedAt"].toString().toStdString(), pattern)) << json["startedAt"].toString();
    EXPECT_EQ (juce::Time::fromISO8601 (json["startedAt"].toString()).toMilliseconds(), 1781000000123);

    EXPECT_EQ (log.count ("[ExternalAI] finished: completed"), 1);
}

TEST_F (ExternalAiRunnerTest, OutcomesOfARequest)
{
    struct Case
    {
        const char* name;
        std::function<void (FakeHost&, ExternalAiOptions&)> before, after;
        const char* status;
        const char* note;
    };
    const Case cases[] {
        { "save fails", [] (FakeHost& h, ExternalAiOptions& o) { h.saveSucceeds = false; o.saveFile = juce::File ("/tmp/velmora-x/s.vlmx"); },
          [] (FakeHost& h, ExternalAiOptions&) { h.running = true; }, "completed", nullptr },
        { "never busy", {}, {}, "not_started", "The AI did not start; see message for the reason." },
        { "busy through a project load", {}, [] (FakeHost& h, ExternalAiOptions&) { h.loading = true; }, "completed", nullptr },
        { "panel closed", {}, [] (FakeHost& h, ExternalAiOptions&) { h.panel = false; }, "error", "The AI panel closed." },
    };
    for (const auto& c : cases)
    {
        FakeHost fresh;
        ExternalAiOptions o = options;
        if (c.before)
            c.before (fresh, o);
        ExternalAiRequestRunner r (fresh, clock());
        r.start (o);
        for (int i = 0; i < 5; ++i)
        {
            nowMs += 250;
            r.timerCallback();
        }
        ASSERT_EQ (fresh.submitted.size(), 1) << c.name;
        fresh.transcript = "AI: answer for " + juce::String (c.name);
        if (c.after)
        {
            c.after (fresh, o);
            nowMs += 250;
            r.timerCallback();
            fresh.running = fresh.loading = false;
        }
        for (int i = 0; i < 14 && r.isActive(); ++i)
        {
            nowMs += 250;
            r.timerCallback();
        }
        EXPECT_FALSE (r.isActive()) << c.name;

        const auto json = juce::JSON::parse (o.resultFile);
        EXPECT_EQ (json["status"].toString(), c.status) << c.name;
        EXPECT_EQ (json["note"].toString(), c.note != nullptr ? juce::String (c.note) : juce::String()) << c.name;
        EXPECT_EQ (json.getDynamicObject()->hasProperty ("message"), fresh.panel) << c.name;
        if (fresh.panel)
            EXPECT_EQ (json["message"].toString(), "AI: answer for " + juce::String (c.name)) << c.name;
        if (o.saveFile != juce::File())
        {
            EXPECT_EQ (json["savedTo"].toString(), "") << c.name;
            EXPECT_EQ (json["saveError"].toString(), "Could not write /tmp/velmora-x/s.vlmx") << c.name;
        }
        else
        {
            EXPECT_FALSE (json.getDynamicObject()->hasProperty ("savedTo")) << c.name;
        }
    }
}

TEST_F (ExternalAiRunnerTest, DialogAfterTheRunNeedsTheUser)
{
    sendPrompt();
    host.running = true;
    tick();
    host.running = false;
    host.modals = 1;
    tick (12);
    EXPECT_EQ (status()["status"].toString(), "running");

    for (int round = 0; round < 3; ++round)
    {
        options.resultFile.deleteFile();
        tick();
        EXPECT_EQ (status()["status"].toString(), "needs_user_action") << round;
        EXPECT_EQ (status()["note"].toString(), "Velmora is showing a dialog that needs the user's answer.");
        EXPECT_TRUE (runner.isActive());
        options.resultFile.deleteFile();
        tick (11);
        EXPECT_FALSE (options.resultFile.exists()) << "rewritten every 3000 ms, not on every tick";
    }

    host.modals = 0;
    tick();
    EXPECT_EQ (status()["status"].toString(), "completed");
}

TEST_F (ExternalAiRunnerTest, TimesOutWaitingOrRunning)
{
    velmora::test::LogCapture log;
    options.timeoutSeconds = 30;

    // Never ready.
    host.panel = false;
    runner.start (options);
    tick (120);
    EXPECT_TRUE (runner.isActive()) << "30 s exactly";
    tick();
    EXPECT_FALSE (runner.isActive());
    EXPECT_EQ (status()["status"].toString(), "timeout");
    EXPECT_EQ (status()["note"].toString(), "No result within 30 s.");
    EXPECT_FALSE (status().getDynamicObject()->hasProperty ("message"));

    // Sent, and the panel keeps running; the same runner takes the next request.
    host.panel = true;
    host.running = false;
    runner.start (options);
    tick (5);
    ASSERT_EQ (host.submitted.size(), 1);
    host.running = true;
    host.transcript = "partial answer";
    tick (200);
    EXPECT_FALSE (runner.isActive());
    EXPECT_EQ (status()["status"].toString(), "timeout");
    EXPECT_EQ (status()["message"].toString(), "partial answer");
    EXPECT_EQ (log.count ("[ExternalAI] finished: timeout"), 2);

    // A start while active is ignored (the caller answers busy).
    runner.start (options);
    auto other = options;
    other.prompt = "another";
    runner.start (other);
    EXPECT_EQ (status()["prompt"].toString(), "write a bass line");
    runner.stopTimer();
}

TEST_F (ExternalAiRunnerTest, MessageIsTheWholeTranscriptWhenItShrank)
{
    host.transcript = "a long earlier conversation that the panel clears";
    sendPrompt();
    host.transcript = "  fresh start  ";
    host.running = true;
    tick();
    host.running = false;
    tick (13);
    EXPECT_EQ (status()["status"].toString(), "completed");
    EXPECT_EQ (status()["message"].toString(), "fresh start");
}

TEST (ExternalAiTime, FormatsLocalTimeWithOffset)
{
    const juce::Time time (2026, 2, 5, 14, 7, 9, 42, true);
    const auto text = formatExternalAiTime (time);
    EXPECT_TRUE (text.startsWith ("2026-03-05T14:07:09.042")) << text;
    EXPECT_EQ (juce::Time::fromISO8601 (text), time);
}
} // namespace
