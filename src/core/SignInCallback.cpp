#include "SignInCallback.h"

#include "AppArguments.h"

#include <sodium.h>

DesktopSignInGuard::DesktopSignInGuard()
    : DesktopSignInGuard ([] { return juce::Time::currentTimeMillis(); })
{
}

DesktopSignInGuard::DesktopSignInGuard (Clock clock) : now (std::move (clock))
{
}

juce::String DesktopSignInGuard::beginSignIn()
{
    unsigned char bytes[16];
    if (sodium_init() < 0)
        return {};
    randombytes_buf (bytes, sizeof (bytes));

    const std::lock_guard<std::mutex> guard (lock);
    pendingState = juce::String::toHexString (bytes, (int) sizeof (bytes), 0).toLowerCase();
    startedAtMs = now();
    return pendingState;
}

bool DesktopSignInGuard::acceptCallback (const juce::String& callbackUrl)
{
    const auto state = stateOfCallback (callbackUrl);
    const std::lock_guard<std::mutex> guard (lock);
    if (pendingState.isEmpty() || state.isEmpty())
        return false;
    if (now() - startedAtMs > requestLifetimeMs)
    {
        pendingState.clear();
        return false;
    }
    if (! constantTimeEquals (state, pendingState))
        return false;
    pendingState.clear();
    return true;
}

bool DesktopSignInGuard::hasPendingRequest() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return pendingState.isNotEmpty();
}

juce::String DesktopSignInGuard::stateOfCallback (const juce::String& callbackUrl)
{
    const juce::URL url (unquoteArgument (callbackUrl));
    const auto names = url.getParameterNames();
    const auto values = url.getParameterValues();
    for (int i = 0; i < names.size(); ++i)
        if (names[i] == "state")
            return values[i].trim();
    return {};
}

bool DesktopSignInGuard::constantTimeEquals (const juce::String& a, const juce::String& b) noexcept
{
    const auto* x = a.toRawUTF8();
    const auto* y = b.toRawUTF8();
    const auto lx = a.getNumBytesAsUTF8();
    const auto ly = b.getNumBytesAsUTF8();
    if (lx != ly)
        return false;
    return sodium_memcmp (x, y, lx) == 0;
}

DesktopSignInGuard& DesktopSignInGuard::instance()
{
    static DesktopSignInGuard guard;
    return guard;
}
