#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// The first stage of start-up: which role the process takes, decided from the command line in a
// fixed order. Runners are bound by the application; a role whose runner is not bound reports that
// it is not available in this build and exits 1.
struct ProcessRole
{
    // What a role needs before it runs.
    enum class Need
    {
        nothing,
        isolatedAppData,     // VELMORA_APPDATA set and not empty
        absolutePathArgument // the second token is an absolute path (export worker)
    };

    struct Outcome
    {
        int exitCode = 0;
        bool keepRunning = false; // worker or probe that lives on after start-up
    };

    using Matcher = std::function<bool (const juce::String& commandLine, const juce::StringArray& tokens)>;
    using Runner = std::function<Outcome (const juce::String& commandLine)>;

    juce::String id;            // the flag as users type it, for messages
    Matcher matches;
    Need need = Need::nothing;
    int missingNeedExitCode = 1;
    juce::String missingNeedMessage; // printed when the need is missing (may be empty)
    bool missingNeedOnStdout = false;
    bool isWorker = false;      // sets isWorkerProcess
    Runner run;                 // empty: not available in this build
};

class ProcessRoleTable final
{
public:
    ProcessRoleTable();

    // Binds the runner of a role by id; returns false when the id is unknown.
    bool bind (const juce::String& id, ProcessRole::Runner runner);

    // The first role whose matcher accepts the command line, or nullptr.
    const ProcessRole* find (const juce::String& commandLine) const;

    struct Decision
    {
        const ProcessRole* role = nullptr; // nullptr: the window application starts
        ProcessRole::Outcome outcome;
        juce::String stdoutText, stderrText;
    };

    // Finds, checks the needs and runs the role (writing messages to the decision, not the console).
    Decision decide (const juce::String& commandLine) const;

    const std::vector<ProcessRole>& roles() const noexcept { return table; }

    static bool hasIsolatedAppData();

private:
    std::vector<ProcessRole> table;
};

// The message of a role that exists in the table but not yet in this build.
juce::String roleNotAvailableText (const juce::String& id);
