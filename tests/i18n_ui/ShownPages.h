// The menus, pages and dialogs a user reaches, built in the current language at their default sizes
// and handed to the suites that look at what they show.
#pragma once

#include "../editor/EditorTestSupport.h"
#include "DrawnGlyphs.h"

#include "account/AuthManager.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ProjectHomeComponent.h"
#include "editors/ArrangementComponent.h"
#include "editors/RulerComponent.h"
#include "editors/TimelineComponent.h"
#include "editors/TimelineTabBarComponent.h"
#include "core/AppArguments.h"
#include "export/IsolatedAudioExport.h"
#include "export/dialog/ExportDialogComponent.h"
#include "i18n/UiTextTable.h"
#include "panels/InspectorComponent.h"
#include "panels/ToolbarComponent.h"
#include "panels/ToolbarMenus.h"
#include "panels/workspaces/EffectsWorkspaceComponent.h"
#include "settings/AiAssistSettingsPage.h"
#include "score/ui/ScoreViewComponent.h"
#include "settings/SettingsComponent.h"
#include "platform/video/VideoPlayer.h"
#include "ui/JapaneseLookAndFeel.h"

#include <set>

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

// Components whose text the walks read from the control (a label's text, a button's caption, a
// combo box's items, an editor's text, a window's title); every other component's texts are read
// from what it paints itself.
inline bool showsTextAsControl (juce::Component& component)
{
    return dynamic_cast<juce::Label*> (&component) != nullptr || dynamic_cast<juce::TextButton*> (&component) != nullptr
           || dynamic_cast<juce::ToggleButton*> (&component) != nullptr || dynamic_cast<juce::HyperlinkButton*> (&component) != nullptr
           || dynamic_cast<ScoreViewComponent::ToolButton*> (&component) != nullptr || dynamic_cast<juce::ComboBox*> (&component) != nullptr
           || dynamic_cast<juce::TextEditor*> (&component) != nullptr || dynamic_cast<juce::DocumentWindow*> (&component) != nullptr;
}

// The texts a component paints itself (its children not included), line by line. The names in a
// file chooser's list of files are the file system's, and a text field's text is the user's.
inline std::vector<PaintedText> paintedTexts (juce::Component& component, GlyphReader& reader, std::vector<DrawnGlyph>* glyphs = nullptr)
{
    if (component.findParentComponentOfClass<juce::DirectoryContentsDisplayComponent>() != nullptr
        || dynamic_cast<juce::DirectoryContentsDisplayComponent*> (&component) != nullptr
        || component.findParentComponentOfClass<juce::TextEditor>() != nullptr)
        return {};
    auto drawn = paintRecorded (component, false);
    auto texts = readTexts (drawn, reader);
    if (glyphs != nullptr)
        *glyphs = std::move (drawn);
    return texts;
}

// Every text of the translation table in the current language and in English: what a window may
// paint, as the glyph reader's alphabet and as the texts known to be whole.
struct TableTexts
{
    TableTexts()
    {
        for (int r = 0; r < velmora::i18n::uiTextRowCount; ++r)
        {
            const auto* row = velmora::i18n::uiTextRows[r];
            const auto shown = uiText (row[0], row[1]);
            alphabet << juce::String (juce::CharPointer_UTF8 (row[0])) << shown;
            texts.insert (shown.trim());
        }
        alphabet << juce::String::fromUTF8 ("ââÂ·Ãâââ");
    }

    juce::String alphabet;
    std::set<juce::String> texts;
};

