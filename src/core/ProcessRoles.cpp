#include "ProcessRoles.h"

#include "AppArguments.h"

#include <cstdlib>

namespace
{
using Need = ProcessRole::Need;

ProcessRole::Matcher token (const char* t)
{
    return [t] (const juce::String&, const juce::StringArray& tokens) { return tokens.contains (t); };
}

ProcessRole::Matcher text (const char* t)
{
    return [t] (const juce::String& commandLine, const juce::StringArray&) { return commandLine.contains (t); };
}

ProcessRole::Matcher eitherText (const char* a, const char* b)
{
    return [a, b] (const juce::String& commandLine, const juce::StringArray&)
    { return commandLine.contains (a) || commandLine.contains (b); };
}

ProcessRole role (const char* id, ProcessRole::Matcher matcher)
{
    ProcessRole r;
    r.id = id;
    r.matches = std::move (matcher);
    return r;
}

ProcessRole isolated (ProcessRole r, int exitCode, const char* message = "", bool onStdout = false)
{
    r.need = Need::isolatedAppData;
    r.missingNeedExitCode = exitCode;
    r.missingNeedMessage = message;
    r.missingNeedOnStdout = onStdout;
    return r;
}
} // namespace

juce::String roleNotAvailableText (const juce::String& id)
{
    return id + ": this role is not available in this build.\n";
}

bool ProcessRoleTable::hasIsolatedAppData()
{
    const char* value = std::getenv ("VELMORA_APPDATA");
    return value != nullptr && *value != 0;
}

ProcessRoleTable::ProcessRoleTable()
{
    auto& t = table;
    t.push_back (role ("--cli", [] (const juce::String& c, const juce::StringArray&) { return isCliInvocation (c); }));
    t.push_back (role ("--ai-welcome-layout-smoke", token ("--ai-welcome-layout-smoke")));
    t.push_back (role ("--native-vst-audio-smoke=", [] (const juce::String&, const juce::StringArray& tokens)
                       {
                           for (const auto& tk : tokens)
                               if (unquoteArgument (tk).startsWith ("--native-vst-audio-smoke="))
                                   return true;
                           return false;
                       }));
    t.push_back (role ("--changelog-smoke", token ("--changelog-smoke")));
    t.push_back (role ("--ai-connection-smoke", text ("--ai-connection-smoke")));
    t.push_back (role ("--asio-reset-smoke", token ("--asio-reset-smoke")));
    {
        auto r = role ("--plugin-audio-worker", token ("--plugin-audio-worker"));
        r.isWorker = true;
        t.push_back (r);
    }
    t.push_back (role ("--plugin-isolation-smoke", token ("--plugin-isolation-smoke")));
    t.push_back (role ("--loopcloud-isolation-smoke", token ("--loopcloud-isolation-smoke")));
    t.push_back (role ("--sampletank-isolation-smoke", token ("--sampletank-isolation-smoke")));
    t.push_back (isolated (role ("--quor-live-probe", [] (const juce::String& c, const juce::StringArray&)
                                 { return c.startsWith ("--quor-live-probe"); }), 1));
    t.push_back (role ("--quor-composition-smoke", token ("--quor-composition-smoke")));
    t.push_back (role ("--codex-stream-smoke", text ("--codex-stream-smoke")));
    t.push_back (role ("--plugin-churn-smoke=", text ("--plugin-churn-smoke=")));
    t.push_back (role ("--midi-device-smoke", token ("--midi-device-smoke")));
    t.push_back (isolated (role ("--playback-load-smoke", token ("--playback-load-smoke")), 1));
    t.push_back (isolated (role ("--audio-continuity-smoke", token ("--audio-continuity-smoke")), 1));
    {
        auto r = role ("--isolated-audio-export", [] (const juce::String&, const juce::StringArray& tokens)
                       { return tokens.size() == 2 && tokens[0] == "--isolated-audio-export"; });
        r.need = Need::absolutePathArgument;
        r.missingNeedExitCode = 1;
        t.push_back (r);
    }
    t.push_back (isolated (role ("--instrument-picker-smoke", text ("--instrument-picker-smoke")), 1));
    t.push_back (isolated (role ("--export-parity-smoke", eitherText ("--export-parity-smoke", "--export-isolation-smoke")), 1));
    t.push_back (isolated (role ("--inspector-undo-smoke", text ("--inspector-undo-smoke")), 1));
    t.push_back (isolated (role ("--typography-smoke", text ("--typography-smoke")), 1));
    t.push_back (isolated (role ("--project-home-smoke", eitherText ("--project-home-smoke", "--saved-project-audio-smoke")),
                           1, "Set isolated VELMORA_APPDATA.\n"));
    t.push_back (isolated (role ("--vertical-editor-smoke", token ("--vertical-editor-smoke")), 2));
    t.push_back (isolated (role ("--daw-control-smoke", token ("--daw-control-smoke")), 2));
    t.push_back (isolated (role ("--native-score-window-smoke", token ("--native-score-window-smoke")), 2));
    t.push_back (isolated (role ("--fix4-smoke", token ("--fix4-smoke")), 2));
    t.push_back (isolated (role ("--localization-ui-smoke", token ("--localization-ui-smoke")), 2));
    t.push_back (isolated (role ("--release-quality-smoke", token ("--release-quality-smoke")), 1,
                           "Set isolated VELMORA_APPDATA for release quality smoke.\n"));
    t.push_back (isolated (role ("--instrument-browser-smoke", token ("--instrument-browser-smoke")), 1,
                           "Set isolated VELMORA_APPDATA for browser smoke.\n"));
    t.push_back (role ("--dialog-style-smoke", text ("--dialog-style-smoke")));
    {
        auto r = isolated (role ("--plugin-scan-smoke", token ("--plugin-scan-smoke")), 2,
                           "plugin-scan-smoke: set VELMORA_APPDATA to an isolated test directory\n", true);
        r.isWorker = true;
        t.push_back (r);
    }
    {
        auto r = role ("--plugin-scan-worker", token ("--plugin-scan-worker"));
        r.isWorker = true;
        t.push_back (r);
    }
}

