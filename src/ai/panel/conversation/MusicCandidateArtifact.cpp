#include "ai/panel/conversation/MusicCandidate.h"

#include "ai/service/prompts/RequestIntent.h"
#include "ai/service/sessions/ChatSessionStore.h"
#include "ai/service/sessions/GenerationHistory.h"

#include <algorithm>

juce::var musicCandidateToArtifact (const MusicCandidate& candidate, int afterTurnIndex)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", candidate.id);
    object->setProperty ("type", "music_candidate");
    object->setProperty ("afterTurnIndex", std::max (0, afterTurnIndex));
    object->setProperty ("title", candidate.title);
    object->setProperty ("metaLine", candidate.metaLine);
    object->setProperty ("prompt", GenerationHistory::truncateWithMarker (candidate.prompt, GenerationHistory::promptLimit));
    object->setProperty ("previewTabId", candidate.previewTabId);
    object->setProperty ("arrangeEdit", candidate.arrangeEdit);
    object->setProperty ("quorEditBaseline", candidate.quorEditBaseline);
    object->setProperty ("notationPreview", candidate.notationPreview);
    object->setProperty ("newSongFork", candidate.newSongFork);
    object->setProperty ("markerText", candidate.markerText);
    object->setProperty ("suggestions", GenerationHistory::suggestionsToJson (candidate.suggestions));
    juce::Array<juce::var> amps;
    for (auto a : candidate.waveAmps)
        amps.add ((double) a);
    object->setProperty ("waveAmps", amps);
    return juce::var (object);
}

bool musicCandidateFromArtifact (const juce::var& artifact, MusicCandidate& candidate, int& afterTurnIndex)
{
    if (artifact.getDynamicObject() == nullptr || artifact.getProperty ("type", {}).toString() != "music_candidate")
        return false;
    const auto text = [&artifact] (const char* key) { return artifact.getProperty (key, {}).toString(); };
    candidate.id = text ("id");
    candidate.title = text ("title");
    candidate.metaLine = text ("metaLine");
    candidate.prompt = text ("prompt");
    candidate.previewTabId = text ("previewTabId");
    candidate.quorEditBaseline = text ("quorEditBaseline");
    candidate.markerText = text ("markerText");
    candidate.arrangeEdit = (bool) artifact.getProperty ("arrangeEdit", false);
    candidate.notationPreview = (bool) artifact.getProperty ("notationPreview", false);
    candidate.newSongFork = artifact.hasProperty ("newSongFork") ? (bool) artifact.getProperty ("newSongFork", true) : true;
    candidate.suggestions = GenerationHistory::loadHistorySuggestions (artifact);
    const auto index = artifact.getProperty ("afterTurnIndex", 0);
    afterTurnIndex = (index.isInt() || index.isInt64() || index.isDouble()) ? std::max (0, (int) index) : 0;
    candidate.waveAmps.clear();
    if (auto* amps = artifact.getProperty ("waveAmps", {}).getArray())
        for (const auto& a : *amps)
            candidate.waveAmps.push_back (juce::jlimit (0.0f, 1.0f, (float) (double) a));

    if (candidate.id.isEmpty() || candidate.title.isEmpty() || candidate.suggestions.empty())
        return false;
    if (candidate.markerText.isEmpty())
        candidate.markerText = "Music ready: " + candidate.title;
    return true;
}

std::vector<std::pair<MusicCandidate, int>> collectLegacyCandidates (const ChatSession& session,
                                                                     const juce::Array<juce::var>& historyEntries)
{
    std::vector<std::pair<MusicCandidate, int>> found;
    for (const auto& entry : historyEntries)
    {
        if (found.size() >= 4)
            break;
        if (entry.getDynamicObject() == nullptr)
            continue;
        const auto prompt = entry.getProperty ("prompt", {}).toString().trim();
        if (prompt.isEmpty() || session.turns.empty())
            continue;

        int d = -1;
        for (int i = (int) session.turns.size() - 1; i >= 0; --i)
        {
            const auto& turn = session.turns[(size_t) i];
            if (turn.role == "user" && (turn.text == prompt || turn.text.startsWith (prompt)))
            {
                d = i;
                break;
            }
        }
        if (d < 0)
            continue;
        auto suggestions = GenerationHistory::loadHistorySuggestions (entry);
        if (suggestions.empty())
            continue;

        MusicCandidate c;
        const auto entryId = entry.getProperty ("id", {}).toString();
        c.id = "legacy-" + (entryId.isNotEmpty() ? entryId : juce::Uuid().toString());
        c.prompt = prompt;
        c.title = "Generated Song " + juce::String ((int) found.size() + 1);
        c.newSongFork = entry.getProperty ("mode", {}).toString() == "compose" || isNewSongRequest (prompt);
        c.markerText = "Music ready: " + c.title;
        const auto tracks = std::count_if (suggestions.begin(), suggestions.end(),
                                           [] (const AISuggestion& s) { return s.action == "ADD_TRACK"; });
        c.metaLine = juce::String ((int) tracks) + " tracks";
        c.suggestions = std::move (suggestions);
        found.emplace_back (std::move (c), d + 1);
    }
    std::reverse (found.begin(), found.end());
    return found;
}
