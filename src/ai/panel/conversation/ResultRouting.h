#pragma once

#include <juce_core/juce_core.h>

// Which use a finished compose result is staged for.
enum class ComposeRoute
{
    newSong,     // generated tracks go into an empty tab
    editInPlace, // suggestions edit the planned tab, reused tracks replaced
    addToSong    // suggestions are added to the planned tab
};

// The shared new-song rule (panel and headless command line). mode: 1 Compose .. 5 Chat.
bool shouldTreatAsNewSong (int mode, bool forceEditInPlace, const juce::String& intent, const juce::String& text);

// The route of a live compose result; text is the classifier text.
ComposeRoute decideComposeRoute (int mode, bool forceEditInPlace, bool preferNewSong, bool incomplete,
                                 const juce::String& intent, const juce::String& text);

// The route of a reply re-imported from the history; incomplete covers the re-parsed result, the
// entry's flag and a "length" finish.
ComposeRoute decideReimportRoute (bool incomplete, const juce::String& intent, const juce::String& prompt);
