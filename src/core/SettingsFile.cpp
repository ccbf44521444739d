#include "core/SettingsFile.h"
#include "core/StoreWriteNotice.h"
#include "core/XmlReader.h"
#include "model/AtomicFile.h"

#include <cerrno>
#include <cstring>

//==============================================================================
namespace
{
juce::PropertiesFile::Options withoutOwnSaving (juce::PropertiesFile::Options options)
{
    // The base class loads the file in its constructor: an unloadable one goes aside first.
    setAsideUnloadableSettingsFile (options.getDefaultFile());
    // The base class never writes: every save goes through SettingsFile::save.
    options.doNotSave = true;
    return options;
}
} // namespace

struct SettingsFile::SaveTimer final : juce::Timer
{
    explicit SaveTimer (SettingsFile& f) : owner (f) {}
    void timerCallback() override
    {
        stopTimer();
        owner.saveIfNeeded();
    }
    SettingsFile& owner;
};

SettingsFile::SettingsFile() : SettingsFile (createSettingsFileOptions()) {}

SettingsFile::SettingsFile (const juce::PropertiesFile::Options& options)
    : juce::PropertiesFile (withoutOwnSaving (options)),
      ownOptions (options),
      saveTimer (std::make_unique<SaveTimer> (*this))
{
}

SettingsFile::~SettingsFile()
{
    saveTimer->stopTimer();
    saveIfNeeded();
}

void SettingsFile::propertyChanged()
{
    sendChangeMessage();
    setNeedsToBeSaved (true);

    if (ownOptions.millisecondsBeforeSaving > 0)
        saveTimer->startTimer (ownOptions.millisecondsBeforeSaving);
    else if (ownOptions.millisecondsBeforeSaving == 0)
        saveIfNeeded();
}

bool SettingsFile::saveIfNeeded()
{
    const juce::ScopedLock sl (getLock());
    return ! needsToBeSaved() || save();
}

bool SettingsFile::save()
{
    const juce::ScopedLock sl (getLock());
    saveTimer->stopTimer();

    const auto target = getFile();
    if (ownOptions.doNotSave || target == juce::File())
        return false;
    if (target.isDirectory())
    {
        StoreWriteNotice::reportFailure (StoreWriteNotice::Road::settings, std::strerror (EISDIR));
        return false;
    }
    if (const auto made = target.getParentDirectory().createDirectory(); made.failed())
    {
        StoreWriteNotice::reportFailure (StoreWriteNotice::Road::settings, made.getErrorMessage());
        return false;
    }

    // JUCE's XML layout: one VALUE element per key; a value that parses as XML is kept as an element.
    juce::XmlElement doc ("PROPERTIES");
    const auto& props = getAllProperties();
    for (int i = 0; i < props.size(); ++i)
    {
        auto* e = doc.createNewChildElement ("VALUE");
        e->setAttribute ("name", props.getAllKeys()[i]);
        if (auto child = XmlReader::parse (props.getAllValues()[i]).root)
            e->addChildElement (child.release());
        else
            e->setAttribute ("val", props.getAllValues()[i]);
    }

    juce::String reason;
    if (! writeTextFileAtomically (target, doc.toString(), reason))
    {
        StoreWriteNotice::reportFailure (StoreWriteNotice::Road::settings, reason);
        return false;
    }

    StoreWriteNotice::reportSuccess (StoreWriteNotice::Road::settings);
    setNeedsToBeSaved (false);
    return true;
}

bool savePropertiesIfNeeded (juce::PropertiesFile& file)
{
    if (auto* settings = dynamic_cast<SettingsFile*> (&file))
        return settings->saveIfNeeded();
    return file.saveIfNeeded();
}
