#include "selftest/ProjectHomeSmoke.h"

#include "app/ui/ProjectHomeComponent.h"
#include "audio/AudioEngine.h"
#include "audio/TransportState.h"
#include "core/AppData.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "export/ProjectBackupManager.h"
#include "export/dialog/ExportDialogComponent.h"
#include "model/MusicProject.h"
#include "editors/TimelineComponent.h"
#include "i18n/UiTextTable.h"
#include "model/ProjectManager.h"
#include "selftest/PictureContent.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/SelfTestSupport.h"

#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <typeinfo>
#include <vector>

namespace
{
const char* const homeFixtureNames[] { "Orchestral Sketch", "Piano Study", "Cinematic Theme", "String Quartet" };

void pumpHome (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

// Pumps 20 ms at a time until the condition holds, for at most 5 s; returns the condition.
bool waitForHome (const std::function<bool()>& condition)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (! condition() && juce::Time::getMillisecondCounterHiRes() - start < 5000.0)
        pumpHome (20);
    return condition();
}

const char* const homeTexts[] {
    "Projects", "Resume", "New project", "Start with an empty project", "Open file", "Recent projects",
    "Resume the previous project on startup", "File unavailable", "No previous project", "Your projects will appear here",
    "Recovered session", "Recovered from autosave", "Unsaved changes", "Resuming your project...",
    "Could not resume. Choose another project below.", "Projects / Recent", "Close (Esc)",
};

const char* const languageNames[] { "English", "Japanese", "ChineseSimplified", "Korean", "Spanish", "French", "German",
                                    "Portuguese", "Russian", "ChineseTraditional" };

class ProjectHomeRun
{
public:
    explicit ProjectHomeRun (const juce::File& folderToUse) : folder (folderToUse) {}

    bool run()
    {
        editor = std::make_unique<MainComponent> (false);
        editor->setVisible (true);
        pumpHome (30);
        editor->getTransport().setPositionTicks (120);
        editor->getTransport().play();

        exportGroup();
        homeGroup();
        listInputGroup();
        openingGroup();
        recoveryGroup();
        languageGroup();

        editor.reset();
        return allPassed;
    }

private:
    void check (const juce::String& label, bool passed) { printSmokeCheck (label, passed, allPassed); }

    bool playing() const { return editor->getTransport().playState.load() == 1; }

    bool clean()
    {
        editor->capturePluginStatesIntoProject();
        return ! editor->projectMarkedUnsaved
               && ! editor->getBackupManager().hasChangesSinceBackup (std::as_const (editor->getProject()));
    }

    ProjectHomeComponent* home() const { return editor->getProjectHome(); }

    bool saveHomeScreenshot (const juce::String& name)
    {
        if (home() == nullptr)
            return false;
        return saveHomePicture (*home(), *home(), name, 1.0f);
    }

    // Writes the picture of a component that shows the home page and reads it back: the page must
    // show its "Projects" heading in the band between the title bar and the cards, the "Recent
    // projects" heading left of the open button, its buttons and each recent row in view, all at
    // the places the page's children hold.
    bool saveHomePicture (juce::Component& pictured, ProjectHomeComponent& page, const juce::String& name, float scale)
    {
        const auto file = folder.getChildFile (name);
        if (! saveComponentSnapshotPng (pictured, file, scale))
            return false;

        const auto origin = boundsWithin (pictured, page).getPosition();
        const auto& resume = page.getResumeButton();
        const auto& create = page.getNewProjectButton();
        const auto& open = page.getOpenFileButton();
        const auto& viewport = page.getRecentViewport();
        const int bandTop = (page.getCloseButton().getBottom() + resume.getY()) / 2;
        std::vector<PictureArea> areas {
            { "heading 'Projects'", juce::Rectangle<int>::leftTopRightBottom (resume.getX(), bandTop, create.getRight(), resume.getY()) + origin },
            { "heading 'Recent projects'",
              juce::Rectangle<int>::leftTopRightBottom (resume.getX(), create.getBottom(), open.getX(), viewport.getY()) + origin },
        };
        for (const auto* control : { (const juce::Component*) &resume, (const juce::Component*) &create, (const juce::Component*) &open,
                                     (const juce::Component*) &page.getAutoResumeToggle() })
            areas.push_back ({ "control '" + control->getComponentID() + "'", boundsWithin (pictured, *control) });
        for (const auto& row : page.getRecentRows())
        {
            const auto box = boundsWithin (pictured, *row).getIntersection (boundsWithin (pictured, viewport));
            if (! box.isEmpty())
                areas.push_back ({ "recent row '" + row->getButtonText() + "'", box });
        }

        const auto blank = describeBlankAreas (file, pictured, areas);
        if (blank.isNotEmpty())
            std::cout << name << ": " << blank << std::endl;
        return blank.isEmpty();
    }

