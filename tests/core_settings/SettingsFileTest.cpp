#include "TestAppData.h"

#include "core/AppData.h"
#include "core/Localisation.h"
#include "core/SettingsFile.h"
#include "core/StoreWriteNotice.h"
#include "core/XmlReader.h"
#include "LogCapture.h"
#include "MessagePump.h"

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>

using velmora::test::ScopedEnv;

namespace
{
// A writer as the program does it: options, 200 ms save delay, set, saveIfNeeded, close.
// The message manager exists only so that the save timer has somewhere to live.
bool writeSetting (const juce::String& key, const juce::String& value)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    auto options = createSettingsFileOptions();
    options.millisecondsBeforeSaving = 200;
    SettingsFile settings (options);
    settings.setValue (key, value);
    return settings.saveIfNeeded();
}

juce::String readSetting (const juce::String& key, const juce::String& fallback)
{
    const SettingsFile settings;
    return settings.getValue (key, fallback);
}

// The settings files set aside so far ("Velmora.settings.unreadable-<time>[-n]"), oldest first.
juce::Array<juce::File> keptSettingsFiles()
{
    auto kept = appDataDirectory().findChildFiles (juce::File::findFiles, false, "Velmora.settings.unreadable-*");
    std::sort (kept.begin(), kept.end(), [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    return kept;
}

// A settings file whose internal subset gives an attribute a default of 'bytes' bytes, and whose
// root holds 'elements' elements of that name: each would get its own copy.
std::string attributeDefaults (int bytes, int elements)
{
    std::string text = "<!DOCTYPE PROPERTIES [<!ATTLIST x pad CDATA \"" + std::string ((size_t) bytes, 'p') + "\">]><PROPERTIES>";
    for (int i = 0; i < elements; ++i)
        text += "<x/>";
    return text + "</PROPERTIES>";
}

// A settings file whose root holds 'count' elements of distinct names.
std::string distinctNames (int count)
{
    std::string text = "<PROPERTIES>";
    for (int i = 0; i < count; ++i)
        text += "<n" + std::to_string (i) + "/>";
    return text + "</PROPERTIES>";
}

// A settings file whose root holds 'levels' more nested elements.
std::string nested (int levels)
{
    std::string text = "<PROPERTIES>";
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return text + "</PROPERTIES>";
}

juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

class ScopedWorkingDirectory final
{
public:
    explicit ScopedWorkingDirectory (const juce::File& dir) : previous (juce::File::getCurrentWorkingDirectory())
    {
        dir.setAsCurrentWorkingDirectory();
    }
    ~ScopedWorkingDirectory() { previous.setAsCurrentWorkingDirectory(); }

private:
    juce::File previous;
};
} // namespace

class SettingsFileTest : public velmora::test::AppDataTest
{
};

TEST_F (SettingsFileTest, AppDataFolderIsTheVariableAndHoldsTheSettingsFile)
{
    EXPECT_EQ (appDataDirectory(), appData());
    EXPECT_EQ (settingsFile(), appData().getChildFile ("Velmora.settings"));
    EXPECT_EQ (createSettingsFileOptions().getDefaultFile(), appData().getChildFile ("Velmora.settings"));

    const auto options = createSettingsFileOptions();
    EXPECT_EQ (options.applicationName, "Velmora");
    EXPECT_EQ (options.filenameSuffix, ".settings");
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_EQ (options.osxLibrarySubFolder, "Application Support");
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_FALSE (options.ignoreCaseOfKeyNames);
    EXPECT_FALSE (options.doNotSave);
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.processLock, nullptr);
}

TEST_F (SettingsFileTest, LookingUpTheFolderDoesNotCreateIt)
{
    const auto missing = appData().getChildFile ("not-yet");
    const ScopedEnv env ("VELMORA_APPDATA", missing.getFullPathName().toRawUTF8());

    EXPECT_EQ (appDataDirectory(), missing);
    EXPECT_EQ (readSetting ("ui.language", "Auto"), "Auto");
    EXPECT_FALSE (missing.exists());

    EXPECT_TRUE (writeSetting ("ui.language", "German"));
    EXPECT_TRUE (missing.getChildFile ("Velmora.settings").existsAsFile());
}

TEST_F (SettingsFileTest, RelativeVariableNamesOneFolderForFolderAndSettings)
{
    const ScopedWorkingDirectory cwd (appData());
    const ScopedEnv env ("VELMORA_APPDATA", "relative/data");

    EXPECT_EQ (appDataDirectory(), appData().getChildFile ("relative/data"));
    EXPECT_EQ (createSettingsFileOptions().getDefaultFile(), appDataDirectory().getChildFile ("Velmora.settings"));
}

