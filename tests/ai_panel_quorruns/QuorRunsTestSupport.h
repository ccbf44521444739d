#pragma once

#include "../ai_panel_tools/ToolPanelTestSupport.h"

#include "ComposeResponder.h"
#include "ScriptedRouter.h"
#include "ai/quor/QuorRunJobs.h"

#include <mutex>
#include <thread>

namespace velmora::test
{
// The tool-panel song with one note in Lead, and Quor runs driven through their own entry points:
// each worker runs on a thread that is joined before the posted handler is pumped.
class QuorRuns : public ToolPanelTest
{
protected:
    QuorRuns()
    {
        auto& project = editor->getProject();
        MidiClip clip;
        clip.id = "lead-clip";
        clip.lengthTick = 1920;
        Note note;
        note.id = "n1";
        note.durationTick = 480;
        clip.notes.push_back (note);
        project.tracks[0].clips.push_back (clip);
        project.clearUndoHistory();
        editor->projectChanged (true);
        waitForRebuild();
        project.clearUndoHistory();
        panel->modeBox.setSelectedId (3, juce::dontSendNotification);
    }

    // A new request as the panel's start would make it: serial raised, fresh cancel flag, running.
    QuorCommandJob commandJob (const juce::String& prompt, const juce::StringArray& queue = {})
    {
        QuorCommandJob job;
        job.panel = panel;
        job.prompt = prompt;
        job.apiKey = "key";
        job.state = quorcommands::threeTracks (prompt);
        job.projectJsonAtStart = editor->getProject().toJsonText();
        job.generation = ++panel->requestSerial;
        panel->requestCancelFlag = std::make_shared<std::atomic<bool>> (false);
        job.cancelFlag = panel->requestCancelFlag;
        job.requestSongTabId = editor->getProject().getActiveTabId();
        job.queuedOperations = queue;
        panel->generating = true;
        return job;
    }

    // Runs the command worker with the router's script and joins it; the handler is still queued.
    void planCommand (QuorCommandJob job, quorcommands::ScriptedRouter& router,
                      std::vector<QuorCommands::Control> controls = {})
    {
        QuorCommandCallbacks callbacks;
        callbacks.transport = router.transport();
        const auto flag = job.cancelFlag;
        callbacks.isCancelled = [flag] { return flag != nullptr && flag->load(); };
        callbacks.controls = QuorChecks::fixedControlsProvider (std::move (controls));
        std::thread worker ([job = std::move (job), callbacks] { runQuorCommandWorker (job, callbacks); });
        worker.join();
    }

    QuorComposeJob composeJob (const juce::String& prompt, int candidateCount, bool score = false)
    {
        QuorComposeJob job;
        job.panel = panel;
        job.prompt = prompt;
        job.apiKey = "key";
        job.generation = ++panel->requestSerial;
        panel->requestCancelFlag = std::make_shared<std::atomic<bool>> (false);
        const auto flag = panel->requestCancelFlag;
        job.callbacks.isCancelled = [flag] { return flag->load(); };
        job.callbacks.onStatus = [this] (const juce::String& text)
        {
            const std::lock_guard<std::mutex> guard (statusLock);
            statuses.add (text);
        };
        job.requestSongTabId = editor->getProject().getActiveTabId();
        job.candidateCount = candidateCount;
        job.state = quorcompose::emptySongState();
        job.scoreRequested = score;
        job.projectJsonAtStart = editor->getProject().toJsonText();
        job.soundChoices = quorcompose::fixtureSounds();
        job.recentConversation = juce::Array<juce::var>();
        panel->generating = true;
        return job;
    }

    void compose (QuorComposeJob job, quorcompose::ComposeResponder& responder)
    {
        auto transport = responder.transport();
        std::thread worker ([job = std::move (job), transport] { runQuorCompositionWorker (job, transport); });
        worker.join();
    }

    // One finished composition of a small piano song.
    static QuorComposition pianoSong()
    {
        quorcompose::ComposeResponder responder;
        return responder.compose ("solo piano 4 bars", quorcompose::emptySongState(), quorcompose::fixtureSounds());
    }

    juce::String lastMessage() const
    {
        juce::StringArray lines;
        lines.addLines (transcript().trimEnd());
        return lines.isEmpty() ? juce::String() : lines[lines.size() - 1];
    }

    std::mutex statusLock;
    juce::StringArray statuses;
};
} // namespace velmora::test
