#include "AppRoles.h"

#include "core/CrashHandler.h"
#include "core/Localisation.h"
#include "audio/AsioAudioDevice.h"
#include "core/ProcessRoles.h"
#include "platform/DisplayAccess.h"
#include "cli/HeadlessCli.h"
#include "editor/MainComponent.h"
#include "core/AppArguments.h"
#include "export/IsolatedAudioExport.h"
#include "plugins/IsolatedPluginWorker.h"
#include "plugins/IsolationSmoke.h"
#include "plugins/ui/IsolatedWorkerEditor.h"
#include "plugins/PluginScanWorker.h"
#include "ai/panel/AIPanelComponent.h"
#include "selftest/AiConnectionSmoke.h"
#include "selftest/AudioContinuitySmoke.h"
#include "selftest/AppSelfTests.h"
#include "selftest/InspectorUndoSmoke.h"
#include "selftest/InstrumentBrowserSmoke.h"
#include "selftest/InstrumentPickerSmoke.h"
#include "selftest/LocalizationSmoke.h"
#include "selftest/MidiDeviceSmoke.h"
#include "selftest/NativePluginProbes.h"
#include "selftest/PlaybackLoadSmoke.h"
#include "selftest/PluginChurnSmoke.h"
#include "selftest/PluginSelfTests.h"
#include "selftest/CodexStreamSmoke.h"
#include "selftest/DialogStyleSmoke.h"
#include "selftest/Fix4Smoke.h"
#include "selftest/AiPanelSelfTests.h"
#include "selftest/QuorLiveProbe.h"
#include "selftest/ReleaseQualitySmoke.h"
#include "selftest/SavedProjectAudioSmoke.h"
#include "selftest/SmokeDispatch.h"
#include "selftest/SmokeHarness.h"
#include "selftest/TypographySmoke.h"
#include "selftest/VerticalEditorSmoke.h"
#include "selftest/NativeScoreWindowSmoke.h"
#include "selftest/ProjectHomeSmoke.h"

#include <iostream>

namespace
{
// The song of the saved-project audio runs: VELMORA_AUDIO_TEST_PROJECT, a relative path taken from
// the working folder (unset: the working folder itself, which is no project file).
juce::File audioTestProjectFile()
{
    const auto project = juce::SystemStats::getEnvironmentVariable ("VELMORA_AUDIO_TEST_PROJECT", {});
    return juce::File::isAbsolutePath (project) ? juce::File (project)
                                                : juce::File::getCurrentWorkingDirectory().getChildFile (project);
}
} // namespace

