#include "ai/panel/AIPanelComponent.h"

#include "ai/panel/AIPanelParts.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "model/MusicProject.h"

namespace
{
const char* const demoPrompt = "short happy melody";

juce::var demoObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* object = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        object->setProperty (name, value);
    return juce::var (object);
}
} // namespace

AIComposeResult AIPanelComponent::makeDemoComposition()
{
    struct DemoTrack { const char* name; const char* role; };
    const DemoTrack tracks[] = { { "Drums", "drums" }, { "Bass", "bass" }, { "Keys", "chords" }, { "Lead", "melody" } };

    AIComposeResult result;
    for (int k = 0; k < 4; ++k)
    {
        const juce::String trackId = "demo-track-" + juce::String (k + 1);
        const juce::String clipId = trackId + "-clip-1";
        const juce::String name = tracks[k].name;

        result.suggestions.push_back ({ "ADD_TRACK",
                                        demoObject ({ { "trackId", trackId }, { "name", name }, { "role", tracks[k].role },
                                                      { "instrumentKind", "builtin_synth" } }),
                                        trackId, {} });
        result.suggestions.push_back ({ "ADD_CLIP",
                                        demoObject ({ { "trackId", trackId }, { "clipId", clipId }, { "name", name },
                                                      { "startTick", 0 }, { "lengthTick", 7680 } }),
                                        trackId, clipId });

        juce::Array<juce::var> notes;
        for (int n = 0; n < 16; ++n)
        {
            const int pitch = k == 0 ? 36 + 2 * (n % 4) : 48 + 7 * k + ((2 * n) % 7);
            notes.add (demoObject ({ { "pitch", pitch }, { "startTick", 480 * n }, { "durationTick", k == 2 ? 900 : 360 },
                                     { "velocity", 72 + ((9 * k + 7 * n) % 42) } }));
        }
        result.suggestions.push_back ({ "ADD_NOTES",
                                        demoObject ({ { "trackId", trackId }, { "clipId", clipId }, { "notes", notes } }),
                                        trackId, clipId });
    }
    return result;
}

void AIPanelComponent::runDemoComposition()
{
    // Earlier demo runs' sessions: the title and the first turn both say the demo prompt.
    juce::StringArray stale;
    for (const auto& session : sessionStore.getSessions())
        if (session.title == demoPrompt && ! session.turns.empty() && session.turns.front().text == demoPrompt)
            stale.add (session.id);
    for (const auto& id : stale)
        sessionStore.deleteSession (id);

    conversationShown = true;
    suppressSessionRecording = true;
    const auto result = makeDemoComposition();
    appendMessage ("user", uiText (demoPrompt, "短く明るいメロディ"));
    appendMessage ("assistant", uiText ("Composed a bright 8-bar melody.", "明るい8小節のメロディを作曲しました。"));
    suppressSessionRecording = false;

    juce::var summary (new juce::DynamicObject());
    stageComposeResult (demoPrompt, "demo", result, summary, ProjectTab {}, false, true, true);
    resized();
}

void AIPanelComponent::runBusyDemo()
{
    conversationShown = true;
    suppressSessionRecording = true;
    appendMessage ("user", uiText ("Align the timing", "タイミングを揃えて"));
    beginStreamingTurn (true);
    appendStreamedAnswer ("TRACK Melody\nCLIP 0 7680\nCHORD Cmaj7\nNOTE C4 0 480\n");
    generating = true;
    updateSendButton(); // the send button turns into Stop, as for a real request
    suppressSessionRecording = false;
    handleStreamStatus (R"({"type":"item.completed","item":"reasoning"})");
    startActivityTimer();
}
