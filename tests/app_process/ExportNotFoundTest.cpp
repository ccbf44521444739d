// An audio export of the real program, through its export dialog and file chooser, of a song whose
// instrument plug-in lies outside the plug-in folders: the export stops with "Export Failed" in the
// interface language, and its answer says, in that language, that the track's instrument plug-in
// was not found, not that it failed as if it had crashed. Rows: no plug-in scanned at all, and
// another plug-in scanned in the one plug-in folder. The dialog shows the message the editor logs
// for the ended worker; the words are read from the translation table. Pictures:
// ui-snapshots/export-not-found-*.png.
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
#include <ostream>
#include <sys/wait.h>
#include <thread>

namespace export_not_found
{
using velmora::test::logSince;
using velmora::test::tableText;
using velmora::test::waitFor;
const auto run = velmora::test::commandOutput;

struct Row
{
    const char* name;
    UiLanguage language;
    const char* languageSetting;
    bool neighbour; // the plug-in folder holds another plug-in, which the start's scan lists
};

void PrintTo (const Row& row, std::ostream* out) { *out << row.name; }

class ExportNotFound : public ::testing::TestWithParam<Row>
{
};

TEST_P (ExportNotFound, AnInstrumentOutsideThePluginFoldersIsToldNotFoundInTheLanguage)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (std::system ("command -v xdotool > /dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    const auto& row = GetParam();

    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata");
    const auto home = scratch.folder().getChildFile ("home");
    const auto documents = home.getChildFile ("Documents");
    const auto tmp = scratch.folder().getChildFile ("tmp");
    const auto pluginFolder = scratch.folder().getChildFile ("plugins");
    const auto elsewhere = scratch.folder().getChildFile ("elsewhere");
    for (const auto& folder : { appData, documents, tmp, pluginFolder, elsewhere })
        ASSERT_TRUE (folder.createDirectory());
    // A whole instrument bundle, but beside the one plug-in folder rather than in it.
    const auto synth = elsewhere.getChildFile ("Velmora Test Synth.vst3");
    ASSERT_TRUE (juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Synth.vst3").copyDirectoryTo (synth));
    if (row.neighbour)
        ASSERT_TRUE (juce::File (VELMORA_FIXTURE_VST3_DIR).getChildFile ("Velmora Test Gain.vst3")
                         .copyDirectoryTo (pluginFolder.getChildFile ("Velmora Test Gain.vst3")));
    {
        const auto appDataText = appData.getFullPathName().toStdString();
        velmora::test::ScopedEnv target ("VELMORA_APPDATA", appDataText.c_str());
        juce::PropertiesFile settings (createSettingsFileOptions());
        settings.setValue ("ui.language", row.languageSetting);
        settings.setValue ("plugins.vstFolders", pluginFolder.getFullPathName());
        ASSERT_TRUE (settings.saveIfNeeded());
    }

    // One track of that instrument, with a bar of notes.
    const juce::String trackName = "Strings Outside";
    MusicInstrument outside;
    outside.kind = "vst3";
    outside.pluginId = synth.getFullPathName();
    const auto song = velmora::test::oneBarSong (trackName, outside);
    const auto songFile = scratch.folder().getChildFile ("outside.vlmx");
    ASSERT_TRUE (songFile.replaceWithText (song.toJsonText()));

    velmora::test::ScratchHomeEditor app ({ "--export-dialog-demo", songFile.getFullPathName().toStdString() }, appData, home, tmp,
                                          scratch.folder().getChildFile ("no-feed.json"));
    ASSERT_TRUE (app.windows.isConnected());
    ASSERT_GT (app.pid, 0);
    const auto stop = [&app] (const std::string& why) { return app.stop (why); };
    if (! app.opened())
        FAIL() << stop ("the song did not open");
    const auto& window = app.window;
    const auto& log = app.log;

    const auto shownOf = [&app] (const juce::String& title) { return app.shownOf (title); };
    // The open tells that the track's instrument is not installed (after the start's scan, when
    // there is one); that notice is answered first.
    const auto problemTitle = tableText ("Instrument problem", row.language);
    waitFor ([&] { return ! shownOf (problemTitle).isEmpty(); }, row.neighbour ? 60000 : 10000);
    if (row.neighbour)
        ASSERT_TRUE (appData.getChildFile ("plugin-list.xml").loadFileAsString().contains ("Velmora Test Gain"))
            << stop ("the start's scan did not list the plug-in folder's own plug-in");
    velmora::test::saveScreen (juce::String ("export-not-found-") + row.name + "-opened.png");
    for (int attempt = 0; attempt < 3 && ! shownOf (problemTitle).isEmpty(); ++attempt)
    {
        for (const auto& id : shownOf (problemTitle))
            run ("xdotool windowfocus --sync " + id + " key Return");
        waitFor ([&] { return shownOf (problemTitle).isEmpty(); }, 3000);
    }
    if (! shownOf (problemTitle).isEmpty())
        FAIL() << stop ("the open's notice \"" + problemTitle.toStdString() + "\" does not close");

    // "Export" at the right of the dialog's footer (the dialog lies centred on the window's
    // content), then Return in the chooser's name field, its Save.
    // The dialog's own window goes by the chooser's title too: the chooser is the new one.
    const auto chooserTitle = tableText ("Export Audio", row.language);
    const auto earlier = shownOf (chooserTitle);
    juce::String chooser;
    const auto newChooser = [&]
    {
        for (const auto& id : shownOf (chooserTitle))
            if (! earlier.contains (id))
                chooser = id;
        return chooser.isNotEmpty();
    };
    for (int attempt = 0; attempt < 5 && chooser.isEmpty(); ++attempt)
    {
        run ("xdotool mousemove " + juce::String (window.x + 920) + " " + juce::String (window.y + 728) + " click 1");
        waitFor (newChooser, 5000);
    }
    if (chooser.isEmpty())
        FAIL() << stop ("no file chooser \"" + chooserTitle.toStdString() + "\"");
    const auto logBefore = log.getSize();
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    run ("xdotool windowfocus --sync " + chooser + " key Return");

    const auto failedTitle = tableText ("Export Failed", row.language);
    EXPECT_TRUE (waitFor ([&] { return ! shownOf (failedTitle).isEmpty(); }, 60000)) << "no \"" << failedTitle << "\" message";
    velmora::test::saveScreen (juce::String ("export-not-found-") + row.name + ".png");
    const auto logged = logSince (log, logBefore);
    const auto answer = logged.fromFirstOccurrenceOf ("Export: the export worker failed (", false, false).upToFirstOccurrenceOf ("\n", false, false);
    const auto expected = tableText ("Instrument plugin not found for track '", row.language) + trackName
                        + tableText ("'; it is not installed in a plug-in folder. The export was stopped without substituting another instrument.",
                                     row.language);
    EXPECT_TRUE (answer.contains (expected)) << "the answer: " << answer << "\nexpected: " << expected << "\nlog:\n" << logged;
    EXPECT_FALSE (answer.contains (tableText ("Instrument plugin failed during export for track '", row.language))) << answer;
    // Nothing was written in its place.
    EXPECT_TRUE (documents.findChildFiles (juce::File::findFiles, false, "*.wav").isEmpty());

    for (const auto& id : shownOf (failedTitle))
        run ("xdotool windowfocus --sync " + id + " key Return");
    EXPECT_EQ (app.quit (10000), 0);
}

INSTANTIATE_TEST_SUITE_P (Languages, ExportNotFound,
                          ::testing::Values (Row { "GermanNothingScanned", UiLanguage::German, "German", false },
                                             Row { "KoreanBesideAScannedPlugin", UiLanguage::Korean, "Korean", true }),
                          [] (const ::testing::TestParamInfo<Row>& info) { return std::string (info.param.name); });
} // namespace export_not_found
