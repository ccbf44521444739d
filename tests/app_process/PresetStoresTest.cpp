// The instrument presets and collections stores of the real program. A damaged
// instrument-templates.json is set aside whole as "instrument-templates.json.unreadable", logged,
// and the user is told once, in the interface language, where the copy is; the next start says
// nothing more. With the application-data folder on a full file system, a preset saved or an
// instrument added to a collection from a track's menu, and a preset renamed or deleted in the
// presets dialog, each say that it was not stored and why, nothing says saved, and the files stay
// byte for byte as they were.
#include "ProgramRuns.h"
#include "TableTexts.h"
#include "TestAppData.h"
#include "TopLevelWindows.h"

#include "core/AppData.h"
#include "core/JsonReader.h"
#include "model/MusicProject.h"
#include "model/VstCollectionStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

namespace preset_stores
{
using velmora::test::waitFor;
const auto run = velmora::test::commandOutput;

struct Damage
{
    const char* name;
    UiLanguage language;
    const char* languageSetting;
    juce::MemoryBlock bytes;
};

std::vector<Damage> damages()
{
    // A presets file cut in the middle of its second template, and one of binary bytes.
    const juce::String cut = "{\"version\": 2, \"templates\": [{\"name\": \"My Strings\", \"category\": \"strings\", "
                             "\"pluginFormat\": \"vst3\"}, {\"name\": \"My Pi";
    juce::MemoryBlock binary;
    for (int i = 0; i < 700; ++i)
        binary.append (std::array<char, 1> { (char) ((i * 151 + 7) & 0xff) }.data(), 1);
    return { { "CutJson", UiLanguage::English, "English", juce::MemoryBlock (cut.toRawUTF8(), cut.getNumBytesAsUTF8()) },
             { "BinaryBytes", UiLanguage::German, "German", binary } };
}

class DamagedPresetsFile : public ::testing::TestWithParam<size_t>
{
};

TEST_P (DamagedPresetsFile, IsSetAsideWholeLoggedAndToldOnce)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (std::system ("command -v xdotool > /dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed";
    const auto damage = damages()[GetParam()];

    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata");
    const auto home = scratch.folder().getChildFile ("home");
    const auto tmp = scratch.folder().getChildFile ("tmp");
    for (const auto& folder : { appData, home, tmp })
        ASSERT_TRUE (folder.createDirectory());
    const auto presets = appData.getChildFile ("instrument-templates.json");
    const auto kept = appData.getChildFile ("instrument-templates.json.unreadable");
    ASSERT_TRUE (presets.replaceWithData (damage.bytes.getData(), damage.bytes.getSize()));
    {
        const auto appDataText = appData.getFullPathName().toStdString();
        velmora::test::ScopedEnv target ("VELMORA_APPDATA", appDataText.c_str());
        juce::PropertiesFile settings (createSettingsFileOptions());
        settings.setValue ("ui.language", damage.languageSetting);
        ASSERT_TRUE (settings.saveIfNeeded());
    }
    const auto title = velmora::test::tableText ("Instrument Presets", damage.language);

    const auto homeText = home.getFullPathName().toStdString();
    const auto tmpText = tmp.getFullPathName().toStdString();
    const auto feedText = scratch.folder().getChildFile ("no-feed.json").getFullPathName().toStdString();
    const std::vector<std::pair<std::string, const char*>> environment { { "HOME", homeText.c_str() }, { "TMPDIR", tmpText.c_str() },
                                                                         { "XDG_CONFIG_HOME", nullptr },
                                                                         { "VELMORA_UPDATE_FEED", feedText.c_str() },
                                                                         { "VELMORA_NO_JACK", "1" } };
    const velmora::test::WindowManagerStandIn windows;
    ASSERT_TRUE (windows.isConnected());
    const auto log = appData.getChildFile ("velmora.log");

    // The shown windows of that title other than the main window.
    velmora::test::TopLevelWindow window;
    const auto notices = [&title, &window] (pid_t pid)
    {
        auto ids = juce::StringArray::fromLines (
            run ("xdotool search --onlyvisible --pid " + juce::String (pid) + " --name '^" + title + "$'"));
        ids.removeEmptyStrings();
        ids.removeString (juce::String (window.id));
        return ids;
    };

    for (int start = 1; start <= 2; ++start)
    {
        SCOPED_TRACE ("start " + std::to_string (start));
        const pid_t editor = velmora::test::startVelmora ({}, appData, environment);
        ASSERT_GT (editor, 0);
        window = {};
        if (! waitFor ([&] { return (window = windows.findShownWindowOf (editor)).id != 0 && window.width == 1400; }, 60000))
        {
            ::kill (editor, SIGKILL);
            ::waitpid (editor, nullptr, 0);
            FAIL() << "no main window:\n" << log.loadFileAsString().getLastCharacters (2000);
        }
        if (start == 1)
        {
            EXPECT_TRUE (waitFor ([&] { return notices (editor).size() == 1; }, 10000)) << "the user was not told about the set-aside file";
            velmora::test::saveScreen (juce::String ("presets-set-aside-") + damage.name + ".png");
            // Answered, it does not come back.
            for (const auto& id : notices (editor))
                run ("xdotool windowfocus --sync " + id + " key Return");
            EXPECT_TRUE (waitFor ([&] { return notices (editor).isEmpty(); }, 5000));
            std::this_thread::sleep_for (std::chrono::milliseconds (2000));
            EXPECT_TRUE (notices (editor).isEmpty()) << "told a second time";
        }
        else
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (4000));
            EXPECT_TRUE (notices (editor).isEmpty()) << "the next start told about the set-aside file again";
        }
        ::kill (editor, SIGTERM);
        EXPECT_EQ (velmora::test::exitStatusWithin (editor, 10000), 0);

        // The damaged bytes, whole, under the set-aside name; the store holds the nine defaults.
        juce::MemoryBlock keptBytes;
        EXPECT_TRUE (kept.loadFileAsData (keptBytes));
        EXPECT_TRUE (keptBytes == damage.bytes) << kept.getSize() << " bytes kept of " << damage.bytes.getSize();
        EXPECT_FALSE (appData.getChildFile ("instrument-templates.json.unreadable.2").exists());
        const auto stored = JsonReader::parseFile (presets, 1 << 20).value;
        ASSERT_NE (stored["templates"].getArray(), nullptr) << presets.loadFileAsString();
        EXPECT_EQ (stored["templates"].getArray()->size(), 9);
    }
    // Over both starts: the set-aside and the notice logged once each.
    const auto text = log.loadFileAsString();
    const auto count = [&text] (const juce::String& needle)
    {
        int found = 0;
        for (int at = text.indexOf (needle); at >= 0; at = text.indexOf (at + 1, needle))
            ++found;
        return found;
    };
    EXPECT_EQ (count ("[Templates] instrument-templates.json could not be read ("), 1) << text.getLastCharacters (3000);
    EXPECT_EQ (count ("; kept as instrument-templates.json.unreadable"), 1);
    EXPECT_EQ (count ("[Templates] The user is told that the presets file was set aside as " + kept.getFullPathName()), 1);
}

