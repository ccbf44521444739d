#include "core/SettingsFile.h"
#include "core/StoreWriteNotice.h"
#include "core/XmlReader.h"
#include "model/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <map>

//==============================================================================
namespace
{
juce::PropertiesFile::Options withoutOwnSaving (juce::PropertiesFile::Options options)
{
    // The base class never writes: every save goes through SettingsFile::save.
    options.doNotSave = true;
    return options;
}

// A value stored as an element may hold XML: only text that starts like an element is tried.
bool mayBeXml (const juce::String& value)
{
    return value.trimStart().startsWithChar ('<');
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

// The base class is given no file, so that it never parses the store itself (JUCE's parser
// recurses on the input and loops on some malformed forms): the store is read here through the
// XML reader, in JUCE's layout.
SettingsFile::SettingsFile (const juce::PropertiesFile::Options& options)
    : juce::PropertiesFile (juce::File(), withoutOwnSaving (options)),
      ownOptions (options),
      target (options.getDefaultFile()),
      saveTimer (std::make_unique<SaveTimer> (*this))
{
    const auto xml = readSettingsStore (target);
    if (xml == nullptr)
        return;

    // Through a map: StringPairArray::set looks each key up in a list.
    std::map<juce::String, juce::String> values;
    for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
    {
        const auto name = e->getStringAttribute ("name");
        if (name.isEmpty())
            continue;
        const auto* child = e->getFirstChildElement();
        values[name] = child != nullptr ? child->toString (XmlReader::compactFormat())
                                        : e->getStringAttribute ("val");
    }
    getAllProperties().addMap (values);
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
    // Built from the last key back, each put first: XmlElement's append walks the whole child list.
    static const juce::Identifier valueTag ("VALUE"), nameAttribute ("name"), valueAttribute ("val");
    juce::XmlElement doc ("PROPERTIES");
    const auto& keys = getAllProperties().getAllKeys();
    const auto& values = getAllProperties().getAllValues();
    for (int i = keys.size(); --i >= 0;)
    {
        auto* e = new juce::XmlElement (valueTag);
        doc.prependChildElement (e);
        e->setAttribute (nameAttribute, keys[i]);
        if (auto child = mayBeXml (values[i]) ? XmlReader::parse (values[i]).root : nullptr)
            e->addChildElement (child.release());
        else
            e->setAttribute (valueAttribute, values[i]);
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

juce::File storeFileOf (const juce::PropertiesFile& file)
{
    if (const auto* settings = dynamic_cast<const SettingsFile*> (&file))
        return settings->getFile();
    return file.getFile();
}

bool savePropertiesIfNeeded (juce::PropertiesFile& file)
{
    if (auto* settings = dynamic_cast<SettingsFile*> (&file))
        return settings->saveIfNeeded();
    return file.saveIfNeeded();
}