TEST_F (SettingsFileTest, WithoutTheVariableSettingsLandInTheUsersConfigFolder)
{
    // JUCE expands "~" from HOME on every call, so a fresh HOME isolates the user's real folder.
    for (const char* appDataValue : { static_cast<const char*> (nullptr), "" })
    {
        SCOPED_TRACE (appDataValue == nullptr ? "VELMORA_APPDATA unset" : "VELMORA_APPDATA empty");
        const auto home = appData().getNonexistentChildFile ("home", "", false);
        ASSERT_TRUE (home.createDirectory());
        const ScopedEnv homeEnv ("HOME", home.getFullPathName().toRawUTF8());
        const ScopedEnv appDataEnv ("VELMORA_APPDATA", appDataValue);

        EXPECT_EQ (appDataDirectory(), home.getChildFile (".config/Velmora"));
        EXPECT_EQ (readSetting ("ui.language", "Auto"), "Auto");
        ASSERT_TRUE (writeSetting ("ui.language", "Korean"));

        EXPECT_TRUE (home.getChildFile (".config/Velmora/Velmora.settings").existsAsFile());
        EXPECT_FALSE (home.getChildFile ("Velmora").exists());
        EXPECT_EQ (readSetting ("ui.language", "Auto"), "Korean");
    }
}

TEST_F (SettingsFileTest, ValueWrittenByOneInstanceIsReadByTheNextAndOtherKeysSurvive)
{
    EXPECT_EQ (readSetting ("ui.language", "Auto"), "Auto");

    ASSERT_TRUE (writeSetting ("ui.language", "French"));
    ASSERT_TRUE (writeSetting ("project.autosaveMinutes", "5"));

    EXPECT_EQ (readSetting ("ui.language", "Auto"), "French");
    EXPECT_EQ (readSetting ("project.autosaveMinutes", ""), "5");
    EXPECT_EQ (readSetting ("UI.LANGUAGE", "none"), "none"); // keys are case-sensitive

    const auto xml = juce::parseXML (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
    EXPECT_EQ (xml->getNumChildElements(), 2);
    EXPECT_TRUE (keptSettingsFiles().isEmpty());
}

TEST_F (SettingsFileTest, UnloadableFileReadsAsDefaultsAndIsKeptWhenAWriterSaves)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool keptAside;
    };

    const Case cases[] = {
        { "empty", "", true },
        { "plain text", "ui.language=French\n", true },
        { "other XML root", "<SETTINGS><VALUE name=\"ui.language\" val=\"French\"/></SETTINGS>", true },
        { "truncated XML", "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"ui.language\" val=\"Fren", true },
        { "binary garbage", std::string ("\x00\xff\x13\x37PROPERTIES\x00", 16), true },
        { "nested 50,000 levels", nested (50000), true },
        { "nested 257 levels", nested (256), true },
        { "entity declaration", "<!DOCTYPE PROPERTIES [<!ENTITY a \"aaaa\">]><PROPERTIES><VALUE name=\"x\" val=\"&a;\"/></PROPERTIES>", true },
        { "100 KB attribute default, 3,000 elements", attributeDefaults (100000, 3000), true },
        { "200,000 distinct element names", distinctNames (200000), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = settingsFile();
        file.deleteFile();
        for (const auto& kept : keptSettingsFiles())
            kept.deleteFile();
        ASSERT_TRUE (file.create()); // replaceWithData() deletes the file for no bytes
        if (! c.bytes.empty())
            ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));

        takeSettingsResetNotice();
        EXPECT_EQ (readSetting ("ui.language", "Auto"), "Auto");
        EXPECT_EQ (takeSettingsResetNotice(), c.keptAside);
        EXPECT_FALSE (takeSettingsResetNotice()) << "the notice is given once";
        ASSERT_TRUE (writeSetting ("ai.model", "quor"));

        EXPECT_EQ (readSetting ("ai.model", ""), "quor");
        const auto kept = keptSettingsFiles();
        EXPECT_EQ (kept.size(), c.keptAside ? 1 : 0);
        if (c.keptAside && kept.size() == 1)
        {
            EXPECT_EQ (fileBytes (kept[0]), juce::MemoryBlock (c.bytes.data(), c.bytes.size()));
        }
    }
}

