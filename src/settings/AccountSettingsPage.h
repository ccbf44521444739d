#pragma once

#include "account/AuthManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MainComponent;

// The settings window's "Account" tab: browser or pasted-token sign-in, the signed-in identity,
// refresh and log-out. Every request goes through the owner's AuthManager, which answers on the
// message thread; callbacks hold weak references. Without an owner, or with "--account-demo" on
// the command line, the page shows fixed demo data and sends nothing. Message thread only.
class AccountSettingsPage final : public juce::Component,
                                  private AuthManager::Listener
{
public:
    explicit AccountSettingsPage (MainComponent* owner);
    ~AccountSettingsPage() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void refreshDisplay();
    void refreshIfSignedIn();
    void refreshAccount();
    void beginBrowserSignIn();
    void connectDesktopToken();
    void confirmLogout();
    void logOut();
    int getPreferredHeight (int width) const;

    bool isDemoMode() const noexcept { return demoMode; }
    bool isSignedInView() const;
    juce::String getStatusText() const { return statusLabel.getText(); }
    // The sign-in address to copy, when no browser could open it; empty otherwise.
    juce::String getShownSignInAddress() const { return signInAddressField.isVisible() ? signInAddressField.getText() : juce::String(); }
    juce::String getDisplayName() const { return nameLabel.getText(); }
    juce::String getConnectionText() const { return connectionLabel.getText(); }

    // Replaceable seams (tests); each defaults to the real thing.
    std::function<bool (const juce::URL&)> launchBrowser;              // URL::launchInDefaultBrowser when a browser exists
    std::function<void (std::function<void (bool confirmed)>)> askLogout; // the "Log out?" question box

    // True for "--account-demo" among the parameters, any letter case.
    static bool commandLineAsksForDemo (const juce::String& commandLine);

private:
    void authStateChanged() override { refreshDisplay(); }
    AuthManager* auth() const;

    MainComponent* owner;
    // The settings window can outlive the editor that opened it.
    juce::WeakReference<MainComponent> ownerAlive { owner };
    bool demoMode = false;
    bool refreshing = false;
    juce::Rectangle<int> identityBounds;

    juce::Label titleLabel;
    juce::TextButton refreshButton;
    juce::Label nameLabel, emailLabel, connectionLabel, lastUpdatedLabel;
    juce::TextButton logoutButton;
    juce::Label promptLabel;
    juce::TextButton browserButton;
    juce::Label tokenCaption;
    juce::TextEditor tokenEditor;
    juce::TextButton connectButton;
    juce::Label statusLabel;
    juce::TextEditor signInAddressField; // shown when no browser opened the sign-in address

    JUCE_DECLARE_WEAK_REFERENCEABLE (AccountSettingsPage)
    JUCE_DECLARE_NON_COPYABLE (AccountSettingsPage)
};
