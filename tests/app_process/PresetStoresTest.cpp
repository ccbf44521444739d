// The instrument presets store of the real program: a damaged instrument-templates.json is set
// aside whole as "instrument-templates.json.unreadable", logged, and the user is told once, in the
// interface language, where the copy is; the next start says nothing more.
#include "ProgramRuns.h"
#include "TableTexts.h"
#include "TestAppData.h"
#include "TopLevelWindows.h"

#include "core/AppData.h"
#include "core/JsonReader.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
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
} // namespace preset_stores
