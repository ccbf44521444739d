// The toolbar's menus: showing them and running the chosen item.
#include "panels/ToolbarComponent.h"

#include "core/Localisation.h"
#include "core/SettingsFile.h"
#include "editor/MainComponent.h"
#include "editors/ArrangementComponent.h"
#include "editors/TimelineComponent.h"
#include "model/MusicProject.h"
#include "panels/ToolbarMenus.h"
#include "score/ui/ScoreViewComponent.h"

std::function<void (int)> ToolbarComponent::menuCallback (ToolbarComponent& toolbar, void (ToolbarComponent::*handler) (int))
{
    juce::Component::SafePointer<ToolbarComponent> safe (&toolbar);
    return [safe, handler] (int result)
    {
        if (auto* t = safe.getComponent())
            (t->*handler) (result);
    };
}

namespace
{
// Shows a menu at a component; the result reaches the handler only while the toolbar lives.
void showMenu (ToolbarComponent& toolbar, const ToolbarMenu& menu, juce::Component& target,
               void (ToolbarComponent::*handler) (int))
{
    ToolbarMenus::toPopupMenu (menu).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&target),
                                                    ToolbarComponent::menuCallback (toolbar, handler));
}
} // namespace

void ToolbarComponent::showFileMenu() { showMenu (*this, ToolbarMenus::fileMenu(), fileButton, &ToolbarComponent::handleFileMenuResult); }
void ToolbarComponent::showEditMenu() { showMenu (*this, ToolbarMenus::editMenu (owner), editButton, &ToolbarComponent::handleEditMenuResult); }
void ToolbarComponent::showViewMenu() { showMenu (*this, ToolbarMenus::viewMenu (owner), viewButton, &ToolbarComponent::handleViewMenuResult); }
void ToolbarComponent::showHelpMenu() { showMenu (*this, ToolbarMenus::helpMenu(), helpButton, &ToolbarComponent::handleHelpMenuResult); }

void ToolbarComponent::showRecordModeMenu()
{
    // The overdub flag has no reader on the main window yet; the settings key holds it.
    SettingsFile settings;
    showMenu (*this, ToolbarMenus::recordModeMenu (settings.getBoolValue ("midi.recordOverdub", false)), recordButton,
              &ToolbarComponent::handleRecordModeMenuResult);
}

void ToolbarComponent::showTimeSignatureMenu()
{
    const auto& song = owner.getProject();
    ToolbarMenus::toPopupMenu (ToolbarMenus::timeSignatureMenu (song.numerator, song.denominator))
        .showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (timeSignatureField.getScreenBounds()),
                        menuCallback (*this, &ToolbarComponent::handleTimeSignatureMenuResult));
}

void ToolbarComponent::handleTimeSignatureMenuResult (int id)
{
    if (id < 1 || id > (int) timeSignatureChoices.size())
        return;
    auto& song = owner.getProject();
    const auto [n, d] = timeSignatureChoices[(size_t) id - 1];
    if (n == song.numerator && d == song.denominator)
        return;
    song.beginUndoableEdit ("change time signature");
    song.numerator = n;
    song.denominator = d;
    owner.projectChanged (true);
    refreshState();
}

void ToolbarComponent::handleRecordModeMenuResult (int id)
{
    if (id == 1 || id == 2)
        owner.setRecordOverdub (id == 2);
}

void ToolbarComponent::handleFileMenuResult (int id)
{
    switch (id)
    {
        case 16: owner.showProjectHome(); break;
        case 1:  owner.newProject(); break;
        case 2:  owner.openProjectDialog(); break;
        case 13: owner.importAudioFile(); break;
        case 8:  owner.importMidiFile(); break;
        case 14: owner.importVideoFile(); break;
        case 18: owner.openMusicXmlScore(); break;
        case 3:  owner.saveProject(); break;
        case 4:  owner.saveProjectAs(); break;
        case 5:  owner.showBackupBrowser(); break;
        case 10: owner.showMidiExport(); break;
        case 11: owner.showAudioExport(); break;
        case 12: owner.quickAudioExport(); break;
        case 17: openScore(); break;
        // The settings window's page 0 is Audio (page -1 would open the General page).
        case 6:  settingsPageRequested = 0; owner.showSettingsDialog (0, nullptr); break;
        case 99:
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
            break;
        default: break;
    }
}