// A store saved as UTF-16 (either byte order, with its mark) holding characters beyond the basic
// plane, each a surrogate pair there, reads as the same characters.
TEST_F (SettingsFileTest, Utf16StoreWithCharactersBeyondTheBasicPlaneReads)
{
    const juce::String value (juce::CharPointer_UTF8 ("\xf0\x9d\x84\x9e Clef \xf0\x9f\x98\x80 \xe2\x99\xaa"));
    const juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<PROPERTIES>\n  <VALUE name=\"title\" val=\""
                              + value + "\"/>\n</PROPERTIES>\n";
    for (const bool bigEndian : { false, true })
    {
        SCOPED_TRACE (bigEndian ? "big-endian" : "little-endian");
        juce::MemoryOutputStream out;
        const auto put = [&out, bigEndian] (juce::uint16 unit)
        {
            out.writeByte ((char) (bigEndian ? unit >> 8 : unit & 0xff));
            out.writeByte ((char) (bigEndian ? unit & 0xff : unit >> 8));
        };
        put (0xfeff);
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = (juce::uint32) p.getAndAdvance();
            if (c < 0x10000)
                put ((juce::uint16) c);
            else
            {
                put ((juce::uint16) (0xd800 + ((c - 0x10000) >> 10)));
                put ((juce::uint16) (0xdc00 + ((c - 0x10000) & 0x3ff)));
            }
        }
        ASSERT_TRUE (settingsFile().replaceWithData (out.getData(), out.getDataSize()));
        EXPECT_EQ (readSetting ("title", "none"), value);
        EXPECT_TRUE (keptSettingsFiles().isEmpty());
    }
}

// A large store is saved whole and in order, and read back the same.
TEST_F (SettingsFileTest, HundredThousandKeysSaveAndReadBackInOrder)
{
    constexpr int count = 100000;
    const auto valueOf = [] (int i) { return i % 7 == 0 ? "<v n=\"" + juce::String (i) + "\"/>" : juce::String (i); };
    std::map<juce::String, juce::String> stored;
    for (int i = 0; i < count; ++i)
        stored["key." + juce::String (i)] = valueOf (i);
    {
        SettingsFile settings;
        settings.getAllProperties().addMap (stored);
        ASSERT_TRUE (settings.save());
    }

    // Written in the settings' own order, a value holding XML as an element.
    const auto xml = juce::parseXML (settingsFile());
    ASSERT_NE (xml, nullptr);
    auto expected = stored.begin();
    for (auto* e : xml->getChildIterator())
    {
        ASSERT_NE (expected, stored.end());
        ASSERT_EQ (e->getStringAttribute ("name"), expected->first);
        if (auto* child = e->getFirstChildElement())
            EXPECT_EQ (child->toString (XmlReader::compactFormat()), expected->second);
        else
            EXPECT_EQ (e->getStringAttribute ("val"), expected->second);
        ++expected;
    }
    EXPECT_EQ (expected, stored.end());

    SettingsFile settings;
    EXPECT_EQ (settings.getAllProperties().size(), count);
    for (int i = 0; i < count; i += 997)
        EXPECT_EQ (settings.getValue ("key." + juce::String (i)), valueOf (i));
}

TEST_F (SettingsFileTest, EveryUnloadableFileIsKeptUnderItsOwnName)
{
    const auto file = settingsFile();

    for (const char* content : { "first broken file", "second broken file" })
    {
        ASSERT_TRUE (file.replaceWithText (content));
        ASSERT_TRUE (writeSetting ("ui.language", "German"));
    }

    const auto kept = keptSettingsFiles();
    ASSERT_EQ (kept.size(), 2);
    EXPECT_EQ (kept[0].loadFileAsString(), "first broken file");
    EXPECT_EQ (kept[1].loadFileAsString(), "second broken file");
    EXPECT_EQ (readSetting ("ui.language", "Auto"), "German");
}

// Every save of the settings file keeps it private, whichever road saves it: the delayed save, an
// explicit save, the save on close, or a save through a plain PropertiesFile reference (the
// credential store). A file another program left 0644 becomes 0600 with the first save.
TEST_F (SettingsFileTest, EverySaveKeepsTheSettingsFilePrivate)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto file = settingsFile();
    auto modeOf = [&file]
    {
        struct stat st {};
        return ::stat (file.getFullPathName().toRawUTF8(), &st) == 0 ? (int) (st.st_mode & 07777) : -1;
    };

    {
        SettingsFile settings;
        settings.setValue ("audio.first", 1);
    }
    EXPECT_EQ (modeOf(), 0600);

    ::chmod (file.getFullPathName().toRawUTF8(), 0644);
    {
        auto options = createSettingsFileOptions();
        options.millisecondsBeforeSaving = 200;
        SettingsFile settings (options);
        settings.setValue ("audio.second", "two");
        for (int i = 0; i < 100 && settings.needsToBeSaved(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_FALSE (settings.needsToBeSaved()) << "the delayed save did not run";
        EXPECT_EQ (modeOf(), 0600);
    }

    ::chmod (file.getFullPathName().toRawUTF8(), 0644);
    {
        auto options = createSettingsFileOptions();
        options.millisecondsBeforeSaving = 0;
        SettingsFile settings (options);
        juce::PropertiesFile& base = settings;
        base.setValue ("audio.third", 3.5);
        EXPECT_EQ (modeOf(), 0600);
        base.setValue ("audio.fourth", true);
        EXPECT_TRUE (savePropertiesIfNeeded (base));
    }
    EXPECT_EQ (modeOf(), 0600);

    // Same layout as JUCE's own class writes: a plain PropertiesFile reads every value back.
    const juce::PropertiesFile plain (createSettingsFileOptions());
    EXPECT_EQ (plain.getIntValue ("audio.first"), 1);
    EXPECT_EQ (plain.getValue ("audio.second"), "two");
    EXPECT_EQ (plain.getDoubleValue ("audio.third"), 3.5);
    EXPECT_TRUE (plain.getBoolValue ("audio.fourth"));

    // XML values stay elements, as the audio device state is stored.
    {
        SettingsFile settings;
        juce::XmlElement state ("DEVICESETUP");
        state.setAttribute ("deviceType", "ALSA");
        settings.setValue ("audioDeviceState", &state);
    }
    const juce::PropertiesFile again (createSettingsFileOptions());
    const auto restored = again.getXmlValue ("audioDeviceState");
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getStringAttribute ("deviceType"), "ALSA");
    EXPECT_EQ (modeOf(), 0600);
}

