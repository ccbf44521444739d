// Suggested tool actions and sound choices of the AI panel: what a choice-only model (Quor) may
// pick from. Message thread only.
#include "ai/panel/AIPanelSuggestions.h"

#include "ai/panel/AIPanelComponent.h"
#include "ai/quor/QuorDawControls.h"
#include "ai/quor/ToolActionEntries.h"
#include "ai/tools/PluginParameterActions.h"
#include "ai/tools/SoundChoices.h"
#include "editor/MainComponent.h"
#include "editor/midi/StepInput.h"
#include "model/MusicProject.h"

juce::var collectDawControlCandidates (AIPanelComponent& panel, const juce::String& prompt)
{
    using namespace QuorCommands::DawControlFamilies;
    auto& window = panel.owner;
    const auto& project = window.getProject();
    auto* engine = &window.getAudioEngine();
    const auto schemas = QuorCommands::DawToolSchemas::standard();
    const auto numbers = collectPromptNumbers (prompt);
    const auto quoted = collectQuotedPhrases (prompt);
    const auto trackIndices = QuorCommands::dawControlTrackIndices (project);
    juce::Array<juce::var> out;

    appendProjectSummary (out);
    appendSustainPedal (out, project);
    appendProjectSettings (out, project, window.getStepInput().stepLength, schemas, numbers);
    for (const int index : trackIndices)
        appendTrack (out, project, index, schemas, numbers, quoted);
    for (const auto& tab : project.tabs)
    {
        appendTabSwitchAndDuplicate (out, tab);
        appendTabRenames (out, tab, quoted);
    }
    appendTabCreation (out, quoted);
    appendFileWorkflows (out);

    for (const int index : trackIndices)
    {
        const auto& track = project.tracks[(size_t) index];
        if (track.instrument.kind == "vst3")
            addPluginParameterActions (out, project, engine, numbers, index, -1, track.name + " instrument");
        for (int slot = 0; slot < (int) track.fxChain.size(); ++slot)
            addPluginParameterActions (out, project, engine, numbers, index, slot, track.name + " FX " + juce::String (slot + 1));
    }
    for (int slot = 0; slot < (int) project.masterFxChain.size(); ++slot)
        addPluginParameterActions (out, project, engine, numbers, -1, slot, "Master FX " + juce::String (slot + 1));

    return juce::var (out);
}

std::vector<SoundChoice> AIPanelComponent::collectSoundChoices()
{
    return ::collectSoundChoices (owner.getPluginHost(), owner.getProject(), &owner.getAudioEngine());
}

void AIPanelComponent::collectSoundChoices (std::vector<SoundChoice>& out)
{
    for (auto& choice : collectSoundChoices())
        addSoundChoice (out, choice.label, choice.tool, choice.args, choice.instrument, choice.group);
}
