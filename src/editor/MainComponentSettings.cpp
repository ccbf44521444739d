// MainComponent: the settings window and the settings it changes on the main window.
#include "editor/MainComponentParts.h"

#include "editor/MainWindowUtilities.h"
#include "settings/SettingsComponent.h"
#include "ui/WindowPlacement.h"

namespace
{
// The modal settings dialog: closing it, or a click into another window of the program while
// it is up, leaves the modal state with 0, which deletes it.
class SettingsDialogWindow final : public juce::DialogWindow
{
public:
    SettingsDialogWindow (const juce::String& title, float scale)
        : juce::DialogWindow (title, juce::Colour (0xff0e0e10), true, true, scale)
    {
    }

    void closeButtonPressed() override { exitModalState (0); }
    void inputAttemptWhenModal() override { exitModalState (0); }
};

// Runs the caller's onClose when the dialog goes away, then deletes itself.
class CloseHandler final : public juce::ComponentListener
{
public:
    CloseHandler (std::function<void()> callback, MainComponent& ownerToUse)
        : onClose (std::move (callback)), owner (ownerToUse)
    {
    }

    void componentBeingDeleted (juce::Component& component) override
    {
        component.removeComponentListener (this);
        if (onClose != nullptr)
            onClose();
        delete this;
    }

private:
    std::function<void()> onClose;
    [[maybe_unused]] MainComponent& owner;
};
} // namespace

void MainComponent::showSettingsDialog (int page, std::function<void()> onClose)
{
    // The Audio page lists a live device: open it now rather than on the first timer tick.
    reopenAudioDeviceIfClosed();

    auto* window = new SettingsDialogWindow (uiText ("Settings", "設定"), getDesktopScaleFactor());
    window->setContentOwned (new SettingsComponent (this, page, true), true);
    WindowPlacement::centreOnMainScreen (*window, window->getWidth(), window->getHeight()); // placed over the window below
    window->setResizable (true, true);
    window->setUsingNativeTitleBar (false);
    window->setAlwaysOnTop (false);
    window->setTitleBarHeight (0);
    window->setResizeLimits (1040, 720, 1900, 1400);
    fitWindowToDisplay (*window, this);

    window->addComponentListener (new CloseHandler (std::move (onClose), *this));
    window->setVisible (true);
    window->enterModalState (true, nullptr, true);
}

void MainComponent::showAudioSettings()
{
    showSettingsDialog (0, {});
}

void MainComponent::setAutosaveMinutes (int minutes)
{
    autosaveMinutes = juce::jlimit (0, 240, minutes);

    auto options = createSettingsFileOptions();
    options.millisecondsBeforeSaving = 200;
    SettingsFile settings (options);
    if (! settings.isValidFile())
        return;
    settings.setValue ("project.autosaveMinutes", autosaveMinutes);
    settings.saveIfNeeded();
}