// A settings save on a full disk: the change stays in memory, the log has each failure, and the
// user gets one notice (what failed, why, kept only until quit) until a save succeeds again. The
// disk is a 64 KiB tmpfs filled to the last block where mounting is allowed (root), else a file
// size limit stands in for it.
TEST (SettingsFile, SaveOnAFullDiskShowsOneNoticeUntilASaveSucceeds)
{
    velmora::test::ScopedAppData scratch;
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto previousLanguage = setCurrentUiLanguage (UiLanguage::English);
    const juce::ScopeGuard restoreLanguage { [previousLanguage] { setCurrentUiLanguage (previousLanguage); } };
    const auto mountPoint = scratch.folder().getChildFile ("disk");
    ASSERT_TRUE (mountPoint.createDirectory());
    const bool mounted = ::mount ("tmpfs", mountPoint.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") == 0;
    const auto appData = mountPoint.getChildFile ("appdata");
    ASSERT_TRUE (appData.createDirectory());
    ScopedEnv appDataEnv ("VELMORA_APPDATA", appData.getFullPathName().toRawUTF8());

    juce::StringArray notices;
    StoreWriteNotice::setListener ([&notices] (const juce::String& notice) { notices.add (notice); });
    velmora::test::LogCapture log;

    SettingsFile settings;
    settings.setValue ("seed", "x");
    ASSERT_TRUE (settings.save());

    const auto filler = mountPoint.getChildFile ("filler");
    std::optional<velmora::test::ScopedFileSizeLimit> sizeLimit;
    juce::String expectedReason;
    if (mounted)
    {
        juce::FileOutputStream out (filler);
        const juce::MemoryBlock block (4096, true);
        while (out.write (block.getData(), block.getSize()) && out.getPosition() < 1024 * 1024) {}
        expectedReason = std::strerror (ENOSPC);
    }
    else
    {
        sizeLimit.emplace (64);
        ASSERT_TRUE (sizeLimit->limited());
        expectedReason = std::strerror (EFBIG);
    }

    settings.setValue ("big", juce::String::repeatedString ("v", 20000));
    EXPECT_FALSE (settings.save());
    settings.setValue ("bigger", juce::String::repeatedString ("w", 20000));
    EXPECT_FALSE (settings.save());
    EXPECT_EQ (settings.getValue ("bigger").length(), 20000) << "the change is kept in memory";

    const auto expected = "Settings could not be saved (" + expectedReason + "). Changes are kept only until Velmora quits.";
    velmora::test::pumpUntil ([&] { return notices.size() >= 1; }, 2000);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (notices, juce::StringArray (expected)) << "one notice for two failures";
    EXPECT_EQ (log.count ("[Settings] " + expected), 2);

    // Room again: the save goes through, and a later failure is told again.
    sizeLimit.reset();
    filler.deleteFile();
    EXPECT_TRUE (settings.save());
    if (mounted)
    {
        juce::FileOutputStream out (filler);
        const juce::MemoryBlock block (4096, true);
        while (out.write (block.getData(), block.getSize()) && out.getPosition() < 1024 * 1024) {}
    }
    else
    {
        sizeLimit.emplace (64);
    }
    settings.setValue ("again", juce::String::repeatedString ("z", 30000));
    EXPECT_FALSE (settings.save());
    sizeLimit.reset();
    velmora::test::pumpUntil ([&] { return notices.size() >= 2; }, 2000);
    EXPECT_EQ (notices.size(), 2);

    StoreWriteNotice::setListener ({});
    filler.deleteFile();
    if (mounted)
        ::umount (mountPoint.getFullPathName().toRawUTF8());
    if (! mounted)
        std::cout << "no tmpfs could be mounted here: a file size limit stood in for the full disk" << std::endl;
}