INSTANTIATE_TEST_SUITE_P (Damages, DamagedPresetsFile, ::testing::Values ((size_t) 0, (size_t) 1),
                          [] (const ::testing::TestParamInfo<size_t>& info) { return std::string (damages()[info.param].name); });
// A small tmpfs over a folder, in a mount namespace of this test's own (so that it goes with the
// test's process and nobody else sees it); unmounted again at the end.
class FullFileSystem
{
public:
    explicit FullFileSystem (const juce::File& folderIn) : folder (folderIn)
    {
        if (::unshare (CLONE_NEWNS) != 0)
            why = std::string ("no mount namespace of its own: ") + std::strerror (errno);
        else if (::mount ("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            why = std::string ("mounts not private: ") + std::strerror (errno);
        else if (::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=2m,mode=0700") != 0)
            why = std::string ("no tmpfs: ") + std::strerror (errno);
        else
            mounted = true;
    }
    ~FullFileSystem()
    {
        if (mounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    // Takes every free block with a filler file; true once a write failed for want of space.
    bool fill() const
    {
        const int fd = ::open (folder.getChildFile ("filler").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            return false;
        char block[4096] = {};
        ssize_t written = 0;
        while ((written = ::write (fd, block, sizeof (block))) > 0)
        {
        }
        const bool full = written < 0 && errno == ENOSPC;
        ::close (fd);
        return full;
    }

    juce::File folder;
    bool mounted = false;
    std::string why;
};

TEST (PresetWriteFailure, EveryPresetRoadOnAFullDiskSaysNotStoredAndWhyAndKeepsTheFiles)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs a display (run under xvfb-run)";
    if (std::system ("command -v xdotool > /dev/null") != 0)
        GTEST_SKIP() << "xdotool is not installed";

    velmora::test::ScopedAppData scratch;
    const auto appData = scratch.folder().getChildFile ("appdata");
    const auto home = scratch.folder().getChildFile ("home");
    const auto tmp = scratch.folder().getChildFile ("tmp");
    for (const auto& folder : { appData, home, tmp })
        ASSERT_TRUE (folder.createDirectory());
    const FullFileSystem disk (appData);
    if (! disk.mounted)
        GTEST_SKIP() << disk.why;

    // The stores as a user left them, the interface in Korean; the log with room kept for it
    // (reserved blocks need no free space), then the rest of the file system filled.
    const auto presets = appData.getChildFile ("instrument-templates.json");
    const auto collections = appData.getChildFile ("vst-collections.json");
    ASSERT_TRUE (presets.replaceWithText ("{\"version\": 2, \"templates\": [{\"name\": \"My Strings\", \"category\": \"strings\", "
                                          "\"pluginFormat\": \"builtin_synth\", \"pluginProgramName\": \"Built-in Synth\", "
                                          "\"pluginProgramIndex\": 48}]}\n"));
    {
        const auto appDataText = appData.getFullPathName().toStdString();
        velmora::test::ScopedEnv target ("VELMORA_APPDATA", appDataText.c_str());
        juce::PropertiesFile settings (createSettingsFileOptions());
        settings.setValue ("ui.language", "Korean");
        ASSERT_TRUE (settings.saveIfNeeded());
        VstCollectionStore store;
        store.getOrCreateCollection ("Favourites");
        ASSERT_TRUE (collections.existsAsFile());
    }
    const auto log = appData.getChildFile ("velmora.log");
    {
        const int fd = ::open (log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE (fd, 0);
        ASSERT_EQ (::fallocate (fd, FALLOC_FL_KEEP_SIZE, 0, 1 << 20), 0) << std::strerror (errno);
        ::close (fd);
    }
    ASSERT_TRUE (disk.fill());
    juce::MemoryBlock presetsBefore, collectionsBefore;
    ASSERT_TRUE (presets.loadFileAsData (presetsBefore));
    ASSERT_TRUE (collections.loadFileAsData (collectionsBefore));

    // A song of built-in instruments, outside the full file system.
    const auto songFile = scratch.folder().getChildFile ("song.vlmx");
    ASSERT_TRUE (songFile.replaceWithText (MusicProject().toJsonText()));

    const auto homeText = home.getFullPathName().toStdString();
    const auto tmpText = tmp.getFullPathName().toStdString();
    const auto feedText = scratch.folder().getChildFile ("no-feed.json").getFullPathName().toStdString();
    const velmora::test::WindowManagerStandIn windows;
    ASSERT_TRUE (windows.isConnected());
    const pid_t editor = velmora::test::startVelmora ({ songFile.getFullPathName().toStdString() }, appData,
                                                      { { "HOME", homeText.c_str() }, { "TMPDIR", tmpText.c_str() },
                                                        { "XDG_CONFIG_HOME", nullptr }, { "VELMORA_UPDATE_FEED", feedText.c_str() },
                                                        { "VELMORA_NO_JACK", "1" } });
    ASSERT_GT (editor, 0);
    const auto stop = [&] (const std::string& why)
    {
        ::kill (editor, SIGKILL);
        ::waitpid (editor, nullptr, 0);
        return why + "\nlog:\n" + log.loadFileAsString().getLastCharacters (2000).toStdString();
    };
    velmora::test::TopLevelWindow window;
    if (! waitFor ([&] { return (window = windows.findShownWindowOf (editor)).id != 0 && window.width == 1400; }, 60000)
        || ! waitFor ([&] { return log.loadFileAsString().contains ("Project load total ms"); }, 60000))
        FAIL() << stop ("the song did not open");
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));

    // The shown windows of that title, other than those already known under another one (the X
    // search also lists a window whose child has the title).
    juce::StringArray known;
    const auto shownOf = [&] (const juce::String& title)
    {
        auto ids = juce::StringArray::fromLines (run ("xdotool search --onlyvisible --pid " + juce::String (editor) + " --name '^" + title + "$'"));
        ids.removeEmptyStrings();
        ids.removeString (juce::String (window.id));
        for (const auto& id : known)
            ids.removeString (id);
        return ids;
    };
    const auto notStored = velmora::test::tableText ("Not Stored", UiLanguage::Korean);
    // Where the toast of a save would show: the top middle of the window, below its title bar.
    const auto toastArea = [&] { return velmora::test::screenPixels (window.x + 440, window.y + 118, 520, 44); };
    const auto changedShare = [] (const std::vector<unsigned long>& a, const std::vector<unsigned long>& b)
    {
        if (a.empty() || a.size() != b.size())
            return 1.0;
        // A shade over the window while a message is up is no toast: only a clear change counts.
        int changed = 0;
        for (size_t i = 0; i < a.size(); ++i)
            for (int shift : { 0, 8, 16 })
                if (std::abs ((int) ((a[i] >> shift) & 0xff) - (int) ((b[i] >> shift) & 0xff)) > 40)
                {
                    ++changed;
                    break;
                }
        return (double) changed / (double) a.size();
    };

    struct Road
    {
        const char* name;
        int itemX, itemY;    // the track menu's item, from the menu's top-left corner
        bool collectionMenu; // a second menu of the collections follows
        const char* logged;
    };
    const Road roads[] = {
        { "save as preset", 112, 131, false, "[Templates] " },
        { "add to collection", 83, 97, true, "[Collections] " },
    };
    for (const auto& road : roads)
    {
        SCOPED_TRACE (road.name);
        // The first track's menu: a right click on its header, below the track's name. Opened and
        // closed once first, so that what the click itself selects is in the picture of before.
        const auto openTrackMenu = [&] { run ("xdotool mousemove " + juce::String (window.x + 373) + " " + juce::String (window.y + 216) + " click 3"); };
        openTrackMenu();
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        run ("xdotool key Escape");
        waitFor ([&] { return shownOf ("menu").isEmpty(); }, 3000);
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
        const auto logBefore = log.getSize();
        const auto toastBefore = toastArea();
        const auto menusBefore = shownOf ("menu");
        openTrackMenu();
        juce::String menu;
        const auto newMenu = [&]
        {
            for (const auto& id : shownOf ("menu"))
                if (! menusBefore.contains (id))
                    menu = id;
            return menu.isNotEmpty();
        };
        if (! waitFor (newMenu, 5000))
            FAIL() << stop ("no track menu");
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        auto at = velmora::test::screenBoundsOf (menu.toStdString());
        run ("xdotool mousemove " + juce::String (at.getX() + road.itemX) + " " + juce::String (at.getY() + road.itemY) + " click 1");
        if (road.collectionMenu)
        {
            // The collections menu: its first and only item.
            const auto trackMenu = menu;
            menu.clear();
            if (! waitFor ([&] { return newMenu() && menu != trackMenu; }, 5000))
                FAIL() << stop ("no collections menu");
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            at = velmora::test::screenBoundsOf (menu.toStdString());
            run ("xdotool mousemove " + juce::String (at.getX() + 40) + " " + juce::String (at.getY() + 18) + " click 1");
        }

        // The user is told that it was not stored, and why; no toast says it was saved.
        // Watched from the click on for 3 s: a toast shows at once and goes after a few seconds.
        juce::StringArray alerts;
        double toastShown = 0.0;
        const auto watchedUntil = std::chrono::steady_clock::now() + std::chrono::seconds (3);
        waitFor ([&]
        {
            toastShown = std::max (toastShown, changedShare (toastArea(), toastBefore));
            alerts = shownOf (notStored);
            return ! alerts.isEmpty() && std::chrono::steady_clock::now() > watchedUntil;
        }, 6000, 50);
        EXPECT_FALSE (alerts.isEmpty()) << "no \"" << notStored << "\" message";
        EXPECT_LT (toastShown, 0.02) << "something showed where the saved toast shows";
        velmora::test::saveScreen (juce::String ("preset-not-stored-") + juce::String (road.name).replaceCharacter (' ', '-') + ".png");
        const auto logged = velmora::test::logSince (log, logBefore);
        EXPECT_TRUE (logged.contains (juce::String (road.logged))
                     && logged.fromFirstOccurrenceOf (road.logged, false, false).contains ("could not be written: No space left on device"))
            << logged;
        for (const auto& id : alerts)
            run ("xdotool windowfocus --sync " + id + " key Return");
        EXPECT_TRUE (waitFor ([&] { return shownOf (notStored).isEmpty(); }, 5000));

        juce::MemoryBlock presetsNow, collectionsNow;
        EXPECT_TRUE (presets.loadFileAsData (presetsNow) && presetsNow == presetsBefore) << presets.loadFileAsString();
        EXPECT_TRUE (collections.loadFileAsData (collectionsNow) && collectionsNow == collectionsBefore) << collections.loadFileAsString();
        // No temporary file of the failed write is left beside them.
        EXPECT_TRUE (appData.findChildFiles (juce::File::findFiles, false, ".velmora-*").isEmpty());
    }

    // Rename and delete in the "Instrument Presets" dialog, reached from the track menu's "Add Track"
    // and the instrument chooser's "Edit Presets". Each says why it was not stored; the rename stays in
    // the list, the preset a failed delete would have removed too.
    const auto waitShown = [&] (const juce::String& title)
    {
        juce::String found;
        waitFor ([&] { return (found = shownOf (title).joinIntoString (" ").upToFirstOccurrenceOf (" ", false, false)).isNotEmpty(); }, 5000);
        return found;
    };
    const auto clickIn = [] (const juce::String& id, int x, int y)
    {
        const auto at = velmora::test::screenBoundsOf (id.toStdString());
        run ("xdotool mousemove " + juce::String (at.getX() + x) + " " + juce::String (at.getY() + y) + " click 1");
    };
    {
        const auto menusBefore = shownOf ("menu");
        run ("xdotool mousemove " + juce::String (window.x + 373) + " " + juce::String (window.y + 216) + " click 3");
        juce::String menu;
        if (! waitFor ([&] { for (const auto& id : shownOf ("menu")) if (! menusBefore.contains (id)) menu = id; return menu.isNotEmpty(); }, 5000))
            FAIL() << stop ("no track menu");
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        clickIn (menu, 40, 19);
    }
    const auto chooser = waitShown (velmora::test::tableText ("Choose Instrument", UiLanguage::Korean));
    if (chooser.isEmpty())
        FAIL() << stop ("no instrument chooser");
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    clickIn (chooser, 524, 262);
    const auto dialog = waitShown (velmora::test::tableText ("Instrument Presets", UiLanguage::Korean));
    if (dialog.isEmpty())
        FAIL() << stop ("no presets dialog");
    known.add (dialog);
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    const auto dialogAt = velmora::test::screenBoundsOf (dialog.toStdString());
    const auto firstRow = [&] { return velmora::test::screenPixels (dialogAt.getX() + 90, dialogAt.getY() + 140, 300, 40); };
    const auto answerNotStored = [&] (const char* road)
    {
        const auto alert = waitShown (notStored);
        EXPECT_TRUE (alert.isNotEmpty()) << road << ": no \"" << notStored << "\" message";
        velmora::test::saveScreen (juce::String ("preset-not-stored-") + road + ".png");
        // Return again when the first reached the message before it took the keys (a loaded machine).
        bool closed = alert.isEmpty();
        for (int attempt = 0; attempt < 3 && ! closed; ++attempt)
        {
            run ("xdotool windowfocus --sync " + alert + " key Return");
            closed = waitFor ([&] { return shownOf (notStored).isEmpty(); }, 3000);
        }
        EXPECT_TRUE (closed) << road << ": the message did not close";
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
    };

    // Rename: the row selected, "Rename", a new name typed into the question's field.
    clickIn (dialog, 293, 158);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    const auto rowBefore = firstRow();
    auto logBefore = log.getSize();
    clickIn (dialog, 343, 480);
    const auto rename = waitShown (velmora::test::tableText ("Rename Preset", UiLanguage::Korean));
    if (rename.isEmpty())
        FAIL() << stop ("no rename question");
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    velmora::test::saveScreen ("preset-rename-question.png");
    clickIn (rename, 240, 80); // its name field
    std::this_thread::sleep_for (std::chrono::milliseconds (200));
    run ("xdotool key ctrl+a BackSpace");
    run ("xdotool type --delay 30 'Renamed Strings'");
    // Return again while the question is still up and nothing answered it (on a loaded machine a
    // Return right after the typing can come before the field is done with the typed keys).
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        run ("xdotool windowfocus --sync " + rename + " key Return");
        if (waitFor ([&] { return shownOf (velmora::test::tableText ("Rename Preset", UiLanguage::Korean)).isEmpty()
                                  || ! shownOf (notStored).isEmpty(); }, 3000))
            break;
    }
    answerNotStored ("rename");
    EXPECT_TRUE (velmora::test::logSince (log, logBefore).contains ("could not be written: No space left on device"));
    const auto rowRenamed = firstRow();
    EXPECT_GT (changedShare (rowRenamed, rowBefore), 0.01) << "the renamed preset does not stay in the list";

    // Delete: "Delete", and the question's Delete (Return).
    logBefore = log.getSize();
    clickIn (dialog, 441, 480);
    const auto remove = waitShown (velmora::test::tableText ("Delete Preset", UiLanguage::Korean));
    if (remove.isEmpty())
        FAIL() << stop ("no delete question");
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    run ("xdotool windowfocus --sync " + remove + " key Return");
    answerNotStored ("delete");
    EXPECT_TRUE (velmora::test::logSince (log, logBefore).contains ("could not be written: No space left on device"));
    EXPECT_LT (changedShare (firstRow(), rowRenamed), 0.01) << "the preset whose delete failed is gone from the list";

    juce::MemoryBlock presetsNow;
    EXPECT_TRUE (presets.loadFileAsData (presetsNow) && presetsNow == presetsBefore) << presets.loadFileAsString();
    EXPECT_TRUE (appData.findChildFiles (juce::File::findFiles, false, ".velmora-*").isEmpty());

    ::kill (editor, SIGTERM);
    EXPECT_EQ (velmora::test::exitStatusWithin (editor, 10000), 0);
}
} // namespace preset_stores
