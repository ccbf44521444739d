#include "QuenfieldApp.h"

#include "AppRoles.h"
#include "account/AuthManager.h"
#include "account/UpdateManager.h"
#include "ai/panel/AIPanelComponent.h"
#include "ai/service/AIComposeService.h"
#include "ai/service/cli/ExternalAiArguments.h"
#include "core/AppArguments.h"
#include "core/SignInCallback.h"
#include "core/AppData.h"
#include "core/CrashHandler.h"
#include "core/CrashRecovery.h"
#include "core/LegacyMigration.h"
#include "core/Localisation.h"
#include "core/ProcessRoles.h"
#include "core/RotatingFileLogger.h"
#include "platform/AlsaMessages.h"
#include "core/SessionMarker.h"
#include "ui/JapaneseLookAndFeel.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ProjectHomeComponent.h"
#include "editor/MainComponent.h"
#include "export/dialog/ExportDialogComponent.h"
#include "export/ui/BackupBrowserComponent.h"
#include "export/ui/UnsavedChangesDialog.h"
#include "model/AiEditBackups.h"
#include "platform/ContainedCommand.h"
#include "platform/CrashRecord.h"
#include "platform/DisplayAccess.h"
#include "platform/HeapPages.h"
#include "plugins/IsolatedLeftovers.h"
#include "selftest/ExportSmoke.h"
#include "selftest/NativePluginProbes.h"
#include "selftest/PluginChurnSmoke.h"
#include "selftest/PluginSelfTests.h"
#include "selftest/ProjectSmoke.h"
#include "selftest/SmokeDispatch.h"
#include "selftest/SmokeHarness.h"
#include "platform/QuitSignals.h"
#include "platform/MessageLoopProbe.h"
#include "platform/SingleInstance.h"
#include "platform/UrlSchemeRegistration.h"
#include "model/AtomicFile.h"
#include "model/ExportFolders.h"
#include "ui/WindowPlacement.h"

#include <cstdio>

#include <cstdlib>
#include <unistd.h>
#include <iostream>

namespace
{
bool hasIsolatedAppData()
{
    return ProcessRoleTable::hasIsolatedAppData();
}

// Flags whose process never forwards to, or receives from, a running editor.
bool hasSeparateInstanceToken (const juce::StringArray& tokens)
{
    for (const char* flag : { "--plugin-scan-worker", "--plugin-audio-worker", "--plugin-isolation-smoke", "--asio-reset-smoke",
                              "--sampletank-isolation-smoke", "--isolated-audio-export", "--plugin-scan-smoke",
                              "--dialog-style-smoke", "--instrument-browser-smoke", "--audio-continuity-smoke",
                              "--midi-device-smoke", "--ai-connection-smoke", "--changelog-smoke", "--ai-welcome-layout-smoke" })
        if (tokens.contains (flag))
            return true;
    return false;
}

void useIsolatedProjectSmokeAppData()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("QuenfieldProjectSmoke")
                            .getChildFile ("appdata-" + juce::Uuid().toString());
    folder.createDirectory();
    ::setenv ("VELMORA_APPDATA", folder.getFullPathName().toRawUTF8(), 1);
}

// Delay of the --ui-shot= snapshot; VELMORA_UI_SHOT_DELAY_MS shortens it for tests.
const int uiShotDelayMs = []
{
    const char* value = std::getenv ("VELMORA_UI_SHOT_DELAY_MS");
    return value != nullptr && *value != 0 ? juce::jmax (0, juce::String (value).getIntValue()) : 15000;
}();

// The dialog drawn inside the main window that shows on top, named for a test driver's probe (it
// sees only windows of their own): "home screen", "audio export", "MIDI export", "backup history",
// else nothing. Later children lie above earlier ones.
std::string inWindowDialogShown (const juce::Component& component)
{
    std::string shown;
    for (const auto* child : component.getChildren())
    {
        if (! child->isVisible())
            continue;
        if (dynamic_cast<const ProjectHomeComponent*> (child) != nullptr)
            shown = "home screen";
        else if (const auto* exporter = dynamic_cast<const ExportDialogComponent*> (child))
            shown = exporter->isMidiMode() ? "MIDI export" : "audio export";
        else if (dynamic_cast<const BackupBrowserComponent*> (child) != nullptr)
            shown = "backup history";
        else if (auto inside = inWindowDialogShown (*child); ! inside.empty())
            shown = inside;
    }
    return shown;
}

