#pragma once

#include "PanelTestSupport.h"

#include "ai/panel/conversation/MusicCandidate.h"
#include "ai/service/AIComposeResult.h"
#include "audio/AudioEngine.h"
#include "export/ProjectBackupManager.h"
#include "model/MusicProject.h"
#include "model/ProjectUndoManager.h"

namespace velmora::test
{
inline AISuggestion makeEdit (const juce::String& action, const juce::String& detailsJson = {}, const juce::String& trackId = {})
{
    AISuggestion s;
    s.action = action;
    if (detailsJson.isNotEmpty())
        s.details = juce::JSON::parse (detailsJson);
    s.trackId = trackId;
    return s;
}

// details of ADD_NOTES / REPLACE_NOTES with count notes a quarter apart.
inline juce::String noteListJson (int count, int pitch = 60)
{
    juce::StringArray notes;
    for (int i = 0; i < count; ++i)
        notes.add ("{\"pitch\":" + juce::String (pitch) + ",\"startTick\":" + juce::String (i * 480) + ",\"durationTick\":240,\"velocity\":90}");
    return "{\"notes\":[" + notes.joinIntoString (",") + "]}";
}

// A new track with one clip and its notes.
inline std::vector<AISuggestion> newTrackEdits (const juce::String& name, const juce::String& role, int notes = 4)
{
    return { makeEdit ("ADD_TRACK", "{\"name\":\"" + name + "\",\"role\":\"" + role + "\"}", name),
             makeEdit ("ADD_CLIP", R"({"name":"Phrase","startTick":0,"lengthTick":1920})", name),
             makeEdit ("ADD_NOTES", noteListJson (notes), name) };
}

// The panel on its conversation view of a fresh session, on a windowless editor.
class ResultsTest : public PanelTest
{
protected:
    ResultsTest()
    {
        panel->startNewChatSession();
        panel->showConversationPage();
        relayout();
    }

    MusicProject& song() { return editor->getProject(); }
    juce::String songJson() { return song().toJsonText(); }
    juce::String transcript() { return panel->transcriptEditor.getText().removeCharacters ("\r\n"); }
    int transcriptCount (const juce::String& text) const
    {
        const auto all = panel->transcriptEditor.getText().removeCharacters ("\r\n");
        int count = 0;
        for (int at = all.indexOf (text); at >= 0; at = all.indexOf (at + 1, text))
            ++count;
        return count;
    }
    int undoSteps() { return song().undoManager->history.getUndoDescriptions().size(); }
    int beforeRestoreBackups()
    {
        int count = 0;
        for (const auto& item : editor->getBackupManager().listBackups())
            if (item.file.getFileName().contains ("before-restore"))
                ++count;
        return count;
    }

    AIComposeResult resultOf (std::vector<AISuggestion> edits, bool incomplete = false, const juce::String& intent = {})
    {
        AIComposeResult r;
        r.suggestions = std::move (edits);
        r.incomplete = incomplete;
        r.intent = intent;
        return r;
    }

    // A preview is refused while instruments load: waits for the editor's rebuilds to end first.
    void waitForEngineIdle()
    {
        auto& engine = editor->getAudioEngine();
        pumpUntil ([this, &engine]
        {
            return ! editor->isRebuildPending() && engine.getLiveRebuildCount() == 0 && engine.getProcessorWorkInProgress() == 0;
        });
    }

    // Stages as the given route against the active tab; true when a candidate was staged.
    bool stage (const std::vector<AISuggestion>& edits, bool arrangeEdit, bool newSongFork, const juce::String& prompt = "music",
                const juce::String& modelId = "some/model", bool incomplete = false)
    {
        juce::var summary;
        return panel->stageComposeResult (prompt, modelId, resultOf (edits, incomplete), summary, ProjectTab(), arrangeEdit,
                                          newSongFork, true);
    }
};
} // namespace velmora::test
