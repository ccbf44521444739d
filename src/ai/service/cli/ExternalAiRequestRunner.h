#pragma once

#include "ExternalAiArguments.h"

#include <juce_events/juce_events.h>

#include <functional>

class MusicProject;

// What the runner reads and calls of the main window and its docked AI panel. The main window
// implements it; every call comes from the message thread.
class ExternalAiHost
{
public:
    virtual ~ExternalAiHost() = default;

    // The main window.
    virtual bool hasDockedAiPanel() const = 0;
    virtual bool isProjectLoading() const = 0;
    virtual bool isProcessorRebuildRunning() const = 0;
    virtual const MusicProject& getProjectForExternalAi() const = 0;
    virtual juce::File getProjectFileForExternalAi() const = 0;   // empty when none is open
    // Writes a normalised copy of the current project to file; the window's own file and saved
    // state stay as they are.
    virtual bool saveProjectCopyTo (const juce::File& file) = 0;

    // The docked AI panel; called only while hasDockedAiPanel() is true.
    virtual void submitExternalPrompt (const juce::String& prompt) = 0;
    virtual juce::String getAiPanelTranscript() const = 0;
    virtual bool isAiPanelGenerationRunning() const = 0;

    // Modal components shown by the application (any dialog waiting for the user).
    virtual int getNumModalComponentsShown() const = 0;
};

// Clocks of the runner: a millisecond counter for its intervals and the wall clock for the
// status file's times. Tests inject their own.
struct ExternalAiClock
{
    std::function<double()> millisecondCounter;
    std::function<juce::Time()> wallClock;

    static ExternalAiClock system();
};

// Follows one command-line AI request: waits until the window is ready, hands the prompt to the
// AI panel, watches the panel until it has been idle for a while and reports every step in the
// options' JSON status file. One per main window, reused for later requests. Message thread only.
class ExternalAiRequestRunner final : public juce::Timer
{
public:
    static constexpr int timerPeriodMs = 250;
    static constexpr double readySettleMs = 800.0;
    static constexpr double idleConfirmMs = 3000.0;

    explicit ExternalAiRequestRunner (ExternalAiHost& host, ExternalAiClock clock = ExternalAiClock::system());
    ~ExternalAiRequestRunner() override;

    // Begins a request; ignored while one is active (the caller answers "busy" instead).
    void start (const ExternalAiOptions& options);
    bool isActive() const noexcept { return active; }

    // One 250 ms step.
    void timerCallback() override;

    // Ends the request: stops the timer, saves the project copy for a "completed" request with a
    // save file, writes the final status and logs "[ExternalAI] finished: <status>".
    void finish (const juce::String& status, const juce::String& note);

    // The status file's members in their fixed order, from the state at this moment.
    juce::var buildStatusJson (const juce::String& status, const juce::String& note) const;

private:
    void writeStatus (const juce::String& status, const juce::String& note) const;
    double now() const { return clock.millisecondCounter(); }

    ExternalAiHost& host;
    ExternalAiClock clock;
    ExternalAiOptions options;
    bool promptSent = false, active = false, sawBusy = false;
    double startedMs = 0, readySince = 0, idleSince = 0; // 0: not set
    int transcriptBaseline = 0;
    juce::Time startedAt;

    JUCE_DECLARE_NON_COPYABLE (ExternalAiRequestRunner)
};

// {"tempoBpm", "tracks": [{"name", "instrumentKind", "instrument", "notes"}]} of a project.
juce::var summarizeProjectForExternalAi (const MusicProject& project);

// ISO 8601 local time with milliseconds and a numeric UTC offset: "2026-03-05T14:07:09.042+09:00".
juce::String formatExternalAiTime (juce::Time time);
