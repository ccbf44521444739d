#include "ai/tools/ToolTrackReferences.h"

#include "ai/panel/conversation/AIConversationText.h"
#include "ai/service/AISuggestion.h"
#include "core/Localisation.h"
#include "model/MusicProject.h"

#include <algorithm>

namespace
{
bool isUnsignedDigitText (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("0123456789");
}

bool trackNameMatchesReference (const juce::String& trackName, const juce::String& reference)
{
    return trackName.equalsIgnoreCase (reference) || trackName.containsIgnoreCase (reference);
}

} // namespace

int resolveTrackReference (const MusicProject& project, const juce::String& reference)
{
    const auto text = reference.trim();
    if (text.isEmpty())
        return -1;

    const auto& tracks = project.tracks;
    const int projectCount = (int) tracks.size();
    for (int i = 0; i < projectCount; ++i)
        if (tracks[(size_t) i].id == text)
            return i;

    const auto tabTracks = validActiveTabTrackIndices (project);
    const int tabCount = (int) tabTracks.size();

    auto unsignedPart = text;
    if (unsignedPart.startsWithChar ('+') || unsignedPart.startsWithChar ('-'))
        unsignedPart = unsignedPart.substring (1);
    if (isUnsignedDigitText (unsignedPart))
    {
        // Too many digits for an int is no position either: it falls through to the names.
        const bool negative = text.startsWithChar ('-');
        const auto digits = unsignedPart.trimCharactersAtStart ("0");
        const juce::int64 magnitude = digits.length() > 10 ? -1 : digits.getLargeIntValue();
        if (magnitude >= 0 && ! (negative && magnitude > 0))
        {
            const int n = (int) std::min<juce::int64> (magnitude, std::numeric_limits<int>::max());
            if (n >= 1 && n <= tabCount)
                return tabTracks[(size_t) n - 1];
            if (n == 0 && tabCount > 0)
                return tabTracks.front();
            if (n >= 1 && n <= projectCount)
                return n - 1;
            if (n == 0 && projectCount > 0)
                return 0;
        }
    }

    for (const int index : tabTracks)
        if (trackNameMatchesReference (tracks[(size_t) index].name, text))
            return index;
    for (int i = 0; i < projectCount; ++i)
        if (trackNameMatchesReference (tracks[(size_t) i].name, text))
            return i;
    return -1;
}

juce::String checkToolTrackReference (const MusicProject& project, const juce::var& arguments,
                                      const juce::String& toolName, bool forDelete, int& trackIndex)
{
    if (arguments.getDynamicObject() == nullptr)
        return toolName + uiText (": invalid arguments.", ": 引数が正しくありません。");

    const auto reference = arguments.getProperty ("trackId", {}).toString().trim();
    if (reference.isEmpty())
        return toolName + uiText (": trackId is required.", ": trackId を指定してください。");

    trackIndex = resolveTrackReference (project, reference);
    if (trackIndex < 0)
        return toolName + uiText (": track not found: ", ": トラックが見つかりません: ") + reference;

    if (! project.isTrackInActiveTab (trackIndex))
        return toolName + (forDelete ? uiText (": refusing to delete a track outside the active tab in alpha.",
                                               ": アルファ版では、表示中のタブ以外のトラックは削除できません。")
                                     : uiText (": refusing to edit a track outside the active tab in alpha.",
                                               ": アルファ版では、表示中のタブ以外のトラックは編集できません。"));
    return {};
}

juce::String findSuggestedTrackReference (const std::vector<AISuggestion>& suggestions)
{
    juce::String chosen;
    for (const auto& suggestion : suggestions)
    {
        const auto action = suggestion.action.trim().toUpperCase();
        bool takes = action == "SET_RECORD_TARGET" || action == "SELECT_TRACK";
        if (! takes && (action == "UPDATE_TRACK" || action == "SET_TRACK_VOLUME" || action == "SET_TRACK_STATE"))
        {
            for (auto* flag : { "recordTarget", "selected", "armed" })
                takes = takes || static_cast<bool> (suggestion.details.getProperty (flag, false));
        }
        if (! takes)
            continue;
        const auto reference = suggestionTrackReference (suggestion);
        if (reference.isNotEmpty())
            chosen = reference;
    }
    return chosen;
}
