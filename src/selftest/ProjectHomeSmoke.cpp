#include "selftest/ProjectHomeSmoke.h"

#include "app/ui/ProjectHomeComponent.h"
#include "audio/AudioEngine.h"
#include "audio/TransportState.h"
#include "core/Localisation.h"
#include "editor/MainComponent.h"
#include "export/ProjectBackupManager.h"
#include "export/dialog/ExportDialogComponent.h"
#include "model/MusicProject.h"
#include "model/ProjectManager.h"
#include "selftest/SmokeHarness.h"
#include "selftest/fixtures/SelfTestSupport.h"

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
        return saveComponentSnapshotPng (*home(), folder.getChildFile (name), 1.0f);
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
            check ("fixture saved", folder.getChildFile (juce::String (name) + ".vlmx").replaceWithText (MusicProject().toJsonText(),
                                                                                                          false, false, "\r\n"));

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
            check ("approved home screenshot", saveComponentSnapshotPng (*approved, folder.getChildFile ("home-approved.png")));
            auto* resume = approved->findChildWithID ("resume");
            check ("resume card has no nested button", resume != nullptr && resume->getNumChildComponents() == 0);
            setCurrentUiLanguage (language);
        }

        check ("home is an opaque full-size startup screen",
               home() != nullptr && home()->isOpaque() && home()->getBounds() == editor->getLocalBounds());
        check ("full overlay screenshot", saveComponentSnapshotPng (*editor, folder.getChildFile ("home-overlay.png")));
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

    const juce::File folder;
    std::unique_ptr<MainComponent> editor;
    bool allPassed = true;
};
} // namespace

bool runProjectHomeSmokeGroups (const juce::File& folder)
{
    folder.createDirectory();
    return ProjectHomeRun (folder).run();
}
