#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// Failed writes of the program's own stores (the settings, the chat history): the change stays in
// memory but is lost at quit, so the user is told. Every failure is logged; the user sees one notice
// per road until a write on that road succeeds again. Safe from any thread: the notice reaches the
// listener on the message thread.
namespace StoreWriteNotice
{
enum class Road { settings, chatHistory };

void reportFailure (Road road, const juce::String& reason);
void reportSuccess (Road road);

// The notice of a road's failure: what failed, why, and that the change lasts only until quit.
juce::String noticeText (Road road, const juce::String& reason);

// The editor's way of showing a notice (a toast); an empty function removes it. A notice that
// arrives without a listener is only logged.
void setListener (std::function<void (const juce::String& notice)> listener);
} // namespace StoreWriteNotice
