#pragma once

#include <juce_core/juce_core.h>

// Base-URL rules of chat-completions providers. Pure functions, any thread.

// True when the URL is http(s) and the host it connects to (platform/HttpUrl) is "localhost",
// "127.0.0.1" or "[::1]"; an address with user info ("http://127.0.0.1@host") is never loopback.
bool isLoopbackUrl (const juce::String& url);

// Trimmed, trailing "/" removed, then one trailing "/chat/completions" removed.
juce::String normalizeChatCompletionsBaseUrl (const juce::String& url);
inline juce::String normaliseChatCompletionsBaseUrl (const juce::String& url) { return normalizeChatCompletionsBaseUrl (url); }

// Empty for a usable (normalised) base URL, else the message to show.
juce::String validateChatCompletionsBaseUrl (const juce::String& url);

// The one rule for every HTTP request the program sends: https, or plain http to a loopback host
// only (scheme compared ignoring case; an address with user info is refused). Empty when the URL passes, else the message
// "Use https:// for a remote server. Plain http:// is allowed only for localhost.".
juce::String insecureHttpUrlMessage (const juce::String& url);
