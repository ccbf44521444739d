#include "AppData.h"

#include "core/XmlReader.h"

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

// True when JUCE's PropertiesFile can load the file: one of its binary layouts, which it tries
// first, or its XML layout read through the guarded reader (PropertiesFile's own parse would recurse
// through a deeply nested file and crash every start). A missing file counts as loadable; an
// empty one holds no settings and is set aside like any other unusable file.
bool settingsFileIsLoadable (const juce::File& file)
{
    if (! file.exists())
        return true;

    {
        juce::FileInputStream in (file);

        if (! in.openedOk())
            return false;

        const auto magic = in.readInt();
        if (magic == (int) juce::ByteOrder::makeInt ('P', 'R', 'O', 'P')
            || magic == (int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P'))
            return true;
    }

    return XmlReader::parseFile (file, "PROPERTIES").ok();
}

std::atomic<bool> settingsWereReset { false };

constexpr const char* userMaskVariable = "VELMORA_USER_UMASK";
std::atomic<int> userMask { -1 };
} // namespace

// PropertiesFile reads an unreadable file as empty and its next save replaces the file with only the
// keys set since, silently dropping everything the file held. So before anyone opens it, a file that
// cannot be loaded is moved aside whole (never deleted) and the program starts from the defaults.
void setAsideUnloadableSettingsFile (const juce::File& file)
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> lock (mutex);

    if (settingsFileIsLoadable (file))
        return;

    if (const auto kept = XmlReader::setAside (file); kept != juce::File())
    {
        juce::Logger::writeToLog ("[Settings] " + file.getFullPathName() + " could not be read; kept as "
                                  + kept.getFileName() + ", settings start from their defaults");
        if (file.getFileName() == settingsFileName)
            settingsWereReset = true;
    }
    else
    {
        juce::Logger::writeToLog ("[Settings] " + file.getFullPathName()
                                  + " could not be read and could not be set aside; it is left untouched");
    }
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

    setAsideUnloadableSettingsFile (options.getDefaultFile());
    return options;
}

juce::File settingsFile()
{
    return appDataDirectory().getChildFile (settingsFileName);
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
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod (fd, 0600) == 0;
    ::close (fd);
    return ok;
}
