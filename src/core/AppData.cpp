#include "AppData.h"

#include "core/XmlReader.h"
#include "platform/RegularFileOpen.h"

#include <atomic>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace
{
const char* const settingsFileName = "Velmora.settings";

juce::String appDataOverride()
{
    const char* value = std::getenv ("VELMORA_APPDATA");
    return value != nullptr ? juce::String::fromUTF8 (value) : juce::String();
}

std::atomic<bool> settingsWereReset { false };

constexpr const char* userMaskVariable = "VELMORA_USER_UMASK";
std::atomic<int> userMask { -1 };
} // namespace

// An unreadable store read as empty would be replaced at the next save with only the keys set
// since, silently dropping everything it held. So a file that cannot be read is moved aside whole
// (never deleted) and the program starts from the defaults.
std::unique_ptr<juce::XmlElement> readSettingsStore (const juce::File& file)
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock (mutex);

    if (! file.exists())
        return nullptr;

    auto result = XmlReader::parseFile (file, "PROPERTIES");
    if (result.ok())
        return std::move (result.root);

    if (const auto kept = XmlReader::setAside (file); kept != juce::File())
    {
        juce::Logger::writeToLog ("[Settings] " + file.getFullPathName() + " could not be read (" + result.reason
                                  + "); kept as " + kept.getFileName() + ", settings start from their defaults");
        if (file.getFileName() == settingsFileName)
            settingsWereReset = true;
    }
    else
    {
        juce::Logger::writeToLog ("[Settings] " + file.getFullPathName() + " could not be read (" + result.reason
                                  + ") and could not be set aside; it is left untouched");
    }
    return nullptr;
}

juce::File appDataDirectory()
{
    const auto overridden = appDataOverride();

    // The variable is taken unchanged; a relative value is resolved against the working directory
    // here and for the settings file alike, so both always name the same folder.
    if (overridden.isNotEmpty())
        return juce::File::getCurrentWorkingDirectory().getChildFile (overridden);

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Velmora");
}

juce::PropertiesFile::Options createSettingsFileOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Velmora";
    options.filenameSuffix = ".settings";
    // On Linux JUCE puts a relative folder name straight into the home folder (~/Velmora); the absolute
    // application-data folder keeps the file at appDataDirectory()/Velmora.settings on every platform.
    options.folderName = appDataDirectory().getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

juce::File settingsFile()
{
    return appDataDirectory().getChildFile (settingsFileName);
}

juce::File setAsideUnreadableStore (const juce::File& file)
{
    auto kept = file.getSiblingFile (file.getFileName() + ".unreadable");
    for (int n = 2; kept.exists() || kept.isSymbolicLink(); ++n)
        kept = file.getSiblingFile (file.getFileName() + ".unreadable." + juce::String (n));
    // rename() takes a link, a pipe or a device node itself, never what it points to.
    if (std::rename (file.getFullPathName().toRawUTF8(), kept.getFullPathName().toRawUTF8()) != 0)
        return {};
    return kept;
}

bool takeSettingsResetNotice()
{
    return settingsWereReset.exchange (false);
}

bool makeAppDataPrivate()
{
    const auto folder = appDataDirectory();
    const auto path = folder.getFullPathName().toStdString();
    if (! folder.isDirectory())
    {
        if (! folder.getParentDirectory().createDirectory() || (::mkdir (path.c_str(), 0700) != 0 && errno != EEXIST))
            return false;
    }
    ::chmod (path.c_str(), 0700);

    namespace fs = std::filesystem;
    std::error_code error;
    for (fs::recursive_directory_iterator it (path, fs::directory_options::skip_permission_denied, error), end;
         ! error && it != end; it.increment (error))
    {
        const auto status = it->symlink_status (error);
        if (error)
            break;
        if (fs::is_directory (status))
            ::chmod (it->path().c_str(), 0700);
        else if (fs::is_regular_file (status))
            ::chmod (it->path().c_str(), 0600);
    }
    return true;
}

void makeNewFilesPrivate()
{
    const auto previous = (int) ::umask (077);
    int user = previous;
    // A child of ours starts with our mask already; the user's own one comes with the environment.
    if (const char* inherited = std::getenv (userMaskVariable); inherited != nullptr && *inherited != 0)
    {
        char* end = nullptr;
        const long parsed = std::strtol (inherited, &end, 8);
        if (end != nullptr && *end == 0 && parsed >= 0 && parsed <= 0777)
            user = (int) parsed;
    }
    else
    {
        char text[8];
        std::snprintf (text, sizeof (text), "%03o", (unsigned) previous);
        ::setenv (userMaskVariable, text, 1);
    }
    userMask = user;
}

int userFileCreationMask()
{
    return userMask.load();
}

bool makePrivateFile (const juce::File& file)
{
    const int fd = velmora::platform::openRegularFile (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod (fd, 0600) == 0;
    ::close (fd);
    return ok;
}
