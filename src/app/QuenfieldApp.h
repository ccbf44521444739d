#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ButtonCursorInstaller;
class JapaneseLookAndFeel;
class MainWindow;
class MessageLoopProbe;
class ProcessRoleTable;
class RotatingFileLogger;
class SingleInstance;

// The application object: decides the process role from the command line (headless tool, worker,
// self-test or window application), runs it, and tears down in reverse order.
class QuenfieldApp final : public juce::JUCEApplication
{
public:
    QuenfieldApp();
    ~QuenfieldApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;

    // Command-line actions of the window application; also run for every forwarded start.
    void handleCommandLine (const juce::String& commandLine);
    void tellIfSettingsWereReset();

    // Whether this start runs on its own instead of being forwarded to a running editor
    // (workers, self-tests, the headless tool and isolated app data).
    static bool runsAsSeparateInstance (const juce::String& commandLine);

private:
    bool runFirstStage (const juce::String& commandLine);
    void startWindowApplication (const juce::String& commandLine);
    void finish (int exitCode);
    // SIGTERM, SIGINT or SIGHUP: the normal quit without a question (message thread).
    void quitForSignal();

    bool isWorkerProcess = false;
    std::unique_ptr<ProcessRoleTable> roles;
    std::unique_ptr<SingleInstance> singleInstance;
    std::unique_ptr<RotatingFileLogger> logger;
    std::unique_ptr<JapaneseLookAndFeel> defaultLookAndFeel;
    std::unique_ptr<ButtonCursorInstaller> cursorInstaller;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<juce::Timer> windowEventPump; // hands queued X events on (platform/DisplayAccess)
    std::unique_ptr<MessageLoopProbe> messageLoopProbe; // answers a test driver (VELMORA_MESSAGE_PROBE)

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuenfieldApp)
};