constexpr const char* noDisplayText = "Velmora: no display available (set DISPLAY, or use --cli=...)\n";
// Said for each file argument that is not a project; the file name comes first.
constexpr const char* notProjectSuffix = ": not a Velmora project (.vlmx)";
constexpr const char* notProjectSuffixJa = ": Velmora のプロジェクト (.vlmx) ではありません";
} // namespace

QuenfieldApp::QuenfieldApp() = default;

QuenfieldApp::~QuenfieldApp() = default;

const juce::String QuenfieldApp::getApplicationName()
{
    return "Velmora";
}

const juce::String QuenfieldApp::getApplicationVersion()
{
    return appVersionString();
}

bool QuenfieldApp::moreThanOneInstanceAllowed()
{
    // JUCE's own forwarding does not deliver the command line on Linux; initialise() runs ours.
    return true;
}

bool QuenfieldApp::runsAsSeparateInstance (const juce::String& commandLine)
{
    const auto tokens = tokeniseCommandLine (commandLine);
    return hasSeparateInstanceToken (tokens)
           || commandLine.contains ("--native-vst-audio-smoke=")
           || commandLine.contains ("--plugin-churn-smoke=")
           || commandLine.contains ("--codex-stream-smoke")
           || inspectPluginArgument (commandLine).isNotEmpty()
           || vstSwitchSmokeArgument (commandLine).isNotEmpty()
           || inspectPluginUiArgument (commandLine).isNotEmpty()
           || hasExportSmokeFlag (commandLine)
           || hasProjectSmokeFlag (commandLine)
           || isCliInvocation (commandLine)
           || hasIsolatedAppData()
           // Any role of the first stage runs in this process: forwarded to a running editor, a
           // worker or self-test would never run and this start would report success.
           || ProcessRoleTable().find (commandLine) != nullptr;
}

void QuenfieldApp::finish (int exitCode)
{
    setApplicationReturnValue (exitCode);
    quit();
}

void QuenfieldApp::initialise (const juce::String& commandLine)
{
    // Before anything is created: what this process makes is private from birth.
    makeNewFilesPrivate();

    // Before the other threads allocate: their heaps are then regions that can take huge pages.
    Platform::growHeapsInLargeSteps();

    // Every role edits projects through the same undo road, so every role gets AI-edit backups.
    installAiEditBackupWriter();

    const auto ownParameters = getCommandLineParameters();

    if (! runsAsSeparateInstance (ownParameters))
    {
        singleInstance = std::make_unique<SingleInstance> (getApplicationName());
        const auto outcome = singleInstance->forwardOrListen (ownParameters, [] (const juce::String& forwarded)
        {
            // Delivered on the message thread, after initialise has returned.
            juce::MessageManager::callAsync ([forwarded]
            {
                if (auto* app = dynamic_cast<QuenfieldApp*> (juce::JUCEApplicationBase::getInstance()))
                    app->anotherInstanceStarted (forwarded);
            });
        });

        if (outcome == SingleInstance::Outcome::forwarded || outcome == SingleInstance::Outcome::primaryBusy)
        {
            // A running editor holds the instance lock: this start never runs a second one. When
            // it acknowledged nothing within the forward time-out (5 s), the user hears so.
            for (const auto& other : nonProjectFileArguments (ownParameters))
                std::cerr << (other + notProjectSuffix).toStdString() << std::endl;
            if (outcome == SingleInstance::Outcome::primaryBusy)
                std::fprintf (stderr, "Velmora is already running but did not take this start's command line within 5 seconds; "
                                      "nothing was opened. Try again.\n");
            singleInstance.reset();
            finish (0);
            return;
        }
    }

    if (runFirstStage (commandLine))
        return;

    startWindowApplication (commandLine);
}

bool QuenfieldApp::runFirstStage (const juce::String& commandLine)
{
    roles = std::make_unique<ProcessRoleTable>();
    bindBuiltRoles (*roles);

    const auto* role = roles->find (commandLine);
    if (role == nullptr)
        return false;

    isWorkerProcess = role->isWorker;
    const auto decision = roles->decide (commandLine);

    if (decision.stdoutText.isNotEmpty())
        std::cout << decision.stdoutText << std::flush;
    if (decision.stderrText.isNotEmpty())
        std::cerr << decision.stderrText << std::flush;

    setApplicationReturnValue (decision.outcome.exitCode);
    if (! decision.outcome.keepRunning)
        quit();
    return true;
}

