#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// The account sign-in state shared by the main window, the settings pages and the AI clients.
// This build has no account service: the state is always signed out and nothing is verified.
class AuthManager final
{
public:
    struct AccountState
    {
        bool signedIn = false;
        juce::String name, email;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Message thread, after every change of the account state.
        virtual void authStateChanged() = 0;
    };

    AuthManager() = default;

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    AccountState getAccountState() const { return {}; }
    juce::String getToken() const { return {}; }
    bool isSignedIn() const noexcept { return false; }
    // Nothing to verify without an account service: the callback runs at once.
    void refreshAccountAsync (std::function<void()> callback)
    {
        if (callback)
            callback();
    }

private:
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (AuthManager)
};