void bindBuiltRoles (ProcessRoleTable& table)
{
    table.bind ("--cli", [] (const juce::String& commandLine) -> ProcessRole::Outcome
    {
        // The headless tool always speaks English, whatever the settings say.
        setCurrentUiLanguage (UiLanguage::English);
        return { runHeadlessCli (commandLine), false };
    });

    table.bind ("--plugin-scan-worker", [] (const juce::String&) -> ProcessRole::Outcome
    {
        // The real argument vector: a plug-in path may hold blanks or quotes. An exception from the
        // plug-in (or anywhere in the worker) ends it with its own exit code.
        try
        {
            return { runPluginScanWorker (juce::JUCEApplicationBase::getCommandLineParameterArray()), false };
        }
        catch (...)
        {
            return { ScanWorkerExit::exceptionThrown, false };
        }
    });

    table.bind ("--plugin-audio-worker", [] (const juce::String&) -> ProcessRole::Outcome
    {
        // Keeps the message loop running (no window) until the application's process ends. The
        // plug-in's editor may open a window later.
        nameWindowManagerProtocols();
        const bool serving = IsolatedPlugin::runAudioWorker (juce::JUCEApplicationBase::getCommandLineParameterArray(),
                                                             IsolatedPlugin::makeWorkerEditorFactory());
        return { serving ? 0 : 1, serving };
    });

    table.bind ("--plugin-isolation-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        return { IsolatedPlugin::runIsolationSmoke(), false };
    });

    table.bind ("--loopcloud-isolation-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        return { runNamedPluginIsolationSmoke ("Loopcloud Drum"), false };
    });

    table.bind ("--sampletank-isolation-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        return { runNamedPluginIsolationSmoke ("SampleTank 4"), false };
    });

    table.bind ("--isolated-audio-export", [] (const juce::String& commandLine) -> ProcessRole::Outcome
    {
        // The table has checked: exactly two tokens, the second an absolute path. The real argument
        // is preferred, so that a path holding quotes reaches the worker unchanged.
        const auto arguments = juce::JUCEApplicationBase::getCommandLineParameterArray();
        const auto path = arguments.size() == 2 && juce::File::isAbsolutePath (arguments[1])
                              ? arguments[1]
                              : unquoteArgument (tokeniseCommandLine (commandLine)[1]);
        try
        {
            return { runAudioExportWorker (juce::File (path)), false };
        }
        catch (...)
        {
            return { 1, false };
        }
    });

    table.bind ("--changelog-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        return runSmokeRunner (runChangelogSmoke);
    });

    table.bind ("--instrument-picker-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        return runExitCodeSmokeRunner (runInstrumentPickerSmoke);
    });

    table.bind ("--plugin-scan-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        // Lives on after start-up; its timer sets the exit code and quits.
        startPluginScanSmoke();
        return { 0, true };
    });

    table.bind ("--localization-ui-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        return runEditorSmokeRunner ([] (MainComponent& main)
                                     { return runLocalizationUiSmoke (main, localizationUiSmokeOutputFolder()); },
                                     { true });
    });

    table.bind ("--typography-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        return runSmokeRunner ([]
        {
            const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("docs/typography-smoke");
            folder.createDirectory();
            return runTypographySmoke (folder);
        }, { true });
    });

    table.bind ("--dialog-style-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        return runSmokeRunner (runDialogStyleSmoke);
    });

    table.bind ("--ai-connection-smoke", [] (const juce::String& commandLine) -> ProcessRole::Outcome
    {
        const auto choice = chooseAiConnectionSmoke (commandLine);
        SmokeRunOptions options;
        options.draws = choice.draws();
        return runSmokeRunner ([choice]
        {
            const bool passed = runAiConnectionSmoke (choice);
            std::cout << smokeVerdictLine ("AI connection smoke", passed) << std::endl;
            return passed;
        }, options);
    });

    table.bind ("--codex-stream-smoke", [] (const juce::String& commandLine) -> ProcessRole::Outcome
    {
        return { runCodexStreamSmoke (commandLine) ? 0 : 1, false };
    });

    table.bind ("--ai-welcome-layout-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        return runSmokeRunner ([]
        {
            const bool passed = runAiWelcomeLayoutSmoke (juce::File::getCurrentWorkingDirectory().getChildFile ("build/ai-welcome-layout-smoke"));
            std::cout << smokeVerdictLine ("AI welcome layout smoke", passed) << std::endl;
            return passed;
        }, { true });
    });

    table.bind ("--quor-composition-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        return { runQuorCompositionSmoke() ? 0 : 1, false };
    });

    table.bind ("--quor-live-probe", [] (const juce::String& commandLine) -> ProcessRole::Outcome
    {
        return { runQuorLiveProbe (quorLiveProbePrompt (commandLine)) ? 0 : 1, false };
    });

    table.bind ("--midi-device-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        return runSmokeRunner ([] { return runMidiDeviceSmoke(); });
    });

    table.bind ("--audio-continuity-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        return runSmokeRunner ([] { return runAudioContinuitySmoke(); });
    });

    table.bind ("--project-home-smoke", [] (const juce::String& commandLine) -> ProcessRole::Outcome
    {
        // One role for both flags: the saved-project audio run when its flag is present.
        if (! commandLine.contains ("--saved-project-audio-smoke"))
            return runSmokeRunner ([]
            {
                const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("docs/project-home-smoke");
                folder.createDirectory();
                return runProjectHomeSmoke (folder);
            }, { true });
        return runSmokeRunner ([]
        {
            const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("docs/project-home-smoke");
            folder.createDirectory();
            return runSavedProjectAudioSmoke (audioTestProjectFile(), folder);
        }, { true });
    });

    table.bind ("--export-parity-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        // Either flag; the runner reads the mode from the command line. The table has checked the
        // isolated application-data folder, where a crash record of this run then goes.
        CrashHandler::install();
        return runSmokeRunner ([]
        {
            const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("docs/export-parity-smoke");
            folder.createDirectory();
            return MainComponent::runExportParitySmoke (audioTestProjectFile(), folder);
        });
    });

    table.bind ("--fix4-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        // Both runners always run on the one editor.
        return runEditorSmokeRunner ([] (MainComponent& editor)
        {
            const bool formats = runExportFormatMigrationSmoke (editor);
            const bool tools = runFix4Smoke (editor);
            return formats && tools;
        });
    });

    table.bind ("--instrument-browser-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        return runSmokeRunner ([]
        {
            const bool passed = runInstrumentBrowserSmoke (juce::File::getCurrentWorkingDirectory().getChildFile ("docs/finish-vst-20260908"));
            std::cout << smokeVerdictLine ("Instrument browser smoke", passed) << std::endl;
            return passed;
        }, { true });
    });

    table.bind ("--plugin-churn-smoke=", [] (const juce::String& commandLine) -> ProcessRole::Outcome
    {
        // The plug-in text runs to the end of the command line: a name or path may hold blanks.
        const auto text = commandLine.fromFirstOccurrenceOf ("--plugin-churn-smoke=", false, false)
                              .removeCharacters ("\"").trim();
        return runSmokeRunner ([text] { return runPluginChurnSmoke (text); });
    });

    table.bind ("--native-vst-audio-smoke=", [] (const juce::String& commandLine) -> ProcessRole::Outcome
    {
        juce::String text;
        for (const auto& token : tokeniseCommandLine (commandLine))
        {
            const auto unquoted = unquoteArgument (token);
            if (unquoted.startsWith ("--native-vst-audio-smoke="))
            {
                text = unquoted.fromFirstOccurrenceOf ("=", false, false);
                break;
            }
        }
        return runExitCodeSmokeRunner ([text] { return runNativeVstAudioSmoke (text); });
    });

    table.bind ("--inspector-undo-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        SmokeRunOptions options;
        options.draws = true;
        return runEditorSmokeRunner ([] (MainComponent& main)
        {
            const auto named = juce::SystemStats::getEnvironmentVariable ("VELMORA_INSPECTOR_UNDO_OUTPUT", {});
            const auto here = juce::File::getCurrentWorkingDirectory();
            return runInspectorUndoSmoke (main, here.getChildFile (named.isNotEmpty() ? named
                                                                                      : juce::String ("build/inspector-undo-verification-20261003")));
        }, options);
    });

    table.bind ("--playback-load-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        // No look-and-feel: the run draws with the GUI library's default one on its own editor.
        return runSmokeRunner (PlaybackLoadSmokeAccess::run);
    });

    table.bind ("--release-quality-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        return runSmokeRunner (runReleaseQualitySmokeProcess, { true });
    });

    table.bind ("--daw-control-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        return runEditorSmokeRunner ([] (MainComponent& main)
        {
            const auto named = juce::SystemStats::getEnvironmentVariable ("VELMORA_DAW_SMOKE_OUTPUT", {});
            const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (named.isNotEmpty() ? named
                                                                                                          : "build/ai-control-verification");
            return AIPanelComponent::runDAWControlSmoke (main, folder);
        }, { true });
    });

    table.bind ("--vertical-editor-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        return runEditorSmokeRunner ([] (MainComponent& editor)
        {
            // A relative folder lies below the working folder; an absolute one is used as it is.
            const auto named = juce::SystemStats::getEnvironmentVariable ("VELMORA_VERTICAL_SMOKE_OUTPUT", {});
            const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (
                named.isNotEmpty() ? named : juce::String ("build/vertical-editor-verification"));
            return runVerticalEditorSmoke (editor, folder);
        }, { true });
    });

    table.bind ("--native-score-window-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        return runSmokeRunner ([]
        {
            return runNativeScoreWindowSmoke (juce::File::getCurrentWorkingDirectory().getChildFile ("build/ai-control-verification"));
        });
    });

    table.bind ("--asio-reset-smoke", [] (const juce::String&) -> ProcessRole::Outcome
    {
        return { juce::runZervAsioResetSmoke() ? 0 : 1, false };
    });
}