void QuenfieldApp::startWindowApplication (const juce::String& commandLine)
{
    // Before any window of the self-tests, probes or the editor below.
    nameWindowManagerProtocols();

    if (hasProjectSmokeFlag (commandLine))
        useIsolatedProjectSmokeAppData();

    migrateLegacyAppData();
    makeAppDataPrivate();

    const bool exportSmoke = hasExportSmokeFlag (commandLine) && ! hasIsolatedAppData();
    logger = std::make_unique<RotatingFileLogger> (applicationLogFile (exportSmoke), getApplicationName() + " Log",
                                                   RotatingFileLogger::defaultInitialMaxBytes);
    juce::Logger::setCurrentLogger (logger.get());
    juce::Logger::writeToLog ("=== Application starting ===");
    // Before the first MIDI or audio device scan: the sound libraries' own failure lines go to the log.
    platform::routeAlsaMessagesToLog();

    CrashHandler::install();

    // The instrument switch self-test and the plug-in probes.
    if (const auto pair = vstSwitchSmokeArgument (commandLine); pair.isNotEmpty())
    {
        finish (runExitCodeSmokeRunner ([pair] { return runVstSwitchSmoke (pair); }).exitCode);
        return;
    }
    if (const auto name = inspectPluginArgument (commandLine); name.isNotEmpty())
    {
        finish (runExitCodeSmokeRunner ([name] { return runInspectPlugin (name); }).exitCode);
        return;
    }
    if (const auto name = inspectPluginUiArgument (commandLine); name.isNotEmpty())
    {
        // Open: the probe's timer quits the application with 0 after 30 s.
        if (! runPluginUiProbe (name))
            finish (1);
        return;
    }
    // The export and project self-tests run here, with the run's log open, and end the process.
    if (hasExportSmokeFlag (commandLine))
    {
        finish (runExitCodeSmokeRunner ([&commandLine] { return runExportSmokeTest (commandLine); }).exitCode);
        return;
    }
    if (hasProjectSmokeFlag (commandLine))
    {
        finish (runExitCodeSmokeRunner ([] { return runProjectSmokeTest(); }).exitCode);
        return;
    }

    // Only the window application registers the URL scheme: a self-test or probe above changes
    // nothing outside its own folders.
    if (! hasIsolatedAppData())
        UrlSchemeRegistration::registerOrRefresh (juce::File::getSpecialLocation (juce::File::currentExecutableFile),
                                                  [] (const juce::File& file, const juce::String& text)
                                                  { return writeTextFileAtomically (file, text); });

    // Without a display the toolkit would crash in the window's constructor: say so instead, before
    // the session marker exists, so that the next start reports nothing.
    if (! isWindowDisplayAvailable())
    {
        juce::Logger::writeToLog ("No display available; the window application does not start.");
        std::cerr << noDisplayText << std::flush;
        finish (1);
        return;
    }

    // Exchange folders and shared memory of isolated workers, and export workspaces, whose program was killed.
    const auto leftovers = IsolatedLeftovers::removeStale();
    if (leftovers.folders + leftovers.sharedMemoryObjects > 0)
        juce::Logger::writeToLog ("[Plugins] Removed stale isolated worker files: " + juce::String (leftovers.folders)
                                  + " folders, " + juce::String (leftovers.sharedMemoryObjects) + " shared memory objects");
    if (leftovers.exportWorkspaces > 0)
        juce::Logger::writeToLog ("[Export] Removed " + juce::String (leftovers.exportWorkspaces) + " workspaces of ended exports");

    // Temporary files of exports killed together with an earlier run.
    if (const int removed = ExportFolders::removeLeftovers(); removed > 0)
        juce::Logger::writeToLog ("[Export] Removed " + juce::String (removed) + " temporary files of ended exports");

    // A termination signal ends the editor through its normal quit, so the session ends cleanly.
    // When the message thread is held up (a flood of window events, a long rebuild slice) and has
    // not begun that quit within a second, the watchdog ends the session itself: the emergency save
    // of the last published snapshot, a song being opened marked as quit (no crash of the song's),
    // the session marker removed, status 0. A quit that found the window not answering for longer
    // than the desktop waits before it calls a window not responding, or that was itself held in a
    // call that never returned, ends a hold, not a load on its way: the session is marked as held
    // instead, so that the next start offers its work rather than resume into the same hold.
    QuitSignals::install ([this] (int) { quitForSignal(); },
                          []
                          {
                              constexpr int notRespondingMs = 5000;
                              velmora::platform::writeEmergencySaveNow();
                              if (QuitSignals::quitWasHeld() || QuitSignals::messageThreadHeldAtQuitMs() >= notRespondingMs)
                                  markSessionEndedHeld();
                              else
                                  markSongOpeningQuit();
                              endSessionMarkerNow();
                          });

    currentUiLanguage(); // loads the language, which also hands JUCE's own texts their translations
    defaultLookAndFeel = std::make_unique<JapaneseLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (defaultLookAndFeel.get());
    cursorInstaller = ButtonCursorInstaller::create();

    checkPreviousSession();

    const bool show = ! tokeniseCommandLine (commandLine).contains (MainWindow::backgroundStartupCheckFlag);
    mainWindow = std::make_unique<MainWindow> (getApplicationName() + "  " + getApplicationVersion(),
                                               std::make_unique<MainComponent> (true), show);
    // The toolkit has its display now, and its own handler for a lost connection to chain to.
    recordLostDisplayConnection();
    windowEventPump = startWindowEventPump();
    messageLoopProbe = MessageLoopProbe::startFromEnvironment ([this]
    {
        return mainWindow != nullptr ? inWindowDialogShown (*mainWindow) : std::string();
    });

    const auto [width, height] = uiSizeArgument (commandLine);
    if (width > 0)
        WindowPlacement::centreOnMainScreen (*mainWindow, width, height);

    auto effective = commandLine;
    if (effective.isEmpty())
        effective = getCommandLineParameters();

    // An external AI request without a project to open works on a new song.
    if (hasExternalAiArguments (effective) && ! findProjectFileArgument (effective).existsAsFile())
        if (auto* editor = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
            editor->newProject();

    handleCommandLine (effective);
    tellIfSettingsWereReset();

    if (findProjectFileArgument (commandLine) == juce::File() && ! commandLine.contains ("--"))
    {
        juce::Component::SafePointer<MainComponent> editor (dynamic_cast<MainComponent*> (mainWindow->getContentComponent()));
        CrashRecovery::offerCrashRecovery ([editor] (const juce::File& recovery)
        {
            if (editor != nullptr)
                editor->restoreStartupSession (recovery);
        });
    }
}

// The settings file is checked when it is first opened, which the editor's construction does; an
// unreadable one was set aside and the user hears of it once.
void QuenfieldApp::tellIfSettingsWereReset()
{
    if (! takeSettingsResetNotice())
        return;
    juce::Logger::writeToLog ("[Settings] The user is told that the settings start from their defaults.");
    juce::Component::SafePointer<MainComponent> editor (dynamic_cast<MainComponent*> (mainWindow->getContentComponent()));
    juce::MessageManager::callAsync ([editor]
    {
        if (editor != nullptr)
            editor->showToast (uiText ("The settings file could not be read. Velmora started with default settings and kept the old file beside it.",
                                       "設定ファイルを読み込めませんでした。既定の設定で起動し、元のファイルはそのまま横に残しました。"));
    });
}

void QuenfieldApp::handleCommandLine (const juce::String& commandLine)
{
    auto* editor = mainWindow != nullptr ? dynamic_cast<MainComponent*> (mainWindow->getContentComponent()) : nullptr;
    if (editor == nullptr)
        return;

    const juce::WeakReference<MainComponent> weak (editor);
    // Runs action on the editor after delayMs (posted when 0), unless the editor is gone by then.
    auto later = [weak] (int delayMs, std::function<void (MainComponent&)> action)
    {
        auto call = [weak, action]
        {
            if (auto* target = weak.get())
                action (*target);
        };
        if (delayMs <= 0)
            juce::MessageManager::callAsync (call);
        else
            juce::Timer::callAfterDelay (delayMs, call);
    };

    const auto tokens = tokeniseCommandLine (commandLine);

    // 1. Sign-in token (never logged). A browser callback is accepted without asking only when it
    // carries the state of a sign-in started here within its lifetime.
    auto token = commandLineAuthToken (commandLine);
    juce::String callbackState;
    for (const auto& argument : tokens)
    {
        if (token.isEmpty())
            token = commandLineAuthToken (argument);
        if (callbackState.isEmpty())
            callbackState = DesktopSignInGuard::stateOfCallback (argument);
    }
    if (token.isNotEmpty())
    {
        juce::Logger::writeToLog ("[Auth] Desktop login callback received.");
        auto submit = [weak, token]
        {
            if (auto* target = weak.get())
                target->getAuthManager().submitDesktopTokenAsync (token, [] (const AuthManager::AuthResult& result)
                {
                    juce::Logger::writeToLog (result.ok ? juce::String ("[Auth] Desktop login callback verified automatically.")
                                                        : "[Auth] Desktop login callback failed: " + result.message);
                });
        };

        auto& account = editor->getAuthManager();
        if (account.consumeDesktopSignInRequest (callbackState))
        {
            submit();
        }
        else if (account.isSignedIn())
        {
            juce::Logger::writeToLog ("[Auth] Ignored unexpected or expired desktop login callback.");
        }
        else
        {
            juce::Logger::writeToLog ("[Auth] Unrequested desktop login callback - asking the user.");
            const auto options = juce::MessageBoxOptions()
                                     .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                     .withTitle (uiText ("Sign in?", "サインインしますか？"))
                                     .withMessage (uiText ("A web page asked Velmora to sign in, but sign-in was not started from this app. "
                                                           "Continue only if you just signed in yourself.",
                                                           "Webページから Velmora へのサインインが要求されましたが、このアプリからはサインインを開始していません。"
                                                           "ご自身でサインインした直後の場合だけ続けてください。"))
                                     .withButton (uiText ("Sign in", "サインイン"))
                                     .withButton (uiText ("Cancel", "キャンセル"));
            juce::AlertWindow::showAsync (options, [submit] (int result)
            {
                if (result == 1)
                    submit();
                else
                    juce::Logger::writeToLog ("[Auth] User declined an unrequested login callback.");
            });
        }
    }

    // 2. Project file; other files are named, and the rest of the line goes on.
    for (const auto& other : nonProjectFileArguments (commandLine))
    {
        std::cerr << (other + notProjectSuffix).toStdString() << std::endl;
        juce::Logger::writeToLog ("[Project] " + other + notProjectSuffix);
        later (0, [other] (MainComponent& e) { e.showToast (other + uiText (notProjectSuffix, notProjectSuffixJa)); });
    }
    const auto project = findProjectFileArgument (commandLine);
    if (project != juce::File())
    {
        juce::Logger::writeToLog ("[Project] Opening command line project: " + project.getFullPathName());
        later (0, [project] (MainComponent& e) { e.loadProjectAsync (project, 0); });
    }

    // 3. External AI request: the main editor runs it, or answers "busy" while one runs.
    if (hasExternalAiArguments (commandLine))
    {
        ExternalAiOptions options;
        juce::String error;
        if (! parseExternalAiArguments (commandLine, options, error))
            writeExternalAiOptionError (options, error.isNotEmpty() ? error : juce::String ("Invalid --ai arguments."));
        else
            editor->runExternalAiRequest (options);
    }

    // 4. Account and settings pages.
    const auto searched = commandLine + " " + getCommandLineParameters();
    if (searched.containsIgnoreCase ("--account-demo"))
        later (700, [] (MainComponent& e) { e.showSettingsDialog (2, {}); });
    else if (const auto page = settingsDialogArgument (searched))
        later (0, [page = *page] (MainComponent& e) { e.showSettingsDialog (page, {}); });

    // 5. Demonstration options.
    struct Demo
    {
        const char* option;
        int delayMs;
        std::function<void (MainComponent&)> action;
    };
    const Demo demos[] = {
        { "--ai-card-demo", 0, [] (MainComponent& e) { if (auto* panel = e.getAiPanel()) panel->runDemoComposition(); } },
        { "--ai-busy-demo", 700, [] (MainComponent& e) { if (auto* panel = e.getAiPanel()) panel->runBusyDemo(); } },
        { "--update-demo", 700, [] (MainComponent& e) { e.showUpdateDemo(); } },
        { "--instruments-tab", 700, [] (MainComponent& e) { if (auto* panel = e.getAiPanel()) panel->showInstrumentsPage(); } },
        { "--plugin-manager", 700, [] (MainComponent& e) { e.showPluginManager(); } },
        { "--lower-ai-tab", 700, [] (MainComponent& e) { e.showLowerAiPage(); } },
        { "--lower-mixer-tab", 700, [] (MainComponent& e) { e.showLowerPanelPage (1); } },
        { "--unsaved-dialog-demo", 700, [] (MainComponent& e)
            { UnsavedChangesDialog::showAsync (e, makeUnsavedChangesTexts (e.getProjectFile()), nullptr); } },
        { "--export-dialog-demo", 700, [] (MainComponent& e) { e.showAudioExport(); } },
        { "--export-dialog-midi-demo", 700, [] (MainComponent& e) { e.showMidiExport(); } },
        { "--model-dialog-demo", 700, [] (MainComponent& e) { if (auto* panel = e.getAiPanel()) panel->showModelDialog(); } },
        { "--collapse-inspector", 700, [] (MainComponent& e) { e.setInspectorCollapsed (true); } },
        { "--detach-panels", 700, [] (MainComponent& e) { e.toggleAiPanelWindow(); e.toggleEditorPanelWindow(); } },
    };
    for (const auto& demo : demos)
    {
        if (commandLine.containsIgnoreCase (demo.option))
            later (demo.delayMs, demo.action);
    }

    // 6. Screenshot script: a snapshot of the main window 15 s after start.
    juce::String shotPath;
    for (const auto& raw : tokens)
    {
        const auto option = unquoteArgument (raw);
        if (option.startsWith ("--ui-shot="))
        {
            shotPath = unquoteArgument (option.fromFirstOccurrenceOf ("=", false, false));
            break;
        }
    }
    if (shotPath.isNotEmpty())
    {
        if (commandLine.containsIgnoreCase ("--ui-shot-play"))
        {
            later (8000, [commandLine] (MainComponent& e)
            {
                const auto file = findProjectFileArgument (commandLine);
                if (file != juce::File())
                    e.loadProjectAsync (file, 0);
            });
            if (commandLine.containsIgnoreCase ("--ui-shot-vertical"))
                later (10000, [] (MainComponent& e) { e.showResponsivePianoRoll(); });
            later (12000, [] (MainComponent& e) { e.togglePlayback(); });
        }
        const juce::Component::SafePointer<juce::Component> shown (editor);
        juce::Timer::callAfterDelay (uiShotDelayMs, [shotPath, shown]
        {
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (shotPath);
            file.getParentDirectory().createDirectory();
            captureUiShot (file, shown);
        });
    }
}

void QuenfieldApp::shutdown()
{
    deletePluginScanSmoke();

    if (isWorkerProcess)
        return;

    UpdateManager::launchStagedUpdateOnExit();

    messageLoopProbe.reset();
    windowEventPump.reset();
    // The quit watchdog stays while the window goes: a plug-in that never returns from its
    // destruction does not keep a quit by signal from ending.
    mainWindow.reset();
    QuitSignals::uninstall();
    endSession();
    cursorInstaller.reset();

    // Only the window application installed a default look-and-feel; resetting it otherwise would
    // create juce::Desktop (an X11 connection and child processes) in a headless role's exit.
    if (defaultLookAndFeel != nullptr)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        defaultLookAndFeel.reset();
    }

    // Deleting the panels set their requests' cancel flags; their detached workers still log and
    // post messages, so they get up to 5 s to end before the logger and the message manager go.
    if (! AIPanelComponent::waitForRequestWorkers (5000))
        juce::Logger::writeToLog ("[AI] Quitting while a request worker still runs");
    // Whatever an agent command left running (even outside its keeper's reach) ends with us.
    velmora::platform::endAllContainedCommands();

    juce::Logger::setCurrentLogger (nullptr);
    logger.reset();

    singleInstance.reset();
}

void QuenfieldApp::quitForSignal()
{
    if (mainWindow != nullptr)
        mainWindow->quitForSignal();
    else
        quit();
}

void QuenfieldApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->requestClose();
    else
        quit();
}

void QuenfieldApp::anotherInstanceStarted (const juce::String& commandLine)
{
    handleCommandLine (commandLine);

    if (mainWindow == nullptr || hasExternalAiArguments (commandLine))
        return;

    mainWindow->setMinimised (false);
    mainWindow->setVisible (true);
    mainWindow->setAlwaysOnTop (true);
    mainWindow->toFront (true);
    mainWindow->setAlwaysOnTop (false);
    mainWindow->grabKeyboardFocus();
}
