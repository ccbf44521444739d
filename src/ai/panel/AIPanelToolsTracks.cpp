// Chat tools on one track (set_volume, rename_track) and the helpers the track tools share:
// track references, the track-argument check, the destructive-action confirmation and the track
// an applied suggestion list selects. Message thread only.
#include "ai/panel/AIPanelComponent.h"

#include "ai/tools/ToolArguments.h"
#include "ai/service/models/PanelSettingValues.h"
#include "ai/tools/ToolCallPolicy.h"
#include "ai/tools/ToolTrackReferences.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"

int AIPanelComponent::resolveTrackReference (const juce::String& reference) const
{
    return ::resolveTrackReference (owner.getProject(), reference);
}

bool AIPanelComponent::checkToolTrackArgument (const juce::var& arguments, const juce::String& toolName,
                                               juce::DynamicObject*& object, int& trackIndex, bool forDelete)
{
    object = arguments.getDynamicObject();
    const auto refusal = checkToolTrackReference (owner.getProject(), arguments, toolName, forDelete, trackIndex);
    if (refusal.isEmpty())
        return true;
    appendMessage ("error", refusal);
    return false;
}

bool AIPanelComponent::requiresDestructiveConfirmation() const
{
    return ! isDirectApplySafetyMode (applySafetyMode);
}

void AIPanelComponent::confirmDestructiveAction (const juce::String& title, const juce::String& message,
                                                 std::function<void()> action)
{
    if (! action)
        return;
    if (! requiresDestructiveConfirmation())
    {
        action();
        return;
    }

    // The holder is emptied when the action runs, so a second answer cannot run it again.
    auto holder = std::make_shared<std::function<void()>> (std::move (action));
    juce::WeakReference<juce::Component> weak (this);
    auto onClose = [weak, holder] (int result)
    {
        handleDestructiveConfirmation (weak, result, [holder] {
            if (auto pending = std::exchange (*holder, nullptr))
                pending();
        });
        *holder = nullptr;
    };
    askWithCancel (juce::MessageBoxIconType::WarningIcon, title, message, uiText ("Apply", "適用"), onClose);
}

void AIPanelComponent::askWithCancel (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message,
                                      const juce::String& confirmText, std::function<void (int)> onClose)
{
    // Two buttons: the first answers 1, Cancel and a closed box 0.
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (icon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton (confirmText)
                                      .withButton (uiText ("Cancel", "キャンセル"))
                                      .withAssociatedComponent (this),
                                  std::move (onClose));
}

int AIPanelComponent::findSuggestedTrackSelection (const std::vector<AISuggestion>& suggestions) const
{
    const auto reference = findSuggestedTrackReference (suggestions);
    return reference.isEmpty() ? -1 : resolveTrackReference (reference);
}

//==============================================================================
void AIPanelComponent::runSetVolumeTool (const juce::var& arguments)
{
    juce::DynamicObject* object = nullptr;
    int trackIndex = -1;
    if (! checkToolTrackArgument (arguments, "set_volume", object, trackIndex, false))
        return;

    SetVolumeRequest request;
    if (const auto refusal = readSetVolumeArguments (arguments, request); refusal.isNotEmpty())
    {
        appendMessage ("error", refusal);
        return;
    }

    writeStepBackup ("ai-tool-set-volume");
    auto& project = owner.getProject();
    project.beginUndoableEdit ("chat-set-volume");
    // Taken after the undo snapshot: the snapshot keeps the shared record unchanged.
    auto& track = project.tracks[(size_t) trackIndex];
    const auto summary = applySetVolumeRequest (track, request);
    const auto trackName = track.name;
    owner.projectChanged (false);
    appendMessage ("system", ("Track " + juce::String (trackIndex + 1) + " (" + trackName + "): " + summary).trim());
}

void AIPanelComponent::runRenameTrackTool (const juce::var& arguments)
{
    juce::DynamicObject* object = nullptr;
    int trackIndex = -1;
    if (! checkToolTrackArgument (arguments, "rename_track", object, trackIndex, false))
        return;

    juce::String name;
    if (const auto refusal = readRenameTrackArguments (arguments, name); refusal.isNotEmpty())
    {
        appendMessage ("error", refusal);
        return;
    }

    auto& project = owner.getProject();
    if (name != std::as_const (project.tracks)[(size_t) trackIndex].name)
    {
        writeStepBackup ("ai-tool-rename-track");
        project.beginUndoableEdit ("chat-rename-track");
        project.tracks[(size_t) trackIndex].name = name;
        owner.projectChanged (false);
    }

    const auto& track = std::as_const (owner.getProject().tracks)[(size_t) trackIndex];
    auto* result = new juce::DynamicObject();
    result->setProperty ("trackId", track.id);
    result->setProperty ("name", track.name);
    agentStepResults.add ("rename_track confirmed " + juce::JSON::toString (juce::var (result), true, 15));
    appendMessage ("system", uiText ("Track renamed: ", "トラック名を変更しました: ") + track.name);
}
