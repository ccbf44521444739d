#include "ExternalAiRequestRunner.h"

#include "model/MusicProject.h"

#include <cstdlib>

ExternalAiClock ExternalAiClock::system()
{
    return { [] { return juce::Time::getMillisecondCounterHiRes(); }, [] { return juce::Time::getCurrentTime(); } };
}

juce::String formatExternalAiTime (juce::Time time)
{
    const auto offsetMinutes = time.getUTCOffsetSeconds() / 60;
    const auto absMinutes = std::abs (offsetMinutes);
    return juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", time.getYear(), time.getMonth() + 1,
                                    time.getDayOfMonth(), time.getHours(), time.getMinutes(), time.getSeconds(),
                                    time.getMilliseconds(), offsetMinutes < 0 ? '-' : '+', absMinutes / 60, absMinutes % 60);
}

juce::var summarizeProjectForExternalAi (const MusicProject& project)
{
    juce::Array<juce::var> tracks;
    for (const auto& track : std::as_const (project.tracks))
    {
        int notes = 0;
        for (const auto& clip : std::as_const (track.clips))
            notes += (int) clip.notes.size();

        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", track.name);
        entry->setProperty ("instrumentKind", track.instrument.kind);
        entry->setProperty ("instrument", track.instrument.preset);
        entry->setProperty ("notes", notes);
        tracks.add (juce::var (entry));
    }

    auto* summary = new juce::DynamicObject();
    summary->setProperty ("tempoBpm", (double) project.tempoBpm);
    summary->setProperty ("tracks", tracks);
    return juce::var (summary);
}

//==============================================================================
ExternalAiRequestRunner::ExternalAiRequestRunner (ExternalAiHost& h, ExternalAiClock c)
    : host (h), clock (std::move (c))
{
}

ExternalAiRequestRunner::~ExternalAiRequestRunner()
{
    stopTimer();
}

void ExternalAiRequestRunner::start (const ExternalAiOptions& newOptions)
{
    if (active)
        return;

    options = newOptions;
    active = true;
    promptSent = sawBusy = false;
    startedMs = now();
    startedAt = clock.wallClock();
    readySince = idleSince = 0;
    transcriptBaseline = 0;
    writeStatus ("running", "Waiting for Velmora to be ready.");
    startTimer (timerPeriodMs);
}

void ExternalAiRequestRunner::timerCallback()
{
    if (! active)
    {
        stopTimer();
        return;
    }

    const auto t = now();
    if (t - startedMs > options.timeoutSeconds * 1000.0)
    {
        finish ("timeout", "No result within " + juce::String (options.timeoutSeconds) + " s.");
        return;
    }

    const bool modalShown = host.getNumModalComponentsShown() > 0;
    const bool windowBusy = host.isProjectLoading() || host.isProcessorRebuildRunning();

    if (! promptSent)
    {
        const bool ready = host.hasDockedAiPanel() && ! windowBusy;
        if (! ready || modalShown)
        {
            readySince = 0;
            return;
        }
        if (readySince == 0)
            readySince = t;
        if (t - readySince < readySettleMs)
            return;

        transcriptBaseline = host.getAiPanelTranscript().length();
        promptSent = true;
        idleSince = 0;
        writeStatus ("running", "Prompt sent to the AI panel.");
        host.submitExternalPrompt (options.prompt);
        return;
    }

    if (! host.hasDockedAiPanel())
    {
        finish ("error", "The AI panel closed.");
        return;
    }

    if (host.isAiPanelGenerationRunning() || windowBusy)
    {
        sawBusy = true;
        idleSince = 0;
        return;
    }

    if (idleSince == 0)
        idleSince = t;
    if (t - idleSince < idleConfirmMs)
        return;

    if (! modalShown)
    {
        if (sawBusy)
            finish ("completed", {});
        else
            finish ("not_started", "The AI did not start; see message for the reason.");
        return;
    }

    // A dialog waits for the user: say so, and again every idleConfirmMs while it stays.
    writeStatus ("needs_user_action", "Velmora is showing a dialog that needs the user's answer.");
    idleSince = t;
}

void ExternalAiRequestRunner::finish (const juce::String& status, const juce::String& note)
{
    stopTimer();
    active = false;

    auto json = buildStatusJson (status, note);
    if (status == "completed" && options.saveFile != juce::File())
    {
        const auto path = options.saveFile.getFullPathName();
        const bool saved = host.saveProjectCopyTo (options.saveFile);
        auto* object = json.getDynamicObject();
        object->setProperty ("savedTo", saved ? path : juce::String());
        if (! saved)
            object->setProperty ("saveError", "Could not write " + path);
    }

    writeAiResultJson (options.resultFile, json);
    juce::Logger::writeToLog ("[ExternalAI] finished: " + status);
}

juce::var ExternalAiRequestRunner::buildStatusJson (const juce::String& status, const juce::String& note) const
{
    auto* json = new juce::DynamicObject();
    json->setProperty ("status", status);
    json->setProperty ("prompt", options.prompt);
    if (note.isNotEmpty())
        json->setProperty ("note", note);
    json->setProperty ("startedAt", formatExternalAiTime (startedAt));
    json->setProperty ("updatedAt", formatExternalAiTime (clock.wallClock()));

    if (promptSent && host.hasDockedAiPanel())
    {
        const auto transcript = host.getAiPanelTranscript();
        const auto added = transcript.length() < transcriptBaseline ? transcript : transcript.substring (transcriptBaseline);
        json->setProperty ("message", added.trim());
    }

    const auto projectFile = host.getProjectFileForExternalAi();
    json->setProperty ("projectFile", projectFile != juce::File() ? projectFile.getFullPathName() : juce::String());
    json->setProperty ("project", summarizeProjectForExternalAi (host.getProjectForExternalAi()));
    return juce::var (json);
}

void ExternalAiRequestRunner::writeStatus (const juce::String& status, const juce::String& note) const
{
    // A failed write is not reported: the poller keeps the previous state.
    writeAiResultJson (options.resultFile, buildStatusJson (status, note));
}
