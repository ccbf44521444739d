#include "QuenfieldApp.h"

#include "app/core/AppArguments.h"
#include "app/core/ProcessRoles.h"
#include "app/ui/JapaneseLookAndFeel.h"
#include "app/ui/MainWindow.h"

#include <iostream>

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
    return true;
}

void QuenfieldApp::initialise (const juce::String& commandLine)
{
    // Headless, worker and self-test starts never open a window.
    const auto decision = ProcessRoleTable().decide (commandLine);

    if (decision.role != nullptr)
    {
        if (decision.stdoutText.isNotEmpty())
            std::cout << decision.stdoutText << std::flush;
        if (decision.stderrText.isNotEmpty())
            std::cerr << decision.stderrText << std::flush;

        setApplicationReturnValue (decision.outcome.exitCode);

        if (! decision.outcome.keepRunning)
            quit();

        return;
    }

    lookAndFeel = std::make_unique<JapaneseLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel.get());

    cursorInstaller = ButtonCursorInstaller::create();

    const bool backgroundCheck = getCommandLineParameterArray().contains (MainWindow::backgroundStartupCheckFlag);
    mainWindow = std::make_unique<MainWindow> (getApplicationName() + "  " + getApplicationVersion(),
                                               std::make_unique<MainWindowPlaceholder>(), ! backgroundCheck);
}

void QuenfieldApp::shutdown()
{
    mainWindow.reset();
    cursorInstaller.reset();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    lookAndFeel.reset();
}

void QuenfieldApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->requestClose();
    else
        quit();
}

void QuenfieldApp::anotherInstanceStarted (const juce::String&)
{
}
