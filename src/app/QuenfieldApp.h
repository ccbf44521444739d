#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class ButtonCursorInstaller;
class JapaneseLookAndFeel;
class MainWindow;

// The application object: installs the default look-and-feel and shows the main window.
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

private:
    std::unique_ptr<JapaneseLookAndFeel> lookAndFeel;
    std::unique_ptr<ButtonCursorInstaller> cursorInstaller;
    std::unique_ptr<MainWindow> mainWindow;
};
