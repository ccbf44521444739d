// The MIDI export of the real program, through its export dialog and file chooser, in Chinese: the
// first tab's export is offered that tab's name; a MIDI file then imported into a new tab (Ctrl+I,
// "Add to New Tab") is offered the new tab's name, not the earlier export's, so that Return in the
// chooser writes "<new tab>.mid" beside the first export and asks nothing about replacing it.
// Pictures: ui-snapshots/export-offered-name-*.png.
#include "FourNoteMidi.h"
#include "ProgramRuns.h"
#include "ScratchHomeEditor.h"
#include "TableTexts.h"
#include "TestAppData.h"
#include "TopLevelWindows.h"

#include "core/AppData.h"
#include "model/MusicProject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>

namespace export_offered_name
{
using velmora::test::waitFor;
const auto run = velmora::test::commandOutput;

// The notes of a MIDI file's tracks (0 when it cannot be read).
int notesIn (const juce::File& file)
{
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in))
        return 0;
    int notes = 0;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
            notes += event->message.isNoteOn() ? 1 : 0;
    return notes;
}

TEST (ExportOfferedName, ATabImportedAfterAnotherTabsExportIsOfferedItsOwnName)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (std::system ("command -v xdotool > /dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    constexpr auto language = UiLanguage::ChineseSimplified;

    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata");
    const auto home = scratch.folder().getChildFile ("home");
    const auto documents = home.getChildFile ("Documents");
    const auto tmp = scratch.folder().getChildFile ("tmp");
    const auto midiFolder = scratch.folder().getChildFile ("midi");
    for (const auto& folder : { appData, documents, tmp, midiFolder })
        ASSERT_TRUE (folder.createDirectory());
    {
        const auto appDataText = appData.getFullPathName().toStdString();
        velmora::test::ScopedEnv target ("VELMORA_APPDATA", appDataText.c_str());
        juce::PropertiesFile settings (createSettingsFileOptions());
        settings.setValue ("ui.language", "ChineseSimplified");
        ASSERT_TRUE (settings.saveIfNeeded());
    }

    // The song's one tab: a track of 4 notes. The file to import: one track of 16 notes.
    const auto song = velmora::test::oneBarSong ("Piano", MusicInstrument::builtinSynth (0));
    const auto songFile = scratch.folder().getChildFile ("zh.vlmx");
    ASSERT_TRUE (songFile.replaceWithText (song.toJsonText()));
    const auto fugue = midiFolder.getChildFile ("Fugue_1.mid");
    ASSERT_TRUE (velmora::test::writeQuarterNotesMidi (fugue, 16, 460, 90));

    velmora::test::ScratchHomeEditor app ({ "--export-dialog-midi-demo", songFile.getFullPathName().toStdString() }, appData, home, tmp,
                                          scratch.folder().getChildFile ("no-feed.json"));
    ASSERT_TRUE (app.windows.isConnected());
    ASSERT_GT (app.pid, 0);
    const auto stop = [&app] (const std::string& why) { return app.stop (why); };
    if (! app.opened())
        FAIL() << stop ("the song did not open");
    const auto& window = app.window;

    const auto mainId = juce::String (window.id);
    const auto shownOf = [&app] (const juce::String& title) { return app.shownOf (title); };
    const auto clickAt = [&] (int x, int y) { run ("xdotool mousemove " + juce::String (window.x + x) + " " + juce::String (window.y + y) + " click 1"); };
    const auto exportTitle = velmora::test::tableText ("Export MIDI", language, true);
    // "Export" at the right of the MIDI dialog's footer, and Return in the new chooser's name field (its
    // Save) once it shows: the chooser's id, or empty.
    const auto exportByReturn = [&]
    {
        const auto earlier = shownOf (exportTitle);
        juce::String chooser;
        const auto newChooser = [&]
        {
            for (const auto& id : shownOf (exportTitle))
                if (! earlier.contains (id))
                    chooser = id;
            return chooser.isNotEmpty();
        };
        for (int attempt = 0; attempt < 5 && chooser.isEmpty(); ++attempt)
        {
            clickAt (920, 638);
            waitFor (newChooser, 5000);
        }
        if (chooser.isEmpty())
        {
            velmora::test::saveScreen ("export-offered-name-no-chooser.png");
            return chooser;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        velmora::test::saveScreen ("export-offered-name-chooser-" + juce::String (documents.getNumberOfChildFiles (juce::File::findFiles)) + ".png");
        run ("xdotool windowfocus --sync " + chooser + " key Return");
        return chooser;
    };

    // The first tab's export: offered "Tab 1".
    if (exportByReturn().isEmpty())
        FAIL() << stop ("no \"" + exportTitle.toStdString() + "\" chooser for the first tab");
    const auto first = documents.getChildFile ("Tab 1.mid");
    ASSERT_TRUE (waitFor ([&] { return notesIn (first) == 4; }, 20000)) << stop ("the first tab's export is not " + first.getFullPathName().toStdString());
    juce::MemoryBlock firstBytes;
    ASSERT_TRUE (first.loadFileAsData (firstBytes));
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    // The dialog's "Close".
    clickAt (794, 638);
    std::this_thread::sleep_for (std::chrono::milliseconds (800));

    // Ctrl+I, the file's full path typed into the chooser's name field, Return; "Add to New Tab".
    const auto importTitle = velmora::test::tableText ("Import MIDI File", language, true);
    const auto questionTitle = velmora::test::tableText ("Import MIDI", language, true);
    const auto doneTitle = velmora::test::tableText ("MIDI Imported", language, true);
    juce::String chooser;
    for (int attempt = 0; attempt < 3 && chooser.isEmpty(); ++attempt)
    {
        run ("xdotool windowfocus --sync " + mainId + " key ctrl+i");
        waitFor ([&] { return (chooser = shownOf (importTitle).joinIntoString (" ").upToFirstOccurrenceOf (" ", false, false)).isNotEmpty(); }, 5000);
    }
    if (chooser.isEmpty())
        FAIL() << stop ("no \"" + importTitle.toStdString() + "\" chooser");
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    juce::String question;
    for (int attempt = 0; attempt < 3 && question.isEmpty(); ++attempt)
    {
        run ("xdotool windowfocus --sync " + chooser + " key ctrl+a BackSpace");
        run ("xdotool type --delay 30 '" + fugue.getFullPathName() + "'");
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        run ("xdotool key Return");
        waitFor ([&] { return (question = shownOf (questionTitle).joinIntoString (" ").upToFirstOccurrenceOf (" ", false, false)).isNotEmpty(); }, 5000);
    }
    if (question.isEmpty())
        FAIL() << stop ("no \"" + questionTitle.toStdString() + "\" question");
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    velmora::test::saveScreen ("export-offered-name-import-question.png");
    // "Add to New Tab", the middle one of the question's three buttons.
    for (int attempt = 0; attempt < 3 && ! shownOf (questionTitle).isEmpty(); ++attempt)
    {
        const auto at = velmora::test::screenBoundsOf (question.toStdString());
        run ("xdotool mousemove " + juce::String (at.getX() + 226) + " " + juce::String (at.getY() + 174) + " click 1");
        waitFor ([&] { return shownOf (questionTitle).isEmpty(); }, 2000);
    }
    juce::String done;
    if (! waitFor ([&] { return (done = shownOf (doneTitle).joinIntoString (" ").upToFirstOccurrenceOf (" ", false, false)).isNotEmpty(); }, 10000))
        FAIL() << stop ("the import was not reported");
    run ("xdotool windowfocus --sync " + done + " key Return");
    waitFor ([&] { return shownOf (doneTitle).isEmpty(); }, 5000);
    std::this_thread::sleep_for (std::chrono::milliseconds (800));

    // The MIDI export again (File > Export MIDI): the new tab is offered "Fugue_1", so Return
    // writes that file and leaves the first export as it was.
    run ("xdotool windowfocus --sync " + mainId);
    clickAt (186, 70);
    std::this_thread::sleep_for (std::chrono::milliseconds (800));
    velmora::test::saveScreen ("export-offered-name-file-menu.png");
    clickAt (211, 480);
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    velmora::test::saveScreen ("export-offered-name-second-dialog.png");
    if (exportByReturn().isEmpty())
        FAIL() << stop ("no \"" + exportTitle.toStdString() + "\" chooser for the imported tab");
    const auto second = documents.getChildFile ("Fugue_1.mid");
    const bool written = waitFor ([&] { return notesIn (second) == 16; }, 20000);
    velmora::test::saveScreen ("export-offered-name-after-second.png");
    EXPECT_TRUE (written) << "Return in the imported tab's chooser did not write " << second.getFullPathName()
                          << "; the folder holds: " << documents.findChildFiles (juce::File::findFiles, false).size() << " files";
    juce::MemoryBlock firstNow;
    EXPECT_TRUE (first.loadFileAsData (firstNow) && firstNow == firstBytes) << "the first tab's export was written again";
    EXPECT_EQ (documents.getNumberOfChildFiles (juce::File::findFiles), 2);

    EXPECT_EQ (app.quit (10000), 0);
}
} // namespace export_offered_name
