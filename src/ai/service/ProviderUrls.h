#pragma once

#include <juce_core/juce_core.h>

// Base-URL rules of chat-completions providers. Pure functions, any thread.

// True when the URL's host, lower-cased, is "localhost", "127.0.0.1", "[::1]" or "::1". The host
// is the text after "://" and further "/" up to the next "/" or ":" (a bracketed IPv6 literal is
// taken whole), so "http://localhost.example.com" or "http://127.0.0.1@host" are not loopback.
bool isLoopbackUrl (const juce::String& url);

// Trimmed, trailing "/" removed, then one trailing "/chat/completions" removed.
juce::String normalizeChatCompletionsBaseUrl (const juce::String& url);
inline juce::String normaliseChatCompletionsBaseUrl (const juce::String& url) { return normalizeChatCompletionsBaseUrl (url); }

// Empty for a usable (normalised) base URL, else the message to show.
juce::String validateChatCompletionsBaseUrl (const juce::String& url);

// The one rule for every HTTP request the program sends: https, or plain http to a loopback host
// only (scheme compared ignoring case). Empty when the URL passes, else the message
// "Use https:// for a remote server. Plain http:// is allowed only for localhost.".
juce::String insecureHttpUrlMessage (const juce::String& url);