    // An editor picture shows the editor's controls, each in its own box.
    bool saveEditorPicture (juce::Component& pictured, const juce::String& name)
    {
        const auto file = folder.getChildFile (name);
        if (! saveComponentSnapshotPng (pictured, file))
            return false;
        const auto blank = describeBlankControls (file, pictured, 5);
        if (blank.isNotEmpty())
            std::cout << name << ": " << blank << std::endl;
        return blank.isEmpty();
    }

    void exportGroup()
    {
        auto& transport = editor->getTransport();
        auto& dialog = editor->getExportDialogComponent();

        dialog.openForAudio();
        check ("audio export dialog stops active playback before file selection", ! playing());
        auto* rate = dynamic_cast<juce::ComboBox*> (dialog.findChildWithID ("exportSampleRate"));
        check ("export defaults to current playback sample rate", rate != nullptr && rate->getSelectedId() == 4);
        dialog.cancelExport();
        check ("cancelled export dialog leaves playback stopped", ! playing());

        transport.play();
        dialog.openForMidi();
        check ("MIDI export dialog stops active playback", ! playing());
        dialog.cancelExport();

        auto& engine = editor->getAudioEngine();
        engine.setProcessingSuspended (true);
        transport.play();
        const int kept = transport.positionTicks.load();
        juce::AudioBuffer<float> buffer (2, 512);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (channel), 1.0f, 512);
        float* outputs[2] = { buffer.getWritePointer (0), buffer.getWritePointer (1) };
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, 512, juce::AudioIODeviceCallbackContext {});
        check ("export suspension silences callback and parks transport",
               buffer.getMagnitude (0, 512) == 0.0f && transport.positionTicks.load() == kept);
        engine.setProcessingSuspended (false);
        transport.stop();
    }

    std::vector<RecentProjectEntry> fixtureEntries() const
    {
        std::vector<RecentProjectEntry> entries;
        for (const auto* name : homeFixtureNames)
        {
            auto entry = makeRecentProjectEntry (folder.getChildFile (juce::String (name) + ".vlmx"));
            entry.caption = "Music / Velmora";
            entry.modified = entries.empty() ? juce::String (juce::CharPointer_UTF8 ("\xe4\xbb\x8a\xe6\x97\xa5 14:32"))
                                             : juce::String (juce::CharPointer_UTF8 ("\xe6\x98\xa8\xe6\x97\xa5 21:08"));
            entries.push_back (entry);
        }
        return entries;
    }

    juce::File firstFixture() const { return folder.getChildFile (juce::String (homeFixtureNames[0]) + ".vlmx"); }

    void homeGroup()
    {
        editor->getProjectManager().clearRecentFiles();
        editor->showProjectHome();
        if (home() != nullptr && home()->onAutoResumeChanged)
            home()->onAutoResumeChanged (false);
        check ("untouched startup is clean", clean());

        editor->setSize (1588, 992);
        editor->showProjectHome();
        check ("empty home visible", home() != nullptr && home()->isVisible());
        check ("empty home screenshot", saveHomeScreenshot ("home-empty.png"));

        for (const auto* name : homeFixtureNames)
            check ("fixture saved", writeSmokeTextFile (folder.getChildFile (juce::String (name) + ".vlmx"), MusicProject().toJsonText()));

        if (home() != nullptr)
            home()->update (fixtureEntries(), firstFixture(), true);
        check ("home reference size screenshot", saveHomeScreenshot ("home-recent.png"));

        {
            const auto language = setCurrentUiLanguage (UiLanguage::Japanese);
            auto approved = std::make_unique<ProjectHomeComponent>();
            approved->setSize (1568, 957);
            const char* const recovered[][2] { { "Recovery-1789194738870", "15:32" }, { "Recovery-1789193216956", "15:06" },
                                                { "Recovery-1789186751512", "13:19" }, { "Recovery-1789190294351", "14:18" },
                                                { "Recovery-1789189345634", "14:02" } };
            auto entries = fixtureEntries();
            entries.push_back (entries.back());
            for (size_t i = 0; i < entries.size(); ++i)
            {
                entries[i].name = recovered[i][0];
                entries[i].caption = uiText ("Recovered from autosave", "\xe8\x87\xaa\xe5\x8b\x95\xe4\xbf\x9d\xe5\xad\x98\xe3\x81\x8b\xe3\x82\x89\xe5\xbe\xa9\xe5\x85\x83");
                entries[i].modified = juce::String ("2026/09/12 ") + recovered[i][1];
            }
            approved->update (entries, firstFixture(), false);
            check ("approved home screenshot", saveHomePicture (*approved, *approved, "home-approved.png", 2.0f));
            auto* resume = approved->findChildWithID ("resume");
            check ("resume card has no nested button", resume != nullptr && resume->getNumChildComponents() == 0);
            setCurrentUiLanguage (language);
        }

        check ("home is an opaque full-size startup screen",
               home() != nullptr && home()->isOpaque() && home()->getBounds() == editor->getLocalBounds());
        check ("full overlay screenshot", home() != nullptr && saveHomePicture (*editor, *home(), "home-overlay.png", 2.0f));
        editor->setSize (1000, 680);
        check ("home compact screenshot", saveHomeScreenshot ("home-compact.png"));
    }

    // The wheel event at (10, 10) of the row, sent to the target in its own coordinates.
    static void wheel (juce::Component& row, juce::Component& target, float deltaX, float deltaY)
    {
        const juce::Point<float> at (10.0f, 10.0f);
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      &row, &row, now, at, now, 0, false);
        juce::MouseWheelDetails details {};
        details.deltaX = deltaX;
        details.deltaY = deltaY;
        target.mouseWheelMove (event.getEventRelativeTo (&target), details);
    }

    void listInputGroup()
    {
        auto* page = home();
        if (page != nullptr)
        {
            std::vector<RecentProjectEntry> entries;
            const auto fixtures = fixtureEntries();
            for (int i = 0; i < 28; ++i)
                entries.push_back (fixtures[(size_t) (i % 4)]);
            page->update (entries, firstFixture(), false);
        }
        auto* viewport = page != nullptr ? dynamic_cast<juce::Viewport*> (page->findChildWithID ("recentProjects")) : nullptr;
        check ("long recent list has scrollbar", viewport != nullptr && viewport->getVerticalScrollBar().isVisible());

        auto* list = viewport != nullptr ? viewport->getViewedComponent() : nullptr;
        if (list == nullptr || list->getNumChildComponents() == 0)
            return;
        auto& row = *list->getChildComponent (0);
        const auto top = [viewport] { return viewport->getViewPositionY(); };
        const auto home00 = [viewport] { viewport->setViewPosition (0, 0); };

        auto* hit = editor->getComponentAt (editor->getLocalPoint (&row, juce::Point<int> (10, 10)));
        check ("visible project row receives pointer input", hit == &row);
        if (hit != &row)
            std::cout << "Hit component: " << (hit != nullptr ? typeid (*hit).name() : "null") << std::endl;

        wheel (row, row, 0.0f, -0.5f);
        check ("wheel over saved project scrolls list", top() > 0);
        home00();
        wheel (row, row, -0.5f, 0.0f);
        check ("tilt wheel over saved project scrolls vertical list", top() > 0);
        home00();
        wheel (row, row, 0.5f, 0.0f);
        check ("wheel at first project stays at start without propagation", top() == 0);
        home00();

        auto* resume = page->findChildWithID ("resume");
        auto* resumeHit = resume != nullptr ? editor->getComponentAt (editor->getLocalPoint (resume, juce::Point<int> (10, 10))) : nullptr;
        check ("resume card receives pointer input", resume != nullptr && resumeHit == resume);
        if (resumeHit != nullptr)
            wheel (row, *resumeHit, 0.0f, -0.5f);
        check ("wheel over resume card scrolls without keyboard focus", top() > 0);
        home00();

        auto* marginHit = editor->getComponentAt (juce::Point<int> (2, 2));
        check ("startup margin receives pointer input", marginHit == page);
        if (marginHit != nullptr)
            wheel (row, *marginHit, 0.0f, -0.5f);
        check ("wheel over overlay margin scrolls list", top() > 0);

        const int kept = top();
        editor->resized();
        check ("layout preserves scroll position", top() == kept);

        viewport->getVerticalScrollBar().setCurrentRangeStart (100000.0, juce::sendNotificationSync);
        check ("scrollbar reaches final project",
               viewport->getViewArea().getBottom() == list->getHeight());
        check ("scrolled list screenshot", saveHomeScreenshot ("home-scrolled.png"));

        page->update (fixtureEntries(), firstFixture(), false);
    }


    bool noCurrentFile() const { return ! editor->getProjectFile().existsAsFile(); }
    bool homeShown (const MainComponent& owner) const { return owner.getProjectHome() != nullptr && owner.getProjectHome()->isVisible(); }

    void openingGroup()
    {
        const auto second = folder.getChildFile (juce::String (homeFixtureNames[1]) + ".vlmx");
        // The editor refuses to open a file while a load or a processor rebuild runs.
        waitForHome ([this] { return ! editor->isProjectLoadInProgress() && ! editor->isRebuildPending(); });
        if (home() != nullptr && home()->onOpenProject)
            home()->onOpenProject (second);
        waitForHome ([&] { return editor->getProjectFile() == second && ! homeShown (*editor); });
        check ("recent opens exact path without chooser", editor->getProjectFile() == second && ! homeShown (*editor));
        check ("selection removes startup screen from editor tree", home() == nullptr || home()->getParentComponent() == nullptr);
        check ("selected project editor frame", saveEditorPicture (*editor, "editor-after-selection.png"));
        check ("opened project without edits is clean", clean());

        editor->showProjectHome();
        if (auto* button = home() != nullptr ? dynamic_cast<juce::Button*> (home()->findChildWithID ("new")) : nullptr)
            button->triggerClick();
        pumpHome (30);
        check ("new clears current file and closes home", noCurrentFile() && ! homeShown (*editor));
        const auto& song = std::as_const (editor->getProject());
        check ("new has zero tracks and no stale selection",
               song.tracks.empty() && editor->getSelectedTrack() == -1 && editor->getSelectedClip() == -1);
        check ("new tab has no demo track references", song.tabs.size() == 1 && song.tabs[0].trackIndices.empty());
        check ("new project shell screenshot", saveEditorPicture (*editor, "new-project-shell.png"));
        auto* timeline = editor->getTimeline();
        check ("empty new timeline screenshot",
               timeline != nullptr && saveControlsPicture (*timeline, folder.getChildFile ("timeline-new-empty.png"), 2.0f, 2));
        check ("new project without edits is clean", clean());
    }

    void setAutoResume (bool enabled)
    {
        if (home() != nullptr && home()->onAutoResumeChanged)
            home()->onAutoResumeChanged (enabled);
    }

    void recoveryGroup()
    {
        const auto first = firstFixture();
        const auto second = folder.getChildFile (juce::String (homeFixtureNames[1]) + ".vlmx");
        auto& recent = editor->getProjectManager();

        editor->restoreStartupSession (first);
        pumpHome (700);
        check ("home stays visible with recovery available", homeShown (*editor) && ! editor->projectMarkedUnsaved);
        check ("unopened recovery does not prompt for saving", clean());

        setAutoResume (true);
        recent.clearRecentFiles();
        recent.addRecentFile (second);
        editor->restoreStartupSession ({});
        pumpHome (700);
        check ("startup automatically resumes recent", editor->getProjectFile() == second && ! homeShown (*editor));

        editor->newProject();
        pumpHome (30);
        setAutoResume (false);
        editor->restoreStartupSession ({});
        editor->hideProjectHome();
        pumpHome (500);
        check ("auto-resume opt-out leaves project unopened", noCurrentFile());

        setAutoResume (true);
        editor->restoreStartupSession (first);
        pumpHome (700);
        check ("recovery resumes without disposable save destination", noCurrentFile() && editor->projectMarkedUnsaved);
        check ("loaded recovery is already persisted", editor->projectGeneration == editor->lastRecoverySaveGeneration);

        editor->crashRecoveryEnabled = true;
        editor->lastEditTimeMs = 0.0;
        editor->lastRecoverySaveTimeMs = 0.0;
        editor->autosaveCrashRecovery();
        check ("idle recovery load needs no new write", editor->lastRecoverySaveTimeMs == 0.0);
        editor->markProjectEdited();
        check ("first edit after load is not skipped", editor->projectGeneration != editor->lastRecoverySaveGeneration);
        editor->crashRecoveryEnabled = false;

        check ("recovery original retained", first.existsAsFile());
        const auto kept = editor->startupRecoveryFile;
        check ("recovery retained in persistent history",
               kept.existsAsFile() && kept != first && recent.getRecentFiles().contains (kept.getFullPathName()));

        editor->projectMarkedUnsaved = false;
        {
            juce::PropertiesFile settings (createSettingsFileOptions());
            settings.removeValue ("project.autoResume");
            settings.removeValue ("project.autoResumeExplicit");
            settings.saveIfNeeded();
        }
        {
            auto another = std::make_unique<MainComponent> (false);
            another->getProjectManager().clearRecentFiles();
            another->getProjectManager().addRecentFile (second);
            another->restoreStartupSession ({});
            const auto resumed = [&] { return another->getProjectFile() == second && ! homeShown (*another); };
            waitForHome (resumed);
            check ("missing auto-resume setting resumes recent by default", resumed());
            juce::PropertiesFile settings (createSettingsFileOptions());
            settings.setValue ("project.autoResumeExplicit", true);
            settings.saveIfNeeded();
        }
    }

    void languageGroup()
    {
        const auto remembered = currentUiLanguage();
        for (int n = 1; n <= 10; ++n)
        {
            const auto language = static_cast<UiLanguage> (n);
            setCurrentUiLanguage (language);
            auto page = std::make_unique<ProjectHomeComponent>();
            page->setSize (1100, 730);
            std::vector<RecentProjectEntry> entries;
            for (const auto* name : homeFixtureNames)
                entries.push_back (makeRecentProjectEntry (folder.getChildFile (juce::String (name) + ".vlmx")));
            page->update (entries, firstFixture(), true);
            check ("home locale catalog complete",
                   isHomeCatalogComplete (language, velmora::i18n::uiTextRows, velmora::i18n::uiTextRowCount));
            check ("localized home screenshot",
                   saveHomePicture (*page, *page, "home-" + juce::String (languageNames[n - 1]) + ".png", 2.0f));
        }
        setCurrentUiLanguage (remembered);
    }

    const juce::File folder;
    std::unique_ptr<MainComponent> editor;
    bool allPassed = true;
};
} // namespace

bool isHomeCatalogComplete (UiLanguage language, const char* const rows[][velmora::i18n::uiTextColumnCount], int rowCount)
{
    if (language == UiLanguage::English)
        return true;
    const int column = (int) language - 1;
    if (column < 1 || column >= velmora::i18n::uiTextColumnCount)
        return false;
    for (const auto* text : homeTexts)
    {
        bool translated = false;
        for (int r = 0; r < rowCount && ! translated; ++r)
            if (rows[r][0] != nullptr && std::strcmp (rows[r][0], text) == 0)
                translated = rows[r][column] != nullptr && *rows[r][column] != 0;
        if (! translated)
            return false;
    }
    return true;
}

bool runProjectHomeSmoke (const juce::File& folder)
{
    folder.createDirectory();
    return ProjectHomeRun (folder).run();
}