void ToolbarComponent::handleEditMenuResult (int id)
{
    auto& song = owner.getProject();
    const int t = owner.getSelectedTrack();
    const bool trackSelected = t >= 0 && t < (int) song.tracks.size();
    switch (id)
    {
        case 1: undoOrRedo (false); break;
        case 2: undoOrRedo (true); break;
        case 4: if (auto* timeline = owner.getTimeline()) timeline->getArrangement().copySelectedClip(); break;
        case 5: if (auto* timeline = owner.getTimeline()) timeline->getArrangement().pasteClip(); break;
        case 6: if (auto* timeline = owner.getTimeline()) timeline->getArrangement().deleteSelectedClips(); break;
        case 3: owner.showQuantizeDialog(); break;
        case 7: owner.showAddTrackDialog(); break;
        case 8: if (trackSelected) owner.showChangeInstrumentDialog (t, false); break;
        case 10: if (trackSelected) owner.saveTrackInstrumentAsPreset (t); break;
        case 9:
        {
            if (! trackSelected)
                return;
            song.beginPluginReplacingEdit ("edit");
            if (! song.removeTrack (t))
                return;
            const int n = (int) song.tracks.size();
            if (owner.getSelectedTrack() >= n)
                owner.selectTrack (n >= 2 ? n - 1 : 0);
            owner.projectChanged (true);
            break;
        }
        default: break;
    }
}

void ToolbarComponent::handleViewMenuResult (int id)
{
    if (id >= 100 && id <= 110)
    {
        {
            SettingsFile settings;
            settings.setValue ("ui.language", uiLanguageName ((UiLanguage) (id - 100)));
            settings.saveIfNeeded();
        }
        showInformation (uiText ("Language", nullptr),
                         uiText ("Language changed. Restart Velmora to apply it to every label.", nullptr));
        return;
    }
    switch (id)
    {
        case 11: owner.showWorkspace (0); break;
        case 12: owner.showWorkspace (1); break;
        case 13: owner.showWorkspace (2); break;
        case 14: owner.showWorkspace (3); break;
        case 15: owner.showWorkspace (4); break;
        case 31: owner.showLowerPanelPage (0); break;
        case 32: owner.showLowerPanelPage (1); break;
        case 33: owner.showLowerPanelPage (2); break;
        case 21: owner.showWorkspaceWindow (1); break;
        case 22: owner.showWorkspaceWindow (2); break;
        case 23: owner.showWorkspaceWindow (3); break;
        case 24: owner.showWorkspaceWindow (4); break;
        case 25: owner.toggleAiPanelWindow(); break;
        case 26: owner.toggleEditorPanelWindow(); break;
        case 1:  settingsPageRequested = -1; owner.showSettingsDialog (-1, nullptr); break;
        case 4:  openScore(); break;
        case 3:  owner.showResponsivePianoRoll(); break;
        default: break;
    }
}

void ToolbarComponent::handleHelpMenuResult (int id)
{
    switch (id)
    {
        case 1: owner.showShortcutList(); break;
        case 3: owner.installAvailableUpdate(); break;
        case 4: owner.showChangelog(); break;
        case 2: showInformation (uiText ("About Velmora", nullptr), ToolbarMenus::aboutText()); break;
        default: break;
    }
}

void ToolbarComponent::showInformation (const juce::String& title, const juce::String& message)
{
    if (onInformation)
        onInformation (title, message);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, title, message);
}
