#pragma once

// Everything the MainComponent*.cpp files share; included only by them.

#include "editor/MainComponent.h"

#include "account/UpdateManager.h"
#include "ai/panel/AIPanelComponent.h"
#include "audio/AudioEngine.h"
#include "audio/AudioTakeRecorder.h"
#include "audio/MidiEngine.h"
#include "audio/MidiOutputScheduler.h"
#include "audio/MidiTakeRecorder.h"
#include "audio/TrackProcessor.h"
#include "audio/TransportState.h"
#include "app/ui/ProjectHomeComponent.h"
#include "core/AppData.h"
#include "core/CrashRecovery.h"
#include "core/Localisation.h"
#include "core/SettingsFile.h"
#include "editor/ShortcutBindings.h"
#include "editor/StatusBarComponent.h"
#include "editor/async/HoverHintsRouter.h"
#include "editor/async/LoadingOverlay.h"
#include "editor/async/TransientToast.h"
#include "editor/midi/StepInput.h"
#include "editors/PianoRollComponent.h"
#include "editors/TimelineComponent.h"
#include "editors/TrackColours.h"
#include "export/ProjectBackupManager.h"
#include "export/dialog/ExportDialogComponent.h"
#include "export/ui/UnsavedChangesDialog.h"
#include "model/InstrumentTemplateStore.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"
#include "model/RecentInstrumentStore.h"
#include "model/VstCollectionStore.h"
#include "panels/workspaces/AiPanelResizeHandleComponent.h"
#include "panels/AiWorkspaceComponent.h"
#include "panels/workspaces/EffectsWorkspaceComponent.h"
#include "panels/InspectorComponent.h"
#include "panels/workspaces/LowerPanelComponent.h"
#include "panels/MixerWorkspaceComponent.h"
#include "panels/windows/EditorHostWindows.h"
#include "panels/ToolbarComponent.h"
#include "plugins/PluginHost.h"

#include <array>

// The parse result the read task hands back to the message thread.
struct MainComponent::ParsedResult : ProjectManager::ParsedProject
{
};

// The release offered by the last successful update check.
struct MainComponent::AvailableUpdate : UpdateManager::UpdateInfo
{
    AvailableUpdate() = default;
    AvailableUpdate (const UpdateManager::UpdateInfo& info) : UpdateManager::UpdateInfo (info) {}
};