// A video that loads and shows no picture: the preview window's own texts, without a decoder's.
class StillVideo final : public VideoPlayer
{
public:
    juce::Result load (const juce::File&) override { loaded = true; return juce::Result::ok(); }
    bool isLoaded() const override { return loaded; }
    double getDurationSeconds() const override { return loaded ? 10.0 : 0.0; }
    void setPositionSeconds (double seconds) override { position = seconds; }
    double getPositionSeconds() const override { return position; }
    void play() override {}
    void stop() override {}
    bool isPlaying() const override { return false; }
    juce::Image getCurrentFrame() override { return {}; }

private:
    bool loaded = false;
    double position = 0.0;
};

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
        addInsertEffects();
        for (const auto& track : std::as_const (song()).tracks)
            dataNames.addArray ({ track.name, track.role.toUpperCase(), track.instrument.preset });
        for (const auto& collection : editor->getCollections().collections)
            dataNames.add (collection.name);
        for (const auto& preset : editor->getInstrumentTemplates().templates)
            dataNames.add (preset.name); // the instrument presets' own names
        for (int value = 1; value <= 10; ++value)
            dataNames.add (uiLanguageDisplayName ((UiLanguage) value)); // each language in its own name
        for (const auto& model : builtInModelCatalogWithCodexModels())
            dataNames.add (model.displayName); // the model catalogue's names
        dataNames.add (appVersionString());
        // The General MIDI sounds' own names, which the instrument picker lists as the standard names them.
        dataNames.add ("GM Drums");
        for (int program = 0; program < 128; ++program)
            dataNames.add (juce::MidiMessage::getGMInstrumentName (program));

        onMenu (ToolbarMenus::toPopupMenu (ToolbarMenus::fileMenu()), "File menu");
        onMenu (ToolbarMenus::toPopupMenu (ToolbarMenus::editMenu (*editor)), "Edit menu");
        onMenu (ToolbarMenus::toPopupMenu (ToolbarMenus::viewMenu (*editor)), "View menu");
        onMenu (ToolbarMenus::toPopupMenu (ToolbarMenus::helpMenu()), "Help menu");
        onMenu (ToolbarMenus::toPopupMenu (ToolbarMenus::recordModeMenu (false)), "Record menu");
        visitArrangementMenus (onMenu);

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
        visitDialogs (onMenu, onPage);
    }

    // The fixture gain effect inserted on the first track and on the master as the inspector inserts
    // a chosen effect, each chain with one insert switched on and one off: the effects page then
    // paints every kind of insert card.
    void addInsertEffects()
    {
        static const auto gain = []
        {
            juce::VST3PluginFormat format;
            juce::OwnedArray<juce::PluginDescription> found;
            format.findAllTypesForFile (found, juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Gain.vst3").getFullPathName());
            return found.size() == 1 ? *found[0] : juce::PluginDescription();
        }();
        ASSERT_TRUE (gain.name.isNotEmpty()) << "the fixture gain effect was not found in " << VELMORA_FIXTURE_VST3_DIR;
        editor->getPluginHost().knownPlugins.addType (gain); // as the plug-in scan found it
        auto& inspector = *editor->getInspector();
        for (int i = 0; i < 2; ++i)
        {
            inspector.insertTrackEffect (0, gain);
            inspector.insertMasterEffect (gain);
        }
        const auto& project = std::as_const (song());
        ASSERT_EQ (project.tracks[0].fxChain.size(), 2u) << alerts.joinIntoString ("\n");
        ASSERT_EQ (project.masterFxChain.size(), 2u);
        inspector.toggleTrackInsertEffectBypass (1);
        inspector.toggleMasterInsertEffectBypass (1);
        EXPECT_TRUE (! project.tracks[0].fxChain[0].bypass && project.tracks[0].fxChain[1].bypass);
        EXPECT_TRUE (! project.masterFxChain[0].bypass && project.masterFxChain[1].bypass);
        dataNames.add (gain.name);
    }

    // A name that comes with the song or the user's stores, whole or cut to an ellipsis where its
    // place ends (a plug-in's name on an insert card).
    bool isDataName (const juce::String& text) const
    {
        const auto trimmed = text.trim();
        if (dataNames.contains (trimmed))
            return true;
        const auto ellipsis = juce::String::charToString (0x2026);
        if (! trimmed.endsWith (ellipsis) && ! trimmed.endsWith ("..."))
            return false;
        const auto start = trimmed.trimCharactersAtEnd (ellipsis + ".").trimEnd();
        return start.length() > 1 && std::any_of (dataNames.begin(), dataNames.end(), [&start] (const juce::String& name) { return name.startsWith (start); });
    }

    // The arrangement's menus as a right click opens them (pressed and released in place, the menu
    // answered by the main window's answerer): the track menu with its submenus on a track's header
    // and on its lane, the menu below the tracks, the ruler's beside a marker and on one, and the
    // song tab's.
    void visitArrangementMenus (const MenuVisitor& onMenu)
    {
        auto& timeline = *editor->getTimeline();
        auto& arrangement = timeline.getArrangement();
        auto& ruler = timeline.getRuler();
        juce::String name;
        int shown = 0;
        editor->answerPopupMenu = [&] (const juce::PopupMenu& menu)
        {
            ++shown;
            onMenu (menu, name);
            return 0;
        };
        const auto rightClick = [&] (juce::Component& component, juce::Point<int> at, const juce::String& menuName)
        {
            name = menuName;
            const int before = shown;
            const auto event = [&] (juce::Point<int> p)
            {
                return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(), juce::ModifierKeys::rightButtonModifier,
                                         1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, juce::Time::getCurrentTime(), p.toFloat(),
                                         juce::Time::getCurrentTime(), 1, false);
            };
            component.mouseDown (event (at));
            component.mouseUp (event (at));
            EXPECT_TRUE (pumpUntil ([&] { return shown == before + 1; }, 3000)) << "the " << menuName << " did not open";
        };

        const auto tracks = (int) std::as_const (song()).tracks.size();
        ASSERT_GT (tracks, 0);
        const auto laneX = (int) arrangement.xOfTick (std::as_const (song()).ppq * 2);
        rightClick (arrangement, { 100, arrangement.rowTop (0) + 12 }, "track menu");
        rightClick (arrangement, { laneX, arrangement.rowTop (0) + 12 }, "track menu of a lane");
        const int below = arrangement.rowTop (tracks) + 12;
        EXPECT_LT (below, arrangement.getHeight() - 40) << "no room below the tracks";
        rightClick (arrangement, { laneX, below }, "menu below the tracks");

        auto& markers = song().getActiveMarkers();
        markers.push_back ({ 0, "A" });
        rightClick (ruler, { laneX, ruler.getHeight() / 2 }, "ruler menu");
        rightClick (ruler, { (int) arrangement.xOfTick (0) + 2, ruler.getHeight() / 2 }, "marker menu");
        markers.pop_back();
        name = "song tab menu";
        timeline.getTabBar().showTabMenu (0);
        EXPECT_TRUE (pumpUntil ([&] { return shown == 6; }, 3000)) << "the song tab menu did not open";
        editor->answerPopupMenu = nullptr;
    }

    // The dialogs the Edit menu opens: quantize (through its test seam), add track, change
    // instrument and the instrument presets (the windows they launch).
    void visitDialogs (const MenuVisitor& onMenu, const ComponentVisitor& onPage)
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

        // Each dialog window that shows, then (`more`) the same window in a further state.
        const auto visitLaunched = [&] (const juce::String& name, const std::function<void (juce::Component&)>& more = {})
        {
            bool found = false;
            pumpUntil ([&]
            {
                for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
                    if (auto* window = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                    {
                        onPage (*window, name);
                        if (more)
                            more (*window);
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
        visitLaunched ("change instrument dialog", [&] (juce::Component& window)
        {
            // Its built-in sounds, the track's own marked as in use.
            juce::Button* tab = nullptr;
            forEachComponent (window, {}, [&tab] (juce::Component& c, const juce::String&)
            {
                if (c.getComponentID() == "builtInTab")
                    tab = dynamic_cast<juce::Button*> (&c);
            });
            ASSERT_NE (tab, nullptr) << "the change instrument dialog has no built-in tab";
            tab->triggerClick();
            EXPECT_TRUE (pumpUntil ([tab] { return (bool) tab->getProperties()["dialogTabActive"]; }, 3000));
            onPage (window, "change instrument dialog, built-in sounds");
        });
        // The instrument presets, each row with its category chip.
        editor->showTemplateManagementDialog();
        visitLaunched ("instrument presets dialog");
        visitWindows (onMenu, onPage);
        visitExportStates (onPage);
        editor->removeFromDesktop();
    }

    // The windows of their own the editor opens, each visited once it shows (they live until the
    // editor goes): the effect windows, the editor windows, the score window, the pop-outs, and the
    // file chooser of each road that asks for a file (closed as a user cancels it).
    void visitWindows (const MenuVisitor& onMenu, const ComponentVisitor& onPage)
    {
        std::set<juce::Component*> seen;
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i); window->isVisible())
                seen.insert (window);
        const auto visitOpened = [&] (const juce::String& name, const std::function<void()>& open)
        {
            open();
            juce::Array<juce::TopLevelWindow*> opened;
            pumpUntil ([&]
            {
                for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                    if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i); window->isVisible() && seen.count (window) == 0)
                        opened.addIfNotAlreadyThere (window);
                return ! opened.isEmpty();
            }, 3000);
            EXPECT_FALSE (opened.isEmpty()) << name << " did not open";
            for (auto* window : opened)
            {
                seen.insert (window);
                onPage (*window, name);
            }
        };

        auto& track = song().tracks[0];
        track.role = "drums";
        editor->selectTrack (0);
        auto& inspector = *editor->getInspector();
        for (const char* effect : { "eq", "compressor", "reverb", "delay" })
            visitOpened (juce::String (effect) + " window", [&] { inspector.openTrackEffectWindowById (effect); });
        visitOpened ("drum sequencer", [&] { editor->showDrumSequencer (0); });
        visitOpened ("falling-notes view", [&] { editor->showResponsivePianoRoll(); });
        visitOpened ("MIDI editor window", [&] { editor->showMidiEditorWindow (-1); });
        visitOpened ("MIDI reference generator", [&] { editor->showMidiReferenceGenerator(); });
        const auto video = appData.folder().getChildFile ("clip.mp4");
        video.replaceWithText ("a video the still player shows");
        dataNames.add (video.getFileName());
        editor->createVideoPreviewPlayer = [] { return std::make_unique<StillVideo>(); };
        visitOpened ("video preview", [&] { editor->showVideoPreview (video.getFullPathName()); });
        // A melody for the score to notate (the drum track is not notated): its status line then
        // counts parts, bars, notes and pages.
        if (song().tracks.size() > 1)
        {
            MidiClip melody;
            for (int i = 0; i < 8; ++i)
            {
                Note note;
                note.pitch = 60 + (i % 5);
                note.startTick = i * 480;
                note.durationTick = 480;
                melody.notes.push_back (note);
            }
            melody.lengthTick = 8 * 480;
            song().tracks[1].clips.push_back (melody);
        }
        visitOpened ("score window", [&]
        {
            // As the toolbar's Score button opens it: the window, then the song notated.
            if (auto* view = editor->showScoreWindow())
                view->refreshFromSong();
            // The engraved page, once the worker has laid it out.
            EXPECT_TRUE (pumpUntil ([&] { return editor->getScoreWindow() != nullptr && findDescendant<ScoreViewComponent> (*editor->getScoreWindow()) != nullptr
                                    && ! findDescendant<ScoreViewComponent> (*editor->getScoreWindow())->getPages().empty(); }, 20000))
                << "the score window notated nothing";
        });
        // The score window's export menu, as its button opens it.
        if (auto* score = editor->getScoreWindow() != nullptr ? findDescendant<ScoreViewComponent> (*editor->getScoreWindow()) : nullptr)
        {
            bool menuShown = false;
            score->exportMenuAnswer = [&] (const juce::PopupMenu& menu)
            {
                menuShown = true;
                onMenu (menu, "score export menu");
                return 0;
            };
            // The button is enabled once the engraving in progress has ended.
            EXPECT_TRUE (pumpUntil ([&] { return score->getExportButton().isEnabled(); }, 20000));
            score->getExportButton().triggerClick();
            pumpUntil ([&] { return menuShown; }, 3000);
            score->exportMenuAnswer = nullptr;
            EXPECT_TRUE (menuShown) << "the score window's export menu did not open";
        }
        visitOpened ("mixer pop-out", [&] { editor->showWorkspaceWindow (1); });
        visitOpened ("effects pop-out", [&] { editor->showWorkspaceWindow (2); });
        // Its master page, as the track column's "Master" row shows it.
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* effects = findDescendant<EffectsWorkspaceComponent> (*juce::TopLevelWindow::getTopLevelWindow (i)))
            {
                effects->showMaster = true;
                onPage (*effects, "effects pop-out, master page");
                effects->showMaster = false;
                break;
            }
        visitOpened ("editor panel pop-out", [&] { editor->toggleEditorPanelWindow(); });
        visitOpened ("AI assistant pop-out", [&] { editor->toggleAiPanelWindow(); });

        visitChooser ("open project chooser", [&] { editor->openProjectDialog(); }, seen, onPage);
        visitChooser ("save project chooser", [&] { editor->saveProjectAs(); }, seen, onPage);
        visitChooser ("import MIDI chooser", [&] { editor->importMidiFile(); }, seen, onPage);
        visitChooser ("import audio chooser", [&] { editor->importAudioFile(); }, seen, onPage);
        visitChooser ("import video chooser", [&] { editor->importVideoFile(); }, seen, onPage);
    }

    // The export panel in each of its states, on the roads a user takes: its audio and MIDI
    // formats, the chooser its Export button opens, the question before a file is replaced, a MIDI
    // export running and done, an audio export rendering and failing (its worker program is
    // missing), and one done with warnings (a song loud enough to clip), each with the box that
    // says so. The export worker is the program itself, in the language stored in the settings.
    void visitExportStates (const ComponentVisitor& onPage)
    {
        auto& dialog = editor->getExportDialogComponent();
        const auto folder = appData.folder().getChildFile ("exports");
        folder.createDirectory();
        const auto visitModal = [&] (const juce::String& name, auto isWanted, int answer)
        {
            juce::Component* shown = nullptr;
            pumpUntil ([&]
            {
                if (auto* modal = juce::Component::getCurrentlyModalComponent(); modal != nullptr && isWanted (*modal))
                    shown = modal;
                return shown != nullptr;
            }, 10000);
            EXPECT_NE (shown, nullptr) << name << " did not show";
            if (shown == nullptr)
                return;
            onPage (*shown, name);
            shown->exitModalState (answer);
            pumpUntil ([&] { return juce::Component::getCurrentlyModalComponent() != shown; }, 3000);
        };
        const auto isChooser = [] (juce::Component& c) { return dynamic_cast<juce::FileChooserDialogBox*> (&c) != nullptr; };
        const auto isAlert = [] (juce::Component& c) { return dynamic_cast<juce::AlertWindow*> (&c) != nullptr; };

        for (const bool midi : { false, true })
        {
            const juce::String kind (midi ? "MIDI" : "audio");
            midi ? editor->showMidiExport() : editor->showAudioExport();
            onPage (dialog, "export dialog, " + kind + " formats");
            dialog.exportButton.triggerClick();
            visitModal ("export " + kind + " chooser", isChooser, 0);
        }

        // A name chosen without its extension that, with it, names a file already there.
        folder.getChildFile ("take.mid").replaceWithText ("an earlier export");
        ExportDialogComponent::platform().chooseSaveFile = [folder] (const juce::String&, const juce::File&, const juce::String&,
                                                                      std::function<void (const juce::File&)> done)
        { done (folder.getChildFile ("take")); };
        dialog.exportButton.triggerClick();
        visitModal ("export replace question", isAlert, 0);
        // A name typed with another format's extension: the question that names the file written.
        ExportDialogComponent::platform().chooseSaveFile = [folder] (const juce::String&, const juce::File&, const juce::String&,
                                                                      std::function<void (const juce::File&)> done)
        { done (folder.getChildFile ("long.wav")); };
        dialog.exportButton.triggerClick();
        visitModal ("export extension question", isAlert, 0);
        ExportDialogComponent::platform() = {};

        dialog.startExport (folder.getChildFile ("song.mid"), true);
        EXPECT_TRUE (dialog.isExportRunning());
        onPage (dialog, "export dialog, MIDI export running");
        EXPECT_TRUE (pumpUntil ([&] { return ! dialog.isExportRunning(); }, 30000));
        for (int i = 0; i < dialog.recentBox.getNumItems(); ++i)
            dataNames.add (dialog.recentBox.getItemText (i)); // the user's exported files
        onPage (dialog, "export dialog, MIDI export done");

        setExportWorkerExecutable (folder.getChildFile ("no-such-worker"));
        editor->showAudioExport();
        dialog.startExport (folder.getChildFile ("song.wav"), true);
        EXPECT_TRUE (dialog.isExportRunning());
        onPage (dialog, "export dialog, audio rendering");
        visitModal ("export failed box", isAlert, 0);

        {
            juce::PropertiesFile settings (createSettingsFileOptions());
            settings.setValue ("ui.language", uiLanguageName (currentUiLanguage()));
            settings.saveIfNeeded();
        }
        setExportWorkerExecutable (juce::File (VELMORA_EXECUTABLE));
        auto& project = song();
        const auto masterVolume = project.masterVolume;
        project.masterVolume = 2.0f;
        for (size_t t = 0; t < juce::jmin<size_t> (2, project.tracks.size()); ++t)
        {
            MidiClip loud;
            for (const int pitch : { 48, 52, 55, 60, 64, 67 })
            {
                Note note;
                note.pitch = pitch + (int) t;
                note.velocity = 127;
                note.durationTick = 1920;
                loud.notes.push_back (note);
            }
            loud.lengthTick = 1920;
            project.tracks[t].clips.push_back (loud);
        }
        editor->showAudioExport();
        dialog.startExport (folder.getChildFile ("loud.wav"), true);
        EXPECT_TRUE (pumpUntil ([&] { return ! dialog.isExportRunning(); }, 60000)) << "the loud song's export did not end";
        onPage (dialog, "export dialog, audio export done");
        visitModal ("export warnings box", isAlert, 0);
        project.masterVolume = masterVolume;
        setExportWorkerExecutable ({});
        editor->getExportDialogComponent().setVisible (false);
    }

    // A road that asks for a file and waits for the answer: the chooser it shows is visited from
    // the modal loop the road runs, then cancelled.
    void visitChooser (const juce::String& name, const std::function<void()>& road, std::set<juce::Component*>& seen,
                       const ComponentVisitor& onPage)
    {
        struct Look
        {
            std::function<void (juce::Component&)> visit;
            bool found = false;
            int tries = 0;
        };
        auto look = std::make_shared<Look>();
        look->visit = [&] (juce::Component& box) { seen.insert (&box); onPage (box, name); };
        auto step = std::make_shared<std::function<void()>>();
        *step = [look, weakStep = std::weak_ptr<std::function<void()>> (step)]
        {
            if (look->visit == nullptr)
                return;
            for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
                if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (juce::TopLevelWindow::getTopLevelWindow (i));
                    box != nullptr && box->isCurrentlyModal())
                {
                    look->visit (*box);
                    look->found = true;
                    box->exitModalState (0);
                    return;
                }
            if (++look->tries < 600)
                if (auto again = weakStep.lock())
                    juce::Timer::callAfterDelay (10, [again] { (*again)(); });
        };
        juce::MessageManager::callAsync ([step] { (*step)(); });
        road();
        look->visit = nullptr;
        EXPECT_TRUE (look->found) << name << " showed no file chooser";
    }

    juce::StringArray dataNames;
};
} // namespace velmora::test
