// The menus, pages and dialogs a user reaches, built in the current language at their default sizes
// and handed to the suites that look at what they show.
#pragma once

#include "../editor/EditorTestSupport.h"

#include "account/AuthManager.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ProjectHomeComponent.h"
#include "panels/ToolbarComponent.h"
#include "panels/ToolbarMenus.h"
#include "settings/AiAssistSettingsPage.h"
#include "settings/SettingsComponent.h"
#include "ui/JapaneseLookAndFeel.h"

namespace velmora::test
{
using MenuVisitor = std::function<void (const juce::PopupMenu&, const juce::String& where)>;
using ComponentVisitor = std::function<void (juce::Component&, const juce::String& where)>;

// Calls `visit` for the component and every descendant, each with a path naming where it is.
inline void forEachComponent (juce::Component& component, const juce::String& where, const ComponentVisitor& visit)
{
    visit (component, where);
    int index = 0;
    for (auto* child : component.getChildren())
        forEachComponent (*child, where + "/" + child->getComponentID() + "#" + juce::String (index++), visit);
}

template <typename Type>
Type* findDescendant (juce::Component& component)
{
    if (auto* found = dynamic_cast<Type*> (&component))
        return found;
    for (auto* child : component.getChildren())
        if (auto* found = findDescendant<Type> (*child))
            return found;
    return nullptr;
}

class ShownPagesTest : public EditorTest
{
protected:
    // Builds the editor anew in the current language and hands over the toolbar's menus, the main
    // window, every settings page (AI Assist with each connection), the home screen and the dialogs
    // of the Edit menu, each while it lives.
    void visitShownPages (const MenuVisitor& onMenu, const ComponentVisitor& onPage)
    {
        editor.reset();
        makeEditor();
        EXPECT_TRUE (waitForIdle());
        // The main window's content at the window's default size, below its title bar.
        const auto window = MainWindow::sizeRulesFor ({});
        editor->setSize (window.width, window.height - JapaneseLookAndFeel::titleBarHeight);
        editor->selectTrack (0);

        // Names that come with the song and the user's stores, shown as they are in every language.
        dataNames.clear();
        for (const auto& track : std::as_const (song()).tracks)
            dataNames.addArray ({ track.name, track.role.toUpperCase(), track.instrument.preset });
        for (const auto& collection : editor->getCollections().collections)
            dataNames.add (collection.name);
        for (int value = 1; value <= 10; ++value)
            dataNames.add (uiLanguageDisplayName ((UiLanguage) value)); // each language in its own name
        for (const auto& model : builtInModelCatalogWithCodexModels())
            dataNames.add (model.displayName); // the model catalogue's names

        onMenu (ToolbarMenus::toPopupMenu (ToolbarMenus::fileMenu()), "File menu");
        onMenu (ToolbarMenus::toPopupMenu (ToolbarMenus::editMenu (*editor)), "Edit menu");
        onMenu (ToolbarMenus::toPopupMenu (ToolbarMenus::viewMenu (*editor)), "View menu");
        onMenu (ToolbarMenus::toPopupMenu (ToolbarMenus::helpMenu()), "Help menu");
        onMenu (ToolbarMenus::toPopupMenu (ToolbarMenus::recordModeMenu (false)), "Record menu");

        onPage (*editor, "main window");
        for (int page = -1; page <= 4; ++page)
        {
            SettingsComponent settings (editor.get(), page, false); // at the dialog's own size
            onPage (settings, "settings page " + juce::String (page));
        }
        // AI Assist with each connection: the page's hint and fields follow the choice.
        for (int connection = 1; connection <= 4; ++connection)
        {
            SettingsComponent settings (editor.get(), 3, false);
            auto* page = findDescendant<GeneralSettingsPage> (settings);
            EXPECT_NE (page, nullptr);
            if (page == nullptr)
                break;
            page->selectConnection (connection);
            page->resized();
            onPage (*page, "AI Assist connection " + juce::String (connection));
        }
        ProjectHomeComponent home;
        home.setSize (editor->getWidth(), editor->getHeight());
        onPage (home, "home screen");
        visitDialogs (onPage);
    }

    // The dialogs the Edit menu opens: quantize (through its test seam), add track and change
    // instrument (the windows they launch).
    void visitDialogs (const ComponentVisitor& onPage)
    {
        // The dialogs' modal state needs an editor with a peer.
        editor->addToDesktop (0);
        MidiClip clip;
        Note note;
        note.durationTick = 480;
        clip.notes.push_back (note);
        song().tracks[0].clips.push_back (clip);
        editor->selectTrack (0);
        editor->selectClip (0);
        bool quantizeShown = false;
        editor->runQuantizeDialog = [&] (juce::AlertWindow& window)
        {
            quantizeShown = true;
            onPage (window, "quantize dialog");
            return 0;
        };
        editor->showQuantizeDialog();
        EXPECT_TRUE (quantizeShown);

        const auto visitLaunched = [&] (const juce::String& name)
        {
            bool found = false;
            pumpUntil ([&]
            {
                for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
                    if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                    {
                        onPage (*window, name);
                        delete window;
                        found = true;
                    }
                return found;
            }, 3000);
            EXPECT_TRUE (found) << name;
        };
        editor->showAddTrackDialog();
        visitLaunched ("add track dialog");
        editor->showChangeInstrumentDialog (0, false);
        visitLaunched ("change instrument dialog");
        editor->removeFromDesktop();
    }

    juce::StringArray dataNames;
};
} // namespace velmora::test
