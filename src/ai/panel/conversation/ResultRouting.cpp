#include "ai/panel/conversation/ResultRouting.h"

#include "ai/service/prompts/RequestIntent.h"

namespace
{
constexpr int composeModeNumber = 1;
constexpr int arrangeModeNumber = 4;

bool asksForAccompanimentOrContinuation (const juce::String& text)
{
    return isAppendContinuationRequest (text) || isAddAccompanimentRequest (text);
}

bool isAdditionIntent (const juce::String& intent)
{
    return intent == "add_accompaniment" || intent == "append";
}
} // namespace

bool shouldTreatAsNewSong (int mode, bool forceEditInPlace, const juce::String& intent, const juce::String& text)
{
    if (forceEditInPlace)
        return false;
    if (intent == "new_song")
        return true;
    if (intent == "edit_in_place" || isAdditionIntent (intent))
        return false;
    if (mode == composeModeNumber)
        return true;
    if (asksForAccompanimentOrContinuation (text))
        return false;
    if (isNewSongRequest (text))
        return true;
    if (intent.isNotEmpty())
        return false;
    return ! isEditInPlaceRequest (text);
}

ComposeRoute decideComposeRoute (int mode, bool forceEditInPlace, bool preferNewSong, bool incomplete,
                                 const juce::String& intent, const juce::String& text)
{
    if (incomplete || (preferNewSong && ! forceEditInPlace))
        return ComposeRoute::newSong;
    if (! forceEditInPlace)
    {
        if (intent == "new_song")
            return ComposeRoute::newSong;
        if (intent == "edit_in_place")
            return ComposeRoute::editInPlace;
        if (isAdditionIntent (intent))
            return ComposeRoute::addToSong;
    }
    const bool addition = asksForAccompanimentOrContinuation (text);
    if (! addition && (forceEditInPlace || isEditInPlaceRequest (text) || mode == arrangeModeNumber))
        return ComposeRoute::editInPlace;
    if (mode == composeModeNumber)
        return ComposeRoute::newSong;
    if (forceEditInPlace)
        return ComposeRoute::addToSong;
    return shouldTreatAsNewSong (mode, false, intent, text) ? ComposeRoute::newSong : ComposeRoute::addToSong;
}

ComposeRoute decideReimportRoute (bool incomplete, const juce::String& intent, const juce::String& prompt)
{
    if (incomplete || intent == "new_song")
        return ComposeRoute::newSong;
    if (intent == "edit_in_place")
        return ComposeRoute::editInPlace;
    if (isAdditionIntent (intent))
        return ComposeRoute::addToSong;
    if (asksForAccompanimentOrContinuation (prompt))
        return ComposeRoute::newSong;
    return isEditInPlaceRequest (prompt) ? ComposeRoute::editInPlace : ComposeRoute::newSong;
}