bool ProcessRoleTable::bind (const juce::String& id, ProcessRole::Runner runner)
{
    for (auto& r : table)
    {
        if (r.id == id)
        {
            r.run = std::move (runner);
            return true;
        }
    }
    return false;
}

const ProcessRole* ProcessRoleTable::find (const juce::String& commandLine) const
{
    const auto tokens = tokeniseCommandLine (commandLine);
    for (const auto& r : table)
        if (r.matches (commandLine, tokens))
            return &r;
    return nullptr;
}

ProcessRoleTable::Decision ProcessRoleTable::decide (const juce::String& commandLine) const
{
    Decision d;
    d.role = find (commandLine);
    if (d.role == nullptr)
        return d;

    const auto& r = *d.role;
    bool needMet = true;
    if (r.need == Need::isolatedAppData)
    {
        needMet = hasIsolatedAppData();
    }
    else if (r.need == Need::absolutePathArgument)
    {
        const auto tokens = tokeniseCommandLine (commandLine);
        const auto path = tokens.size() == 2 ? unquoteArgument (tokens[1]) : juce::String();
        needMet = path.isNotEmpty() && juce::File::isAbsolutePath (path);
    }

    if (! needMet)
    {
        d.outcome.exitCode = r.missingNeedExitCode;
        (r.missingNeedOnStdout ? d.stdoutText : d.stderrText) = r.missingNeedMessage;
        return d;
    }

    if (r.run == nullptr)
    {
        d.outcome.exitCode = 1;
        d.stderrText = roleNotAvailableText (r.id);
        return d;
    }

    d.outcome = r.run (commandLine);
    return d;
}
