#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>

// Binds browser sign-in callbacks to a sign-in that this program started: starting a sign-in makes
// a random state value that the sign-in page must hand back in the callback URL ("state"). A
// callback is accepted once, only with the matching state and within the request's lifetime.
class DesktopSignInGuard final
{
public:
    static constexpr juce::int64 requestLifetimeMs = 600000;

    using Clock = std::function<juce::int64()>;

    DesktopSignInGuard();
    explicit DesktopSignInGuard (Clock clock);

    // Starts a request and returns its state value (32 lower-case hexadecimal digits).
    juce::String beginSignIn();

    // True when the callback carries the state of the pending request, which is then used up.
    // A wrong or missing state leaves the pending request in place.
    bool acceptCallback (const juce::String& callbackUrl);

    bool hasPendingRequest() const;

    // The "state" query parameter of a callback URL, or empty.
    static juce::String stateOfCallback (const juce::String& callbackUrl);

    // Comparison whose time does not depend on where the texts differ.
    static bool constantTimeEquals (const juce::String& a, const juce::String& b) noexcept;

    // The program's one guard, shared by the sign-in start and the command-line handler.
    static DesktopSignInGuard& instance();

private:
    Clock now;
    juce::String pendingState;
    juce::int64 startedAtMs = 0;
    mutable std::mutex lock;
};
